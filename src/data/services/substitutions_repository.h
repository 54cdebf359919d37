#pragma once

#include "data/services/table_access.h"
#include "data/models/substitution_records.h"
#include "data/services/timetable_repository.h"

#include <QCoroTask>

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>

#include <optional>

// Absences, covers, swaps and the slot reads the daily substitution needs.
class SubstitutionsRepository {
public:
    explicit SubstitutionsRepository(BackendClient& client) : m_tables(client) {}

    // --- Substitutions. None of these throws, except the `…Strict` forms and the updates and deletions:
    // a failure writes its diagnostic line and gives the neutral value (an empty list, set or map, none
    // or false). An update or deletion writes its line and throws, RowNotChangedError when the school
    // has no such record (deleted meanwhile, another school's): a card that stored nothing must say so.
    // Look-ups by many ids send them `in.(…)` in requests of at most substitutionIdsPerRequest ids.

    static constexpr int substitutionIdsPerRequest = 150;

    // Newest absence_date first; with a start and/or end day, only those days (both ends included).
    QCoro::Task<QList<TeacherAbsence>> fetchTeacherAbsences(QString schoolId, std::optional<QDate> startDate = std::nullopt,
                                                            std::optional<QDate> endDate = std::nullopt) const;
    QCoro::Task<QList<TeacherAbsence>> fetchTeacherAbsencesStrict(QString schoolId,
                                                                  std::optional<QDate> startDate = std::nullopt,
                                                                  std::optional<QDate> endDate = std::nullopt) const;
    // The adds store a new record under its id (one is made when it has none) as it is given: a row an earlier
    // send of it stored (its answer lost, the dialog changed since) is brought to it, never stored twice.
    // The new row's id; none when nothing was stored.
    QCoro::Task<std::optional<QString>> addTeacherAbsence(TeacherAbsence absence) const;
    QCoro::Task<> updateTeacherAbsence(TeacherAbsence absence) const;
    // A record's status alone (a card's confirm or cancel): what another machine changed in the row since
    // it was read stays. Throws as the updates do.
    QCoro::Task<> setTeacherAbsenceStatus(QString absenceId, QString status) const;
    QCoro::Task<> setSubstituteAssignmentStatus(QString assignmentId, QString status) const;
    QCoro::Task<> setLessonSwapStatus(QString swapId, QString status) const;
    // Deletes the absence and, in the same transaction, cancels the assignments recorded for it.
    QCoro::Task<> deleteTeacherAbsence(QString absenceId) const;
    QCoro::Task<std::optional<TeacherAbsence>> fetchAbsenceById(QString absenceId) const;
    // Absence id (lower case) to absence, for the ids that exist; throws when a read fails.
    QCoro::Task<QHash<QString, TeacherAbsence>> fetchAbsencesByIdsStrict(QStringList absenceIds) const;

    // Newest created_at first, throwing when the read fails: whoever tells the user about the covers must
    // not take a failed read for "no cover".
    QCoro::Task<QList<SubstituteAssignment>> fetchSubstituteAssignmentsStrict(QString schoolId) const;
    QCoro::Task<std::optional<QString>> addSubstituteAssignment(SubstituteAssignment assignment) const;
    // The same, throwing the refusal (the period covered already on that date, its absence gone or not
    // confirmed: said to the user) instead of answering none.
    QCoro::Task<QString> addSubstituteAssignmentStrict(SubstituteAssignment assignment) const;
    QCoro::Task<> updateSubstituteAssignment(SubstituteAssignment assignment) const;
    QCoro::Task<> deleteSubstituteAssignment(QString assignmentId) const;

    // An assignment covers its slot on one date: its absence's date when it names one, else the local
    // day of its created_at. Only assignments that are not cancelled count.
    // Cell key "day_period" to the substitutes already taken in that cell on that date.
    QCoro::Task<QHash<QString, QSet<QString>>> fetchBusySubstitutesByCell(QString schoolId, QDate date) const;
    // The same, throwing when a read fails: the cover flow must not take a failed read for "nobody busy".
    QCoro::Task<QHash<QString, QSet<QString>>> fetchBusySubstitutesByCellStrict(QString schoolId, QDate date) const;
    QCoro::Task<QSet<QString>> fetchBusySubstituteTeachers(QString schoolId, int dayIndex, int periodIndex,
                                                           QDate date) const;
    static QString cellKey(int dayIndex, int periodIndex);

    // Newest swap_date first; throws when the read fails.
    QCoro::Task<QList<LessonSwap>> fetchLessonSwapsStrict(QString schoolId) const;
    QCoro::Task<std::optional<QString>> addLessonSwap(LessonSwap swap) const;
    QCoro::Task<> updateLessonSwap(LessonSwap swap) const;
    QCoro::Task<> deleteLessonSwap(QString swapId) const;

    // One slot with its lesson and subject; none when it does not exist.
    QCoro::Task<std::optional<ScheduleSlotRow>> fetchSlotDetails(QString slotId) const;
    // Slot id (lower case) to slot with lesson and subject, for the ids that exist.
    QCoro::Task<QHash<QString, ScheduleSlotRow>> fetchSlotDetailsMany(QStringList slotIds) const;
    QCoro::Task<QHash<QString, ScheduleSlotRow>> fetchSlotDetailsManyStrict(QStringList slotIds) const;
    // The slots the covers name, by lower-case slot id, each as the cover covered it: a cover that keeps its
    // lesson, day and period (every cover stored since they are kept) reads as them, with that lesson and its
    // subject, when its slot has moved or gone since; an older cover reads as its slot does now. Throws.
    QCoro::Task<QHash<QString, ScheduleSlotRow>> fetchCoveredSlotsStrict(QList<SubstituteAssignment> covers) const;
    // The same for both slots of these swaps, each as it was when its swap was recorded. Throws.
    QCoro::Task<QHash<QString, ScheduleSlotRow>> fetchSwappedSlotsStrict(QList<LessonSwap> swaps) const;
    // A cover and the date it covers its slot on.
    struct DatedCover {
        SubstituteAssignment cover;
        QDate date;
    };
    // The covers not cancelled of `from` and later (by the rule above), oldest date first. Throws.
    QCoro::Task<QList<DatedCover>> fetchCoversFromStrict(QString schoolId, QDate from) const;

    // The slot look-ups below search the school's active version, read strictly: when it cannot be read
    // they give their empty result rather than another version's slots.
    // Every slot of the active version, by day then period.
    QCoro::Task<ScheduleSlotRows> fetchAllScheduleSlots(QString schoolId) const;
    QCoro::Task<ScheduleSlotRows> fetchAllScheduleSlotsStrict(QString schoolId) const;
    QCoro::Task<ScheduleSlotRows> fetchScheduleSlots(QString schoolId, int dayIndex, int periodIndex) const;
    // The slots of one day in any of the given periods (each cell's slots in one request).
    QCoro::Task<ScheduleSlotRows> fetchScheduleSlotsOfPeriods(QString schoolId, int dayIndex, QList<int> periods) const;
    // The same, throwing when a read fails (the active version's included).
    QCoro::Task<ScheduleSlotRows> fetchScheduleSlotsOfPeriodsStrict(QString schoolId, int dayIndex,
                                                                    QList<int> periods) const;

    // A slot of an absent teacher that still needs a substitute on a date, with the absence that frees it.
    struct SlotNeedingSubstitute {
        ScheduleSlotRow slot;
        TeacherAbsence absence;
    };
    // The date's confirmed absences, their teachers' slots of that weekday in the active version that
    // no assignment of that date covers; by absence, then lesson, then (period, id); each slot once, with
    // the first absence that frees it. The day is the place of the weekday among the work days.
    QCoro::Task<QList<SlotNeedingSubstitute>> fetchSlotsNeedingSubstituteWithAbsences(QString schoolId,
                                                                                     QDate date) const;
    // The same, throwing when a read fails (the school's row included) instead of answering "none".
    QCoro::Task<QList<SlotNeedingSubstitute>> fetchSlotsNeedingSubstituteStrict(QString schoolId, QDate date) const;
    QCoro::Task<ScheduleSlotRows> fetchSlotsNeedingSubstitute(QString schoolId, QDate date) const;
    // The ids of the school's department heads. Throws.
    QCoro::Task<QStringList> fetchDepartmentHeadIds(QString schoolId) const;
    // One teacher_notifications row per element of `rows`, in one request, each under the id it carries: a
    // row whose id is stored already (the same notice sent before) is left as it is. Throws.
    QCoro::Task<> insertTeacherNotifications(Json rows) const;

private:
    TableAccess m_tables;  // the client and the table operations; table and column names stay in here
};
