#pragma once

#include "data/models/classroom_model.h"
#include "data/models/lesson.h"
#include "data/models/teacher.h"
#include "logic/engine/engine_context.h"
#include "logic/engine/engine_models.h"
#include "logic/engine/engine_random.h"
#include "logic/engine/occupancy_index.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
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

private:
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
    mutable bool m_aggregatesValid = false;
    mutable std::vector<int> m_demandByTeacher;
    mutable QHash<quint64, int> m_weeklyBySubjectClass;
};
