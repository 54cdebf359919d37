/*
 * Tallies a timetable's hard conflicts by running the engine's ConflictChecker against the
 * instance's teachers, classrooms, lessons and work days, then sorting each finding into one of
 * four counters.
 */
#include "conflict_counts.h"

#include "logic/engine/conflict_checker.h"

// The engine's own checker is the yardstick; its findings are told apart by their messages.
ConflictCounts countConflicts(const BenchInstance& instance, const QList<ScheduleSlot>& slotList)
{
    // Rebuilds each slot from its six placement fields alone: lesson, teacher, classes, day,
    // period and room.
    QList<ScheduleSlot> schedule;
    schedule.reserve(slotList.size());
    for (const ScheduleSlot& s : slotList)
        schedule.append(ScheduleSlot{s.lessonId, s.teacherId, s.classIds, s.dayIndex, s.periodIndex, s.assignedRoomId});
    const QList<Conflict> found = ConflictChecker::check(schedule, instance.teachers, instance.classrooms,
                                                         instance.lessons, instance.school.workDays);
    ConflictCounts out;
    // Two reasons are matched as whole strings and one by its prefix. Any other message counts as
    // a room conflict, so a new kind of finding from the checker would be added to the room count.
    for (const Conflict& c : found) {
        if (c.reason == QStringLiteral("تعارض معلم"))
            ++out.teacher;
        else if (c.reason == QStringLiteral("تعارض فصل"))
            ++out.klass;
        else if (c.reason.startsWith(QStringLiteral("المعلم ")))
            ++out.unavailable;
        else
            ++out.room;
    }
    return out;
}
