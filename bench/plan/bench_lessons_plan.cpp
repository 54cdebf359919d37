// A 600-lesson study plan: the client work of one refresh that changes nothing (sorting, the search,
// the cards and the model's diff) and what it emits, against a budget of 2 ms; and the paint of one
// full viewport of cards, in the grid and in rows, against a budget of 8 ms each.
#include "logic/providers/classes_provider.h"
#include "logic/providers/subjects_provider.h"
#include "logic/providers/teachers_provider.h"
#include "platform/backend_client.h"
#include "platform/preferences.h"
#include "ui/plan/lessons_plan_model.h"
#include "ui/plan/lessons_plan_screen.h"
#include "ui/widgets/card_grid_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("prefs.json")));
    // No backend: the screen's own reads fail; the plan is handed to it directly.
    BackendClient client(QStringLiteral("http://127.0.0.1:9"), QStringLiteral("none"), prefs);
    SubjectsProvider subjects(&client);
    TeachersProvider teachers(&client);
    ClassesProvider classes(&client);
    AppServices services;
    services.client = &client;
    services.subjects = &subjects;
    services.teachers = &teachers;
    services.classes = &classes;
    LessonsPlanScreen screen(QStringLiteral("bench-school"), services, nullptr, 3600 * 1000);
    screen.resize(1400, 900);
    screen.show();
    // The screen's own first read fails (no backend) into an empty plan; the lessons come after it.
    QElapsedTimer wait;
    wait.start();
    while (screen.bodyText().isEmpty() && wait.elapsed() < 10000)
        app.processEvents(QEventLoop::AllEvents, 50);

    QList<Lesson> lessons;
    for (int i = 0; i < 600; ++i) {
        LessonArgs a;
        a.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        a.subjectId = QStringLiteral("s%1").arg(i % 40);
        a.teacherId = QStringLiteral("t%1").arg(i % 60);
        a.classIds = {QStringLiteral("c%1").arg(i % 80)};
        a.periodsCount = 1 + i % 5;
        a.displayOrder = 600 - i;
        lessons.append(Lesson(a));
    }
    screen.applyLessons(lessons);
    app.processEvents();
    LessonsPlanModel* model = screen.model();
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(model, &QAbstractItemModel::dataChanged);
    QSignalSpy moves(model, &QAbstractItemModel::rowsMoved);
    QSignalSpy inserts(model, &QAbstractItemModel::rowsInserted);

    constexpr int runs = 200;
    QElapsedTimer timer;
    timer.start();
    for (int r = 0; r < runs; ++r)
        screen.applyLessons(lessons);
    const double perRefreshMs = double(timer.nsecsElapsed()) / runs / 1e6;
    const int emitted = int(resets.count() + changes.count() + moves.count() + inserts.count());
    std::printf("lessons: %lld\nunchanged refresh: %.3f ms of client work (budget 2 ms)\nmodel signals emitted: %d\n",
                static_cast<long long>(model->rowCount()), perRefreshMs, emitted);

    // One full viewport of cards, as a frame paints it (the first paint warms the icons).
    const auto paintMs = [&](LessonsPlanScreen::ViewMode mode) {
        screen.setViewMode(mode);
        app.processEvents();
        CardGridView* view = screen.view();
        view->doItemsLayout();
        QImage frame(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        view->viewport()->render(&frame);
        constexpr int paints = 50;
        QElapsedTimer t;
        t.start();
        for (int r = 0; r < paints; ++r)
            view->viewport()->render(&frame);
        return double(t.nsecsElapsed()) / paints / 1e6;
    };
    const double gridMs = paintMs(LessonsPlanScreen::ViewMode::Grid);
    const double rowMs = paintMs(LessonsPlanScreen::ViewMode::Row);
    if (model->rowCount() != 600) {
        std::printf("the plan was replaced while painting (%d cards)\n", model->rowCount());
        return 1;
    }
    std::printf("cards paint, grid: %.3f ms (budget 8 ms)\ncards paint, rows: %.3f ms (budget 8 ms)\n", gridMs, rowMs);
    return perRefreshMs < 2.0 && emitted == 0 && gridMs < 8.0 && rowMs < 8.0 ? 0 : 1;
}
