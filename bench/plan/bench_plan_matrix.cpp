// The matrix on a large school: 80 classes × 40 subjects and 600 lessons. Building the cell index and
// painting one full viewport, against a frame budget of 16 ms; the paint alone against 8 ms.
#include "ui/plan/plan_matrix_screen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTableView>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QList<ClassModel> classes;
    for (int c = 0; c < 80; ++c)
        classes.append(ClassModel{.id = QStringLiteral("c%1").arg(c), .name = QStringLiteral("الصف %1").arg(c)});
    QList<SubjectModel> subjects;
    for (int s = 0; s < 40; ++s) {
        SubjectModel m;
        m.id = QStringLiteral("s%1").arg(s);
        m.name = QStringLiteral("مادة %1").arg(s);
        subjects.append(m);
    }
    QList<Teacher> teachers;
    for (int t = 0; t < 60; ++t) {
        Teacher m;
        m.id = QStringLiteral("t%1").arg(t);
        m.name = QStringLiteral("معلم %1").arg(t);
        teachers.append(m);
    }
    QList<Lesson> lessons;
    for (int i = 0; i < 600; ++i) {
        LessonArgs a;
        a.id = QStringLiteral("l%1").arg(i);
        a.subjectId = QStringLiteral("s%1").arg(i % 40);
        a.classIds = {QStringLiteral("c%1").arg((i * 7) % 80)};
        if (i % 9 != 0)
            a.teacherId = QStringLiteral("t%1").arg(i % 60);
        a.periodsCount = 1 + i % 4;
        lessons.append(Lesson(a));
    }

    PlanMatrixModel model;
    QTableView table;
    table.setLayoutDirection(Qt::RightToLeft);
    table.setModel(&model);
    table.setItemDelegate(new PlanMatrixDelegate(&table));
    table.setVerticalHeader(new ClassHeaderView(&table));
    table.horizontalHeader()->setDefaultSectionSize(PlanMatrixScreen::cellWidth);
    table.verticalHeader()->setDefaultSectionSize(PlanMatrixScreen::cellHeight);
    table.resize(1600, 1000);
    table.show();
    app.processEvents();

    constexpr int runs = 20;
    double buildMs = 0, paintMs = 0;
    QImage frame(table.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        model.setMatrix(classes, subjects, teachers, lessons);
        buildMs += t.nsecsElapsed() / 1e6;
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
    return buildMs + paintMs < 16.0 && paintMs < 8.0 ? 0 : 1;
}
