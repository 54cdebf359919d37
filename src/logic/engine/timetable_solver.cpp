/*
 * Holds a solver's per-run state. prepareRun builds a fresh context, and each setter of teacher
 * demand or current lessons marks the cached aggregates stale. teacherDemand rebuilds them lazily
 * on its first call after any change. undoChanges reverses recorded index edits.
 */
#include "logic/engine/timetable_solver.h"

#include "utils/schedule_entity_ids.h"

TimetableSolver::TimetableSolver() : dayNames(arabicWeekDays()) {}

EngineContext& TimetableSolver::prepareRun(const QList<Lesson>& lessons, const QList<Teacher>& teachers,
                                           const QList<ClassroomModel>& classrooms, int days, int periods,
                                           const QList<int>& breaks)
{
    m_ctx = std::make_shared<EngineContext>(lessons, teachers, classrooms, days, periods, breaks, dayNames);
    // A new context brings new ids, so the dense vectors keyed by the old ids must be rebuilt.
    m_aggregatesValid = false;
    return *m_ctx;
}

void TimetableSolver::setTeacherWeeklyDemand(const QHash<QString, int>& demand)
{
    m_teacherWeeklyDemand = demand;
    m_aggregatesValid = false;
}

void TimetableSolver::rebuildTeacherWeeklyDemand(const QList<Lesson>& lessons)
{
    m_teacherWeeklyDemand.clear();
    for (const Lesson& l : lessons) {
        const QString t = normalizeScheduleEntityId(l.teacherId);
        // Lessons without a teacher add no demand.
        if (!t.isEmpty())
            m_teacherWeeklyDemand[t] += l.weeklyLessons;
    }
    m_aggregatesValid = false;
}

void TimetableSolver::setCurrentLessons(const std::optional<QList<Lesson>>& lessons)
{
    m_currentLessons = lessons;
    m_aggregatesValid = false;
}

void TimetableSolver::rebuildAggregates() const
{
    m_demandByTeacher.clear();
    m_weeklyBySubjectClass.clear();
    // Marked valid before the early return, so with no context the empty aggregates stay cached
    // instead of being rebuilt on every call.
    m_aggregatesValid = true;
    if (!m_ctx)
        return;
    EngineIds& ids = m_ctx->ids();
    m_demandByTeacher.assign(ids.teachers.size(), 0);
    for (auto it = m_teacherWeeklyDemand.cbegin(); it != m_teacherWeeklyDemand.cend(); ++it) {
        const int t = ids.teachers.find(it.key());
        if (t >= 0)
            m_demandByTeacher[t] = it.value();
    }
    if (!m_currentLessons)
        return;
    for (const Lesson& l : *m_currentLessons) {
        // intern adds unknown keys, so the context's ids can grow here.
        const int subject = ids.subjects.intern(_schedSubjectKey(l, m_ctx->teacherMainSubject()));
        EngineKeys seen;  // a lesson counts once for a class, however its ids are spelled
        for (const QString& c : l.classIds) {
            const QString n = normalizeScheduleEntityId(c);
            if (n.isEmpty())
                continue;
            const int cls = ids.classes.intern(n);
            if (seen.contains(cls))
                continue;
            seen.append(cls);
            // Packs the subject into the high 32 bits and the class into the low ones: subject 2,
            // class 5 gives 0x0000000200000005.
            m_weeklyBySubjectClass[(quint64(quint32(subject)) << 32) | quint32(cls)] += l.weeklyLessons;
        }
    }
}

int TimetableSolver::teacherDemand(int teacherKey) const
{
    if (!m_aggregatesValid)
        rebuildAggregates();
    if (teacherKey < 0)
        return 0;
    if (teacherKey < static_cast<int>(m_demandByTeacher.size()))
        return m_demandByTeacher[teacherKey];
    // Teacher keys interned after the last rebuild lie past the vector's end, so their demand is
    // looked up by id text.
    return m_teacherWeeklyDemand.value(m_ctx->ids().teachers.text(teacherKey), 0);
}

void TimetableSolver::undoChanges(std::vector<IndexChange>& changes, Idx& index)
{
    // Latest change first, so each edit is reversed on the index state it was made on.
    for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
        if (it->kind == IndexChange::Placed) {
            for (Idx::SlotRef r : it->refs)
                index.rem(r, it->subjectKey);
        } else {
            for (Idx::SlotRef r : it->refs)
                index.add(r, it->subjectKey);
        }
    }
    changes.clear();
}
