#pragma once

#include "ui/resources/add_record_dialog.h"

#include <QCoroTask>

#include <QList>

class ClassroomsProvider;
class QPushButton;

// "إضافة قاعة / غرفة": a room's name, stored exactly as typed, and its type chosen among five chips
// (exactly one always chosen); a new room has no limit of concurrent lessons (999).
class AddClassroomDialog : public AddRecordDialog {
    Q_OBJECT
public:
    // `classrooms` null: the application's provider.
    AddClassroomDialog(QWidget* parent, QString schoolId, ClassroomsProvider& classrooms);
    static AddClassroomDialog* openDetached(QWidget* parent, QString schoolId, ClassroomsProvider& classrooms);

    QPushButton* chip(const QString& roomType) const;
    const QString& selectedType() const { return m_type; }
    void selectType(const QString& roomType);

protected:
    QCoro::Task<> addRecord(QString name) override;

private:
    ClassroomsProvider* m_classrooms;
    QString m_type = QStringLiteral("normal");
    QList<QPushButton*> m_chips;
};
