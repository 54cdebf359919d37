#pragma once

#include "logic/timetable/timetable_editor.h"

#include <QString>

#include <functional>
#include <optional>

// Which editor a drop lands in. The master timetable asks to swap with a lesson already in the row; the
// teacher and class timetables never swap (a cell holding anything is closed to them).
enum class DropEditor {
    Master,
    Week,
};

// How the lesson came to the cell: dropped at the end of a drag, or put down by a tap in carry mode.
// The teacher and class timetables answer both alike.
enum class DropGesture {
    Drag,
    Tap,
};

enum class DropOutcome {
    Ignore,    // nothing changes and nothing is said
    Refuse,    // the refusal's text is shown; nothing changes
    Conflict,  // a lesson of one of the classes stands in the way: the conflict question about `entry`
    Place,     // the block goes to the cell
    Swap,      // the row already holds `entry` there: the swap question
};

struct DropVerdict {
    DropOutcome outcome = DropOutcome::Ignore;
    QString text;         // a refusal's
    int durationMs = 0;   // how long a refusal stays
    // The drop takes the lesson out of carry mode before its outcome is acted on, so that a refusal or a
    // dismissed question leaves nothing carried. Not when the place itself is closed to the row's
    // teacher: the lesson stays carried for another place.
    bool endsCarry = false;
    std::optional<SlotEntry> entry;  // Conflict: the entry in the way; Swap: the row's occupant
};

// What a drop of `payload`'s block on the cell (the row `teacherId`, day, first period) means, in the
// order the editors check it: the place closed to the row's teacher, the row's timetable locked, the
// lesson of another teacher, an unavailable teacher or partner, a class conflict, then (master) a lesson
// already in the row. Reads the editor only. `shownName` formats a name inside a text (as is without it).
DropVerdict judgeDrop(const TimetableEditor& editor, DropEditor kind, DropGesture gesture,
                      const DraggableLessonData& payload, const QString& teacherId, int day, int period,
                      const std::function<QString(const QString&)>& shownName = {});
