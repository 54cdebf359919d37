#pragma once

#include "data/models/classroom_model.h"
#include "data/models/lesson.h"
#include "data/models/teacher.h"
#include "logic/engine/engine_models.h"

#include <QList>
#include <QStringList>

#include <optional>

// Lists what is wrong with a timetable: two slots of one teacher or one class in a cell, a slot at
// a period its teacher is unavailable, a room holding more slots in a cell than it may. A pure
// function of its arguments.
class ConflictChecker {
public:
    // Conflicts in three groups: cell pairs (slot i before slot j, i then j ascending; teacher before
    // class), unavailable teachers (slot order), rooms (groups in order of their first slot).
    // A lesson's partner teacher counts where the partner teaches: like a second teacher in the
    // pair test and in the availability test.
    static QList<Conflict> check(const QList<ScheduleSlot>& schedule, const QList<Teacher>& teachers,
                                 const std::optional<QList<ClassroomModel>>& classrooms,
                                 const QList<Lesson>& lessons, const QStringList& dayNames);

    static QList<Conflict> _checkTeacherUnavailableSlots(const QList<ScheduleSlot>& schedule,
                                                         const QList<Teacher>& teachers,
                                                         const QStringList& dayNames);
    static QList<Conflict> _checkClassroomConstraints(const QList<ScheduleSlot>& schedule,
                                                      const QList<ClassroomModel>& classrooms,
                                                      const QList<Lesson>& lessons);

    // The partner teacher (normalised) of each slot of the list, "" where none teaches it: the
    // partner of the slot's lesson when it teaches every block, or the slot's block, numbered in
    // the order of the lesson's slots in the week (day, then period) by the lesson's duration.
    static QStringList partnersOfSlots(const QList<ScheduleSlot>& schedule, const QList<Lesson>& lessons);

private:
    static void checkCellPairs(const QList<ScheduleSlot>& schedule, const QStringList& partners,
                               QList<Conflict>& out);
    static void checkPartnersUnavailable(const QList<ScheduleSlot>& schedule, const QStringList& partners,
                                         const QList<Teacher>& teachers, const QStringList& dayNames,
                                         QList<Conflict>& out);
};
