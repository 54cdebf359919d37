/*
 * Reads a FET run's output back in terms of the bench instance. FetReducedFile::read collects the
 * reduced file's day and hour names and maps each activity id to the lesson named in its comment
 * and to its duration. readFetTimetable then walks FET's activities timetable and looks each
 * activity up in that map and its lesson up in the instance. It turns every placed activity into
 * one slot per period of its block, so the reduced file must be read from the same file FET was
 * given.
 */
#include "fet_result.h"

#include "fet_converter.h"

#include "utils/schedule_entity_ids.h"

FetReducedFile FetReducedFile::read(const XmlNode& root)
{
    FetReducedFile out;
    if (const XmlNode* dl = root.child(QStringLiteral("Days_List")))
        for (const XmlNode* d : dl->all(QStringLiteral("Day")))
            out.days.append(d->childText(QStringLiteral("Name")));
    if (const XmlNode* hl = root.child(QStringLiteral("Hours_List")))
        for (const XmlNode* h : hl->all(QStringLiteral("Hour")))
            out.hours.append(h->childText(QStringLiteral("Name")));
    if (const XmlNode* al = root.child(QStringLiteral("Activities_List"))) {
        for (const XmlNode* a : al->all(QStringLiteral("Activity"))) {
            ActivityRef ref;
            ref.lessonId = lessonIdFromComment(a->childText(QStringLiteral("Comments")));
            // A missing Duration reads as "1", and zero, negative or non-numeric text (toInt gives
            // 0) is raised to 1, so every activity spans at least one period.
            ref.duration = std::max(1, a->childText(QStringLiteral("Duration"), QStringLiteral("1")).toInt());
            const QString id = a->childText(QStringLiteral("Id"));
            if (ref.lessonId.isEmpty())
                throw ConversionError(QStringLiteral("activity %1 of the reduced file names no lesson").arg(id).toStdString());
            // A repeated Id replaces the earlier entry, and a non-numeric Id becomes key 0.
            out.activities.insert(id.toInt(), ref);
        }
    }
    return out;
}

FetTimetable readFetTimetable(const FetReducedFile& reduced, const XmlNode& activitiesTimetable,
                              const BenchInstance& instance)
{
    // Keyed by the raw lesson id, which must match exactly the id recovered from the activity's
    // comment.
    QHash<QString, const Lesson*> lessons;
    for (const Lesson& l : instance.lessons)
        lessons.insert(l.id, &l);
    FetTimetable out;
    // The total counts the reduced file's activities, so any activity missing from FET's result
    // counts as unplaced.
    out.activitiesTotal = int(reduced.activities.size());
    for (const XmlNode* a : activitiesTimetable.all(QStringLiteral("Activity"))) {
        const int id = a->childText(QStringLiteral("Id")).toInt();
        const auto ref = reduced.activities.constFind(id);
        if (ref == reduced.activities.cend())
            throw ConversionError(QStringLiteral("FET's result names activity %1, which the reduced file lacks").arg(id).toStdString());
        const Lesson* lesson = lessons.value(ref->lessonId);
        if (!lesson)
            throw ConversionError(QStringLiteral("activity %1 names lesson %2, which the instance lacks").arg(id).arg(ref->lessonId).toStdString());
        // indexOf gives -1 for an empty or unknown name, which is how an unplaced activity is
        // recognised and skipped below.
        const int day = int(reduced.days.indexOf(a->childText(QStringLiteral("Day"))));
        const int hour = int(reduced.hours.indexOf(a->childText(QStringLiteral("Hour"))));
        if (day < 0 || hour < 0)
            continue;
        ++out.activitiesPlaced;
        // Class ids are normalised once per activity, with empty results dropped, and the same
        // list is copied into every slot of the block.
        QStringList classIds;
        for (const QString& c : lesson->classIds) {
            const QString n = normalizeScheduleEntityId(c);
            if (!n.isEmpty())
                classIds.append(n);
        }
        // A block that would run past the last hour is cut off there. For example, with 8 hours,
        // duration 3 at hour index 6 yields periods 6 and 7 only, yet the activity still counts as
        // placed.
        for (int k = 0; k < ref->duration && hour + k < reduced.hours.size(); ++k) {
            ScheduleSlot s;
            s.lessonId = lesson->id;
            s.teacherId = normalizeScheduleEntityId(lesson->teacherId);
            s.classIds = classIds;
            s.dayIndex = day;
            s.periodIndex = hour + k;
            out.slotList.append(s);
        }
    }
    return out;
}
