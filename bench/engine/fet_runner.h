#pragma once

#include <QString>

// One run of FET's command-line generator on a reduced file.
struct FetRun {
    QString status;          // the last line of FET's result log, e.g. "Simulation successful" or "Time exceeded"
    bool complete = false;   // FET placed every activity
    double wallSeconds = 0;  // the whole process, from start to exit
    long peakKb = 0;         // the process's peak resident memory
    QString activitiesFile;  // the *_activities.xml holding FET's best timetable; empty when none
};

// Runs `fetCl` on reducedFet with the time limit and all six seed components set to seed, writing
// into outDir (created; it must not hold an earlier result). FET exits with 0 even when time runs
// out, so the outcome is read from its log and its output files. Throws std::runtime_error when the
// program cannot be started or leaves no result.
FetRun runFetCl(const QString& reducedFet, const QString& outDir, int timeLimitSeconds, unsigned seed,
                const QString& fetCl = QStringLiteral("fet-cl"));
