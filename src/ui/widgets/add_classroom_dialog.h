#pragma once

#include <QCoroTask>

#include <QDialog>
#include <QList>

class ClassroomsProvider;
class QLineEdit;
class QPushButton;

// "إضافة قاعة / غرفة": a room's name, stored exactly as typed, and its type chosen among five chips
// (exactly one always chosen); a new room has no limit of concurrent lessons (999).
class AddClassroomDialog : public QDialog {
    Q_OBJECT
public:
    // `classrooms` null: the application's provider.
    AddClassroomDialog(QWidget* parent, QString schoolId, ClassroomsProvider* classrooms = nullptr);
    static AddClassroomDialog* openDetached(QWidget* parent, QString schoolId, ClassroomsProvider* classrooms = nullptr);

    const QString schoolId;

    QLineEdit* nameField() const { return m_name; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* chip(const QString& roomType) const;
    const QString& selectedType() const { return m_type; }
    void selectType(const QString& roomType);

    QCoro::Task<> _save();

private:
    ClassroomsProvider* m_classrooms;
    QString m_type = QStringLiteral("normal");
    bool m_saving = false;
    QLineEdit* m_name = nullptr;
    QList<QPushButton*> m_chips;
    QPushButton* m_save = nullptr;
};
