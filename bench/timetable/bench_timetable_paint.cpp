// Benchmark of the master timetable's grid on a large school (the instance of bench_timetable): the
// paint of a full 1920 × 1080 viewport, the carried lesson's status for every cell, and one hover step
// (the cell's status, the hint, and the repaint of what changed). Each should stay well under a 16 ms
// frame. Runs offscreen against a running tavro-backend.
#include "bench_timetable_session.h"
#include "platform/file_dialogs.h"
#include "ui/timetable/master_timetable_screen.h"
#include "ui/shell/screen_inputs.h"
#include "ui/theme/theme.h"
#include "ui/timetable/master_grid_model.h"
#include "ui/timetable/master_store_model.h"
#include "ui/timetable/timetable_grid_view.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

namespace {

void report(const char* what, QList<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-22s min %7.2f ms  median %7.2f ms  max %7.2f ms\n", what, ms.first(), ms[ms.size() / 2], ms.last());
}

template <typename F>
QList<double> timed(int rounds, F&& f) {
    QList<double> out;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        f(r);
        out << t.nsecsElapsed() / 1e6;
    }
    return out;
}

QCoro::Task<int> run(QStringList args) {
    BenchSession session(args);
    if (!co_await session.signIn(args))
        co_return 1;
    const int rounds = bench::option(args, "--rounds", "50").toInt();

    // The screen's inputs as the application composes them, from the session's client, repositories and
    // providers.
    AppServices services;
    services.client = &session.client;
    services.repositories = &session.repositories;
    services.teachers = &session.teachers;
    services.subjects = &session.subjects;
    services.classes = &session.classes;
    services.scheduleRefresh = &session.refresh;
    services.fileDialogs = &FileDialogs::system();
    MasterTimetableScreen screen(session.schoolId, timetableScreenInputs(services));
    screen.setLayoutDirection(Qt::RightToLeft);
    screen.resize(1920, 1080);
    screen.show();
    QElapsedTimer wait;
    wait.start();
    while ((screen.state().isLoading() || !screen.state().scheduleVersion()) && wait.elapsed() < 60000) {
        if (screen.state().loadError()) {
            std::fprintf(stderr, "load failed: %s\n", qPrintable(*screen.state().loadError()));
            co_return 1;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    const qint64 loaded = wait.elapsed();
    MasterGridModel& model = screen.model();
    TimetableGridView& grid = screen.grid();
    QCoreApplication::processEvents();
    grid.viewport()->repaint();
    // Opening as the user sees it: from show() to the loaded timetable (reads, slot map, grid and store
    // models), then to the first painted viewport.
    std::printf("open: loaded after %lld ms, first viewport painted after %lld ms\n", (long long)loaded,
                (long long)wait.elapsed());
    report("grid model refresh", timed(5, [&](int) { model.refresh(); }));
    report("store model refresh", timed(5, [&](int) { screen.storeModel().refresh(); }));
    std::printf("school %s: %d rows × %d cells, %lld entries, viewport %d × %d\n", qPrintable(session.schoolId),
                model.rowCount(), model.columnCount() - MasterGridModel::kFirstCellColumn,
                (long long)screen.state().editor().slotMap().size(), grid.viewport()->width(),
                grid.viewport()->height());

    // A whole viewport painted (only the visible rows are drawn).
    report("viewport paint", timed(rounds, [&](int) { grid.viewport()->repaint(); }));

    // The carried lesson's status at every cell (teachers × days × periods), computed once per change.
    const auto found = screen.state().editor().payloadForCell(model.teacherAt(0).id, 0, 0);
    if (!found) {
        std::fprintf(stderr, "the first teacher has no lesson at the first period\n");
        co_return 1;
    }
    const DraggableLessonData payload = *found;
    report("status, every cell", timed(rounds, [&](int r) {
               model.setDraggedLesson(r % 2 ? std::nullopt : std::optional<Lesson>(payload.lesson));
           }));
    model.setDraggedLesson(std::nullopt);
    screen.state().setCarriedLesson(payload);
    QCoreApplication::processEvents();

    // One hover step in carry mode: the pointer enters the next cell; the hint and the badge follow and
    // the changed cells repaint.
    const int cells = model.columnCount() - MasterGridModel::kFirstCellColumn;
    report("hover step", timed(rounds, [&](int r) {
               const QModelIndex idx = model.index(r % 10, MasterGridModel::kFirstCellColumn + r % cells);
               const QRect rect = grid.visualRect(idx);
               emit grid.cellHovered(idx, rect.center());
               grid.viewport()->repaint(rect.adjusted(-rect.width(), 0, rect.width(), 0));
           }));
    co_return 0;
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
    std::fprintf(stderr, "usage: bench_timetable_paint run --url URL --anon-key KEY --email E --password P [--rounds N]\n");
    return 2;
}
