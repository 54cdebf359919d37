#pragma once

#include "utils/json.h"

#include <QList>
#include <QString>
#include <QStringList>

// What "الحفظ فوقه" would replace: how the timetable an editor holds differs from the one stored now,
// counted from the stored rows read when the question is asked. A period is one slot row (lesson, day,
// period); it differs when the save would delete it, add it, or change its room or lock.
struct SaveConflictScope {
    bool counted = false;   // false: the stored timetable could not be read, so nothing is known
    int storedPeriods = 0;  // the periods the stored timetable holds
    int removed = 0;        // stored periods the save would delete
    int added = 0;          // periods the save would add
    int changed = 0;        // periods kept whose room or lock the save would change
    int lessons = 0;        // the lessons of all these periods
    qint64 revision = 0;    // the stored timetable's revision the count was made at
    // Periods held here that saving over leaves out (not among removed/added/changed), read afresh with the
    // count: those of lessons the school no longer holds (another machine deleted them, or their teacher or
    // subject), which cannot be kept, and those in cells their teachers have made unavailable since, which
    // go back to the store.
    int lostPeriods = 0;
    QStringList lostLessons;  // the lessons of the lost periods, as the question names them
    int unavailablePeriods = 0;
    // Periods held here whose room the school no longer holds: saving over keeps them without it (counted
    // apart from `changed`, as the stored rows lost that room already).
    int roomsCleared = 0;
    // Periods held here past their lesson's weekly periods as the school holds them now (another machine
    // lowered the lesson): saving over leaves them out, as the save does, and `overCountLessons` names each
    // lesson with the places left out.
    int overCountPeriods = 0;
    QStringList overCountLessons;

    int differing() const { return removed + added + changed; }

    // `stored` and `edited` are slot rows (lesson_id, day_index, period_index, assigned_room_id,
    // is_locked; a missing lock is no lock). Rows of one lesson in one cell pair one to one, as the save
    // pairs them.
    static SaveConflictScope between(const QList<Json>& stored, const QList<Json>& edited, qint64 revision);

    // The conflict question's text: that another machine saved since, and, when counted, how much the save
    // would replace.
    QString questionText() const;
};
