#include "data/services/teachers_repository.h"

#include "platform/backend_client.h"

namespace {

const QString teachersTable = QStringLiteral("teachers");
const QString overridesTable = QStringLiteral("teacher_schedule_overrides");

}  // namespace

QCoro::Task<QList<Teacher>> TeachersRepository::fetchTeacherRows(QString schoolId) const {
    QList<Json> rows;
    bool ordered = false;
    try {
        rows = co_await m_tables._selectOrdered(teachersTable, schoolId, QStringLiteral("display_order"));
        ordered = true;
    } catch (const std::exception&) {
        // Read again in creation order below; a failure there reaches the caller.
    }
    if (!ordered)
        rows = co_await m_tables._selectOrdered(teachersTable, schoolId, QStringLiteral("created_at"));
    QList<Teacher> teachers;
    teachers.reserve(rows.size());
    for (const Json& row : rows)
        teachers.append(Teacher::fromJson(row));
    co_return teachers;
}

QCoro::Task<Teacher> TeachersRepository::insertTeacher(Json row) const {
    co_return Teacher::fromJson(co_await m_tables._insertReturningRow(teachersTable, row));
}

QCoro::Task<Teacher> TeachersRepository::insertTeacherWithOverride(QString schoolId, Json row) const {
    Json args = Json::object();
    args["p_school_id"] = schoolId.toStdString();
    args["p_row"] = std::move(row);
    co_return Teacher::fromJson(co_await m_tables.rpc(QStringLiteral("insert_teacher"), args));
}

QCoro::Task<> TeachersRepository::updateTeacherRow(QString teacherId, Json values) const {
    co_await m_tables.updateRowById(teachersTable, teacherId, std::move(values));
}

QCoro::Task<Json> TeachersRepository::fetchTeacherRowStrict(QString schoolId, QString teacherId, int version) const {
    FilterBuilder query = m_tables.from(teachersTable).select();
    query.eq(QStringLiteral("id"), teacherId).eq(QStringLiteral("school_id"), schoolId).maybeSingle();
    Json row = co_await query;
    if (row.is_null() || version == 1)
        co_return row;
    FilterBuilder own = m_tables.from(overridesTable).select(QStringLiteral("unavailable_slots, is_timetable_locked"));
    own.eq(QStringLiteral("school_id"), schoolId)
        .eq(QStringLiteral("teacher_id"), teacherId)
        .eq(QStringLiteral("schedule_version"), version)
        .maybeSingle();
    const Json stored = co_await own;
    const Json& unavailable = json::member(stored, "unavailable_slots");
    const Json& locked = json::member(stored, "is_timetable_locked");
    row["unavailable_slots"] = unavailable.is_null() ? Json::object() : unavailable;
    row["is_timetable_locked"] = locked.is_boolean() && locked.get<bool>();
    co_return row;
}

QCoro::Task<CheckedRowWrite> TeachersRepository::updateTeacherFields(QString schoolId, QString teacherId, int version,
                                                                     Json expected, Json values) const {
    Json args = Json::object();
    args["p_school_id"] = schoolId.toStdString();
    args["p_teacher_id"] = teacherId.toStdString();
    args["p_schedule_version"] = version;
    args["p_expected"] = std::move(expected);
    args["p_values"] = std::move(values);
    const Json answer = co_await m_tables.rpc(QStringLiteral("update_teacher_fields"), args);
    co_return CheckedRowWrite::fromAnswer(answer);
}

QCoro::Task<> TeachersRepository::updateTeacherCredentials(QString schoolId, QString teacherId, Json values) const {
    // The row comes back so that a teacher deleted meanwhile is a failure, not a silent no-op.
    const Json changed = co_await m_tables.from(teachersTable)
                             .update(values)
                             .eq(QStringLiteral("id"), teacherId)
                             .eq(QStringLiteral("school_id"), schoolId)
                             .select(QStringLiteral("id"));
    if (!changed.is_array() || changed.empty())
        throw RowNotChangedError();
}

QCoro::Task<> TeachersRepository::updateTeacherCredentialsChecked(QString teacherId, Json values, Json loaded) const {
    co_await m_tables.updateChangedFields(teachersTable, teacherId, std::move(values), std::move(loaded));
}

QCoro::Task<QStringList> TeachersRepository::fetchTeacherPhones(QString schoolId) const {
    const Json rows =
        co_await m_tables.from(teachersTable).select(QStringLiteral("phone")).eq(QStringLiteral("school_id"), schoolId);
    QStringList phones;
    for (const Json& row : rows)
        if (const std::optional<QString> phone = json::textOf(json::member(row, "phone")))
            phones.append(*phone);
    co_return phones;
}

QCoro::Task<> TeachersRepository::deleteTeacherCascade(QString teacherId, QString schoolId) const {
    Json args = Json::object();
    args["p_school_id"] = schoolId.toStdString();
    args["p_teacher_id"] = teacherId.toStdString();
    // One transaction: the lessons, their slots, the partner references and the teacher go together.
    const Json deleted = co_await m_tables.rpc(QStringLiteral("delete_teacher"), args);
    if (!deleted.is_number_integer() || deleted.get<int>() == 0)
        throw RowNotChangedError();
}

QCoro::Task<> TeachersRepository::upsertTeacherScheduleOverride(QString schoolId, QString teacherId, int version,
                                                             Json unavailableSlots, bool isTimetableLocked) const {
    Json row = Json::object();
    row["school_id"] = schoolId.toStdString();
    row["teacher_id"] = teacherId.toStdString();
    row["schedule_version"] = version;
    row["unavailable_slots"] = std::move(unavailableSlots);
    row["is_timetable_locked"] = isTimetableLocked;
    co_await m_tables.from(overridesTable)
        .upsert(row, QStringLiteral("school_id,teacher_id,schedule_version"));
}

QCoro::Task<TeacherScheduleOverrides> TeachersRepository::fetchTeacherScheduleOverridesStrict(QString schoolId,
                                                                                          int version) const {
    const Json rows = co_await m_tables.from(overridesTable)
                          .select(QStringLiteral("teacher_id, unavailable_slots, is_timetable_locked"))
                          .eq(QStringLiteral("school_id"), schoolId)
                          .eq(QStringLiteral("schedule_version"), version);
    TeacherScheduleOverrides overrides;
    for (const Json& row : rows) {
        const QString teacherId = json::textOr(row, "teacher_id");
        if (teacherId.isEmpty())
            continue;
        const Json& locked = json::member(row, "is_timetable_locked");
        overrides.insert(teacherId, TeacherScheduleOverride{
                                        .unavailableSlots = json::member(row, "unavailable_slots"),
                                        .isTimetableLocked = locked.is_boolean() && locked.get<bool>(),
                                    });
    }
    co_return overrides;
}

QCoro::Task<TeacherScheduleOverrides> TeachersRepository::fetchTeacherScheduleOverrides(QString schoolId,
                                                                                    int version) const {
    try {
        auto result = co_await fetchTeacherScheduleOverridesStrict(schoolId, version);
        co_return result;
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error fetching teacher schedule overrides: ") + errorText(e));
    }
    co_return TeacherScheduleOverrides{};
}

QCoro::Task<> TeachersRepository::setTeacherDisplayOrders(QString schoolId, QList<QPair<QString, int>> orders) const {
    co_await m_tables.setDisplayOrders(teachersTable, std::move(schoolId), std::move(orders));
}
