// tavro-bench-asc-read-memory [--keep DIR] [--reader PATH]: writes files an import may be handed (the largest school's
// export, hostile files just under the size bound) and reads each with tavro-asc-read in a process of its
// own, printing the file's size, the reader's peak resident memory (the kernel's high-water mark of the
// child), that peak over the size, the time and how the read ended. Run by hand in the optimised tree.
#include "asc_large_export.h"
#include "data/asc/asc_timetable_parser.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace {

struct Case {
    const char* name;
    std::function<QByteArray()> make;
};

const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<timetable ascttversion=\"2024.1\">\n"
                        "<periods><period period=\"1\"/></periods>\n"
                        "<subjects><subject id=\"S\" name=\"مادة\"/></subjects>\n"
                        "<teachers><teacher id=\"1\" name=\"معلم\"/></teachers>\n"
                        "<classes><class id=\"1\" name=\"فصل\"/></classes>\n"
                        "<classrooms><classroom id=\"1\" name=\"قاعة\"/></classrooms>\n";
// A little under the size bound, whatever wraps the filling.
constexpr qint64 filling = ascMaxFileBytes - 4096;

// One lesson whose class and teacher lists repeat one id until the file is full.
QByteArray repeatedIds() {
    const qint64 each = filling / 2 / 2;  // "1," per id, two lists
    return head + "<lessons><lesson id=\"L\" subjectid=\"S\" classids=\"" + QByteArray("1,").repeated(each) +
           "\" teacherids=\"" + QByteArray("1,").repeated(each) + "\"/></lessons>\n</timetable>\n";
}

// One list of nothing but commas.
QByteArray commas() {
    return head + "<lessons><lesson id=\"L\" subjectid=\"S\" classids=\"" + QByteArray(filling, ',') +
           "\"/></lessons>\n</timetable>\n";
}

// One card whose room list repeats one room.
QByteArray repeatedRooms() {
    return head + "<lessons><lesson id=\"L\" subjectid=\"S\" classids=\"1\"/></lessons>\n<cards><card lessonid=\"L\" "
                  "period=\"1\" days=\"10000\" classroomids=\"" +
           QByteArray("1,").repeated(filling / 2) + "\"/></cards>\n</timetable>\n";
}

// A name as long as the file.
QByteArray longName() {
    return head.left(head.indexOf("<subjects>")) + "<subjects><subject id=\"S\" name=\"" + QByteArray(filling, 'x') +
           "\"/></subjects>\n</timetable>\n";
}

// Lessons with lists of many distinct ids (more than the file's classes).
QByteArray distinctIds() {
    QByteArray list;
    for (int i = 0; list.size() < filling - 16; ++i)
        list += QByteArray::number(i, 36) + ',';
    return head + "<lessons><lesson id=\"L\" subjectid=\"S\" classids=\"" + list + "\"/></lessons>\n</timetable>\n";
}

// Many small elements: cards up to the bound.
QByteArray manyCards() {
    QByteArray x = head + "<lessons><lesson id=\"L\" subjectid=\"S\" classids=\"1\"/></lessons>\n<cards>\n";
    const QByteArray card = "<card lessonid=\"L\" period=\"1\" days=\"10000\" classroomids=\"1\"/>\n";
    x.reserve(filling + 64);
    while (x.size() + card.size() < filling)
        x += card;
    return x + "</cards>\n</timetable>\n";
}

struct Peak {
    long maxRssKb = 0;
    int exitCode = -1;
    qint64 ms = 0;
    QString firstErrorLine;
    QString leftOut;  // the first item the reader left out, as the tool says it
};

// tavro-asc-read FILE in a child; its peak resident size from the kernel.
Peak readInChild(const QString& reader, const QString& file, const QString& errFile) {
    Peak peak;
    QElapsedTimer clock;
    clock.start();
    const pid_t pid = fork();
    if (pid == 0) {
        const int outFile = open((errFile + QStringLiteral(".out")).toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errFile.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(outFile, 1);
        dup2(err, 2);
        const QByteArray r = reader.toLocal8Bit();
        const QByteArray f = file.toLocal8Bit();
        execl(r.constData(), r.constData(), f.constData(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    peak.ms = clock.elapsed();
    peak.maxRssKb = usage.ru_maxrss;
    peak.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    QFile err(errFile);
    if (err.open(QIODevice::ReadOnly))
        peak.firstErrorLine = QString::fromUtf8(err.readLine()).trimmed().left(160);
    QFile said(errFile + QStringLiteral(".out"));
    if (said.open(QIODevice::ReadOnly))
        while (!said.atEnd() && peak.leftOut.isEmpty())
            if (const QString line = QString::fromUtf8(said.readLine()).trimmed(); line.startsWith(QStringLiteral("left out")))
                peak.leftOut = line.left(160);
    return peak;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList args = app.arguments();
    const qsizetype keepAt = args.indexOf(QStringLiteral("--keep"));
    QTemporaryDir temporary;
    const QString dir = keepAt > 0 && keepAt + 1 < args.size() ? args.at(keepAt + 1) : temporary.path();
    QDir().mkpath(dir);
    // Another build's reader may be named, to compare.
    const qsizetype readerAt = args.indexOf(QStringLiteral("--reader"));
    const QString reader = readerAt > 0 && readerAt + 1 < args.size()
                               ? args.at(readerAt + 1)
                               : QCoreApplication::applicationDirPath() + QStringLiteral("/tavro-asc-read");
    if (!QFile::exists(reader)) {
        out << "tavro-asc-read not found: " << reader << "\n";
        return 2;
    }
    const Case cases[] = {
        {"export-6600-cards", [] { return largeAscExport(660); }},
        {"repeated-ids", repeatedIds},
        {"commas", commas},
        {"repeated-rooms", repeatedRooms},
        {"distinct-ids", distinctIds},
        {"long-name", longName},
        {"many-cards", manyCards},
    };
    // The reader's floor: the same binary on an empty export.
    {
        const QString empty = dir + QStringLiteral("/empty.xml");
        QFile f(empty);
        f.open(QIODevice::WriteOnly);
        f.write("<timetable/>");
        f.close();
        const Peak p = readInChild(reader, empty, dir + QStringLiteral("/empty.err"));
        out << QStringLiteral("%1  %2 MB  peak %3 MB\n").arg(QStringLiteral("empty"), -18).arg(0.0, 6, 'f', 1)
                   .arg(p.maxRssKb / 1024.0, 7, 'f', 1);
    }
    for (const Case& c : cases) {
        const QString path = dir + QLatin1Char('/') + QLatin1String(c.name) + QStringLiteral(".xml");
        {
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly))
                return 2;
            f.write(c.make());
        }
        const double mb = double(QFile(path).size()) / (1024.0 * 1024.0);
        const Peak p = readInChild(reader, path, dir + QLatin1Char('/') + QLatin1String(c.name) + QStringLiteral(".err"));
        out << QStringLiteral("%1  %2 MB  peak %3 MB  (%4× the file)  %5 ms  %6")
                   .arg(QLatin1String(c.name), -18)
                   .arg(mb, 6, 'f', 1)
                   .arg(p.maxRssKb / 1024.0, 7, 'f', 1)
                   .arg(p.maxRssKb / 1024.0 / mb, 0, 'f', 1)
                   .arg(p.ms)
                   .arg(p.exitCode != 0          ? QStringLiteral("refused: ") + p.firstErrorLine
                        : p.leftOut.isEmpty() ? QStringLiteral("read")
                                              : QStringLiteral("read, ") + p.leftOut)
            << "\n";
        out.flush();
        if (keepAt < 0)
            QFile::remove(path);
    }
    return 0;
}
