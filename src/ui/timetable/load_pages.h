#pragma once

#include <QString>

#include <functional>
#include <optional>

class BusyButton;
class QLabel;
class QStackedWidget;
class QWidget;

// The frame the master, teacher and class timetable screens share: the loading and error pages in front
// of the editor, the floating save button, and carry mode's cancel message.
namespace timetablescreen {

// The screen's page stack over the strip reserved for its messages (MessageBar::reserveStrip): page 0
// is the loading page (a busy bar), page 1 the error page (its text over "إعادة المحاولة", which calls
// `retry`); the screen adds its own pages after.
struct LoadPages {
    QStackedWidget* pages;
    QLabel* errorText;
};
LoadPages addLoadPages(QWidget* screen, std::function<void()> retry);

// The loading page while loading, the error page with the failure, else `readyPage`.
void showLoadState(QStackedWidget* pages, QLabel* errorText, bool loading, const std::optional<QString>& loadError,
                   int readyPage);

// The floating "حفظ التعديلات" button of `screen`, in the style sheet colour `background`; a click calls
// `save`.
BusyButton* makeSaveButton(QWidget* screen, const QString& background, std::function<void()> save);

// The save button's label and busy look while saving, and whether it can be pressed.
void updateSaveButton(BusyButton* save, bool saving, bool enabled);

// The save button at the screen's bottom start corner, `bottomGap` above the bottom edge; it and then
// `overlay` are raised over the editor.
void placeSaveButton(QWidget* screen, BusyButton* save, int bottomGap, QWidget* overlay);

// "تم الإلغاء ❌": Escape dropped the carried lesson.
void showCarryCancelled(QWidget* screen);

}  // namespace timetablescreen
