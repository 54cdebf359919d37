#include "data/services/timetable_repository.h"

#include "platform/backend_client.h"

const QString TimetableRepository::embeddedSlotSelection =
    QStringLiteral("*, lesson:lessons ( *, subject:subjects (*) )");

const QString TimetableRepository::unsettledReadFailure =
    QStringLiteral("الجدول يُحفظ من جهاز آخر في أثناء قراءته، فلم تكتمل قراءة ثابتة له؛ أعد المحاولة.");

const QString TimetableRepository::emptySaveRefusal =
    QStringLiteral("رفض حفظ جدول فارغ بدون تأكيد صريح (حماية ضد المسح بالخطأ).");

namespace {

const QString slotsTable = QStringLiteral("schedule_slots");
const QString revisionsTable = QStringLiteral("schedule_revisions");

// The selection with the id the pages continue after.
QString withId(const QString& selectColumns) {
    for (const QString& column : selectColumns.split(QLatin1Char(',')))
        if (const QString c = column.trimmed(); c == QLatin1String("*") || c == QLatin1String("id"))
            return selectColumns;
    return selectColumns + QStringLiteral(",id");
}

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

QCoro::Task<qint64> TimetableRepository::fetchScheduleRevision(QString schoolId, int version) const {
    const Json rows = co_await m_tables.from(revisionsTable)
                          .select(QStringLiteral("revision"))
                          .eq(QStringLiteral("school_id"), schoolId)
                          .eq(QStringLiteral("schedule_version"), version);
    if (!rows.is_array())
        throw FormatError("schedule_revisions: the answer is not a list");
    if (rows.empty())
        co_return 0;
    const std::optional<long long> revision = json::intOf(json::member(rows.at(0), "revision"));
    if (!revision)
        throw FormatError("schedule_revisions: the revision is not a whole number");
    co_return *revision;
}

QCoro::Task<std::optional<QString>> TimetableRepository::fetchLastSaveId(QString schoolId, int version) const {
    const Json rows = co_await m_tables.from(revisionsTable)
                          .select(QStringLiteral("last_save_id"))
                          .eq(QStringLiteral("school_id"), schoolId)
                          .eq(QStringLiteral("schedule_version"), version);
    if (!rows.is_array())
        throw FormatError("schedule_revisions: the answer is not a list");
    if (rows.empty())
        co_return std::nullopt;
    co_return json::textOf(json::member(rows.at(0), "last_save_id"));
}

QCoro::Task<QSet<QString>> TimetableRepository::fetchRoomIds(QString schoolId) const {
    const Json rows = co_await m_tables.from(QStringLiteral("classrooms"))
                          .select(QStringLiteral("id"))
                          .eq(QStringLiteral("school_id"), schoolId);
    if (!rows.is_array())
        throw FormatError("classrooms: the answer is not a list");
    QSet<QString> ids;
    for (const Json& row : rows)
        if (const std::optional<QString> id = json::textOf(json::member(row, "id")))
            ids.insert(id->toLower());
    co_return ids;
}

QCoro::Task<ScheduleSlotsRead> TimetableRepository::_readScheduleSlots(QString schoolId, int version,
                                                                   QString selectColumns, int pageSize) const {
    const QString selection = withId(selectColumns);
    for (int attempt = 0; attempt < consistentReadAttempts; ++attempt) {
        ScheduleSlotsRead read;
        read.revision = co_await fetchScheduleRevision(schoolId, version);
        std::optional<QString> after;
        while (true) {
            FilterBuilder request = m_tables.from(slotsTable)
                                        .select(selection)
                                        .eq(QStringLiteral("school_id"), schoolId)
                                        .eq(QStringLiteral("schedule_version"), version);
            if (after)
                request.gt(QStringLiteral("id"), *after);
            request.order(QStringLiteral("id")).limit(pageSize);
            const Json page = co_await request;
            if (!page.is_array() || page.empty())
                break;
            for (const Json& row : page)
                read.rows.append(row);
            if (static_cast<long long>(page.size()) < pageSize)
                break;
            after = json::textOf(json::member(page.back(), "id"));
            if (!after)
                throw FormatError("schedule_slots: a row without its id");
        }
        const qint64 revisionAfter = co_await fetchScheduleRevision(schoolId, version);
        if (revisionAfter == read.revision)
            co_return read;
        logDiagnostic(QStringLiteral("schedule slots: a save came during the read (revision %1 → %2), reading again")
                          .arg(read.revision)
                          .arg(revisionAfter));
    }
    throw std::runtime_error(unsettledReadFailure.toStdString());
}

QCoro::Task<ScheduleSlotRows> TimetableRepository::_pagedSelectScheduleSlots(QString schoolId, int version,
                                                                         QString selectColumns, int pageSize) const {
    const ScheduleSlotsRead read = co_await _readScheduleSlots(std::move(schoolId), version, std::move(selectColumns),
                                                               pageSize);
    co_return read.rows;
}

QCoro::Task<SlotRowsInserted> TimetableRepository::insertScheduleSlots(ScheduleSlotRows rows, QStringList ownIds) const {
    // Each request inserts its rows and moves the version's revision in one transaction: an editor that
    // loaded the timetable before refuses to save over them, whichever request was the last.
    QList<QPair<QString, int>> order;
    QHash<QPair<QString, int>, Json> byVersion;
    for (const Json& given : rows) {
        const std::optional<QString> school = json::textOf(json::member(given, "school_id"));
        const std::optional<long long> version = json::intOf(json::member(given, "schedule_version"));
        if (!school || !version)
            throw FormatError("schedule_slots: a row without its school or version");
        const QPair<QString, int> key{*school, int(*version)};
        if (!byVersion.contains(key)) {
            order.append(key);
            byVersion.insert(key, Json::array());
        }
        Json row = Json::object();
        // A row that comes with an id made by the caller is stored under it, so that the same rows sent
        // again are refused on the key instead of being stored twice.
        if (const Json& id = json::member(given, "id"); !id.is_null())
            row["id"] = id;
        row["lesson_id"] = json::member(given, "lesson_id");
        row["day_index"] = json::member(given, "day_index");
        row["period_index"] = json::member(given, "period_index");
        row["assigned_room_id"] = TableAccess::_dbUuidOrNull(json::member(given, "assigned_room_id"));
        row["is_locked"] = json::member(given, "is_locked").is_boolean() ? json::member(given, "is_locked") : Json(false);
        // Rows of one block are left out together when one of them is.
        if (const Json& block = json::member(given, "block"); !block.is_null())
            row["block"] = block;
        byVersion[key].push_back(std::move(row));
    }
    Json own = Json::array();
    for (const QString& id : ownIds)
        own.push_back(id.toStdString());
    SlotRowsInserted result;
    for (const auto& [school, version] : order) {
        const Json& all = byVersion[{school, version}];
        for (size_t start = 0; start < all.size(); start += slotInsertBatchSize) {
            Json batch = Json::array();
            for (size_t i = start; i < std::min(all.size(), start + slotInsertBatchSize); ++i)
                batch.push_back(all.at(i));
            const long long sent = static_cast<long long>(batch.size());
            Json args = Json::object();
            args["p_school_id"] = school.toStdString();
            args["p_schedule_version"] = version;
            args["p_rows"] = std::move(batch);
            args["p_expected_revision"] = nullptr;
            args["p_own_ids"] = own;
            const Json answer = co_await m_tables.client().writeOnce(QStringLiteral("insert_schedule_rows"), args);
            // An answer that does not account for every row is no answer: they may or may not be stored.
            const SlotRowsInserted part = _slotRowsInserted(answer);
            if (part.inserted + part.leftOut.size() != sent)
                throw FormatError("insert_schedule_rows: the answer does not tell the rows stored");
            result.inserted += part.inserted;
            result.revision = part.revision;
            result.leftOut += part.leftOut;
        }
    }
    co_return result;
}

SlotRowsInserted TimetableRepository::_slotRowsInserted(const Json& answer) {
    SlotRowsInserted out;
    const std::optional<long long> inserted = json::intOf(json::member(answer, "rows_inserted"));
    const std::optional<long long> revision = json::intOf(json::member(answer, "revision"));
    if (!inserted || !revision)
        throw FormatError("insert_schedule_rows: the answer does not tell the rows stored");
    out.inserted = int(*inserted);
    out.revision = *revision;
    using Reason = SlotRowsInserted::LeftOut::Reason;
    const auto read = [&out](const Json& list, std::optional<Reason> fixed) {
        if (list.is_null())
            return;
        if (!list.is_array())
            throw FormatError("insert_schedule_rows: the rows left out are not a list");
        for (const Json& row : list) {
            SlotRowsInserted::LeftOut left;
            left.id = json::textOf(json::member(row, "id")).value_or(QString()).toLower();
            left.lessonId = json::textOf(json::member(row, "lesson_id")).value_or(QString());
            left.dayIndex = int(json::intOf(json::member(row, "day_index")).value_or(0));
            left.periodIndex = int(json::intOf(json::member(row, "period_index")).value_or(0));
            left.heldBy = json::textOf(json::member(row, "held_by")).value_or(QString());
            const QString reason = json::textOf(json::member(row, "reason")).value_or(QString());
            left.reason = fixed                                    ? *fixed
                          : reason == QLatin1String("teacher")     ? Reason::Teacher
                          : reason == QLatin1String("room")        ? Reason::Room
                                                                   : Reason::Class;
            out.leftOut.append(left);
        }
    };
    read(json::member(answer, "taken_cell_rows"), std::nullopt);
    read(json::member(answer, "over_count_rows"), Reason::OverCount);
    return out;
}

QCoro::Task<SlotRowsInserted> TimetableRepository::insertDeletedRows(QString schoolId, int scheduleVersion,
                                                                  ScheduleSlotRows rows,
                                                                  std::optional<qint64> basedOnRevision) const {
    Json list = Json::array();
    for (const Json& row : rows)
        list.push_back(row);
    Json args = Json::object();
    args["p_school_id"] = schoolId.toStdString();
    args["p_schedule_version"] = scheduleVersion;
    args["p_rows"] = std::move(list);
    args["p_expected_revision"] = basedOnRevision ? Json(*basedOnRevision) : Json(nullptr);
    const Json answer = co_await m_tables.client().writeOnce(QStringLiteral("insert_schedule_rows"), args);
    co_return _slotRowsInserted(answer);
}

QCoro::Task<ScheduleSlotRows> TimetableRepository::fetchMasterScheduleStrict(QString schoolId,
                                                                         std::optional<int> scheduleVersion) const {
    const int version = co_await m_tables._versionForWrite(schoolId, scheduleVersion);
    const ScheduleSlotsRead read = co_await fetchMasterScheduleRead(schoolId, version);
    co_return read.rows;
}

QCoro::Task<ScheduleSlotsRead> TimetableRepository::fetchMasterScheduleRead(QString schoolId, int version) const {
    ScheduleSlotsRead read = co_await _readScheduleSlots(schoolId, version, embeddedSlotSelection, embeddedSlotPageSize);
    const ScheduleSlotRows& rows = read.rows;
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
    read.rows = std::move(kept);
    co_return read;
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

QList<LeftOutRow> overCountRowsOf(const Json& answer) {
    QList<LeftOutRow> out;
    if (const Json& over = json::member(answer, "over_count_rows"); over.is_array())
        for (const Json& row : over)
            out.append({json::textOr(row, "lesson_id"), int(json::intOf(json::member(row, "day_index")).value_or(0)),
                        int(json::intOf(json::member(row, "period_index")).value_or(0))});
    return out;
}

QCoro::Task<ManualSaveResult> TimetableRepository::saveManualChanges(QString schoolId, ScheduleSlotRows rows, bool allowEmpty,
                                                       std::optional<int> scheduleVersion,
                                                       std::optional<qint64> basedOnRevision,
                                                       std::optional<QString> saveId) const {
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
        args["p_expected_revision"] = basedOnRevision ? Json(*basedOnRevision) : Json(nullptr);
        if (saveId)
            args["p_save_id"] = saveId->toStdString();
        // Under its id a save is safe to send again when no answer came: stored already, it is answered as
        // the first time.
        Json answer;
        if (saveId)
            answer = co_await m_tables.client().rpcSentAgainWhenUnanswered(QStringLiteral("replace_schedule_slots"), args);
        else
            answer = co_await m_tables.rpc(QStringLiteral("replace_schedule_slots"), args);
        const std::optional<long long> revision = json::intOf(json::member(answer, "revision"));
        if (!revision)
            throw FormatError("replace_schedule_slots: the answer has no revision");
        ManualSaveResult result;
        result.revision = *revision;
        result.rowsDropped = int(json::intOf(json::member(answer, "rows_dropped")).value_or(0));
        if (const Json& ids = json::member(answer, "dropped_lesson_ids"); ids.is_array())
            for (const Json& id : ids)
                if (const std::optional<QString> text = json::textOf(id))
                    result.droppedLessonIds.insert(*text);
        result.overCount = overCountRowsOf(answer);
        co_return result;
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
        // Under the school's lock, as every writer of the timetable: a plain delete of the rows took them
        // before the revision, the opposite order to a save under way.
        Json cell = Json::object();
        cell["lesson_id"] = lessonId.toStdString();
        cell["day_index"] = dayIndex;
        cell["period_index"] = periodIndex;
        Json args = Json::object();
        args["p_school_id"] = schoolId.toStdString();
        args["p_schedule_version"] = version;
        args["p_cells"] = Json::array({cell});
        co_await m_tables.rpc(QStringLiteral("delete_schedule_cells"), args);
        logDiagnostic(QStringLiteral("تم حذف فتحة محددة ✅"));
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("❌ فشل حذف الفتحة المحددة: ") + errorText(e));
    }
}

QCoro::Task<> TimetableRepository::deleteSlot(QString schoolId, QString lessonId, std::optional<int> scheduleVersion) const {
    try {
        const int version = co_await m_tables._versionForWrite(schoolId, scheduleVersion);
        Json args = Json::object();
        args["p_school_id"] = schoolId.toStdString();
        args["p_schedule_version"] = version;
        args["p_lesson_id"] = lessonId.toStdString();
        co_await m_tables.rpc(QStringLiteral("delete_lesson_slots"), args);
        logDiagnostic(QStringLiteral("تم الحذف من الجدول ✅"));
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("❌ فشل الحذف: ") + errorText(e));
    }
}

namespace {

TimetableRepository::SlotWrite slotWriteOf(const Json& answer, const char* function) {
    TimetableRepository::SlotWrite out;
    const std::optional<long long> revision = json::intOf(json::member(answer, "revision"));
    if (!revision)
        throw FormatError(std::string(function) + ": the answer has no revision");
    out.revision = *revision;
    if (const Json& rows = json::member(answer, "rows"); rows.is_array())
        for (const Json& r : rows)
            out.rows.append(r);
    out.rowCount = int(json::intOf(json::member(answer, "rows_deleted")).value_or(out.rows.size()));
    return out;
}

}  // namespace

namespace {

// The (lesson, day, period) cells a deletion of single periods names.
Json cellsJson(const QList<TimetableRepository::SlotCell>& cells) {
    Json list = Json::array();
    for (const TimetableRepository::SlotCell& c : cells) {
        Json cell = Json::object();
        cell["lesson_id"] = c.lessonId.toStdString();
        cell["day_index"] = c.dayIndex;
        cell["period_index"] = c.periodIndex;
        list.push_back(std::move(cell));
    }
    return list;
}

}  // namespace

QCoro::Task<TimetableRepository::SlotWrite> TimetableRepository::deleteSlotCells(
    QString schoolId, QList<SlotCell> cells, int scheduleVersion, std::optional<qint64> basedOnRevision) const {
    if (cells.isEmpty())
        co_return SlotWrite{0, {}, basedOnRevision.value_or(0)};
    try {
        Json list = cellsJson(cells);
        Json args = Json::object();
        args["p_school_id"] = schoolId.toStdString();
        args["p_schedule_version"] = scheduleVersion;
        args["p_cells"] = std::move(list);
        args["p_expected_revision"] = basedOnRevision ? Json(*basedOnRevision) : Json(nullptr);
        const Json answer = co_await m_tables.rpc(QStringLiteral("delete_schedule_cells"), args);
        co_return slotWriteOf(answer, "delete_schedule_cells");
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("❌ فشل حذف الفتحات المحددة: ") + errorText(e));
        throw;
    }
}

QCoro::Task<TimetableRepository::SlotWrite> TimetableRepository::setTeacherUnavailableSlots(
    QString schoolId, int scheduleVersion, QString teacherId, Json unavailableSlots, QList<SlotCell> cells,
    std::optional<qint64> basedOnRevision, Json expectedUnavailable) const {
    try {
        Json list = cellsJson(cells);
        Json args = Json::object();
        args["p_school_id"] = schoolId.toStdString();
        args["p_schedule_version"] = scheduleVersion;
        args["p_teacher_id"] = teacherId.toStdString();
        args["p_unavailable_slots"] = unavailableSlots.is_object() ? std::move(unavailableSlots) : Json::object();
        args["p_cells"] = std::move(list);
        args["p_expected_revision"] = basedOnRevision ? Json(*basedOnRevision) : Json(nullptr);
        args["p_expected_unavailable_slots"] = std::move(expectedUnavailable);
        const Json answer = co_await m_tables.rpc(QStringLiteral("set_teacher_unavailable_slots"), args);
        co_return slotWriteOf(answer, "set_teacher_unavailable_slots");
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("❌ فشل حفظ الحصص المقفلة للمعلم: ") + errorText(e));
        throw;
    }
}

QCoro::Task<TimetableRepository::SlotWrite> TimetableRepository::setSlotLocked(
    QString schoolId, int scheduleVersion, QString lessonId, int dayIndex, int periodIndex, bool locked,
    std::optional<qint64> basedOnRevision) const {
    try {
        Json args = Json::object();
        args["p_school_id"] = schoolId.toStdString();
        args["p_schedule_version"] = scheduleVersion;
        args["p_lesson_id"] = lessonId.toStdString();
        args["p_day_index"] = dayIndex;
        args["p_period_index"] = periodIndex;
        args["p_locked"] = locked;
        args["p_expected_revision"] = basedOnRevision ? Json(*basedOnRevision) : Json(nullptr);
        const Json answer = co_await m_tables.rpc(QStringLiteral("set_schedule_cell_lock"), args);
        co_return slotWriteOf(answer, "set_schedule_cell_lock");
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("❌ فشل تحديث قفل الحصة: ") + errorText(e));
        throw;
    }
}
