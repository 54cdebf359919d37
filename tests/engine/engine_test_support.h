#pragma once

#include "logic/engine/engine_random.h"
#include "logic/engine/timetable_solver.h"

#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// Small builders for engine tests.
namespace enginetest {

inline Lesson lesson(const QString& id, const QString& subject, const std::optional<QString>& teacher,
                     const QStringList& classes, int periodsCount = 1, int duration = 1,
                     const std::optional<QString>& room = std::nullopt)
{
    LessonArgs a;
    a.id = id;
    a.subjectId = subject;
    a.teacherId = teacher;
    a.classIds = classes;
    a.periodsCount = periodsCount;
    a.duration = duration;
    a.specificRoomId = room;
    return Lesson(a);
}

inline Teacher teacher(const QString& id, int targetPeriods = 24, int maxPeriodsPerDay = 6)
{
    Teacher t;
    t.id = id;
    t.name = id;
    t.targetPeriods = targetPeriods;
    t.maxPeriodsPerDay = maxPeriodsPerDay;
    return t;
}

// A teacher who cannot teach in `period` of `day` (no reason given).
inline Teacher unavailableTeacher(const QString& id, const QString& day, int period)
{
    Teacher t = teacher(id);
    DayUnavailability d;
    d.insert(period, std::nullopt);
    t.unavailableSlots.insert(day, d);
    return t;
}

inline ClassroomModel room(const QString& id, int maxConcurrent, const QString& name = QString())
{
    ClassroomModel r;
    r.id = id;
    r.name = name.isEmpty() ? id : name;
    r.maxConcurrentLessons = maxConcurrent;
    return r;
}

inline ScheduleSlot slot(const QString& lessonId, const QString& teacherId, const QStringList& classes, int day,
                         int period, const std::optional<QString>& room = std::nullopt)
{
    return ScheduleSlot{lessonId, teacherId, classes, day, period, room};
}

// A solver prepared for one run and an empty index of the run's size.
struct Fixture {
    TimetableSolver solver;
    std::unique_ptr<Idx> index;

    Fixture(const QList<Lesson>& lessons, const QList<Teacher>& teachers, int days, int periods,
            const QList<ClassroomModel>& classrooms = {}, const QList<int>& breaks = {})
    {
        solver.prepareRun(lessons, teachers, classrooms, days, periods, breaks);
        index = std::make_unique<Idx>(solver.context().newIndex());
    }

    Idx& idx() { return *index; }
    EngineContext& ctx() { return solver.context(); }
    const EngineLesson& L(const QString& id) { return *solver.context().lessonById(id); }
    void place(const QString& id, int day, int start, int length = 1)
    {
        solver._placeBlock(L(id), day, start, length, idx());
    }
};

// A week in which every class is busy in every cell, drawn at random from r: each cell of each class is
// taught by a teacher free there. A lesson is a class's periods with one teacher ("c<class>-t<teacher>",
// subject "s<teacher>"), so the timetable is conflict-free and has many repeats.
struct FullWeek {
    struct Cell {
        QString lesson;
        int day;
        int period;
    };
    QList<Lesson> lessons;
    QList<Teacher> teachers;
    QList<Cell> cells;                   // as drawn, class by class
    std::vector<std::vector<int>> busy;  // [teacher][day * periods + period]: 1 where the teacher teaches
    int days = 5;
    int periods = 6;
};
FullWeek drawFullWeek(EngineRandom& r, int classes, int teacherCount, int days = 5, int periods = 6);

// Everything the index holds, in a canonical order: the slots of each cell as a sorted multiset and
// every counter. Two indexes with equal snapshots answer every query alike.
QString snapshot(const Idx& idx);

}  // namespace enginetest
