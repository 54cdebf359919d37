#include "data/services/timetable_repository.h"

#include "platform/backend_client.h"

const QString TimetableRepository::embeddedSlotSelection =
    QStringLiteral("*, lesson:lessons ( *, subject:subjects (*) )");

const QString TimetableRepository::emptySaveRefusal =
    QStringLiteral("رفض حفظ جدول فارغ بدون تأكيد صريح (حماية ضد المسح بالخطأ).");

namespace {

const QString slotsTable = QStringLiteral("schedule_slots");

// A lesson's schedule_version as an integer: integers as they are, text parsed as a decimal integer.
std::optional<long long> versionOf(const Json& value) {
    if (const auto i = json::intOf(value))
        return i;
    if (value.is_string()) {
        bool ok = false;
        const long long parsed = QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
        if (ok)
            return parsed;
    }
    return std::nullopt;
}

}  // namespace

QCoro::Task<ScheduleSlotRows> TimetableRepository::_pagedSelectScheduleSlots(QString schoolId, int version,
                                                                         QString selectColumns, int pageSize) const {
    ScheduleSlotRows all;
    long long offset = 0;
    while (true) {
        const Json page = co_await m_tables.from(slotsTable)
                              .select(selectColumns)
                              .eq(QStringLiteral("school_id"), schoolId)
                              .eq(QStringLiteral("schedule_version"), version)
                              .order(QStringLiteral("id"))
                              .offset(offset)
                              .limit(pageSize);
        if (!page.is_array() || page.empty())
            break;
        for (const Json& row : page)
            all.append(row);
        if (static_cast<long long>(page.size()) < pageSize)
            break;
        offset += pageSize;
    }
    co_return all;
}

QCoro::Task<> TimetableRepository::insertScheduleSlots(ScheduleSlotRows rows) const {
    for (qsizetype start = 0; start < rows.size(); start += slotInsertBatchSize) {
        Json batch = Json::array();
        const qsizetype end = std::min<qsizetype>(rows.size(), start + slotInsertBatchSize);
        for (qsizetype i = start; i < end; ++i)
            batch.push_back(rows.at(i));
        co_await m_tables.from(slotsTable).insert(batch);
    }
}

QCoro::Task<ScheduleSlotRows> TimetableRepository::fetchMasterScheduleStrict(QString schoolId,
                                                                         std::optional<int> scheduleVersion) const {
    const int version = co_await m_tables._versionForWrite(schoolId, scheduleVersion);
    const ScheduleSlotRows rows =
        co_await _pagedSelectScheduleSlots(schoolId, version, embeddedSlotSelection, embeddedSlotPageSize);
    ScheduleSlotRows kept;
    kept.reserve(rows.size());
    for (const Json& row : rows) {
        const Json& lesson = json::member(row, "lesson");
        if (!lesson.is_object())
            continue;
        if (versionOf(json::member(lesson, "schedule_version")) == version)
            kept.append(row);
    }
    if (const qsizetype dropped = rows.size() - kept.size(); dropped > 0)
        logDiagnostic(QStringLiteral("fetchMasterSchedule: استبعاد %1 خانة lesson_id لا يطابق schedule_version=%2")
                          .arg(dropped)
                          .arg(version));
    co_return kept;
}

QCoro::Task<ScheduleSlotRows> TimetableRepository::fetchMasterSchedule(QString schoolId,
                                                                   std::optional<int> scheduleVersion) const {
    try {
        const int version = co_await m_tables._versionForRead(schoolId, scheduleVersion);
        auto result = co_await fetchMasterScheduleStrict(schoolId, version);
        co_return result;
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("CRITICAL ERROR fetching schedule: ") + errorText(e));
    }
    co_return ScheduleSlotRows{};
}

QCoro::Task<> TimetableRepository::saveManualChanges(QString schoolId, ScheduleSlotRows rows, bool allowEmpty,
                                                 std::optional<int> scheduleVersion) const {
    try {
        if (rows.isEmpty() && !allowEmpty)
            throw std::runtime_error(emptySaveRefusal.toStdString());
        const int version = co_await m_tables._versionForWrite(schoolId, scheduleVersion);

        Json slotRows = Json::array();
        for (const Json& given : rows) {
            const Json& locked = json::member(given, "is_locked");
            Json row = Json::object();
            // The id the slot was loaded with: of two rows of one lesson in one cell, that one stays.
            if (const std::optional<QString> id = json::textOf(json::member(given, "id")); id && !id->isEmpty())
                row["id"] = id->toStdString();
            row["school_id"] = schoolId.toStdString();
            row["lesson_id"] = json::member(given, "lesson_id");
            row["day_index"] = json::member(given, "day_index");
            row["period_index"] = json::member(given, "period_index");
            row["assigned_room_id"] = TableAccess::_dbUuidOrNull(json::member(given, "assigned_room_id"));
            row["schedule_version"] = version;
            row["is_locked"] = locked.is_null() ? Json(false) : locked;
            slotRows.push_back(std::move(row));
        }
        // Delete and insert run in one transaction on the server, so a failure part-way keeps the
        // previous timetable instead of leaving the version empty or half written.
        Json args = Json::object();
        args["p_school_id"] = schoolId.toStdString();
        args["p_schedule_version"] = version;
        args["p_rows"] = std::move(slotRows);
        args["p_allow_empty"] = allowEmpty;
        co_await m_tables.rpc(QStringLiteral("replace_schedule_slots"), args);
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error saving manual changes: ") + errorText(e));
        throw;
    }
}

QCoro::Task<> TimetableRepository::insertSingleSlot(QString schoolId, QString lessonId, int dayIndex, int periodIndex,
                                                std::optional<QString> roomId, int scheduleVersion) const {
    try {
        Json row = Json::object();
        row["school_id"] = schoolId.toStdString();
        row["lesson_id"] = lessonId.toStdString();
        row["day_index"] = dayIndex;
        row["period_index"] = periodIndex;
        row["assigned_room_id"] = TableAccess::_dbUuidOrNull(roomId);
        row["schedule_version"] = scheduleVersion;
        co_await m_tables.from(slotsTable).insert(row);
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error inserting single slot: ") + errorText(e));
        throw;
    }
}

QCoro::Task<> TimetableRepository::deleteSlotAt(QString schoolId, QString lessonId, int dayIndex, int periodIndex,
                                            std::optional<int> scheduleVersion) const {
    try {
        const int version = co_await m_tables._versionForWrite(schoolId, scheduleVersion);
        co_await m_tables.from(slotsTable)
            .remove()
            .eq(QStringLiteral("school_id"), schoolId)
            .eq(QStringLiteral("lesson_id"), lessonId)
            .eq(QStringLiteral("day_index"), dayIndex)
            .eq(QStringLiteral("period_index"), periodIndex)
            .eq(QStringLiteral("schedule_version"), version);
        logDiagnostic(QStringLiteral("تم حذف فتحة محددة ✅"));
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("❌ فشل حذف الفتحة المحددة: ") + errorText(e));
    }
}

QCoro::Task<> TimetableRepository::deleteSlot(QString schoolId, QString lessonId, std::optional<int> scheduleVersion) const {
    try {
        const int version = co_await m_tables._versionForWrite(schoolId, scheduleVersion);
        co_await m_tables.from(slotsTable)
            .remove()
            .eq(QStringLiteral("school_id"), schoolId)
            .eq(QStringLiteral("lesson_id"), lessonId)
            .eq(QStringLiteral("schedule_version"), version);
        logDiagnostic(QStringLiteral("تم الحذف من الجدول ✅"));
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("❌ فشل الحذف: ") + errorText(e));
    }
}

QCoro::Task<int> TimetableRepository::deleteSlotCells(QString schoolId, QList<SlotCell> cells, int scheduleVersion) const {
    if (cells.isEmpty())
        co_return 0;
    try {
        Json list = Json::array();
        for (const SlotCell& c : cells) {
            Json cell = Json::object();
            cell["lesson_id"] = c.lessonId.toStdString();
            cell["day_index"] = c.dayIndex;
            cell["period_index"] = c.periodIndex;
            list.push_back(std::move(cell));
        }
        Json args = Json::object();
        args["p_school_id"] = schoolId.toStdString();
        args["p_schedule_version"] = scheduleVersion;
        args["p_cells"] = std::move(list);
        const Json answer = co_await m_tables.rpc(QStringLiteral("delete_schedule_cells"), args);
        co_return int(json::intOf(answer).value_or(0));
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("❌ فشل حذف الفتحات المحددة: ") + errorText(e));
        throw;
    }
}

QCoro::Task<QList<Json>> TimetableRepository::setSlotLocked(QString schoolId, int scheduleVersion, QString lessonId,
                                                        int dayIndex, int periodIndex, bool locked) const {
    try {
        Json values = Json::object();
        values["is_locked"] = locked;
        const Json rows = co_await m_tables.from(slotsTable)
                              .update(values)
                              .eq(QStringLiteral("school_id"), schoolId)
                              .eq(QStringLiteral("schedule_version"), scheduleVersion)
                              .eq(QStringLiteral("lesson_id"), lessonId)
                              .eq(QStringLiteral("day_index"), dayIndex)
                              .eq(QStringLiteral("period_index"), periodIndex)
                              .select();
        QList<Json> out;
        if (rows.is_array())
            for (const Json& r : rows)
                out.append(r);
        co_return out;
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("❌ فشل تحديث قفل الحصة: ") + errorText(e));
        throw;
    }
}
