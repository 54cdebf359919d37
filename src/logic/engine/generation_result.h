#pragma once

#include "logic/engine/engine_models.h"

#include <QList>
#include <QSet>
#include <QString>

#include <algorithm>
#include <functional>
#include <vector>

// One time the engine gave up on a lesson: only the number of entries carries information.
struct PlacementFailure {
    bool operator==(const PlacementFailure&) const = default;
};

// What became of one lesson of the plan in an attempt.
struct UnplacedLessonReport {
    QString subjectName;  // "?" when the subject is unknown
    QString teacherName;  // "-" for a vacant lesson, "?" when the teacher is unknown
    QString classNames;   // the class names joined with "، "
    int weeklyLessons = 0;
    int placedCount = 0;  // periods of the lesson now in the timetable
    QList<PlacementFailure> failures;

    int missing() const { return weeklyLessons - placedCount; }
    bool operator==(const UnplacedLessonReport&) const = default;
};

// The value of a generation run and of each of its attempts.
struct GenerationResult {
    QList<ScheduleSlot> slotList;  // `slots` (a Qt keyword); day by day, period by period, cell order
    QList<UnplacedLessonReport> unplaced;   // lessons still lacking periods, in plan order
    // The lessons (ids normalised) whose kept block was refused: the fills after the run place their
    // missing blocks whole or not at all (see AttemptReports::markWholeOnly).
    QSet<QString> wholeOnly;
};

// The value of a fill operation: the periods it added and the whole timetable afterwards.
struct FillResult {
    int periodsPlaced = 0;
    QList<ScheduleSlot> schedule;
};

// fraction done (done / total), periods done, total, label.
using GenerationProgress = std::function<void(double, int, int, const QString&)>;

// The reports of one attempt, one per lesson id of the plan, reachable by the lesson's interned key.
class AttemptReports {
public:
    // Adds the report of a lesson key; a later report of the same key replaces the earlier one.
    void add(int lessonKey, const UnplacedLessonReport& report)
    {
        if (lessonKey < 0)
            return;
        if (UnplacedLessonReport* existing = of(lessonKey)) {
            *existing = report;
            return;
        }
        if (lessonKey >= static_cast<int>(m_byKey.size()))
            m_byKey.resize(lessonKey + 1, -1);
        m_byKey[lessonKey] = static_cast<int>(m_reports.size());
        m_reports.push_back(report);
        m_keys.push_back(lessonKey);
    }

    UnplacedLessonReport* of(int lessonKey)
    {
        if (lessonKey < 0 || lessonKey >= static_cast<int>(m_byKey.size()) || m_byKey[lessonKey] < 0)
            return nullptr;
        return &m_reports[m_byKey[lessonKey]];
    }
    const UnplacedLessonReport* of(int lessonKey) const { return const_cast<AttemptReports*>(this)->of(lessonKey); }

    // Periods still missing (below zero counts as zero) for a key; 0 without a report.
    int remaining(int lessonKey) const
    {
        const UnplacedLessonReport* r = of(lessonKey);
        return r ? std::max(0, r->missing()) : 0;
    }
    // A lesson one of whose kept blocks was refused: its missing periods go back as whole blocks of
    // its duration or stay missing, rather than in pieces; only a remainder shorter than its duration
    // goes as it is (the lengths of allowedLengths with doubleOnly).
    void markWholeOnly(int lessonKey)
    {
        if (lessonKey < 0)
            return;
        if (lessonKey >= static_cast<int>(m_wholeOnly.size()))
            m_wholeOnly.resize(lessonKey + 1, 0);
        m_wholeOnly[lessonKey] = 1;
    }
    bool wholeOnly(int lessonKey) const
    {
        return lessonKey >= 0 && lessonKey < static_cast<int>(m_wholeOnly.size()) && m_wholeOnly[lessonKey];
    }

    void addPlaced(int lessonKey, int periods)
    {
        if (UnplacedLessonReport* r = of(lessonKey))
            r->placedCount += periods;
    }

    int placedSum() const
    {
        int sum = 0;
        for (const UnplacedLessonReport& r : m_reports)
            sum += r.placedCount;
        return sum;
    }
    // Weekly periods minus placed count, summed over the reports that still lack periods (a lesson
    // holding more kept slots than its weekly periods makes up for no other).
    int unplacedSum() const
    {
        int sum = 0;
        for (const UnplacedLessonReport& r : m_reports)
            sum += std::max(0, r.missing());
        return sum;
    }

    // Reports in the order they were added (the plan's order).
    const std::vector<UnplacedLessonReport>& all() const { return m_reports; }
    const std::vector<int>& keys() const { return m_keys; }

private:
    std::vector<UnplacedLessonReport> m_reports;
    std::vector<int> m_keys;
    std::vector<int> m_byKey;
    std::vector<quint8> m_wholeOnly;  // by lesson key
};
