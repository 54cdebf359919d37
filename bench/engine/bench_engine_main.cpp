// tavro-bench-engine: how good and how fast the engine is on one school.
//   tavro-bench-engine INSTANCE --mode fast|professional --seeds N [--summary FILE] [--save-slots DIR] [--no-time-bound]
//   tavro-bench-engine INSTANCE --timetable RESULT.json... [--summary FILE]
// The second form measures timetables made elsewhere (FET's, read back by tavro-fet-convert) with
// the same measures. --no-time-bound lets the repair and spread stages run to their iteration
// bounds whatever the time, so that the saved slots of two builds can be compared seed by seed.
#include "bench_instance.h"
#include "bench_report.h"
#include "process_stats.h"
#include "run_engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <exception>

namespace {

// Exit code 2 marks a command-line error, apart from 1 for a failed run or write and 3 for a build
// without generation.
int usage(QTextStream& err)
{
    err << "usage: tavro-bench-engine INSTANCE --mode fast|professional --seeds N [--summary FILE] [--save-slots DIR]\n"
           "                          [--no-time-bound]\n"
           "       tavro-bench-engine INSTANCE --timetable RESULT.json... [--summary FILE]\n";
    return 2;
}

// Returns true only when the file opened and every byte was written; a short write returns false.
// An existing file is truncated first.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    // Drops the program name, so the first argument that is not an option is the instance path.
    const QStringList args = app.arguments().mid(1);

    QString instancePath, mode, summaryPath, saveDir;
    QStringList timetables;
    int seeds = 0;
    bool timeBound = true;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        // Advances i past the value. When the option is last it returns an empty string, so
        // "--seeds" alone gives 0 and fails the check below.
        auto next = [&]() -> QString { return i + 1 < args.size() ? args.at(++i) : QString(); };
        if (a == QLatin1String("--mode"))
            mode = next();
        else if (a == QLatin1String("--seeds"))
            seeds = next().toInt();
        else if (a == QLatin1String("--summary"))
            summaryPath = next();
        else if (a == QLatin1String("--save-slots"))
            saveDir = next();
        else if (a == QLatin1String("--no-time-bound"))
            timeBound = false;
        else if (a == QLatin1String("--timetable")) {
            // Takes every following argument up to the next "--" option, so an instance path
            // written after the list would be read as a timetable.
            while (i + 1 < args.size() && !args.at(i + 1).startsWith(QLatin1String("--")))
                timetables.append(args.at(++i));
        } else if (a.startsWith(QLatin1String("--")) || !instancePath.isEmpty())
            return usage(err);
        else
            instancePath = a;
    }
    const bool measureGiven = !timetables.isEmpty();
    // The measuring form ignores --mode and --seeds. The generating form needs at least one seed
    // and a mode of exactly "fast" or "professional".
    if (instancePath.isEmpty() || (!measureGiven && (seeds < 1 || (mode != QLatin1String("fast") && mode != QLatin1String("professional")))))
        return usage(err);

    try {
        const BenchInstance instance = BenchInstance::readFile(instancePath);
        out << QFileInfo(instancePath).fileName() << ": " << instance.lessons.size() << " lessons, "
            << instance.weeklyTotal() << " weekly periods, " << instance.teachers.size() << " teachers, "
            << instance.classes.size() << " classes, " << instance.days() << " days × " << instance.periods()
            << " periods\n";

        QList<RunRecord> runs;
        if (measureGiven) {
            for (const QString& path : timetables) {
                QFile f(path);
                if (!f.open(QIODevice::ReadOnly))
                    throw FormatError(QStringLiteral("cannot read %1").arg(path).toStdString());
                const Json doc = json::parse(f.readAll());
                RunRecord r;
                r.label = QFileInfo(path).completeBaseName();
                // A result file may be a bare array of slots or an object holding them under
                // "slots".
                const Json& slotList = doc.is_array() ? doc : json::member(doc, "slots");
                r.metrics = measureTimetable(instance, slotsFromJson(slotList));
                if (doc.is_object()) {
                    // Time and memory are read only from the object form and only when they are
                    // numbers; otherwise the record keeps its defaults. peak_kb is divided by
                    // 1024, so 51200 gives 50 MB.
                    if (const Json& w = json::member(doc, "wall_seconds"); w.is_number())
                        r.wallSeconds = w.get<double>();
                    if (const Json& p = json::member(doc, "peak_kb"); p.is_number())
                        r.peakMb = p.get<double>() / 1024.0;
                }
                runs.append(r);
            }
        } else {
            const bool professional = mode == QLatin1String("professional");
            out << "mode " << mode << ", seeds 1.." << seeds << '\n';
            out.flush();
            for (int seed = 1; seed <= seeds; ++seed) {
                // The peak is reset for each seed, so each record's peak covers only its own run.
                resetPeakMemory();
                QElapsedTimer timer;
                timer.start();
                const EngineRun run = runEngine(instance, professional, quint64(seed), timeBound);
                // Nanoseconds to seconds, e.g. 1500000000 gives 1.5.
                const double wall = double(timer.nsecsElapsed()) / 1e9;
                // Already printed lines are flushed first, so they come before the error on a
                // shared terminal.
                if (!run.available) {
                    out.flush();
                    err << "tavro-bench-engine: this build has no generation run to measure\n";
                    return 3;
                }
                RunRecord r;
                r.label = QStringLiteral("seed %1").arg(seed);
                r.wallSeconds = wall;
                r.peakMb = double(peakMemoryKb()) / 1024.0;
                r.metrics = measureTimetable(instance, run.slotList);
                runs.append(r);
                if (!saveDir.isEmpty()) {
                    QDir().mkpath(saveDir);
                    // %1 and %2 are filled by the saveDir and mode arguments, then seed fills %3,
                    // giving e.g. DIR/fast-seed3.json. A failed write here is not reported.
                    writeFile(QStringLiteral("%1/%2-seed%3.json").arg(saveDir, mode).arg(seed),
                              json::dump(Json{{"slots", slotsToJson(run.slotList)}}));
                }
            }
        }
        printRuns(out, runs);
        // The summary is written after the table is printed, so a failed write still leaves the
        // table on stdout but exits with 1.
        if (!summaryPath.isEmpty() && !writeFile(summaryPath, summaryTsv(runs).toUtf8())) {
            err << "tavro-bench-engine: cannot write " << summaryPath << '\n';
            return 1;
        }
    } catch (const std::exception& e) {
        // Stdout is flushed before the message, so partial output stays ahead of the error.
        out.flush();
        err << "tavro-bench-engine: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
