/*
 * Runs FET's command-line generator as a child process and reports the outcome. The output
 * directory is checked and created first, and the arguments are built as owned std::strings whose
 * char pointers are handed to execvp. The child is forked with its output sent to fet-cl.log while
 * the parent waits, timing the whole run and taking peak memory from wait4. Afterwards the status
 * is the last non-empty line of FET's result log, and the timetable file is taken from the
 * finished or the best-so-far output folder.
 */
#include "fet_runner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

FetRun runFetCl(const QString& reducedFet, const QString& outDir, int timeLimitSeconds, unsigned seed, const QString& fetCl)
{
    QDir dir(outDir);
    // An existing directory holding anything is refused, so files of an earlier run cannot be read
    // as this run's result.
    if (dir.exists() && !dir.isEmpty())
        throw std::runtime_error(QStringLiteral("%1 is not empty").arg(outDir).toStdString());
    if (!QDir().mkpath(outDir))
        throw std::runtime_error(QStringLiteral("cannot create %1").arg(outDir).toStdString());
    const QString out = QFileInfo(outDir).absoluteFilePath();
    const QString seedText = QString::number(seed);

    // Only the XML timetables are wanted: writing the HTML ones costs FET time we would count against it.
    QStringList args = {
        QStringLiteral("--inputfile=") + QFileInfo(reducedFet).absoluteFilePath(),
        QStringLiteral("--outputdir=") + out,
        QStringLiteral("--timelimitseconds=") + QString::number(timeLimitSeconds),
        QStringLiteral("--htmllevel=0"),
        QStringLiteral("--language=en_US"),
    };
    // All six seed components get the same value, so one seed number stands for one repeatable
    // run.
    for (const char* k : {"10", "11", "12", "20", "21", "22"})
        args << QStringLiteral("--randomseeds%1=%2").arg(QLatin1String(k), seedText);
    // Without a layout the categories write no HTML, but the XML timetables still come.
    for (const char* off : {"writetimetablesdayshorizontal", "writetimetablesdaysvertical", "writetimetablestimehorizontal",
                            "writetimetablestimevertical", "writetimetablesstatistics"})
        args << QStringLiteral("--%1=false").arg(QLatin1String(off));
    args << QStringLiteral("--writetimetablesxml=true");

    // argStore must outlive argv and must not grow once argv holds pointers into its strings,
    // since a reallocation could move them.
    std::vector<std::string> argStore;
    argStore.push_back(fetCl.toStdString());
    for (const QString& a : args)
        argStore.push_back(a.toStdString());
    std::vector<char*> argv;
    for (auto& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The log path is built before fork, so the child only has to open the file and redirect to
    // it.
    const std::string logPath = (out + QStringLiteral("/fet-cl.log")).toStdString();

    QElapsedTimer timer;
    timer.start();
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // If the log cannot be opened, the child keeps the parent's stdout and stderr.
        const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
            ::close(fd);
        }
        execvp(argv[0], argv.data());
        // _exit skips the parent's atexit handlers and buffered stdio in the child. Exit code 127
        // marks a failed execvp, which the parent tests for below.
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    // The wait is retried when a signal interrupts it. On return, ru holds the child's usage, and
    // on Linux ru_maxrss is in kilobytes.
    while (wait4(pid, &status, 0, &ru) < 0) {
        if (errno != EINTR)
            throw std::runtime_error("waiting for fet-cl failed");
    }
    FetRun run;
    // The timer starts before fork, so wall time includes process start-up and exit.
    run.wallSeconds = double(timer.nsecsElapsed()) / 1e9;
    run.peakKb = ru.ru_maxrss;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        throw std::runtime_error(QStringLiteral("cannot run %1 (is the fet package installed?)").arg(fetCl).toStdString());

    QFile log(out + QStringLiteral("/logs/result.txt"));
    if (log.open(QIODevice::ReadOnly)) {
        const QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // SkipEmptyParts drops only empty lines, so whitespace-only lines are skipped by the
        // trimmed check. A missing log leaves the status empty.
        for (qsizetype i = lines.size() - 1; i >= 0; --i) {
            if (!lines.at(i).trimmed().isEmpty()) {
                run.status = lines.at(i).trimmed();
                break;
            }
        }
    }
    // A finished generation writes <name>/, one stopped by the time limit its best state to
    // <name>-highest/.
    const QString base = QFileInfo(reducedFet).completeBaseName();
    const QString done = QStringLiteral("%1/timetables/%2/%2_activities.xml").arg(out, base);
    const QString highest = QStringLiteral("%1/timetables/%2-highest/%2_activities.xml").arg(out, base);
    if (QFileInfo::exists(done)) {
        run.activitiesFile = done;
        // Complete needs both the finished folder and "successful" in the status, compared
        // case-insensitively.
        run.complete = run.status.contains(QLatin1String("successful"), Qt::CaseInsensitive);
    } else if (QFileInfo::exists(highest)) {
        // A best-so-far timetable leaves complete false.
        run.activitiesFile = highest;
    } else {
        throw std::runtime_error(QStringLiteral("fet-cl left no timetable (%1); see %2/fet-cl.log")
                                     .arg(run.status.isEmpty() ? QStringLiteral("no result log") : run.status, out)
                                     .toStdString());
    }
    return run;
}
