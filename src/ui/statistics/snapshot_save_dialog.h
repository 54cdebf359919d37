#pragma once

#include <QDialog>

class QLineEdit;
class QTextEdit;

// The dialog of a new copy of the timetable: a required name and an optional description. "حفظ" accepts
// only with a name; the caller reads both fields once the dialog is accepted.
class SnapshotSaveDialog : public QDialog {
public:
    explicit SnapshotSaveDialog(QWidget* parent);

    QLineEdit* name;
    QTextEdit* description;
};
