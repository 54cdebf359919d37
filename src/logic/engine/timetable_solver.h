#pragma once

#include "data/models/classroom_model.h"
#include "data/models/lesson.h"
#include "data/models/teacher.h"
#include "logic/engine/engine_context.h"
#include "logic/engine/engine_models.h"
#include "logic/engine/engine_random.h"
#include "logic/engine/generation_result.h"
#include "logic/engine/occupancy_index.h"
#include "utils/json.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

// A position the choosers found acceptable, with its score plus the random jitter.
struct PlacementCandidate {
    BlockPosition position;
    double value = 0.0;
};

// What a displacement changed, in the order made, so that it can be reversed.
struct IndexChange {
    enum Kind { Removed, Placed };
    Kind kind = Removed;
    std::vector<Idx::SlotRef> refs;
    int subjectKey = -1;
};

// A lesson moved out of a victim's way (second-level displacement): the victim's new block and the
// moved lesson's old slots and new block.
struct SecondLevelMove {
    BlockPosition victimPosition;
    int movedLessonKey = -1;
    int movedSubjectKey = -1;
    std::vector<Idx::SlotRef> movedSlots;  // the slots it held before
    BlockPosition movedPosition;
    int movedLength = 0;
    std::vector<Idx::SlotRef> victimBlock;
    std::vector<Idx::SlotRef> movedBlock;
};

// What the repair stage did in one attempt.
struct RepairOutcome {
    int missingBefore = 0;
    int missingAfter = 0;
    int iterations = 0;
    int moves = 0;
    bool refused = false;  // its timetable held a hard conflict and was dropped
};

// What the spread stage did in one attempt: the same-day repeats before and after (see
// TimetableSolver::spreadRepeats) and the moves it made.
struct SpreadOutcome {
    int repeatsBefore = 0;
    int repeatsAfter = 0;
    int moves = 0;
};

// What a generation run is given, besides the grid: the plan, the kept slots and the names that
// label the reports and the progress.
struct GenerationInputs {
    QList<Lesson> lessons;
    QList<Teacher> teachers;
    QList<ClassroomModel> classrooms;
    QList<Json> lockedRows;  // schedule_slots rows with their embedded lesson
    QHash<QString, QString> classNames;    // class id as stored to name
    QHash<QString, QString> subjectNames;  // subject id to name
    bool professional = false;
    GenerationProgress onProgress;
};

// The timetable engine. One solver serves one generation: it holds the run's day names, the
// teachers' weekly demand and the lessons of the attempt in progress, which the tests read.
//
// The engine is synchronous. At the points where a long run must let the user interface breathe
// it calls yieldHook (no-op by default); results never depend on it.
//
// Placement tests, scoring and displacement work on an occupancy index (Idx) and on lessons
// prepared by the run's context (EngineContext, see prepareRun).
class TimetableSolver {
public:
    using YieldHook = std::function<void()>;

    TimetableSolver();
    virtual ~TimetableSolver() = default;

    // ---- Run state --------------------------------------------------------------------------
    // The day name of each day index; the fixed week until a run sets it. Set it before
    // prepareRun: the context reads teachers' availability by these names.
    QStringList dayNames;
    YieldHook yieldHook;

    // Builds the run's lookup maps and prepared lessons for a grid of days × periods.
    EngineContext& prepareRun(const QList<Lesson>& lessons, const QList<Teacher>& teachers,
                              const QList<ClassroomModel>& classrooms, int days, int periods,
                              const QList<int>& breaks);
    EngineContext& context() { return *m_ctx; }
    const std::shared_ptr<EngineContext>& sharedContext() const { return m_ctx; }

    // Normalised teacher id to the weekly periods of that teacher's lessons.
    const QHash<QString, int>& teacherWeeklyDemand() const { return m_teacherWeeklyDemand; }
    void setTeacherWeeklyDemand(const QHash<QString, int>& demand);
    // Cleared, then each lesson with a teacher adds its weeklyLessons under its normalised id.
    void rebuildTeacherWeeklyDemand(const QList<Lesson>& lessons);

    // The lessons of the attempt in progress (none outside an attempt).
    const std::optional<QList<Lesson>>& currentLessons() const { return m_currentLessons; }
    void setCurrentLessons(const std::optional<QList<Lesson>>& lessons);

    void yieldNow() const
    {
        if (yieldHook)
            yieldHook();
    }

    // ---- Occupancy and placement checks -----------------------------------------------------
    // The teacher's main subject when it has one, else the lesson's own subject.
    static QString _schedSubjectKey(const Lesson& lesson, const QHash<QString, QString>& teacherMainSubject);
    QString _dayNameForIndex(int day) const;
    ScheduleSlot _slotProbe(const EngineLesson& lesson, int day, int period) const;
    // Adds the block without tests; returns its slots in period order.
    std::vector<Idx::SlotRef> _placeBlock(const EngineLesson& lesson, int day, int start, int length, Idx& index);

    bool _hardOK(const ScheduleSlot& slot, const Idx& index, const TimetableGenerationConstraints& constraints) const;
    bool _minimalHard(const ScheduleSlot& slot, const Idx& index) const;
    // The same tests for the probe of a lesson at a cell, without building the slot.
    bool hardOkAt(const EngineLesson& lesson, int day, int period, const Idx& index,
                  const TimetableGenerationConstraints& constraints) const;
    bool minimalHardAt(const EngineLesson& lesson, int day, int period, const Idx& index) const;

    int _aggregatedWeeklySubjectClass(int subjectKey, int classKey, const EngineLesson& lesson) const;
    bool _subjectDistributionHard(const EngineLesson& lesson, int day, const Idx& index) const;
    bool _atMostOneDoubleBlockPerClassDay(const EngineLesson& lesson, int day, int length, const Idx& index) const;
    bool _blockOK(const EngineLesson& lesson, int day, int start, int length, const Idx& index,
                  const TimetableGenerationConstraints& constraints) const;
    bool _enginePolicyOK(const EngineLesson& lesson, int start, int length, const Idx& index) const;
    // The two halves of _blockOK for a block that fits in the day: the rules of the day (subject
    // spread, one double block a day), the same for every start, and the hard tests of its periods.
    bool blockDayOK(const EngineLesson& lesson, int day, int length, const Idx& index) const;
    bool blockPeriodsOK(const EngineLesson& lesson, int day, int start, int length, const Idx& index,
                        const TimetableGenerationConstraints& constraints) const;
    int _validCount(const EngineLesson& lesson, const Idx& index) const;
    static TimetableGenerationConstraints _relaxedConstraintsForFill(const TimetableGenerationConstraints& v);
    // The copy _bestRelaxed works with: the daily maximum off, the rest as given.
    static TimetableGenerationConstraints relaxedChooserConstraints(const TimetableGenerationConstraints& v);

    // ---- Scoring and choosers -----------------------------------------------------------------
    double _score(const EngineLesson& lesson, int day, int start, int length, const Idx& index,
                  const TimetableGenerationConstraints& constraints, bool professional) const;
    std::optional<BlockPosition> _best(const EngineLesson& lesson, int length, const Idx& index, EngineRandom& random,
                                       bool professional) const;
    std::optional<BlockPosition> _bestRelaxed(const EngineLesson& lesson, int length, const Idx& index,
                                              const TimetableGenerationConstraints& constraints,
                                              EngineRandom& random, bool professional) const;
    std::optional<BlockPosition> _bestLastResort(const EngineLesson& lesson, int length, const Idx& index,
                                                 EngineRandom& random, bool professional) const;
    static std::optional<BlockPosition> _pickDiversifiedCandidate(QList<PlacementCandidate> candidates,
                                                                  EngineRandom& random, bool professional);
    // First-fit searches that place the block themselves; they draw nothing from the generator.
    bool _tryFillPlacementAsync(const EngineLesson& lesson, int length, Idx& index,
                                const TimetableGenerationConstraints& constraints, bool professional);
    bool _tryExhaustiveValidPlacementAsync(const EngineLesson& lesson, int length, Idx& index,
                                           const TimetableGenerationConstraints& constraints, bool professional);

    // ---- Displacement -------------------------------------------------------------------------
    // Lesson keys of the lessons in the block's way, in the order found; none when the lesson's
    // teacher is unavailable in a period of the block.
    std::optional<EngineKeys> _findBlockers(const EngineLesson& lesson, int day, int start, int length,
                                            const Idx& index) const;
    std::vector<Idx::SlotRef> _collectAllSlots(int lessonKey, const Idx& index) const;
    // The lesson's slots that may be moved: all but the kept (locked) ones, in the same order. A
    // displaced lesson takes out and re-places only these.
    std::vector<Idx::SlotRef> movableSlots(int lessonKey, const Idx& index) const;
    std::optional<BlockPosition> _relocateVictim(const EngineLesson& victim, int length, const Idx& index,
                                                 const TimetableGenerationConstraints& constraints,
                                                 EngineRandom& random, bool professional) const;
    std::optional<SecondLevelMove> _relocateWithSingleDisplace(const EngineLesson& victim, int length, Idx& index,
                                                               const TimetableGenerationConstraints& constraints,
                                                               EngineRandom& random, bool professional);
    // True when the lesson's block is placed and every victim re-placed; false when the index holds
    // exactly the slots it held before.
    bool _displace(const EngineLesson& lesson, int length, Idx& index,
                   const TimetableGenerationConstraints& constraints, EngineRandom& random, bool professional);
    bool _deepDisplace(const EngineLesson& lesson, int length, Idx& index,
                       const TimetableGenerationConstraints& constraints, EngineRandom& random, bool professional);

    // Reverses recorded changes, latest first.
    static void undoChanges(std::vector<IndexChange>& changes, Idx& index);

    // ---- Generation run ---------------------------------------------------------------------
    // Turns the plan into a timetable: up to 5 attempts in professional generation, 1 in fast
    // generation, each from its own seed; returns the best. Without a seed the run makes one from
    // the clock, so that every generation differs; with one it is repeatable.
    GenerationResult generateTimetable(const QList<Lesson>& lessons, const QList<Teacher>& teachers, int days,
                                       int periods, const QList<int>& breaks,
                                       const QHash<QString, QString>& classNames,
                                       const QList<ClassroomModel>& classrooms, bool professional,
                                       const QList<Json>& lockedRows, const GenerationProgress& onProgress,
                                       const QHash<QString, QString>& subjectNames, const QStringList& dayNames,
                                       std::optional<quint64> seed = std::nullopt);
    // One attempt on the run's context (prepareRun); k counts attempts from 0.
    virtual GenerationResult _singleAttempt(const GenerationInputs& inputs, quint64 seed, int k, int total);
    static void _notify(const GenerationProgress& onProgress, int done, int total, const QString& label);
    // The run's seed made from the clock, the input's sizes and a random draw.
    static quint64 clockSeed(int lessons, int teachers, int lockedRows);
    // The day names of a run: the given list when it has one name per day, else the fixed week.
    static QStringList runDayNames(const QStringList& given, int days);
    // The report of every lesson of the plan, keyed by the lesson's id as stored.
    AttemptReports makeReports(const GenerationInputs& inputs) const;
    // Adds the kept rows that pass the hard checks (locked in the index), the teacher's daily maximum
    // aside, a block at a time (lockedBlocks): a block one of whose rows is refused is left out whole,
    // gives its lesson one PlacementFailure and marks it whole-only (AttemptReports::markWholeOnly).
    // Returns the periods added.
    int placeLockedRows(const QList<Json>& rows, Idx& index, AttemptReports& reports) const;
    // The plan's lessons in placement order: multi-period blocks first, longer first, fewer valid
    // positions first, more weekly periods first, then a seeded hash of the id.
    std::vector<const EngineLesson*> lessonOrder(const Idx& index, EngineRandom& random, quint64 seed, int k,
                                                 const GenerationProgress& onProgress, int done, int total);
    // Block lengths for a lesson with `remaining` periods to place, longest first: its duration
    // (1 when fewer remain), down to 1; only the duration when doubleOnly applies and enough remain.
    static QVarLengthArray<int, 8> allowedLengths(const EngineLesson& lesson, int remaining, bool doubleOnly);
    // The plan's lessons that still lack periods, in plan order.
    std::vector<const EngineLesson*> lackingLessons(const AttemptReports& reports) const;
    // The fill order of lacking lessons: multi-period blocks first, longer first, more weekly periods
    // first; ties keep their order.
    static void sortInFillOrder(std::vector<const EngineLesson*>& lessons);

    // ---- Improvement passes -----------------------------------------------------------------
    void _repairPhase(Idx& index, AttemptReports& reports, EngineRandom& random, bool professional, int cycleLimit);
    void _postPassReduceUnplaced(Idx& index, AttemptReports& reports, const TimetableGenerationConstraints& constraints,
                                 const GenerationProgress& onProgress, int total, EngineRandom& random,
                                 bool professional, int cycleLimit,
                                 const QString& progressLabel = QStringLiteral("ملء الفراغات"));
    void _conflictCheckerSaturationPass(Idx& index, AttemptReports& reports, const GenerationProgress& onProgress,
                                        int total, EngineRandom& random, int cycleLimit);
    void _finalConflictResolutionPass(Idx& index, AttemptReports& reports, const QList<Teacher>& teachers,
                                      EngineRandom& random, bool professional, int cycleLimit);
    bool _rebuildLessonAfterConflict(const EngineLesson& lesson, int periods, Idx& index, EngineRandom& random,
                                     bool professional);
    void _postOptimizeSwapSingles(Idx& index, const QList<Teacher>& teachers, EngineRandom& random, int trials);

    // ---- Repair stage -----------------------------------------------------------------------
    // Bounds of the repair stage, one per mode: whichever is reached first ends it. The time bound
    // holds for a whole run (all its attempts); the iterations for each attempt. The result is
    // the same for a seed as long as the time bound is not what ends it.
    struct RepairLimits {
        int milliseconds = 0;
        int iterations = 0;
    };
    RepairLimits repairLimitsFast{1000, 60000};
    RepairLimits repairLimitsProfessional{2500, 150000};
    RepairLimits repairLimits(bool professional) const;
    // Conflict-directed repair of the periods still missing after the passes (see
    // repair_stage.cpp). Its timetable is kept only when it places more periods with no more hard
    // conflicts than before; otherwise the index and reports are as they were.
    RepairOutcome repairStage(Idx& index, AttemptReports& reports, EngineRandom& random, bool professional,
                              const GenerationProgress& onProgress, int total);
    // The block length the repair places for a lesson lacking `remaining` periods.
    static int repairBlockLength(const EngineLesson& lesson, int remaining);
    // The price of the rules a placement breaks (subject spread and one double a day, the edge
    // caps, the daily maximum), less a small share of its score.
    double repairSoftPrice(const EngineLesson& lesson, int day, int start, int length, const Idx& index,
                           bool professional) const;
    // The cheapest position where the block fits on the hard rules alone; the first one found
    // when anyWillDo.
    std::optional<BlockPosition> repairFreePosition(const EngineLesson& lesson, int length, const Idx& index,
                                                    bool professional, bool anyWillDo) const;
    // A Kempe exchange for a single period: picks a cell f, and a cell g, such that swapping
    // between f and g everything that clashes (transitively) with what stands in the lesson's way
    // at f frees f for it; places the lesson there. False when the index is unchanged.
    bool repairKempe(const EngineLesson& lesson, Idx& index, EngineRandom& random);
    // The slots that must leave for the block to go to the position (false when nothing can make
    // room: an unavailable teacher or partner, a kept slot in the way).
    bool repairConflicts(const EngineLesson& lesson, int day, int start, int length, const Idx& index,
                         std::vector<Idx::SlotRef>& evict) const;

    // ---- Spread stage -----------------------------------------------------------------------
    // Same-day repeats of the timetable: for each lesson, its blocks beyond the first on a day;
    // for each subject key and class, placements beyond the first on a day.
    int spreadRepeats(const Idx& index) const;
    // Moves blocks that repeat a subject for a class on one day to days without it (see
    // spread_stage.cpp): never takes a period out, never moves a kept slot, keeps every hard rule.
    // Bounded by the repair's time bound (for the whole run, apart from the repair's own) and
    // the same for a seed as long as that bound is not what ends it.
    SpreadOutcome spreadStage(Idx& index, EngineRandom& random, bool professional);

    // ---- Fill operations and trimming -------------------------------------------------------
    // The fills of missing periods after a run. A lesson named in wholeOnly (normalised ids, as
    // GenerationResult::wholeOnly gives them) takes no piece shorter than its duration while a whole
    // block of it is missing.
    FillResult greedyFillMissingSinglePeriods(const QList<ClassroomModel>& classrooms, int days,
                                              const QList<ScheduleSlot>& slotsIn, const QList<Lesson>& lessons,
                                              int cycleLimit, int periods, const QList<Teacher>& teachers,
                                              const QStringList& dayNames, const QSet<QString>& wholeOnly = {});
    FillResult sweepFillMissingWithConflictChecker(const QList<ClassroomModel>& classrooms, int days,
                                                   const QList<ScheduleSlot>& slotsIn, const QList<Lesson>& lessons,
                                                   int cycleLimit, int periods, const QList<Teacher>& teachers,
                                                   const QStringList& dayNames, const QSet<QString>& wholeOnly = {});
    static int countDistinctCellsForLessonOnSlots(const QList<ScheduleSlot>& slotsIn, const QString& lessonId, int days,
                                                  int periods);
    static int _countPeriodsOnGridForLesson(const Idx& index, const QString& lessonId, int days, int periods);
    // The store-fill rule: the block ends within the day and each period passes the hard checks.
    bool _blockWarehouseFillOK(const EngineLesson& lesson, int day, int start, int length, const Idx& index,
                               const TimetableGenerationConstraints& constraints) const;
    // The sweep's two block tests on a timetable, on the context a fill prepared.
    bool _engineCanPlaceBlockOnBaseSlots(const QList<ScheduleSlot>& base, const EngineLesson& lesson, int day,
                                         int start, int length);
    bool _warehouseFillBlockAllowedOnSlots(const QList<ScheduleSlot>& base, const EngineLesson& lesson, int day,
                                           int start, int length);
    // Removes slots until the conflict checker finds nothing (at most 4000 removals). Kept slots,
    // named by trimKeptCellKey in `kept`, go only when no other slot can clear a conflict; those
    // removed are appended to keptRemoved when it is given.
    static QList<ScheduleSlot> _trimConflictingSlotsFromSchedule(const QList<ScheduleSlot>& slotsIn,
                                                                 const QList<ClassroomModel>& classrooms,
                                                                 const QList<Lesson>& lessons,
                                                                 const QList<Teacher>& teachers,
                                                                 const QStringList& dayNames,
                                                                 const QSet<QString>& kept = {},
                                                                 QList<ScheduleSlot>* keptRemoved = nullptr);
    // A kept slot's key for the trim: its lesson id normalised, its day and its period.
    static QString trimKeptCellKey(const QString& lessonId, int day, int period);

private:
    enum class BlockerSearch { Found, TooMany, Unfreeable };
    // _findBlockers that gives up once more than cap lessons are in the way.
    BlockerSearch findBlockersUpTo(const EngineLesson& lesson, int day, int start, int length, const Idx& index,
                                   qsizetype cap, EngineKeys& found) const;
    // The same for one period, from the cell's slots (where two slots share a teacher or class).
    BlockerSearch blockersInCell(const EngineLesson& lesson, int day, int period, const Idx& index, qsizetype cap,
                                 EngineKeys& found) const;
    // An occupancy index of the context's grid holding the given slots, unchecked, each with the
    // subject key of its lesson (looked up by id as stored, then normalised).
    Idx indexOfSlots(const QList<ScheduleSlot>& slotsIn);
    // Prepares the context and the engine state of a fill operation.
    void prepareFill(const QList<ClassroomModel>& classrooms, int days, const QList<Lesson>& lessons, int periods,
                     const QList<Teacher>& teachers, const QStringList& dayNames);
    // One block placed by a placing pass: the report counts it and the progress is told.
    void reportPlaced(AttemptReports& reports, const EngineLesson& lesson, int length,
                      const GenerationProgress& onProgress, int total, const QString& label);

    std::optional<BlockPosition> chooseBest(const EngineLesson& lesson, int length, const Idx& index,
                                            const TimetableGenerationConstraints& constraints, double amplitude,
                                            EngineRandom& random, bool professional) const;
    bool displaceWith(const EngineLesson& lesson, int length, Idx& index,
                      const TimetableGenerationConstraints& constraints, EngineRandom& random, bool professional,
                      bool deep);
    int teacherDemand(int teacherKey) const;
    void rebuildAggregates() const;

    std::shared_ptr<EngineContext> m_ctx;
    QHash<QString, int> m_teacherWeeklyDemand;
    std::optional<QList<Lesson>> m_currentLessons;

    // Dense forms of the demand and of the current lessons' weekly periods per subject key and
    // class, keyed by the context's ids; rebuilt when either changes.
    qint64 m_repairSpentMs = 0;  // repair time of the run so far
    qint64 m_spreadSpentMs = 0;  // spread stage time of the run so far
    // The periods the run's best attempt so far lacks (none yet: the largest int); an attempt that
    // lacks as many or more cannot become the result.
    int m_runBestMissing = std::numeric_limits<int>::max();

    mutable bool m_aggregatesValid = false;
    mutable std::vector<int> m_demandByTeacher;
    mutable QHash<quint64, int> m_weeklyBySubjectClass;
    mutable std::vector<quint8> m_classMarks;  // scratch of blockersInCell, all zero between calls
};
