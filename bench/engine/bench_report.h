#pragma once

#include "timetable_metrics.h"

#include <QList>
#include <QString>
#include <QTextStream>

// One measured timetable: its metrics and what making it cost.
struct RunRecord {
    QString label;  // "seed 3", or the file it was read from
    TimetableMetrics metrics;
    double wallSeconds = 0;
    double peakMb = 0;
};

// The measures in the order every table shows them.
QStringList metricNames();
QList<double> metricValues(const RunRecord& run);

double median(QList<double> values);

// One line per run, then min, median and max.
void printRuns(QTextStream& out, const QList<RunRecord>& runs);
// metric <TAB> min <TAB> median <TAB> max, one line per measure, for the comparison script.
QString summaryTsv(const QList<RunRecord>& runs);
