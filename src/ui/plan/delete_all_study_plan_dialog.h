#pragma once

#include <QCoroTask>

#include <QDialog>

class QLineEdit;
class QPushButton;

// The typed confirmation before the whole plan of a version is deleted.
class DeleteAllStudyPlanDialog : public QDialog {
    Q_OBJECT
public:
    DeleteAllStudyPlanDialog(QWidget* parent, int scheduleVersion);
    QLineEdit* field() const { return m_field; }
    QPushButton* confirmButton() const { return m_confirm; }
    static QCoro::Task<bool> ask(QWidget* parent, int scheduleVersion);

private:
    QLineEdit* m_field;
    QPushButton* m_confirm;
};
