// tavro-fet-convert: FET's files to our instance and back.
//   tavro-fet-convert convert SCHOOL.fet --instance OUT.json --reduced OUT.fet [--report OUT.tsv]
//   tavro-fet-convert run-fet REDUCED.fet INSTANCE.json --out-dir DIR --seed S --time-limit T --result OUT.json [--fet-cl PATH]
//   tavro-fet-convert read-result REDUCED.fet INSTANCE.json ACTIVITIES.xml --result OUT.json
#include "bench_instance.h"
#include "fet_converter.h"
#include "fet_result.h"
#include "fet_runner.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QTextStream>

#include <exception>

namespace {

// Prints the three command forms and returns 2, the exit code for a bad command line, which stays
// distinct from 1 for a failure while working.
int usage(QTextStream& err)
{
    err << "usage: tavro-fet-convert convert SCHOOL.fet --instance OUT.json --reduced OUT.fet [--report OUT.tsv]\n"
           "       tavro-fet-convert run-fet REDUCED.fet INSTANCE.json --out-dir DIR --seed S --time-limit T --result OUT.json [--fet-cl PATH]\n"
           "       tavro-fet-convert read-result REDUCED.fet INSTANCE.json ACTIVITIES.xml --result OUT.json\n";
    return 2;
}

// Truncates any existing file. A failed open or a short write throws, and main reports that and
// exits with code 1.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error(QStringLiteral("cannot write %1").arg(path).toStdString());
}

// Holds the fields that both result-producing commands write; run-fet adds its run's status and
// costs on top.
Json resultDocument(const FetTimetable& t)
{
    Json doc = Json::object();
    doc["source"] = "fet-cl";
    doc["activities_placed"] = t.activitiesPlaced;
    doc["activities_total"] = t.activitiesTotal;
    doc["slots"] = slotsToJson(t.slotList);
    return doc;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    // Drops the program name, so the first remaining argument is the command.
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage(err);
    const QString command = args.first();
    QStringList positional;
    QHash<QString, QString> options;
    // Every argument starting with -- takes the next argument as its value, with the dashes
    // dropped: "--seed 3" stores seed → 3. A trailing option with no value is a usage error. A
    // repeated option keeps its last value, because insert replaces.
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i).startsWith(QLatin1String("--"))) {
            if (i + 1 >= args.size())
                return usage(err);
            options.insert(args.at(i).mid(2), args.at(i + 1));
            ++i;
        } else {
            positional.append(args.at(i));
        }
    }

    try {
        if (command == QLatin1String("convert")) {
            if (positional.size() != 1 || !options.contains(QStringLiteral("instance")) || !options.contains(QStringLiteral("reduced")))
                return usage(err);
            // Writes the instance tab-indented with a trailing newline; the reduced FET file is
            // written byte for byte as the converter produced it.
            const FetConversion c = convertFet(*readXmlFile(positional.first()));
            writeFile(options.value(QStringLiteral("instance")), QByteArray::fromStdString(c.instance.dump(1, '\t')) + '\n');
            writeFile(options.value(QStringLiteral("reduced")), c.reducedFet);
            QString report;
            // Lists kept tallies and then left-out tallies, one "kept\tkind\tcount" or "left
            // out\tkind\tcount" line each. The report is always printed and is written to a file
            // only when --report is given.
            for (const auto& [kind, n] : c.kept.entries())
                report += QStringLiteral("kept\t%1\t%2\n").arg(kind).arg(n);
            for (const auto& [kind, n] : c.leftOut.entries())
                report += QStringLiteral("left out\t%1\t%2\n").arg(kind).arg(n);
            if (options.contains(QStringLiteral("report")))
                writeFile(options.value(QStringLiteral("report")), report.toUtf8());
            out << report;
            return 0;
        }
        if (command == QLatin1String("run-fet") || command == QLatin1String("read-result")) {
            const bool run = command == QLatin1String("run-fet");
            if (positional.size() != (run ? 2 : 3) || !options.contains(QStringLiteral("result")))
                return usage(err);
            // Both commands need the reduced file and the instance, so that FET's activities can
            // be mapped back onto the instance's lessons.
            const FetReducedFile reduced = FetReducedFile::read(*readXmlFile(positional.at(0)));
            const BenchInstance instance = BenchInstance::readFile(positional.at(1));
            if (!run) {
                const FetTimetable t = readFetTimetable(reduced, *readXmlFile(positional.at(2)), instance);
                writeFile(options.value(QStringLiteral("result")), json::dump(resultDocument(t)));
                out << t.activitiesPlaced << " of " << t.activitiesTotal << " activities placed\n";
                return 0;
            }
            // A missing --time-limit defaults to 60. A value that is not a number converts to 0
            // and is refused below, as is a missing --out-dir.
            const int timeLimit = options.value(QStringLiteral("time-limit"), QStringLiteral("60")).toInt();
            if (!options.contains(QStringLiteral("out-dir")) || timeLimit < 1)
                return usage(err);
            // The seed defaults to 1 and the program to the name fet-cl on the path. The
            // activities file read next is the one this run reports, not a path from the command
            // line.
            const FetRun r = runFetCl(positional.at(0), options.value(QStringLiteral("out-dir")),
                                      timeLimit,
                                      options.value(QStringLiteral("seed"), QStringLiteral("1")).toUInt(),
                                      options.value(QStringLiteral("fet-cl"), QStringLiteral("fet-cl")));
            const FetTimetable t = readFetTimetable(reduced, *readXmlFile(r.activitiesFile), instance);
            Json doc = resultDocument(t);
            doc["status"] = r.status.toStdString();
            // complete is true only when every activity was placed.
            doc["complete"] = t.activitiesPlaced == t.activitiesTotal;
            doc["wall_seconds"] = r.wallSeconds;
            doc["peak_kb"] = r.peakKb;
            writeFile(options.value(QStringLiteral("result")), json::dump(doc));
            out << "fet-cl: " << r.status << ", " << t.activitiesPlaced << " of " << t.activitiesTotal
                << " activities placed, " << QString::number(r.wallSeconds, 'f', 2) << " s\n";
            return 0;
        }
        return usage(err);
    } catch (const std::exception& e) {
        err << "tavro-fet-convert: " << e.what() << '\n';
        return 1;
    }
}
