// The matrix on a large school: 80 classes × 40 subjects and 600 lessons. Building the cell index and
// painting one full viewport, against a frame budget of 16 ms; the paint alone against 8 ms.
#include "ui/plan/plan_matrix_delegate.h"
#include "ui/plan/plan_matrix_header_views.h"
#include "ui/plan/plan_matrix_screen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QImage>
#include <QTableView>

#include <cstdio>

namespace {

// count rows with ids "<idPrefix>0"… and names "<namePrefix> 0"….
template <class Row>
QList<Row> named(int count, const QString& idPrefix, const QString& namePrefix) {
    // `Row` needs writable `id` and `name` members of a type that takes a QString. For example,
    // count 3 with prefixes "c" and "X" gives ids c0, c1, c2 and names "X 0", "X 1", "X 2".
    QList<Row> out;
    for (int i = 0; i < count; ++i) {
        Row row;
        row.id = idPrefix + QString::number(i);
        row.name = namePrefix + QLatin1Char(' ') + QString::number(i);
        out.append(row);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QList<ClassModel> classes = named<ClassModel>(80, QStringLiteral("c"), QStringLiteral("الصف"));
    const QList<SubjectModel> subjects = named<SubjectModel>(40, QStringLiteral("s"), QStringLiteral("مادة"));
    const QList<Teacher> teachers = named<Teacher>(60, QStringLiteral("t"), QStringLiteral("معلم"));
    QList<Lesson> lessons;
    // Each lesson's subject is i % 40. Its class is (i × 7) % 80, and since 7 and 80 share no
    // factor, every run of 80 lessons covers all 80 classes once. With 600 lessons, the 40 classes
    // hit by i % 80 < 40 get 8 lessons each and the others get 7.
    for (int i = 0; i < 600; ++i) {
        LessonArgs a;
        a.id = QStringLiteral("l%1").arg(i);
        a.subjectId = QStringLiteral("s%1").arg(i % 40);
        a.classIds = {QStringLiteral("c%1").arg((i * 7) % 80)};
        // Lessons with i a multiple of 9 keep no teacher: 67 of the 600, from 0 to 594.
        if (i % 9 != 0)
            a.teacherId = QStringLiteral("t%1").arg(i % 60);
        a.periodsCount = 1 + i % 4;
        lessons.append(Lesson(a));
    }

    PlanMatrixModel model;
    QTableView table;
    table.setLayoutDirection(Qt::RightToLeft);
    table.setModel(&model);
    // The delegate and the header take the table as their parent, so they are deleted with it.
    table.setItemDelegate(new PlanMatrixDelegate(&table));
    table.setVerticalHeader(new ClassHeaderView(&table));
    // The sections take the screen's cell size, so the 1600 × 1000 viewport holds as many cells as
    // the screen would show.
    table.horizontalHeader()->setDefaultSectionSize(PlanMatrixScreen::cellWidth);
    table.verticalHeader()->setDefaultSectionSize(PlanMatrixScreen::cellHeight);
    table.resize(1600, 1000);
    table.show();
    app.processEvents();

    constexpr int runs = 20;
    double buildMs = 0, paintMs = 0;
    // The frame is sized once, after the window is shown and laid out, and every run renders into
    // the same image.
    QImage frame(table.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        // Each run rebuilds the index from the same data, so all 20 runs measure the same work.
        model.setMatrix(classes, subjects, teachers, lessons);
        buildMs += t.nsecsElapsed() / 1e6;
        // The layout runs between the two timings and counts in neither.
        table.doItemsLayout();
        t.restart();
        table.viewport()->render(&frame);
        paintMs += t.nsecsElapsed() / 1e6;
    }
    buildMs /= runs;
    paintMs /= runs;
    std::printf("classes 80, subjects 40, lessons 600\nindex build: %.3f ms\nviewport paint: %.3f ms (budget 8 ms)\n"
                "total: %.3f ms (budget 16 ms)\n",
                buildMs, paintMs, buildMs + paintMs);
    // The exit status is 0 only when both budgets hold. For example, 9 ms of build and 6 ms of
    // paint pass, while 5 ms and 9 ms fail on the paint alone.
    return buildMs + paintMs < 16.0 && paintMs < 8.0 ? 0 : 1;
}
