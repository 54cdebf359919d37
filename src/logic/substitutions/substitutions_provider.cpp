/*
 * Keeps the provider's three held lists (absences, cover assignments and swaps) of one school,
 * each with its last read failure, and changes them only after the backend has answered. Reads go
 * through _storeRead, which decides whether a finished read may still replace its list;
 * fetchAllData runs the three reads under one load run. Additions store the record, put it first
 * in its list and then await its notifications. Updates, status changes and deletions change the
 * held records by id after the backend write. Each operation copies the repositories before its
 * first await and works on those copies.
 */
#include "logic/substitutions/substitutions_provider.h"

#include "logic/substitutions/substitution_notifications.h"

#include <QPointer>

namespace {

// Only the first held record with that id is replaced. False means none is held, and callers then
// skip notifying.
template <class Record>
bool replaceById(QList<Record>& list, const Record& record) {
    for (Record& held : list) {
        if (held.id == record.id) {
            held = record;
            return true;
        }
    }
    return false;
}

// Every held record with that id is rebuilt through copyWith with the new status. True when at
// least one matched.
template <class Record>
bool setStatusById(QList<Record>& list, const QString& id, const QString& status) {
    bool found = false;
    for (Record& held : list) {
        if (held.id == id) {
            held = held.copyWith(std::nullopt, status);
            found = true;
        }
    }
    return found;
}

// Removes every held record with that id; nothing happens when none is held.
template <class Record>
void removeById(QList<Record>& list, const QString& id) {
    list.removeIf([&](const Record& r) { return r.id == id; });
}

// A new record first in its list; a read since its earlier press stored it (its answer lost) may hold it as
// that press had it, which it replaces.
template <class Record>
void putFirst(QList<Record>& list, const Record& record) {
    removeById(list, record.id);
    list.prepend(record);
}

}  // namespace

SubstitutionsProvider::SubstitutionsProvider(const SubstitutionsRepository& records, const SchoolRepository& school,
                                             QObject* parent)
    : SchoolProvider(parent), m_records(records), m_school(school) {}

// The failures are reset along with the lists, so an earlier read failure is not shown against
// lists that are now empty.
void SubstitutionsProvider::_clearLists() {
    m_absences.clear();
    m_assignments.clear();
    m_swaps.clear();
    m_absencesFailure.reset();
    m_assignmentsFailure.reset();
    m_swapsFailure.reset();
}

// --- Reads
//
// Every read and write awaits through its own copy of the repository and checks `self` after each await:
// the provider may be gone by then (disposed with the registry).

QCoro::Task<> SubstitutionsProvider::fetchAllData(QString schoolId) {
    // A disposed provider starts no load. Otherwise the school is settled and the run begun before
    // the first notify, so listeners can see the load in progress.
    if (isDisposed())
        co_return;
    const QPointer<SubstitutionsProvider> self(this);
    _ensureSchool(schoolId);
    const std::shared_ptr<LoadRun> run = _beginLoad(schoolId);
    safeNotifyListeners();
    std::exception_ptr failure;
    try {
        // Started together; each stores its list and notifies as its own read ends.
        QCoro::Task<> absences = fetchAbsences(schoolId);
        QCoro::Task<> assignments = fetchSubstituteAssignments(schoolId);
        QCoro::Task<> swaps = fetchLessonSwaps(schoolId);
        // This order only decides when the coroutine resumes: it goes on once all three reads have
        // ended, whichever ends first.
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
    // Whether the run is current is checked before _endLoad is given it, and listeners are told
    // only in that case.
    const bool current = _isCurrent(run);
    _endLoad(run, failure);
    if (current)
        safeNotifyListeners();
}

// The list reads and their strict twins differ only in what a failure does: the list read keeps the list,
// holds the failure and notifies; the strict one throws. Neither takes a failure for an empty list.

template <class Record>
QCoro::Task<> SubstitutionsProvider::_storeRead(QString schoolId, ListRead<Record> read, ListSlot<Record> slot,
                                                bool strict, QString diagnostic) {
    const QPointer<SubstitutionsProvider> self(this);
    // The copy lives in this coroutine's frame, so the read keeps its repository even if the
    // provider is destroyed while it waits.
    const SubstitutionsRepository db = m_records;
    _ensureSchool(schoolId);
    // With a counter, each read takes the next number. For example, a first read takes 1 and a
    // second, started before the first ends, takes 2. When the first ends it finds 2 held, not its
    // 1, and leaves the list to the second. Without a counter, request stays 0 and every read that
    // ends for the held school stores its rows.
    const quint64 request = slot.newest ? ++(this->*slot.newest) : 0;
    QList<Record> records;
    std::optional<QString> failure;
    try {
        records = co_await read(db);
    } catch (const std::exception& e) {
        // A strict failure leaves here, before the checks below. It never logs, stores no failure
        // and notifies nobody, so a strict read's empty diagnostic is never written.
        if (strict)
            throw;
        failure = errorText(e);
    }
    // Logged before the checks, so a failure whose result is dropped is still written as a
    // diagnostic.
    if (failure)
        logDiagnostic(diagnostic + *failure);
    // A reset or another school while the read ran: its rows are not this school's list any more. With
    // `newest`, a read asked for later than this one decides the list, whichever read ends last.
    if (!self || (slot.newest && request != this->*slot.newest) || !_holdsSchool(schoolId))
        co_return;
    // A failure keeps the old list and only records the error. A success replaces the list and
    // clears the earlier failure.
    if (failure) {
        this->*slot.failure = failure;
    } else {
        this->*slot.list = std::move(records);
        (this->*slot.failure).reset();
    }
    safeNotifyListeners();
}

QCoro::Task<> SubstitutionsProvider::_readAbsences(QString schoolId, std::optional<QDate> startDate,
                                                   std::optional<QDate> endDate, bool strict) {
    // The lambda captures the school and dates by value, so the read can run after this function
    // has returned.
    const ListRead<TeacherAbsence> read = [schoolId, startDate, endDate](const SubstitutionsRepository& db) {
        return db.fetchTeacherAbsencesStrict(schoolId, startDate, endDate);
    };
    // Only the absences slot names a request counter. Only absence reads are therefore ordered by
    // when they were asked, while for cover and swaps whichever read ends last stores its rows.
    return _storeRead<TeacherAbsence>(schoolId, read, {&SubstitutionsProvider::m_absences, &SubstitutionsProvider::m_absencesFailure,
                                      &SubstitutionsProvider::m_absencesRequest},
                                      strict, strict ? QString() : QStringLiteral("Error fetching teacher absences: "));
}

QCoro::Task<> SubstitutionsProvider::_readSubstituteAssignments(QString schoolId, bool strict) {
    const ListRead<SubstituteAssignment> read = [schoolId](const SubstitutionsRepository& db) {
        return db.fetchSubstituteAssignmentsStrict(schoolId);
    };
    // Two members only: `newest` stays unset, so no request counter applies.
    return _storeRead<SubstituteAssignment>(schoolId, read, {&SubstitutionsProvider::m_assignments, &SubstitutionsProvider::m_assignmentsFailure},
                                            strict, strict ? QString() : QStringLiteral("Error fetching substitute assignments: "));
}

QCoro::Task<> SubstitutionsProvider::_readLessonSwaps(QString schoolId, bool strict) {
    const ListRead<LessonSwap> read = [schoolId](const SubstitutionsRepository& db) {
        return db.fetchLessonSwapsStrict(schoolId);
    };
    return _storeRead<LessonSwap>(schoolId, read, {&SubstitutionsProvider::m_swaps, &SubstitutionsProvider::m_swapsFailure}, strict,
                                  strict ? QString() : QStringLiteral("Error fetching lesson swaps: "));
}

QCoro::Task<> SubstitutionsProvider::fetchAbsences(QString schoolId, std::optional<QDate> startDate,
                                                   std::optional<QDate> endDate) {
    // The non-strict read: a failure is held in m_absencesFailure and nothing is thrown.
    return _readAbsences(std::move(schoolId), startDate, endDate, false);
}

QCoro::Task<> SubstitutionsProvider::fetchSubstituteAssignments(QString schoolId) {
    return _readSubstituteAssignments(std::move(schoolId), false);
}

QCoro::Task<> SubstitutionsProvider::fetchLessonSwaps(QString schoolId) {
    return _readLessonSwaps(std::move(schoolId), false);
}

QCoro::Task<> SubstitutionsProvider::fetchAbsencesStrict(QString schoolId, std::optional<QDate> startDate,
                                                         std::optional<QDate> endDate) {
    return _readAbsences(std::move(schoolId), startDate, endDate, true);
}

QCoro::Task<> SubstitutionsProvider::fetchSubstituteAssignmentsStrict(QString schoolId) {
    return _readSubstituteAssignments(std::move(schoolId), true);
}

QCoro::Task<> SubstitutionsProvider::fetchLessonSwapsStrict(QString schoolId) {
    return _readLessonSwaps(std::move(schoolId), true);
}

QCoro::Task<QHash<QString, TeacherAbsence>> SubstitutionsProvider::fetchAbsencesByIdsStrict(QStringList absenceIds) {
    // These strict look-ups store nothing in the provider. They only await a repository copy and
    // return or throw what it gives.
    const SubstitutionsRepository db = m_records;
    QHash<QString, TeacherAbsence> absences = co_await db.fetchAbsencesByIdsStrict(std::move(absenceIds));
    co_return absences;
}

QCoro::Task<QHash<QString, ScheduleSlotRow>> SubstitutionsProvider::fetchSlotDetailsManyStrict(QStringList slotIds) {
    const SubstitutionsRepository db = m_records;
    QHash<QString, ScheduleSlotRow> rows = co_await db.fetchSlotDetailsManyStrict(std::move(slotIds));
    co_return rows;
}

QCoro::Task<QHash<QString, ScheduleSlotRow>> SubstitutionsProvider::fetchCoveredSlotsStrict(QList<SubstituteAssignment> covers) {
    const SubstitutionsRepository db = m_records;
    QHash<QString, ScheduleSlotRow> rows = co_await db.fetchCoveredSlotsStrict(std::move(covers));
    co_return rows;
}

QCoro::Task<QHash<QString, ScheduleSlotRow>> SubstitutionsProvider::fetchSwappedSlotsStrict(QList<LessonSwap> swaps) {
    const SubstitutionsRepository db = m_records;
    QHash<QString, ScheduleSlotRow> rows = co_await db.fetchSwappedSlotsStrict(std::move(swaps));
    co_return rows;
}

QCoro::Task<QList<SubstitutionsRepository::SlotNeedingSubstitute>>
SubstitutionsProvider::fetchSlotsNeedingSubstituteStrict(QString schoolId, QDate date) {
    const SubstitutionsRepository db = m_records;
    // Unlike the other strict look-ups, this one settles the held school before reading.
    _ensureSchool(schoolId);
    QList<SubstitutionsRepository::SlotNeedingSubstitute> needing =
        co_await db.fetchSlotsNeedingSubstituteStrict(schoolId, date);
    co_return needing;
}

QCoro::Task<ScheduleSlotRows> SubstitutionsProvider::fetchScheduleSlotsOfPeriodsStrict(QString schoolId, int dayIndex,
                                                                                       QList<int> periods) {
    const SubstitutionsRepository db = m_records;
    ScheduleSlotRows rows = co_await db.fetchScheduleSlotsOfPeriodsStrict(schoolId, dayIndex, std::move(periods));
    co_return rows;
}

QCoro::Task<QHash<QString, QSet<QString>>> SubstitutionsProvider::fetchBusySubstitutesByCellStrict(QString schoolId,
                                                                                                  QDate date) {
    const SubstitutionsRepository db = m_records;
    QHash<QString, QSet<QString>> busy = co_await db.fetchBusySubstitutesByCellStrict(schoolId, date);
    co_return busy;
}

QCoro::Task<QList<TeacherAbsence>> SubstitutionsProvider::fetchAbsencesOfDateStrict(QString schoolId, QDate date) {
    const SubstitutionsRepository db = m_records;
    // The date is passed as both ends of the range.
    QList<TeacherAbsence> absences = co_await db.fetchTeacherAbsencesStrict(schoolId, date, date);
    co_return absences;
}

QCoro::Task<ScheduleSlotRows> SubstitutionsProvider::fetchAllScheduleSlotsStrict(QString schoolId) {
    const SubstitutionsRepository db = m_records;
    ScheduleSlotRows rows = co_await db.fetchAllScheduleSlotsStrict(schoolId);
    co_return rows;
}

// --- Additions

QCoro::Task<bool> SubstitutionsProvider::addAbsence(TeacherAbsence absence) {
    const QPointer<SubstitutionsProvider> self(this);
    const SubstitutionsRepository db = m_records;
    const SchoolRepository school = m_school;
    TeacherAbsence stored;
    try {
        _ensureSchool(absence.schoolId);
        // A nullopt id means the backend stored nothing. The call returns false without touching
        // the list or sending a notice. A thrown failure is logged and rethrown to the caller.
        const std::optional<QString> id = co_await db.addTeacherAbsence(absence);
        if (!id)
            co_return false;
        // The held record is the request with the backend's id, so the list shows it without a
        // re-read.
        stored = absence.copyWith(*id);
        // The list takes the record only while the provider lives and still holds the absence's
        // school. The backend add has succeeded either way.
        if (self && _holdsSchool(absence.schoolId)) {
            putFirst(m_absences, stored);
            safeNotifyListeners();
        }
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error adding absence: ") + errorText(e));
        throw;
    }
    // The notice is sent after the try, through the copies db and school, so it goes out even when
    // the provider is gone. absenceCreated catches its own failures, and true is returned once it
    // ends.
    co_await SubstitutionNotifications::absenceCreated(db, school, stored);
    co_return true;
}

QCoro::Task<bool> SubstitutionsProvider::addLessonSwap(LessonSwap swap) {
    const QPointer<SubstitutionsProvider> self(this);
    const SubstitutionsRepository db = m_records;
    const SchoolRepository school = m_school;
    LessonSwap stored;
    try {
        _ensureSchool(swap.schoolId);
        const std::optional<QString> id = co_await db.addLessonSwap(swap);
        if (!id)
            co_return false;
        // As with absences, the swap with its new id is held first and only for the school the
        // provider still holds.
        stored = swap.copyWith(*id);
        if (self && _holdsSchool(swap.schoolId)) {
            putFirst(m_swaps, stored);
            safeNotifyListeners();
        }
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error adding lesson swap: ") + errorText(e));
        throw;
    }
    co_await SubstitutionNotifications::swapCreated(db, school, stored);
    co_return true;
}

QCoro::Task<bool> SubstitutionsProvider::addSubstituteAssignment(SubstituteAssignment assignment) {
    const QPointer<SubstitutionsProvider> self(this);
    const SubstitutionsRepository db = m_records;
    const SchoolRepository school = m_school;
    SubstituteAssignment stored;
    try {
        _ensureSchool(assignment.schoolId);
        // A refusal reaches the user with its reason: another machine covered the period meanwhile, or the
        // absence went.
        const QString id = co_await db.addSubstituteAssignmentStrict(assignment);
        // The strict add either returns an id or throws, so this add never returns false.
        stored = assignment.copyWith(id);
        if (self && _holdsSchool(assignment.schoolId)) {
            putFirst(m_assignments, stored);
            safeNotifyListeners();
        }
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error adding substitute assignment: ") + errorText(e));
        throw;
    }
    // The cover notice is sent once the record is stored, whether or not the provider still holds
    // the list.
    co_await SubstitutionNotifications::substituteCreated(db, school, stored);
    co_return true;
}

// --- Updates and deletions
//
// A failure is thrown as the repository gives it (RowNotChangedError when the record is gone) and leaves the
// lists as they are.

QCoro::Task<> SubstitutionsProvider::updateAbsence(TeacherAbsence absence) {
    const QPointer<SubstitutionsProvider> self(this);
    const SubstitutionsRepository db = m_records;
    // The backend write comes first; if it throws, the coroutine ends before the list is touched.
    // A record not held in the list changes nothing here and notifies nobody.
    co_await db.updateTeacherAbsence(absence);
    if (self && replaceById(m_absences, absence))
        safeNotifyListeners();
}

QCoro::Task<> SubstitutionsProvider::updateLessonSwap(LessonSwap swap) {
    const QPointer<SubstitutionsProvider> self(this);
    const SubstitutionsRepository db = m_records;
    co_await db.updateLessonSwap(swap);
    if (self && replaceById(m_swaps, swap))
        safeNotifyListeners();
}

QCoro::Task<> SubstitutionsProvider::updateSubstituteAssignment(SubstituteAssignment assignment) {
    const QPointer<SubstitutionsProvider> self(this);
    const SubstitutionsRepository db = m_records;
    co_await db.updateSubstituteAssignment(assignment);
    if (self && replaceById(m_assignments, assignment))
        safeNotifyListeners();
}

QCoro::Task<> SubstitutionsProvider::setAbsenceStatus(QString absenceId, QString status) {
    const QPointer<SubstitutionsProvider> self(this);
    const SubstitutionsRepository db = m_records;
    co_await db.setTeacherAbsenceStatus(absenceId, status);
    // Listeners are told only when a held record took the new status.
    if (self && setStatusById(m_absences, absenceId, status))
        safeNotifyListeners();
}

QCoro::Task<> SubstitutionsProvider::setSubstituteAssignmentStatus(QString assignmentId, QString status) {
    const QPointer<SubstitutionsProvider> self(this);
    const SubstitutionsRepository db = m_records;
    co_await db.setSubstituteAssignmentStatus(assignmentId, status);
    if (self && setStatusById(m_assignments, assignmentId, status))
        safeNotifyListeners();
}

QCoro::Task<> SubstitutionsProvider::setLessonSwapStatus(QString swapId, QString status) {
    const QPointer<SubstitutionsProvider> self(this);
    const SubstitutionsRepository db = m_records;
    co_await db.setLessonSwapStatus(swapId, status);
    if (self && setStatusById(m_swaps, swapId, status))
        safeNotifyListeners();
}

QCoro::Task<> SubstitutionsProvider::deleteAbsence(QString absenceId) {
    const QPointer<SubstitutionsProvider> self(this);
    const SubstitutionsRepository db = m_records;
    co_await db.deleteTeacherAbsence(absenceId);
    // Once the backend delete has returned, a gone provider has nothing left to update.
    if (!self)
        co_return;
    removeById(m_absences, absenceId);
    // The backend cancelled the absence's cover with it; the held list shows it so.
    for (SubstituteAssignment& assignment : m_assignments)
        if (assignment.absenceId == absenceId && assignment.status != recordstatus::cancelled)
            assignment = assignment.copyWith(std::nullopt, recordstatus::cancelled);
    // Listeners are told even when nothing was held, since the delete itself succeeded.
    safeNotifyListeners();
}

QCoro::Task<> SubstitutionsProvider::deleteLessonSwap(QString swapId) {
    const QPointer<SubstitutionsProvider> self(this);
    const SubstitutionsRepository db = m_records;
    co_await db.deleteLessonSwap(swapId);
    if (!self)
        co_return;
    // Every held swap with that id is dropped; no other list changes.
    removeById(m_swaps, swapId);
    safeNotifyListeners();
}

QCoro::Task<> SubstitutionsProvider::deleteSubstituteAssignment(QString assignmentId) {
    const QPointer<SubstitutionsProvider> self(this);
    const SubstitutionsRepository db = m_records;
    co_await db.deleteSubstituteAssignment(assignmentId);
    if (!self)
        co_return;
    // Only the assignment list changes; the absence it covered stays as held.
    removeById(m_assignments, assignmentId);
    safeNotifyListeners();
}
