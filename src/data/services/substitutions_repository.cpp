#include "data/services/substitutions_repository.h"

#include "data/models/school.h"
#include "data/services/school_repository.h"

#include "platform/backend_client.h"
#include "platform/transport_failure.h"
#include "utils/substitution_labels.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

const QString absencesTable = QStringLiteral("teacher_absences");
const QString assignmentsTable = QStringLiteral("substitute_assignments");
const QString swapsTable = QStringLiteral("lesson_swaps");
const QString slotsTable = QStringLiteral("schedule_slots");

QString keyOf(const QString& id) {
    return id.trimmed().toLower();
}

QString keyOf(const Json& value) {
    return keyOf(json::textOf(value).value_or(QString()));
}

// The distinct ids that can name a row (UUID text), in their first order. Anything else would only make
// the backend refuse the whole `in.(…)` list.
QStringList rowIds(const QStringList& ids) {
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    QStringList out;
    QSet<QString> seen;
    for (const QString& id : ids) {
        const QString key = keyOf(id);
        if (uuid.match(key).hasMatch() && !seen.contains(key)) {
            seen.insert(key);
            out << key;
        }
    }
    return out;
}

QList<QStringList> chunksOf(const QStringList& ids) {
    QList<QStringList> chunks;
    for (qsizetype start = 0; start < ids.size(); start += SubstitutionsRepository::substitutionIdsPerRequest)
        chunks << ids.mid(start, SubstitutionsRepository::substitutionIdsPerRequest);
    return chunks;
}

bool isCancelled(const Json& row) {
    const Json& status = json::member(row, "status");
    return status.is_string() && status.get<std::string>() == "cancelled";
}

// The rows of `table` whose `column` is one of `ids` (UUIDs), with `columns`, of the school, in chunks.
QCoro::Task<QList<Json>> selectWhereIn(BackendClient* client, QString table, QString columns, QString schoolId,
                                       QString column, QStringList ids) {
    QList<Json> rows;
    for (const QStringList& chunk : chunksOf(rowIds(ids))) {
        const Json page =
            co_await client->from(table).select(columns).eq(QStringLiteral("school_id"), schoolId).in(column, chunk);
        for (const Json& row : page)
            rows.append(row);
    }
    co_return rows;
}

// The school's absence rows of one date, whatever their status, oldest first.
QCoro::Task<QList<Json>> absenceRowsOfDate(BackendClient* client, QString schoolId, QDate date, QString columns) {
    const Json rows = co_await client->from(absencesTable)
                          .select(columns)
                          .eq(QStringLiteral("school_id"), schoolId)
                          .eq(QStringLiteral("absence_date"), recorddates::dayText(date))
                          .order(QStringLiteral("created_at"))
                          .order(QStringLiteral("id"));
    co_return QList<Json>(rows.begin(), rows.end());
}

// The assignments that are not cancelled and cover a slot on `date`: those of the date's absences, and
// those without an absence made on that local day.
QCoro::Task<QList<Json>> assignmentRowsOfDate(BackendClient* client, QString schoolId, QDate date,
                                              QStringList absenceIdsOfDate) {
    const QString columns = QStringLiteral("id,slot_id,original_teacher_id,substitute_teacher_id,status");
    QList<Json> rows =
        co_await selectWhereIn(client, assignmentsTable, columns, schoolId, QStringLiteral("absence_id"), absenceIdsOfDate);
    const QString dayStart = QDateTime(date, QTime(0, 0)).toUTC().toString(Qt::ISODateWithMs);
    const QString dayEnd = QDateTime(date.addDays(1), QTime(0, 0)).toUTC().toString(Qt::ISODateWithMs);
    const Json undated = co_await client->from(assignmentsTable)
                             .select(columns)
                             .eq(QStringLiteral("school_id"), schoolId)
                             .is(QStringLiteral("absence_id"), nullptr)
                             .gte(QStringLiteral("created_at"), dayStart)
                             .lt(QStringLiteral("created_at"), dayEnd);
    for (const Json& row : undated)
        rows.append(row);
    // A row without a status is planned: it counts (a server-side "not cancelled" filter would drop it).
    rows.erase(std::remove_if(rows.begin(), rows.end(), isCancelled), rows.end());
    co_return rows;
}

QStringList idsOf(const QList<Json>& rows, const char* key) {
    QStringList ids;
    for (const Json& row : rows)
        ids << keyOf(json::member(row, key));
    return ids;
}

template <class Record>
QList<Record> recordsOf(const Json& rows) {
    QList<Record> records;
    for (const Json& row : rows)
        records.append(Record::fromJson(row));
    return records;
}

bool slotBefore(const Json& a, const Json& b) {
    const int pa = substitutionlabels::slotPeriodIndex(a);
    const int pb = substitutionlabels::slotPeriodIndex(b);
    if (pa != pb)
        return pa < pb;
    return keyOf(json::member(a, "id")) < keyOf(json::member(b, "id"));
}

}  // namespace

QString SubstitutionsRepository::cellKey(int dayIndex, int periodIndex) {
    return QString::number(dayIndex) + QLatin1Char('_') + QString::number(periodIndex);
}

// --- Absences

QCoro::Task<QList<TeacherAbsence>> SubstitutionsRepository::fetchTeacherAbsencesStrict(QString schoolId,
                                                                                std::optional<QDate> startDate,
                                                                                std::optional<QDate> endDate) const {
    FilterBuilder query = m_tables.from(absencesTable).select().eq(QStringLiteral("school_id"), schoolId);
    if (startDate)
        query.gte(QStringLiteral("absence_date"), recorddates::dayText(*startDate));
    if (endDate)
        query.lte(QStringLiteral("absence_date"), recorddates::dayText(*endDate));
    query.order(QStringLiteral("absence_date"), SortOrder::Descending, NullsOrder::Last);
    const Json rows = co_await query;
    co_return recordsOf<TeacherAbsence>(rows);
}

QCoro::Task<QList<TeacherAbsence>> SubstitutionsRepository::fetchTeacherAbsences(QString schoolId, std::optional<QDate> startDate,
                                                                         std::optional<QDate> endDate) const {
    try {
        QList<TeacherAbsence> absences = co_await fetchTeacherAbsencesStrict(schoolId, startDate, endDate);
        co_return absences;
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error fetching teacher absences: ") + errorText(e));
    }
    co_return QList<TeacherAbsence>{};
}

namespace {

// Rows under the ids they carry (one is made for a row without), written so that sending them again stores
// nothing twice: a row whose id is stored already is brought to what is sent when `bringStored`, else left as
// stored. A new record keeps the id its dialog made when it opened, so that a press again after an answer that
// never came writes what the dialog holds now over what the earlier press stored. Either way the row goes
// through the table's own checks (a cover's one per period, what a cover or swap keeps of its slots). A send
// whose answer never came whole is sent once more, which repeats nothing. Answers the ids; throws a refusal.
QCoro::Task<QStringList> putOnce(TableAccess tables, QString table, Json rows, bool bringStored) {
    QStringList ids;
    for (Json& row : rows) {
        QString id = json::textOf(json::member(row, "id")).value_or(QString());
        if (id.isEmpty()) {
            id = newRecordId();
            row["id"] = id.toStdString();
        }
        ids << id;
    }
    for (int send = 1;; ++send) {
        std::exception_ptr failure;
        try {
            co_await tables.from(table).upsert(rows, QStringLiteral("id"), !bringStored);
            co_return ids;
        } catch (const std::exception& e) {
            if (send > 1 || !transportfailure::isUnanswered(e))
                throw;
            failure = std::current_exception();
        }
        logDiagnostic(QStringLiteral("A write into %1 had no whole answer; sent again: ").arg(table) + errorText(failure));
    }
}

// [row], built outside the coroutines (brace-initialised JSON miscompiles in them with GCC 12).
Json oneRow(Json row) {
    Json rows = Json::array();
    rows.push_back(std::move(row));
    return rows;
}

// A new record as its dialog holds it now (putOnce), its id, or none when nothing was stored.
QCoro::Task<std::optional<QString>> putRecord(TableAccess rows, QString table, Json row, QString diagnostic) {
    try {
        const QStringList ids = co_await putOnce(rows, table, oneRow(std::move(row)), true);
        co_return ids.value(0);
    } catch (const std::exception& e) {
        logDiagnostic(diagnostic + errorText(e));
    }
    co_return std::nullopt;
}

// The shared writes by id, their failures (no row changed among them) logged and thrown.
QCoro::Task<> updateById(TableAccess rows, QString table, QString id, Json row, QString diagnostic) {
    try {
        co_await rows.updateRowById(table, id, row);
    } catch (const std::exception& e) {
        logDiagnostic(diagnostic + errorText(e));
        throw;
    }
}

QCoro::Task<> deleteById(TableAccess rows, QString table, QString id, QString diagnostic) {
    try {
        co_await rows.deleteRowById(table, id);
    } catch (const std::exception& e) {
        logDiagnostic(diagnostic + errorText(e));
        throw;
    }
}

// Every record of the school, the latest `orderColumn` first (rows without one last). Throws.
template <class Record>
QCoro::Task<QList<Record>> schoolRecordsNewestFirstStrict(BackendClient* client, QString table, QString schoolId,
                                                          QString orderColumn) {
    const Json rows = co_await client->from(table)
                          .select()
                          .eq(QStringLiteral("school_id"), schoolId)
                          .order(orderColumn, SortOrder::Descending, NullsOrder::Last);
    co_return recordsOf<Record>(rows);
}

}  // namespace

QCoro::Task<std::optional<QString>> SubstitutionsRepository::addTeacherAbsence(TeacherAbsence absence) const {
    return putRecord(m_tables, absencesTable, absence.toJson(), QStringLiteral("Error adding teacher absence: "));
}

QCoro::Task<> SubstitutionsRepository::updateTeacherAbsence(TeacherAbsence absence) const {
    return updateById(m_tables, absencesTable, absence.id, absence.toJson(),
                      QStringLiteral("Error updating teacher absence: "));
}

QCoro::Task<> SubstitutionsRepository::deleteTeacherAbsence(QString absenceId) const {
    try {
        // Its cover is cancelled in the same transaction: an assignment left behind would keep its
        // substitute busy and its slot covered on no date at all.
        Json args = Json::object();
        args["p_absence_id"] = absenceId.toStdString();
        const Json cancelled = co_await m_tables.rpc(QStringLiteral("delete_teacher_absence"), args);
        // The covers it cancelled, or null when the school has no such absence (gone meanwhile, another's).
        if (!cancelled.is_number_integer())
            throw RowNotChangedError();
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error deleting teacher absence: ") + errorText(e));
        throw;
    }
}

QCoro::Task<std::optional<TeacherAbsence>> SubstitutionsRepository::fetchAbsenceById(QString absenceId) const {
    try {
        const Json row =
            co_await m_tables.from(absencesTable).select().eq(QStringLiteral("id"), absenceId).maybeSingle();
        if (row.is_null())
            co_return std::nullopt;
        co_return TeacherAbsence::fromJson(row);
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error fetching absence by id: ") + errorText(e));
    }
    co_return std::nullopt;
}

QCoro::Task<QHash<QString, TeacherAbsence>> SubstitutionsRepository::fetchAbsencesByIdsStrict(QStringList absenceIds) const {
    QHash<QString, TeacherAbsence> byId;
    for (const QStringList& chunk : chunksOf(rowIds(absenceIds))) {
        const Json rows = co_await m_tables.from(absencesTable).select().in(QStringLiteral("id"), chunk);
        for (const Json& row : rows) {
            const TeacherAbsence absence = TeacherAbsence::fromJson(row);
            byId.insert(keyOf(absence.id), absence);
        }
    }
    co_return byId;
}

namespace {

Json statusOnly(const QString& status) {
    Json row = Json::object();
    row["status"] = status.toStdString();
    return row;
}

}  // namespace

QCoro::Task<> SubstitutionsRepository::setTeacherAbsenceStatus(QString absenceId, QString status) const {
    return updateById(m_tables, absencesTable, absenceId, statusOnly(status), QStringLiteral("Error updating teacher absence: "));
}

QCoro::Task<> SubstitutionsRepository::setSubstituteAssignmentStatus(QString assignmentId, QString status) const {
    return updateById(m_tables, assignmentsTable, assignmentId, statusOnly(status),
                      QStringLiteral("Error updating substitute assignment: "));
}

QCoro::Task<> SubstitutionsRepository::setLessonSwapStatus(QString swapId, QString status) const {
    return updateById(m_tables, swapsTable, swapId, statusOnly(status), QStringLiteral("Error updating lesson swap: "));
}

// --- Substitute assignments

namespace {

// A new cover's row with every column it writes, a cover for no absence included: written over a row an
// earlier press stored, it must not keep that press's absence.
Json coverRow(const SubstituteAssignment& cover) {
    Json row = cover.toJson();
    if (!row.contains("absence_id"))
        row["absence_id"] = nullptr;
    return row;
}

}  // namespace

QCoro::Task<QList<SubstituteAssignment>> SubstitutionsRepository::fetchSubstituteAssignmentsStrict(QString schoolId) const {
    return schoolRecordsNewestFirstStrict<SubstituteAssignment>(&m_tables.client(), assignmentsTable, schoolId,
                                                                QStringLiteral("created_at"));
}

QCoro::Task<std::optional<QString>> SubstitutionsRepository::addSubstituteAssignment(SubstituteAssignment assignment) const {
    return putRecord(m_tables, assignmentsTable, coverRow(assignment), QStringLiteral("Error adding substitute assignment: "));
}

QCoro::Task<QString> SubstitutionsRepository::addSubstituteAssignmentStrict(SubstituteAssignment assignment) const {
    try {
        const QStringList ids = co_await putOnce(m_tables, assignmentsTable, oneRow(coverRow(assignment)), true);
        co_return ids.value(0);
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error adding substitute assignment: ") + errorText(e));
        throw;
    }
}

QCoro::Task<> SubstitutionsRepository::updateSubstituteAssignment(SubstituteAssignment assignment) const {
    return updateById(m_tables, assignmentsTable, assignment.id, assignment.toJson(),
                      QStringLiteral("Error updating substitute assignment: "));
}

QCoro::Task<> SubstitutionsRepository::deleteSubstituteAssignment(QString assignmentId) const {
    return deleteById(m_tables, assignmentsTable, assignmentId,
                      QStringLiteral("Error deleting substitute assignment: "));
}

QCoro::Task<QHash<QString, QSet<QString>>> SubstitutionsRepository::fetchBusySubstitutesByCellStrict(QString schoolId,
                                                                                            QDate date) const {
    QHash<QString, QSet<QString>> busy;
    const QList<Json> absences = co_await absenceRowsOfDate(&m_tables.client(), schoolId, date, QStringLiteral("id"));
    const QList<Json> assignments = co_await assignmentRowsOfDate(&m_tables.client(), schoolId, date, idsOf(absences, "id"));
    const QList<Json> cells = co_await selectWhereIn(&m_tables.client(), slotsTable, QStringLiteral("id,day_index,period_index"),
                                                     schoolId, QStringLiteral("id"), idsOf(assignments, "slot_id"));
    QHash<QString, QString> cellOfSlot;
    for (const Json& slot : cells)
        cellOfSlot.insert(keyOf(json::member(slot, "id")),
                          cellKey(substitutionlabels::slotDayIndex(slot), substitutionlabels::slotPeriodIndex(slot)));
    for (const Json& assignment : assignments) {
        const auto cell = cellOfSlot.constFind(keyOf(json::member(assignment, "slot_id")));
        const QString substitute = json::textOf(json::member(assignment, "substitute_teacher_id")).value_or(QString());
        if (cell != cellOfSlot.constEnd() && !substitute.isEmpty())
            busy[*cell].insert(substitute);
    }
    co_return busy;
}

QCoro::Task<QHash<QString, QSet<QString>>> SubstitutionsRepository::fetchBusySubstitutesByCell(QString schoolId,
                                                                                      QDate date) const {
    try {
        QHash<QString, QSet<QString>> busy = co_await fetchBusySubstitutesByCellStrict(schoolId, date);
        co_return busy;
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error fetching busy substitute teachers: ") + errorText(e));
    }
    co_return QHash<QString, QSet<QString>>{};
}

QCoro::Task<QSet<QString>> SubstitutionsRepository::fetchBusySubstituteTeachers(QString schoolId, int dayIndex, int periodIndex,
                                                                        QDate date) const {
    const QHash<QString, QSet<QString>> busy = co_await fetchBusySubstitutesByCell(schoolId, date);
    co_return busy.value(cellKey(dayIndex, periodIndex));
}

// --- Lesson swaps

QCoro::Task<QList<LessonSwap>> SubstitutionsRepository::fetchLessonSwapsStrict(QString schoolId) const {
    return schoolRecordsNewestFirstStrict<LessonSwap>(&m_tables.client(), swapsTable, schoolId, QStringLiteral("swap_date"));
}

QCoro::Task<std::optional<QString>> SubstitutionsRepository::addLessonSwap(LessonSwap swap) const {
    return putRecord(m_tables, swapsTable, swap.toJson(), QStringLiteral("Error adding lesson swap: "));
}

QCoro::Task<> SubstitutionsRepository::updateLessonSwap(LessonSwap swap) const {
    return updateById(m_tables, swapsTable, swap.id, swap.toJson(), QStringLiteral("Error updating lesson swap: "));
}

QCoro::Task<> SubstitutionsRepository::deleteLessonSwap(QString swapId) const {
    return deleteById(m_tables, swapsTable, swapId, QStringLiteral("Error deleting lesson swap: "));
}

// --- Slots

QCoro::Task<std::optional<ScheduleSlotRow>> SubstitutionsRepository::fetchSlotDetails(QString slotId) const {
    try {
        const Json row = co_await m_tables.from(slotsTable)
                             .select(TimetableRepository::embeddedSlotSelection)
                             .eq(QStringLiteral("id"), slotId)
                             .single();
        co_return row;
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error fetching slot details: ") + errorText(e));
    }
    co_return std::nullopt;
}

QCoro::Task<QHash<QString, ScheduleSlotRow>> SubstitutionsRepository::fetchSlotDetailsManyStrict(QStringList slotIds) const {
    QHash<QString, ScheduleSlotRow> byId;
    for (const QStringList& chunk : chunksOf(rowIds(slotIds))) {
        const Json rows = co_await m_tables.client()
                              .from(slotsTable)
                              .select(TimetableRepository::embeddedSlotSelection)
                              .in(QStringLiteral("id"), chunk);
        for (const Json& row : rows)
            byId.insert(keyOf(json::member(row, "id")), row);
    }
    co_return byId;
}

namespace {

// A slot id a record names, with what the record keeps of that slot.
struct NamedSlot {
    QString slotId;
    QString schoolId;
    RecordedSlot recorded;
};

}  // namespace

// The slots `named`, by lower-case id, each as its record knew it: the slot as it stands when it still holds
// the kept lesson, day and period (or nothing was kept), else a row made of what was kept, with that lesson
// and its subject. Throws.
static QCoro::Task<QHash<QString, ScheduleSlotRow>> slotsAsRecordedStrict(const SubstitutionsRepository* repository,
                                                                          const TableAccess* tables,
                                                                          QList<NamedSlot> named) {
    QStringList slotIds;
    for (const NamedSlot& n : named)
        slotIds << n.slotId;
    QHash<QString, ScheduleSlotRow> byId = co_await repository->fetchSlotDetailsManyStrict(slotIds);
    // The slots that no longer stand where they stood when their record named them.
    const auto moved = [&byId](const NamedSlot& n) {
        if (!n.recorded.isKept())
            return false;
        const Json slot = byId.value(keyOf(n.slotId), Json(nullptr));
        return !slot.is_object() || keyOf(json::member(slot, "lesson_id")) != keyOf(*n.recorded.lessonId) ||
               substitutionlabels::slotDayIndex(slot) != *n.recorded.dayIndex ||
               substitutionlabels::slotPeriodIndex(slot) != *n.recorded.periodIndex;
    };
    QList<NamedSlot> gone;
    QStringList lessonIds;
    for (const NamedSlot& n : named) {
        if (moved(n)) {
            gone << n;
            lessonIds << *n.recorded.lessonId;
        }
    }
    if (gone.isEmpty())
        co_return byId;
    QHash<QString, Json> lessons;
    for (const QStringList& chunk : chunksOf(rowIds(lessonIds))) {
        const Json rows = co_await tables->from(QStringLiteral("lessons"))
                              .select(QStringLiteral("*, subject:subjects (*)"))
                              .in(QStringLiteral("id"), chunk);
        for (const Json& row : rows)
            lessons.insert(keyOf(json::member(row, "id")), row);
    }
    for (const NamedSlot& n : gone) {
        Json slot = Json::object();
        slot["id"] = n.slotId.toStdString();
        slot["school_id"] = n.schoolId.toStdString();
        slot["lesson_id"] = n.recorded.lessonId->toStdString();
        slot["day_index"] = *n.recorded.dayIndex;
        slot["period_index"] = *n.recorded.periodIndex;
        slot["lesson"] = lessons.value(keyOf(*n.recorded.lessonId), Json(nullptr));
        byId.insert(keyOf(n.slotId), slot);
    }
    co_return byId;
}

QCoro::Task<QHash<QString, ScheduleSlotRow>>
SubstitutionsRepository::fetchCoveredSlotsStrict(QList<SubstituteAssignment> covers) const {
    QList<NamedSlot> named;
    for (const SubstituteAssignment& cover : covers)
        named << NamedSlot{cover.slotId, cover.schoolId,
                           RecordedSlot{cover.coveredLessonId, cover.coveredDayIndex, cover.coveredPeriodIndex}};
    QHash<QString, ScheduleSlotRow> byId = co_await slotsAsRecordedStrict(this, &m_tables, std::move(named));
    co_return byId;
}

QCoro::Task<QHash<QString, ScheduleSlotRow>> SubstitutionsRepository::fetchSwappedSlotsStrict(QList<LessonSwap> swaps) const {
    QList<NamedSlot> named;
    for (const LessonSwap& swap : swaps)
        named << NamedSlot{swap.firstSlotId, swap.schoolId, swap.firstRecorded}
              << NamedSlot{swap.secondSlotId, swap.schoolId, swap.secondRecorded};
    QHash<QString, ScheduleSlotRow> byId = co_await slotsAsRecordedStrict(this, &m_tables, std::move(named));
    co_return byId;
}

QCoro::Task<QList<SubstitutionsRepository::DatedCover>> SubstitutionsRepository::fetchCoversFromStrict(QString schoolId,
                                                                                                   QDate from) const {
    const Json absenceRows = co_await m_tables.from(absencesTable)
                                 .select(QStringLiteral("id,absence_date"))
                                 .eq(QStringLiteral("school_id"), schoolId)
                                 .gte(QStringLiteral("absence_date"), recorddates::dayText(from));
    QHash<QString, QDate> dateOfAbsence;
    for (const Json& row : absenceRows)
        dateOfAbsence.insert(keyOf(json::member(row, "id")), recorddates::readDateTime(row, "absence_date").date());
    const QStringList absenceIds = dateOfAbsence.keys();
    QList<Json> rows = co_await selectWhereIn(&m_tables.client(), assignmentsTable, QStringLiteral("*"), schoolId,
                                              QStringLiteral("absence_id"), absenceIds);
    const Json undated = co_await m_tables.from(assignmentsTable)
                             .select()
                             .eq(QStringLiteral("school_id"), schoolId)
                             .is(QStringLiteral("absence_id"), nullptr)
                             .gte(QStringLiteral("created_at"),
                                  QDateTime(from, QTime(0, 0)).toUTC().toString(Qt::ISODateWithMs));
    for (const Json& row : undated)
        rows.append(row);
    QList<DatedCover> covers;
    for (const Json& row : rows) {
        if (isCancelled(row))
            continue;
        const SubstituteAssignment cover = SubstituteAssignment::fromJson(row);
        const QDate date = cover.absenceId ? dateOfAbsence.value(keyOf(*cover.absenceId))
                                           : cover.createdAt.toLocalTime().date();
        covers.append({cover, date});
    }
    std::stable_sort(covers.begin(), covers.end(),
                     [](const DatedCover& a, const DatedCover& b) { return a.date < b.date; });
    co_return covers;
}

QCoro::Task<QHash<QString, ScheduleSlotRow>> SubstitutionsRepository::fetchSlotDetailsMany(QStringList slotIds) const {
    try {
        QHash<QString, ScheduleSlotRow> byId = co_await fetchSlotDetailsManyStrict(std::move(slotIds));
        co_return byId;
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error fetching slot details: ") + errorText(e));
    }
    co_return QHash<QString, ScheduleSlotRow>{};
}

QCoro::Task<ScheduleSlotRows> SubstitutionsRepository::fetchAllScheduleSlotsStrict(QString schoolId) const {
    const SchoolRepository schools(m_tables.client());
    const TimetableRepository timetable(m_tables.client());
    const int version = co_await schools.fetchActiveScheduleVersion(schoolId);
    ScheduleSlotRows rows = co_await timetable._pagedSelectScheduleSlots(
        schoolId, version, TimetableRepository::embeddedSlotSelection, TimetableRepository::embeddedSlotPageSize);
    std::stable_sort(rows.begin(), rows.end(), [](const Json& a, const Json& b) {
        const int da = substitutionlabels::slotDayIndex(a);
        const int db = substitutionlabels::slotDayIndex(b);
        if (da != db)
            return da < db;
        return substitutionlabels::slotPeriodIndex(a) < substitutionlabels::slotPeriodIndex(b);
    });
    co_return rows;
}

QCoro::Task<ScheduleSlotRows> SubstitutionsRepository::fetchAllScheduleSlots(QString schoolId) const {
    try {
        ScheduleSlotRows rows = co_await fetchAllScheduleSlotsStrict(schoolId);
        co_return rows;
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error fetching all schedule slots: ") + errorText(e));
    }
    co_return ScheduleSlotRows{};
}

QCoro::Task<ScheduleSlotRows> SubstitutionsRepository::fetchScheduleSlots(QString schoolId, int dayIndex, int periodIndex) const {
    QList<int> periods{periodIndex};
    ScheduleSlotRows rows = co_await fetchScheduleSlotsOfPeriods(std::move(schoolId), dayIndex, std::move(periods));
    co_return rows;
}

QCoro::Task<ScheduleSlotRows> SubstitutionsRepository::fetchScheduleSlotsOfPeriodsStrict(QString schoolId, int dayIndex,
                                                                                 QList<int> periods) const {
    if (periods.isEmpty())
        co_return ScheduleSlotRows{};
    const SchoolRepository schools(m_tables.client());
    const int version = co_await schools.fetchActiveScheduleVersion(schoolId);
    QList<FilterValue> periodValues;
    for (int p : periods)
        periodValues << FilterValue(p);
    const Json rows = co_await m_tables.from(slotsTable)
                          .select(TimetableRepository::embeddedSlotSelection)
                          .eq(QStringLiteral("school_id"), schoolId)
                          .eq(QStringLiteral("schedule_version"), version)
                          .eq(QStringLiteral("day_index"), dayIndex)
                          .in(QStringLiteral("period_index"), periodValues);
    co_return ScheduleSlotRows(rows.begin(), rows.end());
}

QCoro::Task<ScheduleSlotRows> SubstitutionsRepository::fetchScheduleSlotsOfPeriods(QString schoolId, int dayIndex,
                                                                           QList<int> periods) const {
    try {
        ScheduleSlotRows rows = co_await fetchScheduleSlotsOfPeriodsStrict(schoolId, dayIndex, std::move(periods));
        co_return rows;
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error fetching schedule slots: ") + errorText(e));
    }
    co_return ScheduleSlotRows{};
}

QCoro::Task<QList<SubstitutionsRepository::SlotNeedingSubstitute>>
SubstitutionsRepository::fetchSlotsNeedingSubstituteStrict(QString schoolId, QDate date) const {
    QList<SlotNeedingSubstitute> needing;
    const QList<Json> absenceRows = co_await absenceRowsOfDate(&m_tables.client(), schoolId, date, QStringLiteral("*"));
    QList<TeacherAbsence> confirmed;
    for (const Json& row : absenceRows) {
        TeacherAbsence absence = TeacherAbsence::fromJson(row);
        if (absence.status == recordstatus::confirmed)
            confirmed.append(std::move(absence));
    }
    if (confirmed.isEmpty())
        co_return needing;

    const QList<Json> assignments =
        co_await assignmentRowsOfDate(&m_tables.client(), schoolId, date, idsOf(absenceRows, "id"));
    // The teachers each slot's covers stand in for. When both teachers of a lesson are absent, each takes a
    // cover: the partner's does not cover the lesson's own teacher.
    QHash<QString, QSet<QString>> coveredFor;
    for (const Json& assignment : assignments)
        coveredFor[keyOf(json::member(assignment, "slot_id"))].insert(
            keyOf(json::member(assignment, "original_teacher_id")));
    const auto covered = [&coveredFor](const Json& slot) {
        const auto covers = coveredFor.constFind(keyOf(json::member(slot, "id")));
        if (covers == coveredFor.constEnd())
            return false;
        const QString partner = keyOf(json::member(json::member(slot, "lesson"), "partner_teacher_id"));
        return partner.isEmpty() || covers->size() > 1 || !covers->contains(partner);
    };

    const SchoolRepository schools(m_tables.client());
    const School school = co_await schools.fetchSchoolDataStrict(schoolId);
    const std::optional<int> day = substitutionlabels::dayIndexOfDate(date, school.workDays);
    if (!day)
        co_return needing;

    QStringList teacherIds;
    for (const TeacherAbsence& absence : confirmed)
        teacherIds << absence.teacherId;
    // Lessons of every version whose own teacher is absent (a partner's lessons are not theirs to cover).
    const QList<Json> lessons = co_await selectWhereIn(&m_tables.client(), QStringLiteral("lessons"), QStringLiteral("id,teacher_id"),
                                                       schoolId, QStringLiteral("teacher_id"), teacherIds);
    QHash<QString, QStringList> lessonsOfTeacher;
    QStringList lessonIds;
    QList<Json> orderedLessons = lessons;
    std::sort(orderedLessons.begin(), orderedLessons.end(), [](const Json& a, const Json& b) {
        return keyOf(json::member(a, "id")) < keyOf(json::member(b, "id"));
    });
    for (const Json& lesson : orderedLessons) {
        const QString id = keyOf(json::member(lesson, "id"));
        lessonsOfTeacher[keyOf(json::member(lesson, "teacher_id"))] << id;
        lessonIds << id;
    }

    QHash<QString, QList<Json>> slotsOfLesson;
    for (const QStringList& chunk : chunksOf(rowIds(lessonIds))) {
        const Json rows = co_await m_tables.from(slotsTable)
                              .select(TimetableRepository::embeddedSlotSelection)
                              .eq(QStringLiteral("school_id"), schoolId)
                              .eq(QStringLiteral("schedule_version"), school.activeScheduleVersion)
                              .eq(QStringLiteral("day_index"), *day)
                              .in(QStringLiteral("lesson_id"), chunk);
        for (const Json& slot : rows)
            slotsOfLesson[keyOf(json::member(slot, "lesson_id"))].append(slot);
    }
    for (QList<Json>& slotRows : slotsOfLesson)
        std::sort(slotRows.begin(), slotRows.end(), slotBefore);

    QSet<QString> taken;
    for (const TeacherAbsence& absence : confirmed) {
        for (const QString& lessonId : lessonsOfTeacher.value(keyOf(absence.teacherId))) {
            for (const Json& slot : slotsOfLesson.value(lessonId)) {
                const QString slotId = keyOf(json::member(slot, "id"));
                const bool held =
                    absence.holdsPeriod(substitutionlabels::slotDayIndex(slot), substitutionlabels::slotPeriodIndex(slot));
                if (covered(slot) || taken.contains(slotId) || !held)
                    continue;
                taken.insert(slotId);
                needing.append(SlotNeedingSubstitute{slot, absence});
            }
        }
    }
    co_return needing;
}

QCoro::Task<QList<SubstitutionsRepository::SlotNeedingSubstitute>>
SubstitutionsRepository::fetchSlotsNeedingSubstituteWithAbsences(QString schoolId, QDate date) const {
    try {
        QList<SlotNeedingSubstitute> needing = co_await fetchSlotsNeedingSubstituteStrict(schoolId, date);
        co_return needing;
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error fetching slots needing substitute: ") + errorText(e));
    }
    co_return QList<SlotNeedingSubstitute>{};
}

QCoro::Task<ScheduleSlotRows> SubstitutionsRepository::fetchSlotsNeedingSubstitute(QString schoolId, QDate date) const {
    const QList<SlotNeedingSubstitute> needing = co_await fetchSlotsNeedingSubstituteWithAbsences(schoolId, date);
    ScheduleSlotRows rows;
    for (const SlotNeedingSubstitute& n : needing)
        rows.append(n.slot);
    co_return rows;
}

QCoro::Task<QStringList> SubstitutionsRepository::fetchDepartmentHeadIds(QString schoolId) const {
    const Json rows = co_await m_tables.from(QStringLiteral("teachers"))
                          .select(QStringLiteral("id"))
                          .eq(QStringLiteral("school_id"), schoolId)
                          .eq(QStringLiteral("is_department_head"), true);
    QStringList ids;
    for (const Json& row : rows) {
        const QString id = json::textOf(json::member(row, "id")).value_or(QString());
        if (!id.isEmpty())
            ids << id;
    }
    co_return ids;
}

QCoro::Task<> SubstitutionsRepository::insertTeacherNotifications(Json rows) const {
    co_await putOnce(m_tables, QStringLiteral("teacher_notifications"), std::move(rows), false);
}
