#pragma once

#include "data/models/lesson.h"
#include "data/services/lessons_repository.h"
#include "data/services/school_repository.h"
#include "logic/providers/provider.h"

#include <QList>

// The lessons of the school's active schedule version, read through `lessons` in the version `school`
// names. Lessons are deleted through LessonsRepository.
class LessonsProvider : public SchoolProvider {
    Q_OBJECT
public:
    LessonsProvider(const LessonsRepository& lessons, const SchoolRepository& school, QObject* parent = nullptr);

    const QList<Lesson>& lessons() const { return m_lessons; }
    // The schedule version the list belongs to; none before a load.
    std::optional<int> scheduleVersion() const { return m_scheduleVersion; }

    // Never fails: a failure is logged and the list keeps what it held.
    QCoro::Task<> fetchLessons(QString schoolId);
    QCoro::Task<> fetchLessonsStrict(QString schoolId);
    // Stores the lesson in the active version; throws when it cannot (nothing changes then).
    QCoro::Task<> addLesson(Lesson lesson, QString schoolId);
    // Stores the lesson by id; throws "Failed to update lesson" when the write fails. The held list takes
    // it only when it replaces a held lesson or belongs to the version the list shows.
    QCoro::Task<> updateLesson(Lesson lesson);

    // One save of the lesson dialog, in one transaction (LessonsRepository::savePlanLessons): nothing is
    // written when it throws or answers Stale or Confirm. The stored rows replace the held lesson of the
    // same id, or are appended when they belong to the version the list shows.
    QCoro::Task<PlanSaveAnswer> savePlanLessons(QString schoolId, std::optional<LessonChange> kept, QList<Lesson> added,
                                                std::optional<QStringList> agreedRemovals = std::nullopt);

protected:
    void _clearLists() override;
    // Listeners see the emptied list of a new school at once.
    LoadPolicy _loadPolicy() const override {
        return {.notifyAtStart = true, .failureLine = "Error fetching lessons: "};
    }
    QCoro::Task<ListsRead> _readLists(QString schoolId, bool strict, std::shared_ptr<LoadRun> run) override;

private:
    LessonsRepository m_lessonRows;
    SchoolRepository m_school;
    QList<Lesson> m_lessons;
    std::optional<int> m_scheduleVersion;
};
