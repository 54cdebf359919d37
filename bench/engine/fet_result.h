#pragma once

#include "bench_instance.h"
#include "bench_slot.h"
#include "utils/xml_tree.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// What reading FET's result back needs from the reduced file: the names of its days and hours and,
// per activity id, the lesson the activity is a block of and its length.
struct FetReducedFile {
    struct ActivityRef {
        QString lessonId;
        int duration = 1;
    };
    QStringList days;
    QStringList hours;
    QHash<int, ActivityRef> activities;

    // Throws ConversionError when an activity names no lesson.
    static FetReducedFile read(const XmlNode& root);
};

// FET's timetable as our slots: every placed activity becomes the periods of its block, built
// from its lesson as the engine builds its own slots (normalised teacher and class ids, no room).
struct FetTimetable {
    QList<ScheduleSlot> slotList;
    int activitiesPlaced = 0;
    int activitiesTotal = 0;
};

// activitiesTimetable is FET's <Activities_Timetable> (the *_activities.xml of a result); an
// activity with an empty or unknown day or hour was not placed. Throws ConversionError when the
// result names an activity the reduced file lacks or a lesson the instance lacks.
FetTimetable readFetTimetable(const FetReducedFile& reduced, const XmlNode& activitiesTimetable,
                              const BenchInstance& instance);
