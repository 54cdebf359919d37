/*
 * Turns run records into fixed-width text tables and a tab-separated summary. One column list
 * fixes each measure's long name, short heading and decimal precision. metricValues must return
 * its values in that same order, because printRuns and summaryTsv pair values with columns by
 * index. printRuns prints one row per run and, when there are at least two runs, min, median and
 * max rows computed column by column. summaryTsv gives the same three statistics per measure and
 * returns an empty string when there are no runs.
 */
#include "bench_report.h"

#include <algorithm>

namespace {

// Sets how many decimals fmt prints: Whole rounds to an integer, and Two and One keep that many
// decimals.
enum Precision { Whole, Two, One };

// name is the long label that metricNames and summaryTsv use; heading is the short label printRuns
// puts above its columns.
struct Column {
    const char* name;
    const char* heading;
    Precision precision;
};

const QList<Column>& columns()
{
    // The row order here must match the order of metricValues' list. Adding or moving a row
    // without the same change there puts values under the wrong heading.
    static const QList<Column> cols = {
        {"periods placed", "placed", Whole},
        {"periods in the plan", "total", Whole},
        {"unplaced lessons", "unplaced", Whole},
        {"teacher conflicts", "t-conf", Whole},
        {"class conflicts", "c-conf", Whole},
        {"unavailable-teacher conflicts", "unavail", Whole},
        {"room conflicts", "room", Whole},
        {"partner-teacher clashes", "partner", Whole},
        {"teacher gaps", "t-gaps", Whole},
        {"class gaps", "c-gaps", Whole},
        {"same-day blocks", "same-day", Whole},
        {"wall time (s)", "wall-s", Two},
        {"peak memory (MB)", "peak-MB", One},
    };
    return cols;
}

QString fmt(double v, Precision p)
{
    switch (p) {
    case Whole:
        // qRound64 rounds the value to a whole number, so a median of 2.5 gap counts prints as 3.
        return QString::number(qRound64(v));
    case Two:
        return QString::number(v, 'f', 2);
    case One:
        return QString::number(v, 'f', 1);
    }
    // Reached only for a value outside the three enumerators.
    return {};
}

}  // namespace

// Returns the long names in column order, the same names summaryTsv writes in its first field.
QStringList metricNames()
{
    QStringList out;
    for (const Column& c : columns())
        out.append(QString::fromLatin1(c.name));
    return out;
}

// Widens the counts to double so that metrics and run costs share one list; its thirteen entries
// line up with the thirteen columns.
QList<double> metricValues(const RunRecord& run)
{
    const TimetableMetrics& m = run.metrics;
    return {double(m.periodsPlaced),      double(m.periodsTotal),  double(m.unplacedLessons),
            double(m.conflicts.teacher),  double(m.conflicts.klass), double(m.conflicts.unavailable),
            double(m.conflicts.room),     double(m.partnerClashes), double(m.teacherGaps),
            double(m.classGaps),          double(m.sameDayBlocks), run.wallSeconds,
            run.peakMb};
}

// Takes the list by value, so sorting leaves the caller's list alone. An even count averages the
// two middle values: {4, 1, 3, 2} sorts to {1, 2, 3, 4} and gives (2 + 3) / 2 = 2.5. An empty list
// gives 0.
double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2.0;
}

void printRuns(QTextStream& out, const QList<RunRecord>& runs)
{
    const auto& cols = columns();
    // The label column is at least 8 characters wide and grows to fit the longest run label, so
    // "median" and every label line up.
    int labelWidth = 8;
    for (const RunRecord& r : runs)
        labelWidth = std::max(labelWidth, int(r.label.size()));
    // A negative field width in arg pads on the right and left-aligns the label; headings and
    // values use width 9 and are right-aligned.
    out << QStringLiteral("%1").arg(QString(), -labelWidth);
    for (const Column& c : cols)
        out << QStringLiteral(" %1").arg(QString::fromLatin1(c.heading), 9);
    out << '\n';
    auto line = [&](const QString& label, const QList<double>& values) {
        out << QStringLiteral("%1").arg(label, -labelWidth);
        for (int i = 0; i < cols.size(); ++i)
            out << QStringLiteral(" %1").arg(fmt(values.at(i), cols.at(i).precision), 9);
        out << '\n';
    };
    for (const RunRecord& r : runs)
        line(r.label, metricValues(r));
    // Statistics rows appear only for two or more runs, so min_element and max_element always see
    // non-empty columns here.
    if (runs.size() > 1) {
        // Turns the per-run value lists into one list per column, so each measure's statistics are
        // taken across runs.
        QList<QList<double>> byColumn(cols.size());
        for (const RunRecord& r : runs) {
            const QList<double> v = metricValues(r);
            for (int i = 0; i < cols.size(); ++i)
                byColumn[i].append(v.at(i));
        }
        QList<double> mins, meds, maxs;
        for (const auto& c : byColumn) {
            mins.append(*std::min_element(c.begin(), c.end()));
            meds.append(median(c));
            maxs.append(*std::max_element(c.begin(), c.end()));
        }
        line(QStringLiteral("min"), mins);
        line(QStringLiteral("median"), meds);
        line(QStringLiteral("max"), maxs);
    }
    out.flush();
}

// For each column, rebuilds metricValues for every run and takes entry i. A resulting line reads
// like "teacher gaps\t2\t3\t7".
QString summaryTsv(const QList<RunRecord>& runs)
{
    QString out;
    const auto& cols = columns();
    for (int i = 0; i < cols.size(); ++i) {
        QList<double> values;
        for (const RunRecord& r : runs)
            values.append(metricValues(r).at(i));
        // With no runs every column is skipped and the result is empty.
        if (values.isEmpty())
            continue;
        out += QStringLiteral("%1\t%2\t%3\t%4\n")
                   .arg(QString::fromLatin1(cols.at(i).name),
                        fmt(*std::min_element(values.begin(), values.end()), cols.at(i).precision),
                        fmt(median(values), cols.at(i).precision),
                        fmt(*std::max_element(values.begin(), values.end()), cols.at(i).precision));
    }
    return out;
}
