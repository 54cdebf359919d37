#include "data/services/database_service.h"

#include "platform/backend_client.h"

QCoro::Task<QList<ClassModel>> DatabaseService::fetchClassRows(QString schoolId) const {
    const QList<Json> rows = co_await _selectOrdered(QStringLiteral("classes"), schoolId, QStringLiteral("display_order"));
    QList<ClassModel> classes;
    classes.reserve(rows.size());
    for (const Json& row : rows)
        classes.append(ClassModel::fromJson(row));
    co_return classes;
}

QCoro::Task<ClassModel> DatabaseService::insertClass(Json row) const {
    co_return ClassModel::fromJson(co_await _insertReturningRow(QStringLiteral("classes"), row));
}

QCoro::Task<QList<ClassroomModel>> DatabaseService::fetchClassroomRows(QString schoolId) const {
    const QList<Json> rows =
        co_await _selectOrdered(QStringLiteral("classrooms"), schoolId, QStringLiteral("display_order"));
    QList<ClassroomModel> classrooms;
    classrooms.reserve(rows.size());
    for (const Json& row : rows)
        classrooms.append(ClassroomModel::fromJson(row));
    co_return classrooms;
}

QCoro::Task<ClassroomModel> DatabaseService::insertClassroom(Json row) const {
    co_return ClassroomModel::fromJson(co_await _insertReturningRow(QStringLiteral("classrooms"), row));
}

QCoro::Task<> DatabaseService::deleteClassroomCascade(QString classroomId, QString schoolId) const {
    co_await _client->from(QStringLiteral("schedule_slots"))
        .update(rowOf("assigned_room_id", nullptr))
        .eq(QStringLiteral("school_id"), schoolId)
        .eq(QStringLiteral("assigned_room_id"), classroomId);
    co_await _client->from(QStringLiteral("lessons"))
        .update(rowOf("specific_room_id", nullptr))
        .eq(QStringLiteral("school_id"), schoolId)
        .eq(QStringLiteral("specific_room_id"), classroomId);
    co_await deleteRowById(QStringLiteral("classrooms"), classroomId);
}
