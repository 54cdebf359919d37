#pragma once

#include "ui/widgets/writing_dialog.h"

#include <QCoroTask>

#include <QString>

class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The add dialog of one named record: a heading that is also the window title, the name under its
// label, what the dialog adds below it, then "إلغاء" and "حفظ". The name is stored exactly as typed:
// only a field with no characters at all is refused. While the write runs the save button is disabled
// and another save does nothing; a failure is shown and the dialog stays, a success closes it.
class AddRecordDialog : public WritingDialog {
    Q_OBJECT
public:
    const QString schoolId;

    QLineEdit* nameField() const { return m_name; }
    QPushButton* saveButton() const { return m_save; }

    QCoro::Task<> _save();

protected:
    AddRecordDialog(QWidget* parent, QString schoolId, const QString& objectName, const QString& title,
                    int minimumWidth);

    QVBoxLayout* column() const { return m_column; }
    // The name's label and field.
    QLineEdit* addNameField(const QString& label, const QString& objectName, const QString& placeholder);
    // The closing row, under what the dialog added; "حفظ" runs _save().
    void addButtons();

    // Stores the new record named `name`; throws when it cannot.
    virtual QCoro::Task<> addRecord(QString name) = 0;

    void refresh() override;

private:
    QVBoxLayout* m_column = nullptr;
    QLineEdit* m_name = nullptr;
    QPushButton* m_save = nullptr;
};
