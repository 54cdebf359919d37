#pragma once

#include <QString>

class QBoxLayout;
class QDialog;
class QPushButton;

// Parts of the plain form dialogs (the substitution dialogs, with their accent, have theirs in
// record_dialog_parts.h).

// The closing row of a form dialog at the end of `column`: "إلغاء" (cancelButton), which rejects, and
// the default "حفظ" (saveButton), which the dialog connects. Returns the save button.
QPushButton* addFormButtonRow(QBoxLayout* column, QDialog* dialog);

// Opens `dialog` without waiting for it; it is deleted once closed.
template <class Dialog>
Dialog* openDetachedDialog(Dialog* dialog) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}
