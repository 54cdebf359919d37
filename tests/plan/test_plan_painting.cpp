// What the study plan's row cards and the matrix's cells draw: nothing cut by the rects they are drawn in.
#include "offline_plan_screen.h"
#include "painted_text.h"
#include "ui/plan/lessons_plan_model.h"
#include "ui/plan/plan_matrix_delegate.h"
#include "ui/plan/plan_matrix_screen.h"
#include "ui/theme/theme.h"
#include "ui/widgets/card_grid_view.h"

#include <QHeaderView>
#include <QImage>
#include <QTableView>
#include "test_main.h"

namespace {

bool isInk(QRgb pixel) {
    return qGray(pixel) < 170;
}

}  // namespace

class TestPlanPainting : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { theme::apply(*qApp); }

    // Row view: each text line is as tall as the font's line, inside its card, and the drawn text
    // touches neither its top nor its bottom edge (a cut line would run into the edge).
    void rowLinesKeepTheirFullHeight() {
        OfflinePlanScreen offline(QStringLiteral("school"));
        LessonsPlanScreen& screen = offline.screen;
        screen.resize(1280, 800);
        screen.show();
        // No backend: the first read fails; the lessons are handed over after it.
        QTRY_VERIFY_WITH_TIMEOUT(!screen.bodyText().isEmpty(), 15000);
        QList<Lesson> lessons;
        for (int i = 0; i < 3; ++i) {
            LessonArgs a;
            a.id = QStringLiteral("l%1").arg(i);
            a.subjectId = QStringLiteral("s");
            a.classIds = {QStringLiteral("c")};  // unknown: "فصول غير معروفة", with dots below the line
            a.displayOrder = i;
            lessons.append(Lesson(a));
        }
        screen.applyLessons(lessons);
        screen.setViewMode(LessonsPlanScreen::ViewMode::Row);
        CardGridView* view = screen.view();
        QTRY_VERIFY(view->isVisible() && screen.model()->rowCount() == 3);
        view->doItemsLayout();
        const QImage image = view->viewport()->grab().toImage();
        const QFontMetrics fm(view->font());
        for (int row = 0; row < 3; ++row) {
            const QRect card = view->cardRectOf(screen.model()->index(row, 0));
            const QList<QRect> lines = LessonsPlanScreen::rowTextRects(card, view->font());
            QCOMPARE(lines.size(), 3);
            for (const QRect& line : lines) {
                QVERIFY2(line.height() >= fm.height(), qPrintable(QStringLiteral("%1 < %2").arg(line.height()).arg(fm.height())));
                QVERIFY(card.contains(line));
                int inkInside = 0;
                for (int x = line.left(); x < line.right() - 24; ++x) {  // the text, without its icon
                    QVERIFY2(!isInk(image.pixel(x, line.top())) && !isInk(image.pixel(x, line.bottom())),
                             qPrintable(QStringLiteral("ink on the edge of line at x %1, row %2").arg(x).arg(row)));
                    for (int y = line.top(); y <= line.bottom(); ++y)
                        inkInside += isInk(image.pixel(x, y)) ? 1 : 0;
                }
                QVERIFY(inkInside > 0);
            }
        }
    }

    // Grid view: a lesson of six classes shows every class name, its list wrapped onto a second line
    // rather than cut with an ellipsis, at both window sizes.
    void gridCardShowsALongClassLineWhole() {
        OfflinePlanScreen offline(QStringLiteral("school"));
        LessonsPlanScreen& screen = offline.screen;
        screen.show();
        QTRY_VERIFY_WITH_TIMEOUT(!screen.bodyText().isEmpty(), 15000);
        const QStringList names{QStringLiteral("07A1-N"), QStringLiteral("07A1-F"), QStringLiteral("07A1-L"),
                                QStringLiteral("07A2-N"), QStringLiteral("07A2-F"), QStringLiteral("07A2-L")};
        LessonArgs a;
        a.id = QStringLiteral("l");
        a.subjectId = QStringLiteral("s");
        for (int i = 0; i < names.size(); ++i) {
            offline.classes.classes().append(ClassModel{.id = QStringLiteral("c%1").arg(i), .name = names.at(i)});
            a.classIds << QStringLiteral("c%1").arg(i);
        }
        screen.applyLessons({Lesson(a)});
        for (const QSize size : {QSize(1600, 1000), QSize(1280, 800)}) {
            screen.resize(size);
            CardGridView* view = screen.view();
            QTRY_VERIFY(view->isVisible() && screen.model()->rowCount() == 1);
            view->doItemsLayout();
            PaintedText painted;
            {
                QPainter p(&painted);
                view->viewport()->render(&p);
            }
            const QString all = painted.linesLeftToRight().join(QLatin1Char('\n'));
            for (const QString& name : names)
                QVERIFY2(all.contains(name), qPrintable(name + QStringLiteral(" missing at %1 in:\n").arg(size.width()) + all));
            QVERIFY2(!all.contains(QChar(0x2026)), qPrintable(all));
        }
    }

    // A matrix cell: the periods badge stands whole inside the cell, clear of its lower grid line.
    void matrixBadgeInsideItsCell() {
        ClassModel c{.id = QStringLiteral("c"), .name = QStringLiteral("الحادي عشر")};
        SubjectModel subject;
        subject.id = QStringLiteral("s");
        subject.name = QStringLiteral("الرياضيات");
        Teacher teacher;
        teacher.id = QStringLiteral("t");
        teacher.name = QStringLiteral("يحيى");
        LessonArgs a;
        a.id = QStringLiteral("l");
        a.subjectId = subject.id;
        a.classIds = {c.id};
        a.teacherId = teacher.id;
        a.periodsCount = 4;
        PlanMatrixModel model;
        model.setMatrix({c}, {subject}, {teacher}, {Lesson(a)});
        QTableView table;
        table.setLayoutDirection(Qt::RightToLeft);
        table.setModel(&model);
        table.setItemDelegate(new PlanMatrixDelegate(&table));
        table.horizontalHeader()->setDefaultSectionSize(PlanMatrixScreen::cellWidth);
        table.verticalHeader()->setDefaultSectionSize(PlanMatrixScreen::cellHeight);
        table.resize(400, 300);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        const QRect cell = table.visualRect(model.index(0, 0));
        const QImage image = table.viewport()->grab().toImage();
        const QColor badge(0x37, 0x47, 0x4F);
        int top = -1, bottom = -1;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                if (QColor(image.pixel(x, y)) == badge) {
                    top = top < 0 ? y : top;
                    bottom = y;
                }
        QVERIFY2(top >= 0, "the badge is drawn");
        QVERIFY2(bottom < cell.bottom() - 1, qPrintable(QStringLiteral("badge ends at %1, cell at %2").arg(bottom).arg(cell.bottom())));
    }
};

TAVRO_TEST_MAIN(TestPlanPainting)
#include "test_plan_painting.moc"
