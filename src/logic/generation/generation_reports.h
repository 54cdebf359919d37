#pragma once

#include "data/models/lesson.h"
#include "data/services/save_schedule_stats.h"
#include "logic/engine/engine_models.h"
#include "logic/engine/generation_result.h"
#include "utils/json.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// What the generation dashboard counts and labels: the store (the periods of the plan that the
// timetable does not hold), the lessons in reports and log lines, and the slots a run keeps.
// No widgets, no backend.

// Lookups built once per run. Subject and class names are keyed by id as stored; teacher names by
// the id trimmed and in lower case.
struct GenerationNames {
    QHash<QString, QString> subjectNames;
    QHash<QString, QString> classNames;
    QHash<QString, QString> teacherNames;
};


// What a lesson taught in blocks of `duration` periods is called: "حصة مزدوجة" for 2, "حصة ثلاثية" for
// 3, …; empty below 2.
QString blockLessonLabel(int duration);
// The subject's name (or "?"), with the block label in brackets (" (حصة مزدوجة)", " (حصة ثلاثية)", …)
// for a lesson of blocks of 2 or more.
QString _lessonDisplayName(const Lesson& lesson, const QHash<QString, QString>& subjectNames);
// The class's name by the id as given, else by its normalised form, else the id itself.
QString generationClassName(const QString& classId, const QHash<QString, QString>& classNames);
// "-" for a vacant lesson, else the teacher's name or "?".
QString generationTeacherName(const Lesson& lesson, const QHash<QString, QString>& teacherNames);

// One report per lesson (plan order) whose count is below its weekly periods; counts are keyed by
// the lesson id in normalised form (normalizeLessonIdForSchedule), 0 when absent.
QList<UnplacedLessonReport> unplacedReportsFromCounts(const QList<Lesson>& lessons, const QHash<QString, int>& counts,
                                                      const GenerationNames& names);
// The same, counting the distinct cells each lesson holds among the slots of days 0 to dayCount − 1.
QList<UnplacedLessonReport> _unplacedReportsFromEngineSlots(const QHash<QString, QString>& classNames,
                                                            const QList<Lesson>& lessons,
                                                            const QList<ScheduleSlot>& engineSlots,
                                                            const QHash<QString, QString>& subjectNames,
                                                            const QHash<QString, QString>& teacherNames, int dayCount);
// The run's report of the lessons it left out because every class they name was deleted: a heading and one
// line a lesson (subject, teacher, weekly periods); nothing when there is none.
QStringList leftOutLessonsLines(const QList<UnplacedLessonReport>& leftOut);
// Its heading: how many lessons and periods, and why.
QString leftOutLessonsHeading(const QList<UnplacedLessonReport>& leftOut);
// Weekly periods minus placed count, summed.
int _totalUnplacedPeriods(const QList<UnplacedLessonReport>& reports);
// Normalised lesson id to the distinct cells of its slots (no day range check).
QHash<QString, int> _slotCountsPerLessonFromEngine(const QList<ScheduleSlot>& engineSlots);
// "lesson|day|period" of every slot with a lesson id.
QSet<QString> computeUniqueEngineKeys(const QList<ScheduleSlot>& engineSlots);

// "subject label - teacher - class / class" of the lesson with that id (exactly, else trimmed and in
// lower case); the id itself when the plan has no such lesson.
QString _describeLessonForLog(const QString& lessonId, const QList<Lesson>& lessons,
                              const QHash<QString, QString>& subjectNames, const QHash<QString, QString>& classNames,
                              const QHash<QString, QString>& teacherNames);

// The slot rows (with their embedded lesson) that a generation keeps in place: a day index from 0 to
// days − 1; when the embedded lesson's schedule_version reads as an integer, that version; and either
// `is_locked` exactly the boolean true or the lesson's teacher among the locked teachers (ids as stored).
QList<Json> selectLockedSlots(const QList<Json>& slotRows, int version, int days,
                              const QSet<QString>& lockedTeacherIds);

// The kept slots checked against the timetable that will be saved, a block at a time (lockedBlocks,
// with the plan lessons' durations): a block is accepted while the timetable holds its lesson at each
// of its cells (each slot vouches for one row); otherwise none of its rows is kept, and the block was
// refused by the engine or lost a period as conflicting.
struct KeptSlotCheck {
    QList<Json> accepted;
    QList<QList<Json>> refused;  // the refused blocks, rows by period
};
KeptSlotCheck checkKeptSlots(const QList<Json>& lockedRows, const QList<ScheduleSlot>& timetable,
                             const QList<Lesson>& lessons);
// A kept block the saved timetable does not hold, in its parts, so that a screen can isolate each name.
// The teacher is the embedded lesson's, else the plan lesson's.
struct RefusedLock {
    QString teacher;      // "-" for a vacant lesson, "?" when the teacher is unknown
    QString day;          // the day's name, or its index when the school has no such day
    int period = 0;       // the block's first, counted from 1
    QString lesson;       // the subject's name ("?"), or the row's lesson id when the plan has no such lesson
    int duration = 1;     // the lesson's periods per block (1 when the plan has no such lesson)
    QStringList classes;  // the lesson's class names
    int periods = 1;      // the block's periods, from `period` on

    bool operator==(const RefusedLock&) const = default;
};
RefusedLock refusedLock(const QList<Json>& block, const QList<Lesson>& lessons, const GenerationNames& names,
                        const QStringList& dayNames);
// "الحصة n" for one period, "الحصص n وn+1 و…" for a block.
QString refusedLockPeriods(const RefusedLock& lock);
// The lock as one plain line (the run's log): "teacher — day، الحصص 2 و3 و4 — subject (label) (classes)".
QString refusedLockLine(const RefusedLock& lock);
QString refusedLockLine(const QList<Json>& block, const QList<Lesson>& lessons, const GenerationNames& names,
                        const QStringList& dayNames);
// The engine's rows the save left out as past their lesson's weekly periods (a lesson lowered while the
// engine ran), one text per lesson as the editors' saves name what they leave out; each name through
// `shownName`.
QStringList overCountLessonNames(const QList<LeftOutRow>& rows, const QList<Lesson>& lessons,
                                 const GenerationNames& names, const QStringList& dayNames,
                                 const std::function<QString(const QString&)>& shownName);
// The row ids of kept rows as the save takes them: text, not empty, once each; none when there are none.
std::optional<QSet<QString>> keptSlotIds(const QList<Json>& rows);
