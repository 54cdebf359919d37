/*
 * Holds the lessons of the school's active schedule version together with that version number.
 * Loads read the school row first, then the lessons of its active version. Adds, updates and plan
 * saves mirror the stored rows into the list only when they replace a held lesson or match the
 * shown version. A lesson stored in another version stays out of the list.
 */
#include "logic/providers/lessons_provider.h"

#include <QPointer>

#include <algorithm>

LessonsProvider::LessonsProvider(const LessonsRepository& lessons, const SchoolRepository& school, QObject* parent)
    : SchoolProvider(parent), m_lessonRows(lessons), m_school(school) {}

// The version is cleared with the list, so scheduleVersion() reports none until the next load.
void LessonsProvider::_clearLists() {
    m_lessons.clear();
    m_scheduleVersion.reset();
}

// A non-strict load is never rethrown by _load. It also joins a running load for the same school
// without taking its error.
QCoro::Task<> LessonsProvider::fetchLessons(QString schoolId) {
    co_await _load(schoolId, false);
}

// A strict load rethrows its own failure, or that of a joined load for the same school.
QCoro::Task<> LessonsProvider::fetchLessonsStrict(QString schoolId) {
    co_await _load(schoolId, true);
}

QCoro::Task<SchoolProvider::ListsRead> LessonsProvider::_readLists(QString schoolId, bool strict,
                                                                   std::shared_ptr<LoadRun> run) {
    const QPointer<LessonsProvider> self(this);
    const LessonsRepository db = m_lessonRows;
    const SchoolRepository schools = m_school;
    // A display load reads the school neutrally (its default version when the row cannot be read); a
    // strict load must not show another version's lessons as the active one's.
    School school;
    if (strict)
        school = co_await schools.fetchSchoolDataStrict(schoolId);
    else
        school = co_await schools.fetchSchoolData(schoolId);
    // The list always belongs to the version read in this same load.
    const int version = school.activeScheduleVersion;
    QList<Lesson> lessons = co_await db.fetchLessonsInDisplayOrder(schoolId, version);
    // The list and version are assigned together, so they never disagree. Results from a
    // superseded run are dropped.
    if (self && _isCurrent(run)) {
        m_lessons = std::move(lessons);
        m_scheduleVersion = version;
    }
    co_return {};
}

QCoro::Task<> LessonsProvider::addLesson(Lesson lesson, QString schoolId) {
    const QPointer<LessonsProvider> self(this);
    const LessonsRepository db = m_lessonRows;
    try {
        // The version is read strictly by the service: a lesson never lands in version 1 by default.
        const Json row = co_await db.addLessonStrict(std::move(lesson), schoolId);
        const Lesson stored = Lesson::fromJson(row);
        // Before any load there is no version, so any stored lesson is appended. If version 2 is
        // held and the stored lesson is in version 3, it is not appended.
        if (self && _holdsSchool(schoolId) && (!m_scheduleVersion || stored.scheduleVersion == *m_scheduleVersion)) {
            m_lessons.append(stored);
            safeNotifyListeners();
        }
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error adding lesson: ") + errorText(e));
        // The error is logged and then rethrown unchanged, so the caller's handling still sees it.
        throw;
    }
}

QCoro::Task<> LessonsProvider::updateLesson(Lesson lesson) {
    const QPointer<LessonsProvider> self(this);
    const LessonsRepository db = m_lessonRows;
    try {
        // A false answer becomes an exception so that it is logged and rethrown on the same path
        // as a thrown failure.
        if (!co_await db.updateLesson(lesson))
            throw std::runtime_error("Failed to update lesson");
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error updating lesson: ") + errorText(e));
        throw;
    }
    if (!self)
        co_return;
    // A held lesson of the same id is replaced whatever version it now carries.
    for (Lesson& held : m_lessons) {
        if (held.id == lesson.id) {
            held = std::move(lesson);
            safeNotifyListeners();
            co_return;
        }
    }
    // A lesson of another version is stored but not shown among the active version's lessons.
    if (m_scheduleVersion && lesson.scheduleVersion == *m_scheduleVersion) {
        m_lessons.append(std::move(lesson));
        safeNotifyListeners();
    }
}

QCoro::Task<PlanSaveAnswer> LessonsProvider::savePlanLessons(QString schoolId, std::optional<LessonChange> kept,
                                                            QList<Lesson> added,
                                                            std::optional<QStringList> agreedRemovals) {
    const QPointer<LessonsProvider> self(this);
    const LessonsRepository db = m_lessonRows;
    PlanSaveAnswer answer = co_await db.savePlanLessons(schoolId, std::move(kept), std::move(added),
                                                        std::move(agreedRemovals));
    // Stale, Confirm and every other non-Saved answer return as they are, leaving the list
    // unchanged. So does a provider that is gone or has switched schools.
    if (!self || !_holdsSchool(schoolId) || answer.status != PlanSaveAnswer::Status::Saved)
        co_return answer;
    bool changed = false;
    for (const Lesson& lesson : answer.lessons) {
        // A returned lesson that is already held replaces the held one, whatever its version.
        auto held = std::find_if(m_lessons.begin(), m_lessons.end(), [&](const Lesson& l) { return l.id == lesson.id; });
        if (held != m_lessons.end()) {
            *held = lesson;
            changed = true;
        } else if (!m_scheduleVersion || lesson.scheduleVersion == *m_scheduleVersion) {
            m_lessons.append(lesson);
            changed = true;
        }
    }
    // One notification covers the whole save, and none is sent if no row touched the list.
    if (changed)
        safeNotifyListeners();
    co_return answer;
}
