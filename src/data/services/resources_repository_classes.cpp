#include "data/services/resources_repository.h"

#include "data/models/lesson.h"
#include "data/models/row_fields.h"
#include "platform/backend_client.h"

#include <QSet>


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

QCoro::Task<ResourcesRepository::ClassUse> ResourcesRepository::countClassUse(QString schoolId, QString classId) const {
    const Json classes =
        co_await m_tables.from(QStringLiteral("classes")).select(QStringLiteral("id")).eq(QStringLiteral("school_id"), schoolId);
    QSet<QString> others;
    for (const Json& row : classes)
        if (const QString id = rowfields::textOr(row, "id", QString()); id != classId)
            others.insert(id);
    const Json lessons = co_await m_tables.from(QStringLiteral("lessons"))
                             .select(QStringLiteral("id,class_ids"))
                             .eq(QStringLiteral("school_id"), schoolId);
    ClassUse use;
    QStringList orphaned;
    for (const Json& row : lessons) {
        const QStringList ids = rowfields::textListOr(row, "class_ids");
        if (!ids.contains(classId))
            continue;
        ++use.lessons;
        if (Lesson::namesOnlyDeletedClasses(ids, others))
            orphaned << rowfields::textOr(row, "id", QString());
    }
    use.lessonsLeftWithoutClass = int(orphaned.size());
    // Their slots, a bounded list of lessons and page of rows per request.
    constexpr int idsPerRequest = 150;
    constexpr int rowsPerPage = 1000;
    for (qsizetype start = 0; start < orphaned.size(); start += idsPerRequest) {
        const QStringList chunk = orphaned.mid(start, idsPerRequest);
        for (long long offset = 0;; offset += rowsPerPage) {
            const Json page = co_await m_tables.from(QStringLiteral("schedule_slots"))
                                  .select(QStringLiteral("id"))
                                  .eq(QStringLiteral("school_id"), schoolId)
                                  .in(QStringLiteral("lesson_id"), chunk)
                                  .order(QStringLiteral("id"))
                                  .range(offset, offset + rowsPerPage - 1);
            use.placedPeriodsLeftWithoutClass += int(page.size());
            if (page.size() < std::size_t(rowsPerPage))
                break;
        }
    }
    co_return use;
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
