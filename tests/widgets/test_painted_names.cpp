// Names painted by the cards, the class grid and the teacher picker, and the position dialog's own range,
// read in the order they were typed: the runs Qt draws, put side by side as they stand on the screen.
#include "data/models/class_model.h"
#include "data/models/classroom_model.h"
#include "data/models/subject_model.h"
#include "ui/plan/plan_matrix_delegate.h"
#include "ui/plan/plan_matrix_header_views.h"
#include "ui/plan/plan_matrix_model.h"
#include "ui/resources/card_painting.h"
#include "ui/resources/list_cards_model.h"
#include "ui/teachers/teacher_order_dialogs.h"
#include "ui/widgets/teacher_picker_dialog.h"
#include "ui/widgets/text_direction.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QTableView>

#include "../support/painted_text.h"
#include "test_main.h"

namespace {

// What a painter drew, each line as it looks from the left.
QString seen(const PaintedText& device) {
    return device.linesAsSeen().join(QLatin1Char('\n'));
}

template <class Record>
QString cardText(const QString& name) {
    ListCardsModel<Record> model;
    Record record;
    record.id = QStringLiteral("r1");
    record.name = name;
    model.setRecords({record});
    PaintedText runs;
    QPainter p(&runs);
    p.setLayoutDirection(Qt::RightToLeft);
    cardpaint::drawLines(&p, QRect(10, 10, 400, 80), model.data(model.index(0, 0), Qt::DisplayRole).toString(), 2,
                         Qt::AlignHCenter | Qt::AlignTop);
    p.end();
    return seen(runs);
}

QString rendered(QWidget* widget) {
    PaintedText runs;
    widget->render(&runs);
    return seen(runs);
}

}  // namespace

class TestPaintedNames : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setLayoutDirection(Qt::RightToLeft); }

    // "10/A-2" after an Arabic word is not read as an Arabic number with a Latin word beside it ("A-2/10").
    void namesReadAsTyped() {
        QVERIFY2(cardText<ClassModel>(QStringLiteral("ليلى 10/A-2")).contains(QStringLiteral("10/A-2")),
                 qPrintable(cardText<ClassModel>(QStringLiteral("ليلى 10/A-2"))));
        QVERIFY2(cardText<ClassroomModel>(QStringLiteral("قاعة 10/A-2")).contains(QStringLiteral("10/A-2")),
                 qPrintable(cardText<ClassroomModel>(QStringLiteral("قاعة 10/A-2"))));
        // A left-to-right name reads from the left, the digit with its word.
        const QString mixed = cardText<ClassModel>(QStringLiteral("Sara O'Neil سارة 3rd-grade X-1"));
        QVERIFY2(mixed.startsWith(QStringLiteral("Sara O'Neil ")) && mixed.endsWith(QStringLiteral(" 3rd-grade X-1")),
                 qPrintable(mixed));

        // The class grid's row of the class.
        PlanMatrixModel model;
        ClassModel leila;
        leila.id = QStringLiteral("c1");
        leila.name = QStringLiteral("ليلى 10/A-2");
        SubjectModel science;
        science.id = QStringLiteral("s1");
        science.name = QStringLiteral("علوم 1-52");
        model.setMatrix({leila}, {science}, {}, {});
        QTableView grid;
        grid.setModel(&model);
        grid.setItemDelegate(new PlanMatrixDelegate(&grid));
        grid.setHorizontalHeader(new SubjectHeaderView(&grid));
        grid.setVerticalHeader(new ClassHeaderView(&grid));
        grid.verticalHeader()->setFixedWidth(200);
        grid.horizontalHeader()->setDefaultSectionSize(200);
        grid.verticalHeader()->setDefaultSectionSize(60);
        grid.horizontalHeader()->setFixedHeight(50);
        grid.resize(600, 300);
        const QString gridText = rendered(&grid);
        QVERIFY2(gridText.contains(QStringLiteral("10/A-2")), qPrintable(gridText));
        QVERIFY2(gridText.contains(QStringLiteral("1-52")), qPrintable(gridText));

        // The teacher picker's list.
        TeacherPickerDialog picker(nullptr, {TeacherPickerEntry{QStringLiteral("t1"), QStringLiteral("ليلى 10/A-2"), {}}});
        picker.resize(500, 500);
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        const QString pickerText = rendered(picker.list()->viewport());
        QVERIFY2(pickerText.contains(QStringLiteral("10/A-2")), qPrintable(pickerText));
    }

    // The dialog's own range after Arabic words: "(1-52)", not "(52-1)".
    void positionRangeReadsAsTyped() {
        MoveToPositionDialog dialog(nullptr, 0, 52);
        auto* range = dialog.findChild<QLabel*>(QStringLiteral("positionRange"));
        QVERIFY(range);
        range->resize(range->sizeHint());
        const QString text = rendered(range);
        QVERIFY2(text.contains(QStringLiteral("1-52")) && !text.contains(QStringLiteral("52-1")), qPrintable(text));
    }
};

TAVRO_TEST_MAIN(TestPaintedNames)
#include "test_painted_names.moc"
