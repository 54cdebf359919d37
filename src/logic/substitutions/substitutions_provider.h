#pragma once

#include "data/models/substitution_records.h"
#include "data/services/school_repository.h"
#include "data/services/substitutions_repository.h"
#include "logic/providers/provider.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>

#include <functional>
#include <optional>

// One school's absences, substitute assignments and lesson swaps. The substitutions screen reads the
// lists, the records' details and the slots it offers through it, and makes every change through it; after
// a new record it tells the teachers concerned and the department heads (SubstitutionNotifications), which
// also reads the school's work days and names.
//
// The list reads never throw: a failed one keeps the list as it was, holds the failure's text for that
// list (until a read of it succeeds) and notifies, so that a tab says its records could not be read
// rather than "no record". The other reads throw, except where said. The add
// operations throw what goes wrong before the record is held and give false when the backend stored
// nothing; they return after the notification, which never fails them. Updates and deletions throw.
class SubstitutionsProvider : public SchoolProvider {
    Q_OBJECT
public:
    SubstitutionsProvider(const SubstitutionsRepository& records, const SchoolRepository& school,
                          QObject* parent = nullptr);

    const QList<TeacherAbsence>& absences() const { return m_absences; }
    const QList<SubstituteAssignment>& substituteAssignments() const { return m_assignments; }
    const QList<LessonSwap>& lessonSwaps() const { return m_swaps; }

    // Why the last read of each list failed; none once a read of it succeeded (or before any read).
    const std::optional<QString>& absencesFailure() const { return m_absencesFailure; }
    const std::optional<QString>& substituteAssignmentsFailure() const { return m_assignmentsFailure; }
    const std::optional<QString>& lessonSwapsFailure() const { return m_swapsFailure; }

    // The three lists together; each is stored as its own read ends. Nothing after dispose().
    QCoro::Task<> fetchAllData(QString schoolId);
    QCoro::Task<> fetchAbsences(QString schoolId, std::optional<QDate> startDate = std::nullopt,
                                std::optional<QDate> endDate = std::nullopt);
    QCoro::Task<> fetchSubstituteAssignments(QString schoolId);
    QCoro::Task<> fetchLessonSwaps(QString schoolId);
    // The same three reads for whoever reports on the records (a daily report, the statistics): a failed
    // read throws and leaves the list, and its failure, as they were.
    QCoro::Task<> fetchAbsencesStrict(QString schoolId, std::optional<QDate> startDate = std::nullopt,
                                      std::optional<QDate> endDate = std::nullopt);
    QCoro::Task<> fetchSubstituteAssignmentsStrict(QString schoolId);
    QCoro::Task<> fetchLessonSwapsStrict(QString schoolId);
    // With the absence that frees each slot; throws when a read fails, so that a failure is not taken for
    // "no period needs cover".
    QCoro::Task<QList<SubstitutionsRepository::SlotNeedingSubstitute>>
    fetchSlotsNeedingSubstituteStrict(QString schoolId, QDate date);
    // The cover flow's other reads, the backend's answers unchanged; they throw when a read fails and
    // leave the lists as they are. The slots of one day in any of the periods, each with its lesson:
    QCoro::Task<ScheduleSlotRows> fetchScheduleSlotsOfPeriodsStrict(QString schoolId, int dayIndex, QList<int> periods);
    // Cell key "day_period" to the substitutes already taken in that cell on that date.
    QCoro::Task<QHash<QString, QSet<QString>>> fetchBusySubstitutesByCellStrict(QString schoolId, QDate date);
    // The absences of that date, of every status (the absences tab's list is left as it is).
    QCoro::Task<QList<TeacherAbsence>> fetchAbsencesOfDateStrict(QString schoolId, QDate date);
    // The records' details, by lower-case id, for the ids that exist; they throw when a read fails (a
    // card must not take a failed read for a cover without its absence, or a slot that is gone). The
    // lists are left as they are.
    QCoro::Task<QHash<QString, TeacherAbsence>> fetchAbsencesByIdsStrict(QStringList absenceIds);
    QCoro::Task<QHash<QString, ScheduleSlotRow>> fetchSlotDetailsManyStrict(QStringList slotIds);
    // The slots of these covers as each covered it (SubstitutionsRepository::fetchCoveredSlotsStrict).
    QCoro::Task<QHash<QString, ScheduleSlotRow>> fetchCoveredSlotsStrict(QList<SubstituteAssignment> covers);
    // Both slots of these swaps as each was when its swap was recorded (SubstitutionsRepository::fetchSwappedSlotsStrict).
    QCoro::Task<QHash<QString, ScheduleSlotRow>> fetchSwappedSlotsStrict(QList<LessonSwap> swaps);
    // Every slot of the school's active version, by day then period; throws when a read fails (the swap
    // dialog must not take it for an empty timetable). The lists are left as they are.
    QCoro::Task<ScheduleSlotRows> fetchAllScheduleSlotsStrict(QString schoolId);

    QCoro::Task<bool> addAbsence(TeacherAbsence absence);
    QCoro::Task<bool> addLessonSwap(LessonSwap swap);
    QCoro::Task<bool> addSubstituteAssignment(SubstituteAssignment assignment);

    // Throw what the repository throws (RowNotChangedError when the record is gone); the lists follow
    // only what was stored.
    QCoro::Task<> updateAbsence(TeacherAbsence absence);
    QCoro::Task<> updateLessonSwap(LessonSwap swap);
    QCoro::Task<> updateSubstituteAssignment(SubstituteAssignment assignment);

    // A record's status alone, the rest of its row as stored (another machine's change to it stays); the
    // held record takes the new status. Throw as the updates do.
    QCoro::Task<> setAbsenceStatus(QString absenceId, QString status);
    QCoro::Task<> setSubstituteAssignmentStatus(QString assignmentId, QString status);
    QCoro::Task<> setLessonSwapStatus(QString swapId, QString status);

    QCoro::Task<> deleteAbsence(QString absenceId);
    QCoro::Task<> deleteLessonSwap(QString swapId);
    QCoro::Task<> deleteSubstituteAssignment(QString assignmentId);

protected:
    void _clearLists() override;

private:
    // One list's read, given the repository to read through.
    template <class Record>
    using ListRead = std::function<QCoro::Task<QList<Record>>(const SubstitutionsRepository&)>;
    // Where a list's read puts what it got: the list, its failure and, for a list whose reads ask for
    // different things (the absences' ranges), the number of the newest read.
    template <class Record>
    struct ListSlot {
        QList<Record> SubstitutionsProvider::*list;
        std::optional<QString> SubstitutionsProvider::*failure;
        quint64 SubstitutionsProvider::*newest = nullptr;
    };
    // Awaits `read` and stores its rows in the list (and notifies), unless the provider, its school or,
    // with `newest`, a later read of the same list has moved on meanwhile. A failure is thrown when
    // `strict`; otherwise it is logged after `diagnostic`, held as the list's failure and notified, the
    // list kept as it was.
    template <class Record>
    QCoro::Task<> _storeRead(QString schoolId, ListRead<Record> read, ListSlot<Record> slot, bool strict,
                             QString diagnostic = {});
    // Each list's read, strict or not (see the public fetch functions).
    QCoro::Task<> _readAbsences(QString schoolId, std::optional<QDate> startDate, std::optional<QDate> endDate,
                                bool strict);
    QCoro::Task<> _readSubstituteAssignments(QString schoolId, bool strict);
    QCoro::Task<> _readLessonSwaps(QString schoolId, bool strict);

    SubstitutionsRepository m_records;
    SchoolRepository m_school;
    QList<TeacherAbsence> m_absences;
    // The newest read of the absences: an older one that ends after it does not replace its rows.
    quint64 m_absencesRequest = 0;
    QList<SubstituteAssignment> m_assignments;
    QList<LessonSwap> m_swaps;
    std::optional<QString> m_absencesFailure;
    std::optional<QString> m_assignmentsFailure;
    std::optional<QString> m_swapsFailure;
};
