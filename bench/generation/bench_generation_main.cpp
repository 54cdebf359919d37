// Benchmark of a whole generation on the generation screen (offscreen, 1280 × 800) against a running
// tavro-backend: the time from the start to the save's answer, and the tail after it (the reads that check
// what was stored, the report, the refresh signal, the screen's ending and its dialogs), which should cost
// what a timetable of that size needs, well under a second beside the reads.
#include "../timetable/bench_timetable_session.h"
#include "data/services/repositories.h"
#include "logic/providers/classrooms_provider.h"
#include "ui/generation/generation_dashboard.h"
#include "ui/shell/app_services.h"
#include "ui/shell/screen_inputs.h"
#include "ui/theme/theme.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// When the save answered and when each backend request of the tail was sent, from the client's debug lines.
struct Marks {
    static void install() {
        s_previous = qInstallMessageHandler(&Marks::handle);
        QLoggingCategory::setFilterRules(QStringLiteral("tavro.backend.http.debug=true\ntavro.data.debug=true"));
    }
    static void reset() {
        s_saved = -1;
        s_requestsAfter = 0;
        s_lastRequest = -1;
    }
    static inline QElapsedTimer s_clock;
    static inline qint64 s_saved = -1;        // ms when the save's answer was read
    static inline int s_requestsAfter = 0;    // requests sent after it
    static inline qint64 s_lastRequest = -1;  // ms of the last of them

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (context.category && std::strcmp(context.category, "tavro.data") == 0) {
            if (message.startsWith(QLatin1String("saveGeneratedSchedule: post-insert")))
                s_saved = s_clock.elapsed();
            return;
        }
        if (context.category && std::strcmp(context.category, "tavro.backend.http") == 0) {
            if (s_saved >= 0) {
                ++s_requestsAfter;
                s_lastRequest = s_clock.elapsed();
            }
            return;
        }
        if (s_previous && (!context.category || std::strcmp(context.category, "default") != 0))
            s_previous(type, context, message);
    }
    static inline QtMessageHandler s_previous = nullptr;
};

void closeDialogs() {
    // The success dialog stands over the report, its parent: gone with it.
    QList<QPointer<QWidget>> dialogs;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QDialog*>(w))
            dialogs << w;
    for (const QPointer<QWidget>& w : dialogs)
        delete w.data();
}

QCoro::Task<int> run(QStringList args) {
    BenchSession session(args);
    if (!co_await session.signIn(args))
        co_return 1;
    const int rounds = bench::option(args, "--rounds", "3").toInt();
    const bool professional = bench::option(args, "--mode", "fast") == QLatin1String("professional");

    ClassroomsProvider classrooms(session.repositories.resources);
    AppServices services;
    services.client = &session.client;
    services.repositories = &session.repositories;
    services.teachers = &session.teachers;
    services.subjects = &session.subjects;
    services.classes = &session.classes;
    services.classrooms = &classrooms;
    services.scheduleRefresh = &session.refresh;
    services.generationSeed = bench::option(args, "--seed", "1").toULongLong();

    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    window.setLayoutDirection(Qt::RightToLeft);
    window.resize(1280, 800);
    window.show();

    Marks::install();
    Marks::s_clock.start();
    QList<double> tail;
    for (int r = 0; r < rounds; ++r) {
        auto* screen = new GenerationDashboard(session.schoolId, generationDashboardInputs(services), &window);
        column->addWidget(screen);
        QCoreApplication::processEvents();
        Marks::reset();
        bool ended = false;
        QObject::connect(screen, &GenerationDashboard::generationEnded, screen, [&] { ended = true; });
        const qint64 start = Marks::s_clock.elapsed();
        screen->_startGeneration(professional);
        while (!ended)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // The dialogs laid out and painted, as the user first sees them.
        QCoreApplication::processEvents();
        const qint64 done = Marks::s_clock.elapsed();
        if (Marks::s_saved < 0) {
            std::fprintf(stderr, "round %d: the run ended without a save: %s\n", r + 1,
                         qPrintable(screen->statusLine()));
            co_return 1;
        }
        // The tail less the reads it waits for: what the application itself computes after the save.
        const qint64 reads = Marks::s_lastRequest >= 0 ? Marks::s_lastRequest - Marks::s_saved : 0;
        tail << double(done - Marks::s_saved);
        std::printf("round %d: save answered after %lld ms; done %lld ms after it (%d requests, the last %lld ms after "
                    "it); store %d\n",
                    r + 1, (long long)(Marks::s_saved - start), (long long)(done - Marks::s_saved),
                    Marks::s_requestsAfter, (long long)reads, screen->finalStore().value(0));
        std::fflush(stdout);
        closeDialogs();
        delete screen;
    }
    std::sort(tail.begin(), tail.end());
    std::printf("after the save: min %.0f ms, median %.0f ms, max %.0f ms\n", tail.first(), tail[tail.size() / 2],
                tail.last());
    co_return 0;
}

// The screen's ending alone, without a backend: the report of `--lines` lessons (long Arabic names, as an
// imported school's) and the success dialog over it, from the call to their first paint.
int dialogsOnly(const QStringList& args) {
    const int lines = bench::option(args, "--lines", "150").toInt();
    const int rounds = bench::option(args, "--rounds", "5").toInt();
    QList<UnplacedLessonReport> reports;
    for (int i = 0; i < lines; ++i) {
        UnplacedLessonReport r;
        r.subjectName = QStringLiteral("الدراسات الاجتماعية والوطنية %1").arg(i % 7);
        r.teacherName = QStringLiteral("عبد الرحمن بن عبد العزيز الشمراني %1").arg(i);
        r.classNames = QStringLiteral("الأول المتوسط - أ، 10-B");
        r.weeklyLessons = 1;
        r.placedCount = 0;
        reports << r;
    }
    QWidget window;
    window.setLayoutDirection(Qt::RightToLeft);
    window.resize(1280, 800);
    window.show();
    QCoreApplication::processEvents();
    QList<double> ms;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        auto* screen = new GenerationDashboard(QStringLiteral("school"), {}, &window);
        screen->resize(window.size());
        screen->show();
        screen->_showUnplacedReportDialog(reports, lines, lines);
        screen->_showSuccessDialog(lines, true);
        QCoreApplication::processEvents();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(w))
                w->repaint();
        ms << t.nsecsElapsed() / 1e6;
        closeDialogs();
        delete screen;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("report of %d lines and the success dialog, shown and painted: min %.0f ms, median %.0f ms, max %.0f ms\n",
                lines, ms.first(), ms[ms.size() / 2], ms.last());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    theme::apply(app);
    const QStringList args = app.arguments();
    if (args.size() >= 2 && args[1] == "run")
        return execBenchmark(app, &run);
    if (args.size() >= 2 && args[1] == "dialogs")
        return dialogsOnly(args);
    std::fprintf(stderr, "usage: bench_generation run --url URL --anon-key KEY --email E --password P "
                         "[--mode fast|professional] [--rounds N] [--seed S]\n"
                         "       bench_generation dialogs [--lines N] [--rounds N]\n");
    return 2;
}
