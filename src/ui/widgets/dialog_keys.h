#pragma once

#include <functional>

class QAbstractButton;
class QAbstractItemView;
class QKeyEvent;
class QModelIndex;
class QCoreApplication;
class QDialog;
class QPushButton;
class QString;

// What Enter does in the application, as a desktop user expects it, in one place for every dialog:
// - Enter on a focused button presses that button (a field button, below, excepted);
// - a dialog that sets no default button takes its action as the default when it is shown: the last
//   button in the row of its "إلغاء". A destructive action (markDestructive) leaves "إلغاء" the default,
//   so that Enter never deletes anything;
// - the control a dialog opens on shows its focus, as after a Tab.
void installDialogKeys(QCoreApplication* app);

// Marks the button of an action that destroys data (a red "حذف").
void markDestructive(QAbstractButton* button);
bool isDestructive(const QAbstractButton* button);

// A button that only adjusts a field of its form (a chip, the "−" or "+" of a count, a field that opens a
// picker, a swatch) takes the focus from Tab but not from a click: after the click the focus stays where
// it was, so that Enter still gives the form's default action rather than pressing that button again.
// Reached by Tab, it acts on Space, as a check box does; Enter on it gives the form's default action too.
void markFieldButton(QAbstractButton* button);
// A chip or a swatch: a field button that is itself a choice of its form (a room type, a day, a class, a
// colour). Enter on it chooses it, as Space does, rather than saving the form with another choice.
void markChoiceButton(QAbstractButton* button);

// While `action`, a dialog's default button, is disabled for want of input, Enter in its dialog (on a
// field button too) says `why` in the dialog, as an enabled action refuses what is missing, rather than
// doing nothing. An empty `why` ends it.
void refuseWhileDisabled(QPushButton* action, const QString& why);

// The default button `dialog` takes by the rule above, or null when it has no "إلغاء" row (the rule
// also applies when the dialog is shown; this is for dialogs that need it earlier).
QPushButton* chooseDialogDefault(QDialog* dialog);

// Space, Enter or Return with no modifier but the keypad's: the key that presses what the keyboard is on
// (a button, a tile, a list's current row, a table's current cell).
bool isPressKey(const QKeyEvent* event);
// The menu key or Shift+F10: the key that opens the menu of what the keyboard is on.
bool isMenuKey(const QKeyEvent* event);
// A table whose cells act on a click, on the desktop: Space, Enter or Return act on its current cell as
// the click does (`press`, given the current index); a held key acts once.
void pressCurrentOnKeys(QAbstractItemView* view, std::function<void(const QModelIndex&)> press);
