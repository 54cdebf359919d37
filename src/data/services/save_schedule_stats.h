#pragma once

#include <QList>
#include <QString>

#include <optional>

// A row a save left out, by its lesson, day and period.
struct LeftOutRow {
    QString lessonId;
    int dayIndex = 0;
    int periodIndex = 0;
};

// The counters of one save of a generated timetable (TimetableRepository::saveGeneratedSchedule).
struct SaveScheduleStats {
    int scheduleVersion = 0;
    int engine = 0;                 // engine slots given to the save
    int deletedNotInPlan = 0;       // rows of lessons no longer in the version's plan, locked or not
    int deletedUnlocked = 0;        // rows deleted for not being kept (0 when no locked ids were given)
    int requestedLocks = 0;         // locked slot ids given
    int lockedInDbAfterDelete = 0;  // distinct lesson cells left in the version after the deletions
    int skippedEmpty = 0;           // engine slots without a lesson id
    int skippedOccupied = 0;        // engine slots whose lesson already holds their cell among the kept rows
    int skippedDup = 0;             // engine slots repeating an earlier slot's lesson, day and period
    int skippedOutsideWeek = 0;     // engine slots on a day or period the version's week does not have
    int skippedMissingLesson = 0;   // engine slots of a lesson deleted while the engine ran
    int skippedOverCount = 0;       // engine slots past their lesson's weekly count (lowered while it ran)
    QList<LeftOutRow> overCountRows;  // those slots, in the engine's order
    int toInsert = 0;
    int dbAfter = 0;                // rows of the version after the save
    qint64 revision = 0;            // the version's timetable revision after the save
    std::optional<QString> error;

    // The rows the version should hold.
    int expected() const { return lockedInDbAfterDelete + toInsert; }
    // Rows missing from the backend; negative when two kept rows share a cell.
    int gap() const { return toInsert + lockedInDbAfterDelete - dbAfter; }

    QString describePreInsert() const;
    QString toString() const;
};
