#pragma once

#include "data/models/classroom_model.h"
#include "data/models/lesson.h"
#include "data/models/teacher.h"
#include "logic/engine/engine_models.h"
#include "logic/engine/generation_result.h"
#include "logic/generation/generation_reports.h"
#include "utils/json.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The part of a generation between the loaded data and the save: the engine, the two fills and the
// trims of the round, the choice of the timetable and its last conflict check. Synchronous (the
// engine yields through the view); no widgets and no backend, so that the dashboard and the tools
// that reproduce its result run the same steps.

struct GenerationRoundInput {
    QList<Lesson> lessons;
    QList<Teacher> teachers;
    QList<ClassroomModel> classrooms;
    int days = 0;
    int periods = 0;
    QList<int> breaks;
    QStringList dayNames;
    GenerationNames names;
    QList<Json> lockedRows;  // slot rows with their embedded lesson, placed first by the engine
    bool professional = false;
    std::optional<quint64> seed;  // none: a new seed from the clock
    int shortfall = 0;            // the teachers' shortfall against their actual capacity
};

// One generation round as the dashboard shows it; −1 while not known.
struct GenerationRoundRecord {
    int storeAfterEngine = -1;
    int greedyFillAdditions = 0;
    int finalStore = -1;
};

// What the round tells while it runs. Lines and redraws are the view's to drop when it is gone.
class GenerationRoundView {
public:
    virtual ~GenerationRoundView() = default;
    virtual void addLog(const QString& line) = 0;
    // A new status line and progress fraction.
    virtual void showStage(const QString& status, double progress) = 0;
    // The engine of `round` starts: its progress trackers start again.
    virtual void engineStarting(int round) = 0;
    virtual void engineProgress(int round, int placed, int total, const QString& label, double fraction) = 0;
    virtual void roundRecordChanged(int round, const GenerationRoundRecord& record) = 0;
    // Called by the engine at its yield points.
    virtual void yieldToEvents() {}
};

struct GenerationRoundOutcome {
    QList<ScheduleSlot> chosen;  // conflict-free, ready to save
    int chosenRound = -1;
    int bestStore = 0;
    GenerationRoundRecord record;
    QSet<QString> uniqueKeys;                   // of the chosen timetable
    QList<UnplacedLessonReport> storeReports;   // R: the chosen timetable's store, plan order
    int store = 0;                              // E: their total
    QList<UnplacedLessonReport> engineUnplaced; // the engine's own report, before trims and fills
};

// Runs the round and the checks before the save. Throws the engine's failures, and
// std::runtime_error("فشل التوليد") when no round chose a timetable.
GenerationRoundOutcome runGenerationRound(const GenerationRoundInput& input, GenerationRoundView& view);
