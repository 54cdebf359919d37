#include "logic/timetable/drop_judgement.h"

#include <QSet>

#include <algorithm>

namespace {

DropVerdict refusal(QString text, int durationMs, bool endsCarry) {
    DropVerdict v;
    v.outcome = DropOutcome::Refuse;
    v.text = std::move(text);
    v.durationMs = durationMs;
    v.endsCarry = endsCarry;
    return v;
}

// Nothing changes and nothing is said, though the drop may still end carry mode.
DropVerdict unchanged(bool endsCarry) {
    DropVerdict v;
    v.endsCarry = endsCarry;
    return v;
}

DropVerdict withEntry(DropOutcome outcome, const SlotEntry* entry, bool endsCarry) {
    DropVerdict v;
    v.outcome = entry ? outcome : DropOutcome::Ignore;
    v.endsCarry = endsCarry;
    if (entry)
        v.entry = *entry;
    return v;
}

}  // namespace

DropVerdict judgeDrop(const TimetableEditor& editor, DropEditor kind, DropGesture gesture,
                      const DraggableLessonData& payload, const QString& teacherId, int day, int period,
                      const std::function<QString(const QString&)>& shownName) {
    const bool master = kind == DropEditor::Master;
    const Lesson& lesson = payload.lesson;
    const int duration = std::max(1, lesson.duration);

    // A place closed to the row's own teacher takes nothing: a drag there is let go silently, a tap is
    // told so; the lesson stays carried either way. The cells of the payload's own source block do not
    // close it (the teacher and class timetables): the block moves over part of its old place.
    if (!editor._isTeacherAvailableBlock(teacherId, day, period, duration, &payload)) {
        if (gesture == DropGesture::Tap)
            return refusal(QStringLiteral("هذا المكان غير متاح للحصة المحمولة"), 2000, false);
        return {};
    }
    // From here the drop has taken the carried lesson: on the master a tap does, a drag keeps it carried
    // until it is placed; the teacher and class timetables always take it.
    const bool endsCarry = !master || gesture == DropGesture::Tap;

    // The teacher and class timetables: a block put down on exactly the cells it holds stays as it is
    // (placed again it would lose its stored room and slot lock).
    if (!master && payload.sourceTeacherId == teacherId && payload.sourceDay == day) {
        QSet<int> held;
        for (const LessonCell& cell : editor.sourceBlockCells(payload))
            held.insert(cell.period);
        QSet<int> target;
        for (int i = 0; i < duration; ++i)
            target.insert(period + i);
        if (held == target)
            return unchanged(endsCarry);
    }

    if (const Teacher* t = editor.teacherById(teacherId); t && !t->id.isEmpty() && t->isTimetableLocked) {
        const QString name = shownName ? shownName(t->name) : t->name;
        return refusal(QStringLiteral("جدول المعلم \"") + name + QStringLiteral("\" مقفل ولا يمكن التعديل عليه"), 2000,
                       endsCarry);
    }
    const QString unavailable = QStringLiteral("عفواً، هذه الحصة مقفلة (وقت عدم تواجد)");
    const int status = editor._checkSlotStatus(teacherId, day, period, lesson, &payload);
    switch (status) {
    case slotWrongTeacher:
        return refusal(QStringLiteral("خطأ: هذه الحصة مسندة لمعلم آخر!"), 4000, endsCarry);
    case slotUnavailable:
        return refusal(unavailable, 4000, endsCarry);
    case slotClassConflict:
        return withEntry(DropOutcome::Conflict,
                         editor._findClassConflictSlotForBlock(lesson.classIds, day, period, lesson.id, duration),
                         endsCarry);
    case slotOccupied:
        // Another lesson in the row's cells or the partner's: the master asks about the row's own below.
        if (!master)
            return refusal(unavailable, 4000, endsCarry);
        break;
    default:
        break;
    }
    DropVerdict place;
    place.outcome = DropOutcome::Place;
    place.endsCarry = endsCarry;
    if (!master)
        return place;

    // A kept-aside row of the teacher holds the cell as much as a lesson in the grid does.
    const SlotEntry* occupant = nullptr;
    for (int i = 0; !occupant && i < duration; ++i)
        occupant = editor.occupantAt(teacherId, day, period + i);
    if (!occupant) {
        // Busy only in the partner teacher's row: refused, so that the partner's own lesson is never
        // covered.
        if (status == slotOccupied)
            return refusal(unavailable, 4000, endsCarry);
        return place;
    }
    // Dropped back where it starts: nothing to do.
    if (occupant->lessonId == lesson.id && payload.sourceDay == day && payload.sourcePeriod == period)
        return unchanged(endsCarry);
    // A lesson not taken from its place (a store card, or carried after its block left) dropped on a period
    // its lesson already holds: that period is where it belongs already, and replacing it would only take
    // it off the timetable.
    if (occupant->lessonId == lesson.id && editor.sourceBlockCells(payload).isEmpty())
        return unchanged(endsCarry);
    return withEntry(DropOutcome::Swap, occupant, endsCarry);
}
