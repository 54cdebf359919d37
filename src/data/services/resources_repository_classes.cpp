#include "data/services/resources_repository.h"

#include "data/models/row_fields.h"
#include "platform/backend_client.h"

QCoro::Task<QList<ClassModel>> ResourcesRepository::fetchClassRows(QString schoolId) const {
    const QList<Json> rows = co_await m_tables._selectOrdered(QStringLiteral("classes"), schoolId, QStringLiteral("display_order"));
    QList<ClassModel> classes;
    classes.reserve(rows.size());
    for (const Json& row : rows)
        classes.append(ClassModel::fromJson(row));
    co_return classes;
}

QCoro::Task<ClassModel> ResourcesRepository::insertClass(Json row) const {
    co_return ClassModel::fromJson(co_await m_tables._insertReturningRow(QStringLiteral("classes"), row));
}

QCoro::Task<> ResourcesRepository::updateClassName(QString classId, QString name, std::optional<QString> loadedName) const {
    const Json row = rowOf("name", name.toStdString());
    if (loadedName) {
        const Json before = rowOf("name", loadedName->toStdString());
        co_await m_tables.updateChangedFields(QStringLiteral("classes"), classId, row, before);
        co_return;
    }
    co_await m_tables.updateRowById(QStringLiteral("classes"), classId, row);
}

QCoro::Task<int> ResourcesRepository::countLessonsNamingClass(QString schoolId, QString classId) const {
    const Json rows = co_await m_tables.from(QStringLiteral("lessons"))
                          .select(QStringLiteral("class_ids"))
                          .eq(QStringLiteral("school_id"), schoolId);
    int count = 0;
    if (rows.is_array())
        for (const Json& row : rows)
            if (rowfields::textListOr(row, "class_ids").contains(classId))
                ++count;
    co_return count;
}

QCoro::Task<> ResourcesRepository::deleteClass(QString classId) const {
    co_await m_tables.deleteRowById(QStringLiteral("classes"), classId);
}

QCoro::Task<> ResourcesRepository::setClassDisplayOrders(QString schoolId, QList<QPair<QString, int>> orders) const {
    co_await m_tables.setDisplayOrders(QStringLiteral("classes"), std::move(schoolId), std::move(orders));
}

QCoro::Task<QList<ClassroomModel>> ResourcesRepository::fetchClassroomRows(QString schoolId) const {
    const QList<Json> rows =
        co_await m_tables._selectOrdered(QStringLiteral("classrooms"), schoolId, QStringLiteral("display_order"));
    QList<ClassroomModel> classrooms;
    classrooms.reserve(rows.size());
    for (const Json& row : rows)
        classrooms.append(ClassroomModel::fromJson(row));
    co_return classrooms;
}

QCoro::Task<ClassroomModel> ResourcesRepository::insertClassroom(Json row) const {
    co_return ClassroomModel::fromJson(co_await m_tables._insertReturningRow(QStringLiteral("classrooms"), row));
}

QCoro::Task<> ResourcesRepository::updateClassroomName(QString classroomId, QString name,
                                                      std::optional<QString> loadedName) const {
    const Json row = rowOf("name", name.toStdString());
    if (loadedName) {
        const Json before = rowOf("name", loadedName->toStdString());
        co_await m_tables.updateChangedFields(QStringLiteral("classrooms"), classroomId, row, before);
        co_return;
    }
    co_await m_tables.updateRowById(QStringLiteral("classrooms"), classroomId, row);
}

QCoro::Task<> ResourcesRepository::updateClassroomMaxConcurrentLessons(QString classroomId, int maxConcurrentLessons,
                                                                       std::optional<int> loadedMax) const {
    const Json row = rowOf("max_concurrent_lessons", maxConcurrentLessons);
    if (loadedMax) {
        const Json before = rowOf("max_concurrent_lessons", *loadedMax);
        co_await m_tables.updateChangedFields(QStringLiteral("classrooms"), classroomId, row, before);
        co_return;
    }
    co_await m_tables.updateRowById(QStringLiteral("classrooms"), classroomId, row);
}

QCoro::Task<> ResourcesRepository::setClassroomDisplayOrders(QString schoolId,
                                                             QList<QPair<QString, int>> orders) const {
    co_await m_tables.setDisplayOrders(QStringLiteral("classrooms"), std::move(schoolId), std::move(orders));
}

QCoro::Task<> ResourcesRepository::deleteClassroomCascade(QString classroomId, QString schoolId) const {
    Json args = Json::object();
    args["p_school_id"] = schoolId.toStdString();
    args["p_classroom_id"] = classroomId.toStdString();
    // One transaction: the references are cleared only when the classroom goes too.
    const Json deleted = co_await m_tables.rpc(QStringLiteral("delete_classroom"), args);
    if (!deleted.is_number_integer() || deleted.get<int>() == 0)
        throw RowNotChangedError();
}
