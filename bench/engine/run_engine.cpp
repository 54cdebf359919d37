#include "run_engine.h"

#include "logic/engine/timetable_solver.h"

#include <limits>

// The engine as the generation dashboard calls it: the school's grid, breaks and day names, the
// kept slots locked, no progress display; the seed fixed so that runs can be repeated.
EngineRun runEngine(const BenchInstance& instance, bool professional, quint64 seed, bool timeBound)
{
    QHash<QString, QString> classNames;
    for (const ClassModel& c : instance.classes)
        classNames.insert(c.id, c.name);
    QHash<QString, QString> subjectNames;
    for (const SubjectModel& s : instance.subjects)
        subjectNames.insert(s.id, s.name);
    QList<Json> locked;
    for (const Json& row : instance.slotRows)
        locked.append(row);

    TimetableSolver solver;
    if (!timeBound) {
        solver.repairLimitsFast.milliseconds = std::numeric_limits<int>::max();
        solver.repairLimitsProfessional.milliseconds = std::numeric_limits<int>::max();
    }
    const GenerationResult result = solver.generateTimetable(
        instance.lessons, instance.teachers, instance.days(), instance.periods(), instance.school.breaksAfterPeriods,
        classNames, instance.classrooms, professional, locked, {}, subjectNames, instance.school.workDays, seed);

    EngineRun run;
    run.available = true;
    run.slotList = result.slotList;
    return run;
}
