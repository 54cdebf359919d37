/*
 * Holds a school's teacher absences, substitute assignments and lesson swaps, reads them through a
 * copied DatabaseService and mirrors each successful add, update or delete into the held lists.
 * fetchAllData wraps the three list reads in one LoadRun so isLoading and its waiters cover them
 * together. After storing a new record, each addition sends a push notification to its
 * stakeholders: the _notify coroutines look up department heads, teacher and class names and work
 * days through the BackendClient, build the text with the static notification builders, and turn
 * any failure into a diagnostic line rather than an error.
 */
#include "logic/providers/substitutions_provider.h"

#include "logic/substitutions/substitution_fcm_notifier.h"
#include "platform/backend_client.h"
#include "utils/substitution_labels.h"
#include "utils/week_days.h"

#include <QPointer>
#include <QRegularExpression>

namespace {

// Json metadata takes std::string values.
std::string s(const QString& text) {
    return text.toStdString();
}

// A lesson column of a slot row as text; "" when the slot, the lesson or the value is missing.
QString lessonText(const Json& slot, const char* key) {
    // Example: for a slot {"lesson": {"teacher_id": "t1"}} and key "teacher_id" this yields "t1".
    return json::textOf(json::member(json::member(slot, "lesson"), key)).value_or(QString());
}

QString nameOr(const QHash<QString, QString>& names, const QString& id) {
    // An empty id and an id missing from the map both read as a dash, so a notification line never
    // shows a raw id.
    return id.isEmpty() ? QStringLiteral("—") : names.value(id, QStringLiteral("—"));
}

template <class Record>
bool replaceById(QList<Record>& list, const Record& record) {
    // Only the first record with the id is replaced; false tells the caller nothing was held, so
    // it does not notify.
    for (Record& held : list) {
        if (held.id == record.id) {
            held = record;
            return true;
        }
    }
    return false;
}

template <class Record>
void removeById(QList<Record>& list, const QString& id) {
    // Every record with the id is removed.
    list.removeIf([&](const Record& r) { return r.id == id; });
}

}  // namespace

SubstitutionsProvider::SubstitutionsProvider(BackendClient* client, QObject* parent)
    : SchoolProvider(client, parent), m_database(*m_client) {}

void SubstitutionsProvider::_clearLists() {
    m_absences.clear();
    m_assignments.clear();
    m_swaps.clear();
}

// --- Reads
//
// Every read and write awaits through its own copy of the service and checks `self` after each await:
// the provider may be gone by then (disposed with the registry).

QCoro::Task<> SubstitutionsProvider::fetchAllData(QString schoolId) {
    // A disposed provider starts no load and notifies nobody.
    if (isDisposed())
        co_return;
    const QPointer<SubstitutionsProvider> self(this);
    _ensureSchool(schoolId);
    // Unlike the shared _load, no running load is joined first; each call begins its own run.
    const std::shared_ptr<LoadRun> run = _beginLoad(schoolId);
    // Listeners are told at once, so they see isLoading() true before the reads start.
    safeNotifyListeners();
    std::exception_ptr failure;
    try {
        // Started together; each stores its list and notifies as its own read ends.
        QCoro::Task<> absences = fetchAbsences(schoolId);
        QCoro::Task<> assignments = fetchSubstituteAssignments(schoolId);
        QCoro::Task<> swaps = fetchLessonSwaps(schoolId);
        // The first read that throws skips the awaits after it; its failure is logged and kept for
        // _endLoad.
        co_await absences;
        co_await assignments;
        co_await swaps;
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error fetching all substitutions data: ") + errorText(e));
        failure = std::current_exception();
    }
    if (!self) {
        // Whoever waits on this load is released; nothing of the provider is touched.
        run->done = true;
        emit run->finished();
        co_return;
    }
    // Taken before _endLoad: a reset or school change during the reads means no closing
    // notification.
    const bool current = _isCurrent(run);
    _endLoad(run, failure);
    if (current)
        safeNotifyListeners();
}

QCoro::Task<> SubstitutionsProvider::fetchAbsences(QString schoolId, std::optional<QDate> startDate,
                                                   std::optional<QDate> endDate) {
    const QPointer<SubstitutionsProvider> self(this);
    const DatabaseService db = m_database;
    _ensureSchool(schoolId);
    // Each call takes a new number and only the latest number may store, so an earlier range that
    // ends last cannot overwrite a later one.
    const quint64 request = ++m_absencesRequest;
    QList<TeacherAbsence> absences = co_await db.fetchTeacherAbsences(schoolId, startDate, endDate);
    // A reset or another school while the read ran: its rows are not this school's list any more. A range
    // asked for later than this one decides the list, whichever read ends last.
    if (!self || request != m_absencesRequest || !_holdsSchool(schoolId))
        co_return;
    m_absences = std::move(absences);
    safeNotifyListeners();
}

QCoro::Task<> SubstitutionsProvider::fetchSubstituteAssignments(QString schoolId) {
    const QPointer<SubstitutionsProvider> self(this);
    const DatabaseService db = m_database;
    _ensureSchool(schoolId);
    // Assignments and swaps carry no request number: two reads of the same school both store, and
    // the one that ends last stands.
    QList<SubstituteAssignment> assignments = co_await db.fetchSubstituteAssignments(schoolId);
    if (!self || !_holdsSchool(schoolId))
        co_return;
    m_assignments = std::move(assignments);
    safeNotifyListeners();
}

QCoro::Task<> SubstitutionsProvider::fetchLessonSwaps(QString schoolId) {
    const QPointer<SubstitutionsProvider> self(this);
    const DatabaseService db = m_database;
    _ensureSchool(schoolId);
    QList<LessonSwap> swaps = co_await db.fetchLessonSwaps(schoolId);
    if (!self || !_holdsSchool(schoolId))
        co_return;
    m_swaps = std::move(swaps);
    safeNotifyListeners();
}

QCoro::Task<ScheduleSlotRows> SubstitutionsProvider::fetchSlotsNeedingSubstitute(QString schoolId, QDate date) {
    // Touches no held list: the rows go straight to the caller, after _ensureSchool has emptied
    // the lists of any other school.
    const DatabaseService db = m_database;
    _ensureSchool(schoolId);
    ScheduleSlotRows rows = co_await db.fetchSlotsNeedingSubstitute(schoolId, date);
    co_return rows;
}

QCoro::Task<QList<DatabaseService::SlotNeedingSubstitute>>
SubstitutionsProvider::fetchSlotsNeedingSubstituteStrict(QString schoolId, QDate date) {
    const DatabaseService db = m_database;
    _ensureSchool(schoolId);
    // Same as above with typed results; a failure reaches the caller.
    QList<DatabaseService::SlotNeedingSubstitute> needing = co_await db.fetchSlotsNeedingSubstituteStrict(schoolId, date);
    co_return needing;
}

// --- Additions

QCoro::Task<bool> SubstitutionsProvider::addAbsence(TeacherAbsence absence) {
    const QPointer<SubstitutionsProvider> self(this);
    const DatabaseService db = m_database;
    // The client pointer is copied before the await, so the notification after it reads nothing of
    // the provider.
    BackendClient* client = m_client;
    TeacherAbsence stored;
    try {
        // Inside the try, so a failure here is logged like the write's; an absence of another
        // school empties the lists first.
        _ensureSchool(absence.schoolId);
        const std::optional<QString> id = co_await db.addTeacherAbsence(absence);
        // No id means nothing was stored: no mirroring, no notification, false.
        if (!id)
            co_return false;
        // The stored record takes the new id; it is prepended, so the newest record comes first.
        stored = absence.copyWith(*id);
        if (self && _holdsSchool(absence.schoolId)) {
            m_absences.prepend(stored);
            safeNotifyListeners();
        }
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error adding absence: ") + errorText(e));
        // A store failure is logged and rethrown; a notification failure never reaches the caller,
        // as _notifyAbsenceCreated catches it.
        throw;
    }
    // Sent even when the provider is gone or holds another school; the caller's true waits until
    // it is sent or has failed.
    co_await _notifyAbsenceCreated(client, stored);
    co_return true;
}

QCoro::Task<bool> SubstitutionsProvider::addLessonSwap(LessonSwap swap) {
    const QPointer<SubstitutionsProvider> self(this);
    const DatabaseService db = m_database;
    BackendClient* client = m_client;
    LessonSwap stored;
    try {
        _ensureSchool(swap.schoolId);
        // Same steps as addAbsence: school check, store, mirror, then notify.
        const std::optional<QString> id = co_await db.addLessonSwap(swap);
        if (!id)
            co_return false;
        stored = swap.copyWith(*id);
        if (self && _holdsSchool(swap.schoolId)) {
            m_swaps.prepend(stored);
            safeNotifyListeners();
        }
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error adding lesson swap: ") + errorText(e));
        throw;
    }
    // The swap notification reads both slots and several look-ups before sending, all awaited
    // here.
    co_await _notifySwapCreated(client, stored);
    co_return true;
}

QCoro::Task<bool> SubstitutionsProvider::addSubstituteAssignment(SubstituteAssignment assignment) {
    const QPointer<SubstitutionsProvider> self(this);
    const DatabaseService db = m_database;
    BackendClient* client = m_client;
    SubstituteAssignment stored;
    try {
        _ensureSchool(assignment.schoolId);
        // Same steps as addAbsence for an assignment.
        const std::optional<QString> id = co_await db.addSubstituteAssignment(assignment);
        if (!id)
            co_return false;
        stored = assignment.copyWith(*id);
        if (self && _holdsSchool(assignment.schoolId)) {
            m_assignments.prepend(stored);
            safeNotifyListeners();
        }
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error adding substitute assignment: ") + errorText(e));
        throw;
    }
    co_await _notifySubstituteCreated(client, stored);
    co_return true;
}

// --- Updates and deletions

QCoro::Task<bool> SubstitutionsProvider::updateAbsence(TeacherAbsence absence) {
    const QPointer<SubstitutionsProvider> self(this);
    const DatabaseService db = m_database;
    // An update checks no school; a stored record the list does not hold changes nothing and
    // notifies no one.
    const bool stored = co_await db.updateTeacherAbsence(absence);
    if (!stored)
        co_return false;
    if (self && replaceById(m_absences, absence))
        safeNotifyListeners();
    co_return true;
}

QCoro::Task<bool> SubstitutionsProvider::updateLessonSwap(LessonSwap swap) {
    const QPointer<SubstitutionsProvider> self(this);
    const DatabaseService db = m_database;
    const bool stored = co_await db.updateLessonSwap(swap);
    if (!stored)
        co_return false;
    if (self && replaceById(m_swaps, swap))
        safeNotifyListeners();
    co_return true;
}

QCoro::Task<bool> SubstitutionsProvider::updateSubstituteAssignment(SubstituteAssignment assignment) {
    const QPointer<SubstitutionsProvider> self(this);
    const DatabaseService db = m_database;
    const bool stored = co_await db.updateSubstituteAssignment(assignment);
    if (!stored)
        co_return false;
    if (self && replaceById(m_assignments, assignment))
        safeNotifyListeners();
    co_return true;
}

QCoro::Task<bool> SubstitutionsProvider::deleteAbsence(QString absenceId) {
    const QPointer<SubstitutionsProvider> self(this);
    const DatabaseService db = m_database;
    const bool stored = co_await db.deleteTeacherAbsence(absenceId);
    if (!stored)
        co_return false;
    // The row is deleted, so the call succeeds even with the provider gone.
    if (!self)
        co_return true;
    removeById(m_absences, absenceId);
    // The backend cancelled the absence's cover with it; the held list shows it so.
    for (SubstituteAssignment& assignment : m_assignments)
        if (assignment.absenceId == absenceId && assignment.status != recordstatus::cancelled)
            assignment = assignment.copyWith(std::nullopt, recordstatus::cancelled);
    safeNotifyListeners();
    co_return true;
}

QCoro::Task<bool> SubstitutionsProvider::deleteLessonSwap(QString swapId) {
    const QPointer<SubstitutionsProvider> self(this);
    const DatabaseService db = m_database;
    // Same as deleteAbsence without the cascade onto other lists.
    const bool stored = co_await db.deleteLessonSwap(swapId);
    if (!stored)
        co_return false;
    if (!self)
        co_return true;
    removeById(m_swaps, swapId);
    safeNotifyListeners();
    co_return true;
}

QCoro::Task<bool> SubstitutionsProvider::deleteSubstituteAssignment(QString assignmentId) {
    const QPointer<SubstitutionsProvider> self(this);
    const DatabaseService db = m_database;
    // Same as deleteLessonSwap for an assignment.
    const bool stored = co_await db.deleteSubstituteAssignment(assignmentId);
    if (!stored)
        co_return false;
    if (!self)
        co_return true;
    removeById(m_assignments, assignmentId);
    safeNotifyListeners();
    co_return true;
}

// --- Notification texts

SubstitutionsProvider::Notification SubstitutionsProvider::absenceNotification(const TeacherAbsence& absence,
                                                                             const QStringList& departmentHeads) {
    // One date text feeds both the body and the metadata, so they agree.
    const QString date = recorddates::dayText(absence.absenceDate);
    Notification n;
    // The absent teacher and the department heads, passed through recipients().
    n.recipients = SubstitutionFcmNotifier::recipients(QStringList{absence.teacherId} + departmentHeads);
    n.title = QStringLiteral("تسجيل غياب");
    n.body = QStringLiteral("تم تسجيل غياب (") + substitutionlabels::absenceTypeText(absence.absenceType) +
             QStringLiteral(") بتاريخ ") + date + QStringLiteral(".");
    // Every metadata value is a string, converted by s().
    n.metadata = Json::object();
    n.metadata["absence_id"] = s(absence.id);
    n.metadata["teacher_id"] = s(absence.teacherId);
    n.metadata["absence_type"] = s(absence.absenceType);
    n.metadata["absence_date"] = s(date);
    return n;
}

SubstitutionsProvider::Notification SubstitutionsProvider::swapNotification(
    const LessonSwap& swap, const Json& firstSlot, const Json& secondSlot, const QHash<QString, QString>& teacherNames,
    const QHash<QString, QString>& classNames, const QStringList& workDays, const QStringList& departmentHeads) {
    // Teachers come from the lesson each slot holds; an unread slot gives "".
    const QString firstTeacher = lessonText(firstSlot, "teacher_id");
    const QString secondTeacher = lessonText(secondSlot, "teacher_id");
    const QString firstPartner = lessonText(firstSlot, "partner_teacher_id");
    const QString secondPartner = lessonText(secondSlot, "partner_teacher_id");
    // Converted to local time before formatting, so the shown day is the local one, e.g.
    // 2024/03/07.
    const QString date = swap.swapDate.toLocalTime().date().toString(QStringLiteral("yyyy/MM/dd"));
    Notification n;
    n.recipients = SubstitutionFcmNotifier::recipients(QStringList{firstTeacher, secondTeacher, firstPartner, secondPartner} +
                                                       departmentHeads);
    n.title = QStringLiteral("تبديل حصص");
    const QStringList lines{
        QStringLiteral("تم تسجيل تبديل حصص بتاريخ ") + date + QStringLiteral("."),
        QStringLiteral("من: ") + substitutionlabels::notificationSlotLabel(firstSlot, classNames, workDays),
        QStringLiteral("إلى: ") + substitutionlabels::notificationSlotLabel(secondSlot, classNames, workDays),
        QStringLiteral("المعلم الأول: ") + nameOr(teacherNames, firstTeacher),
        QStringLiteral("المعلم الثاني: ") + nameOr(teacherNames, secondTeacher),
    };
    // One line per entry, joined with newlines.
    n.body = lines.join(QLatin1Char('\n'));
    n.metadata = Json::object();
    n.metadata["lesson_swap_id"] = s(swap.id);
    n.metadata["first_slot_id"] = s(swap.firstSlotId);
    n.metadata["second_slot_id"] = s(swap.secondSlotId);
    n.metadata["swap_date"] = s(date);
    return n;
}

SubstitutionsProvider::Notification SubstitutionsProvider::substituteNotification(
    const SubstituteAssignment& assignment, const Json& slot, const QHash<QString, QString>& teacherNames,
    const QHash<QString, QString>& classNames, const QStringList& workDays, const QStringList& departmentHeads) {
    Notification n;
    // The original and the substitute teacher, with the department heads.
    n.recipients = SubstitutionFcmNotifier::recipients(
        QStringList{assignment.originalTeacherId, assignment.substituteTeacherId} + departmentHeads);
    n.title = QStringLiteral("تسجيل احتياط");
    const QStringList lines{
        QStringLiteral("تم تسجيل احتياط."),
        QStringLiteral("الحصة: ") + substitutionlabels::notificationSlotLabel(slot, classNames, workDays),
        QStringLiteral("المعلم الأصلي: ") + nameOr(teacherNames, assignment.originalTeacherId),
        QStringLiteral("المعلم الاحتياط: ") + nameOr(teacherNames, assignment.substituteTeacherId),
    };
    n.body = lines.join(QLatin1Char('\n'));
    n.metadata = Json::object();
    n.metadata["substitute_assignment_id"] = s(assignment.id);
    n.metadata["slot_id"] = s(assignment.slotId);
    n.metadata["original_teacher_id"] = s(assignment.originalTeacherId);
    n.metadata["substitute_teacher_id"] = s(assignment.substituteTeacherId);
    return n;
}

// --- Notifications

QCoro::Task<> SubstitutionsProvider::_notifyAbsenceCreated(BackendClient* client, TeacherAbsence absence) {
    try {
        const QStringList heads = co_await _departmentHeadTeacherIds(client, absence.schoolId);
        const Notification n = absenceNotification(absence, heads);
        // A notifier is built on the client for each send.
        const SubstitutionFcmNotifier notifier(*client);
        co_await notifier.notifyStakeholders(absence.schoolId, n.recipients, QStringLiteral("absence"), n.title, n.body,
                                             n.metadata);
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error notifying absence stakeholders: ") + errorText(e));
    }
}

QCoro::Task<> SubstitutionsProvider::_notifySwapCreated(BackendClient* client, LessonSwap swap) {
    // Built from the client, not the provider's service, so nothing here needs the provider.
    const DatabaseService db(*client);
    try {
        // Both slots in one read; one that cannot be read is labelled "غير متاح" and names no teacher.
        const QStringList slotIds{swap.firstSlotId, swap.secondSlotId};
        const QHash<QString, ScheduleSlotRow> slotRows = co_await db.fetchSlotDetailsMany(slotIds);
        // Keys are looked up trimmed and lower-cased: an id " AB-1 " is looked up as "ab-1". A
        // missing key yields null Json.
        const Json first = slotRows.value(swap.firstSlotId.trimmed().toLower(), Json(nullptr));
        const Json second = slotRows.value(swap.secondSlotId.trimmed().toLower(), Json(nullptr));
        // Each look-up below catches its own failure and yields an empty result, so the
        // notification still goes out with dashes and fewer recipients; only the slot read or the
        // send reaches the outer catch.
        const QStringList heads = co_await _departmentHeadTeacherIds(client, swap.schoolId);
        const QStringList teacherIds{lessonText(first, "teacher_id"), lessonText(second, "teacher_id"),
                                     lessonText(first, "partner_teacher_id"), lessonText(second, "partner_teacher_id")};
        const QHash<QString, QString> names = co_await _teacherNamesMap(client, swap.schoolId, teacherIds);
        const QStringList classIds = substitutionlabels::slotClassIds(first) + substitutionlabels::slotClassIds(second);
        const QHash<QString, QString> classNames = co_await _classNamesMap(client, swap.schoolId, classIds);
        const QStringList workDays = co_await _schoolWorkDays(client, swap.schoolId);
        const Notification n = swapNotification(swap, first, second, names, classNames, workDays, heads);
        const SubstitutionFcmNotifier notifier(*client);
        co_await notifier.notifyStakeholders(swap.schoolId, n.recipients, QStringLiteral("swap"), n.title, n.body,
                                             n.metadata);
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error notifying swap stakeholders: ") + errorText(e));
    }
}

QCoro::Task<> SubstitutionsProvider::_notifySubstituteCreated(BackendClient* client,
                                                                SubstituteAssignment assignment) {
    const DatabaseService db(*client);
    try {
        const QStringList heads = co_await _departmentHeadTeacherIds(client, assignment.schoolId);
        const QStringList teacherIds{assignment.originalTeacherId, assignment.substituteTeacherId};
        const QHash<QString, QString> names = co_await _teacherNamesMap(client, assignment.schoolId, teacherIds);
        const std::optional<ScheduleSlotRow> slot = co_await db.fetchSlotDetails(assignment.slotId);
        // An unread slot becomes null Json, which the label and class-id helpers receive as is.
        const Json slotRow = slot.value_or(Json(nullptr));
        const QHash<QString, QString> classNames =
            co_await _classNamesMap(client, assignment.schoolId, substitutionlabels::slotClassIds(slotRow));
        const QStringList workDays = co_await _schoolWorkDays(client, assignment.schoolId);
        const Notification n = substituteNotification(assignment, slotRow, names, classNames, workDays, heads);
        const SubstitutionFcmNotifier notifier(*client);
        co_await notifier.notifyStakeholders(assignment.schoolId, n.recipients, QStringLiteral("substitute"), n.title,
                                             n.body, n.metadata);
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error notifying substitute stakeholders: ") + errorText(e));
    }
}

// --- Look-ups of the notifications

QCoro::Task<QStringList> SubstitutionsProvider::_departmentHeadTeacherIds(BackendClient* client, QString schoolId) {
    QStringList ids;
    try {
        // Teachers of the school flagged as department head; only the id column is read.
        const Json rows = co_await client->from(QStringLiteral("teachers"))
                              .select(QStringLiteral("id"))
                              .eq(QStringLiteral("school_id"), schoolId)
                              .eq(QStringLiteral("is_department_head"), true);
        for (const Json& row : rows) {
            const QString id = json::textOf(json::member(row, "id")).value_or(QString());
            // Rows without a text id are passed over.
            if (!id.isEmpty())
                ids << id;
        }
        co_return ids;
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error fetching department heads: ") + errorText(e));
    }
    // On failure the notification goes only to the other recipients.
    co_return QStringList{};
}

namespace {

QCoro::Task<QHash<QString, QString>> namesOf(BackendClient* client, QString table, QString schoolId, QStringList ids,
                                             bool idForMissingName) {
    QHash<QString, QString> names;
    // Only ids that can name a row: one malformed id would make the backend refuse the whole list.
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    // Ids pass through recipients(), then only UUID-shaped ones stay: of "", "abc" and one UUID,
    // only the UUID is queried.
    QStringList wanted = SubstitutionFcmNotifier::recipients(ids);
    wanted.removeIf([](const QString& id) { return !uuid.match(id).hasMatch(); });
    // Nothing valid left: no query is sent.
    if (wanted.isEmpty())
        co_return names;
    const Json rows = co_await client->from(table)
                          .select(QStringLiteral("id, name"))
                          .eq(QStringLiteral("school_id"), schoolId)
                          .in(QStringLiteral("id"), wanted);
    for (const Json& row : rows) {
        const QString id = json::textOf(json::member(row, "id")).value_or(QString());
        if (id.isEmpty())
            continue;
        const std::optional<QString> name = json::textOf(json::member(row, "name"));
        // A row without a name maps to a dash, or to its own id when idForMissingName is set.
        names.insert(id, name.value_or(idForMissingName ? id : QStringLiteral("—")));
    }
    co_return names;
}

}  // namespace

QCoro::Task<QHash<QString, QString>> SubstitutionsProvider::_teacherNamesMap(BackendClient* client, QString schoolId,
                                                                             QStringList teacherIds) {
    try {
        const QString table = QStringLiteral("teachers");
        // false: a teacher without a name reads as a dash.
        QHash<QString, QString> names = co_await namesOf(client, table, schoolId, teacherIds, false);
        co_return names;
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error fetching teacher names: ") + errorText(e));
    }
    co_return QHash<QString, QString>{};
}

QCoro::Task<QHash<QString, QString>> SubstitutionsProvider::_classNamesMap(BackendClient* client, QString schoolId,
                                                                           QStringList classIds) {
    try {
        const QString table = QStringLiteral("classes");
        // true: a class without a name shows its id.
        QHash<QString, QString> names = co_await namesOf(client, table, schoolId, classIds, true);
        co_return names;
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error fetching class names: ") + errorText(e));
    }
    co_return QHash<QString, QString>{};
}

QCoro::Task<QStringList> SubstitutionsProvider::_schoolWorkDays(BackendClient* client, QString schoolId) {
    try {
        const Json row = co_await client->from(QStringLiteral("schools"))
                             .select(QStringLiteral("work_days"))
                             .eq(QStringLiteral("id"), schoolId)
                             .maybeSingle();
        const Json& days = json::member(row, "work_days");
        QStringList stored;
        // Only an array is read; a non-text entry becomes "" before normalisation.
        if (days.is_array())
            for (const Json& day : days)
                stored << json::textOf(day).value_or(QString());
        // Slot day indexes count over the normalised list; the label must count the same way.
        co_return normalizeWorkDays(stored);
    } catch (const std::exception&) {
        // The default week, as the label needs one; no diagnostic line.
    }
    // Reached only after a failure: the default week from an empty list.
    co_return normalizeWorkDays({});
}
