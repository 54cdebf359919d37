// The swaps and statistics tabs' rules without a backend: the swap date's place among the work days,
// the two panes of the add-swap dialog (by mouse and by keys), and the statistics' counts and order.
#include "painted_text.h"
#include "record_rows.h"
#include "rtl_reading.h"
#include "ui/substitutions/substitutions_statistics_screen.h"
#include "ui/substitutions/add_swap_dialog.h"
#include "ui/widgets/dialog_keys.h"
#include "ui/widgets/focus_order.h"
#include "ui/substitutions/record_tab_actions.h"
#include "ui/substitutions/record_card_list.h"
#include "run_task.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QVBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include "test_main.h"

#include <memory>
#include <vector>

namespace {

// The options `view` gives its delegate for the row of `index`: its own font, direction and features.
QStyleOptionViewItem viewOptions(const QListView* view, const QModelIndex& index) {
    struct Options : QListView {
        using QListView::initViewItemOption;
    };
    QStyleOptionViewItem option;
    (view->*&Options::initViewItemOption)(&option);
    option.rect = view->visualRect(index);
    return option;
}

// The lines the row of `index` shows, painted as `view` paints it.
QStringList paintedRow(const QListView* view, const QModelIndex& index) {
    PaintedText device;
    QPainter painter(&device);
    view->itemDelegateForIndex(index)->paint(&painter, viewOptions(view, index), index);
    painter.end();
    return device.linesAsSeen();
}

QStringList idsOf(const QList<TeacherStats>& stats) {
    QStringList ids;
    for (const TeacherStats& st : stats)
        ids << st.teacherId;
    return ids;
}

}  // namespace

class TestSwapsRules : public QObject {
    Q_OBJECT

private slots:
    void dayPlace() {
        const QStringList defaults = School::defaultWorkDays();
        const QDate friday(2026, 3, 6), saturday(2026, 3, 7);
        QCOMPARE(AddSwapDialog::nonWorkDayMessage(friday, defaults).value_or(QString()),
                 QStringLiteral("⚠️ الجمعة ليس من أيام العمل في المدرسة.\nأيام العمل: الأحد, الاثنين, الثلاثاء, الأربعاء, الخميس"));
        QVERIFY(!AddSwapDialog::nonWorkDayMessage(QDate(2026, 3, 8), defaults));
        const QStringList fromSaturday{"السبت", "الأحد", "الاثنين", "الثلاثاء", "الأربعاء"};
        QVERIFY(!AddSwapDialog::nonWorkDayMessage(saturday, fromSaturday));
        // A Saturday at place 0 lists the slots of day 0.
        AddSwapDialog dialog(nullptr, saturday, 0, {slotRow("d0", 0, 1, "t", {"c"}), slotRow("d1", 1, 0, "t", {"c"})},
                             fromSaturday, {}, {}, QColor(Qt::blue));
        QCOMPARE(dialog.firstPaneIds(), (QStringList{"d0"}));
    }

    // The second pane: slots sharing a class with the first choice (a merged lesson shares each of its
    // classes), never the first itself; choices cleared as the first choice and the tick box change.
    void panes() {
        const ScheduleSlotRows slotRows{slotRow("m", 0, 0, "t1", {"a", "b"}), slotRow("a2", 0, 3, "t2", {"a"}),
                                     slotRow("b1", 0, 1, "t3", {"b"}),      slotRow("c1", 0, 2, "t4", {"c"}),
                                     slotRow("a-mon", 1, 0, "t5", {"a"})};
        AddSwapDialog dialog(nullptr, QDate(2026, 3, 8), 0, slotRows, School::defaultWorkDays(), {{"t1", "أحمد"}}, {},
                             QColor(Qt::blue));
        // The slots and each pane's filter, checked as the choices and the tick box refilter them.
        std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
        testers.push_back(std::make_unique<QAbstractItemModelTester>(
            dialog.findChild<SwapSlotModel*>(), QAbstractItemModelTester::FailureReportingMode::QtTest));
        for (SwapPaneFilter* filter : dialog.findChildren<SwapPaneFilter*>())
            testers.push_back(
                std::make_unique<QAbstractItemModelTester>(filter, QAbstractItemModelTester::FailureReportingMode::QtTest));
        QCOMPARE(dialog.firstPaneIds(), (QStringList{"m", "b1", "c1", "a2"}));  // by period
        QVERIFY(dialog.secondPaneIds().isEmpty());
        QCOMPARE(dialog.secondEmptyText()->text(), QStringLiteral("👆\nاختر الحصة الأولى أولاً"));
        QVERIFY(!dialog.saveButton()->isEnabled());

        dialog.chooseFirst("m");
        QCOMPARE(dialog.secondPaneIds(), (QStringList{"b1", "a2"}));
        dialog.chooseSecond("a2");
        QVERIFY(dialog.saveButton()->isEnabled());
        dialog.chooseFirst("a2");  // the second choice picked as first: cleared
        QVERIFY(!dialog.secondChoice());
        dialog.chooseSecond("m");
        dialog.chooseFirst("b1");  // shares "b" with "m": kept
        QCOMPARE(json::textOf(dialog.secondChoice()->at("id")), std::optional<QString>("m"));
        dialog.chooseFirst("c1");  // shares nothing with "m": cleared
        QVERIFY(!dialog.secondChoice());
        QVERIFY(dialog.secondPaneIds().isEmpty());
        QCOMPARE(dialog.secondEmptyText()->text(), QStringLiteral("ⓘ\nلا توجد حصص أخرى لنفس الفصل"));
        QVERIFY(!dialog.saveButton()->isEnabled());

        // The whole week: every day's slots; the tick box clears both choices; the date stays.
        dialog.chooseFirst("m");
        dialog.showAllBox()->click();
        QVERIFY(!dialog.firstChoice());
        QCOMPARE(dialog.firstPaneIds(), (QStringList{"m", "b1", "c1", "a2", "a-mon"}));
        dialog.chooseFirst("m");
        QCOMPARE(dialog.secondPaneIds(), (QStringList{"b1", "a2", "a-mon"}));
        QCOMPARE(dialog.swapDate(), QDate(2026, 3, 8));

        AddSwapDialog empty(nullptr, QDate(2026, 3, 12), 4, slotRows, School::defaultWorkDays(), {}, {}, QColor(Qt::blue));
        QVERIFY(empty.firstPaneIds().isEmpty());
        QCOMPARE(empty.firstEmptyText()->text(), QStringLiteral("لا توجد حصص"));
    }

    // A swap recorded by keys alone, as in a list box of a desktop dialog: Tab reaches each pane, the arrows
    // and Space choose its slot, Enter on the second pane saves through "حفظ"; Escape leaves unsaved.
    void keyboardOnly() {
        installDialogKeys(qApp);
        installFocusRules(qApp);
        const ScheduleSlotRows slotRows{slotRow("m", 0, 0, "t1", {"a", "b"}), slotRow("b1", 0, 1, "t3", {"b"}),
                                        slotRow("c1", 0, 2, "t4", {"c"}), slotRow("a2", 0, 3, "t2", {"a"})};
        const auto tabTo = [](QDialog* dialog, QWidget* target) {
            for (int i = 0; i < 12 && QApplication::focusWidget() != target; ++i)
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialog, Qt::Key_Tab);
            return QApplication::focusWidget() == target;
        };
        {
            AddSwapDialog dialog(nullptr, QDate(2026, 3, 8), 0, slotRows, School::defaultWorkDays(), {}, {}, QColor(Qt::blue));
            dialog.show();
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            QVERIFY(tabTo(&dialog, dialog.firstPane()));
            QTest::keyClick(dialog.firstPane(), Qt::Key_Space);
            QCOMPARE(json::textOf(dialog.firstChoice().value_or(Json())["id"]), std::optional<QString>("m"));
            QCOMPARE(dialog.secondPaneIds(), (QStringList{"b1", "a2"}));
            QTest::keyClick(dialog.firstPane(), Qt::Key_Down);  // the arrows move the choice with them
            QCOMPARE(json::textOf(dialog.firstChoice().value_or(Json())["id"]), std::optional<QString>("b1"));
            QCOMPARE(dialog.secondPaneIds(), (QStringList{"m"}));
            QVERIFY(!dialog.saveButton()->isEnabled());
            QVERIFY(tabTo(&dialog, dialog.secondPane()));
            if (const QString folder = qEnvironmentVariable("TAVRO_SCREENSHOTS"); !folder.isEmpty())
                dialog.grab().save(folder + QStringLiteral("/swap-dialog-keys.png"));
            QTest::keyClick(dialog.secondPane(), Qt::Key_Return);
            QCOMPARE(json::textOf(dialog.secondChoice().value_or(Json())["id"]), std::optional<QString>("m"));
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QVERIFY(!dialog.isVisible());
        }
        {
            // The chosen rows are the panes' selection; Escape from a pane closes without a swap.
            AddSwapDialog dialog(nullptr, QDate(2026, 3, 8), 0, slotRows, School::defaultWorkDays(), {}, {}, QColor(Qt::blue));
            dialog.show();
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            dialog.chooseFirst("a2");
            const QModelIndexList chosen = dialog.firstPane()->selectionModel()->selectedIndexes();
            QCOMPARE(chosen.size(), 1);
            QCOMPARE(chosen.at(0).data(SwapSlotModel::IdRole).toString(), QStringLiteral("a2"));
            QVERIFY(tabTo(&dialog, dialog.firstPane()));
            QTest::keyClick(dialog.firstPane(), Qt::Key_Escape);
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            QVERIFY(!dialog.isVisible());
        }
    }

    // A Latin subject that starts with a digit ("1. nyelv") keeps its order in the Arabic row.
    // The add button keeps the keyboard across the store of a new record that begins while its window is
    // not active yet (the add dialog has just closed) and the window comes back meanwhile: the window's
    // first control (the sidebar, where the next Space opens another screen) never takes it.
    void storeKeepsTheKeyboardOnTheAddButton() {
        QWidget window;
        window.resize(600, 400);
        auto* column = new QVBoxLayout(&window);
        auto* sidebarEntry = new QPushButton(QStringLiteral("لوحة التحكم"), &window);
        column->addWidget(sidebarEntry);
        auto* tab = new QWidget(&window);
        auto* add = new QPushButton(QStringLiteral("تبديل حصص"), tab);
        (new QVBoxLayout(tab))->addWidget(add);
        column->addWidget(tab);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        add->setFocus(Qt::TabFocusReason);
        QDialog dialog;
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        dialog.hide();
        QCOMPARE(window.focusWidget(), add);
        const auto stored = [&window]() -> QCoro::Task<bool> {
            window.activateWindow();
            QTest::qWaitForWindowActive(&window);
            co_return true;
        };
        const auto reload = []() -> QCoro::Task<> { co_return; };
        runTask(storeNewRecord(tab, add, stored, reload, QStringLiteral("فشل"), QStringLiteral("تم")));
        QVERIFY(QApplication::activeWindow() == &window);
        QCOMPARE(QApplication::focusWidget(), add);
    }

    // The record cards by keyboard, as a list: Tab reaches it with its current card framed, the arrows move
    // that card, and the menu key or Shift+F10 asks for the card's menu at its menu button (a busy card's
    // menu stays shut, as under the mouse).
    void cardMenuByKeyboard() {
        QWidget window;
        window.setLayoutDirection(Qt::RightToLeft);
        window.resize(700, 500);
        auto* column = new QVBoxLayout(&window);
        auto* before = new QPushButton(QStringLiteral("تغيير"), &window);
        column->addWidget(before);
        RecordCardModel model;
        QList<RecordCard> cards;
        for (const char* id : {"a", "b"}) {
            RecordCard card;
            card.id = QString::fromLatin1(id);
            card.title = QStringLiteral("أحمد");
            card.statusText = QStringLiteral("الحالة: مؤكد");
            cards << card;
        }
        model.setCards(cards);
        auto* list = new RecordCardList(&window);
        list->setModel(&model);
        column->addWidget(list);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QStringList asked;
        QPoint askedAt;
        connect(list, &RecordCardList::menuRequested, this, [&](const QString& id, const QPoint& at) {
            asked << id;
            askedAt = at;
        });
        before->setFocus(Qt::TabFocusReason);
        const QImage unfocused = list->viewport()->grab().toImage();
        QTest::keyClick(before, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), list);
        QCOMPARE(list->currentIndex().row(), 0);
        QVERIFY2(list->viewport()->grab().toImage() != unfocused, "the current card does not show");
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentIndex().row(), 1);
        QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
        QCOMPARE(asked, QStringList{QStringLiteral("b")});
        const QRect button = RecordCardDelegate::menuRect(list->visualRect(list->currentIndex()), list->layoutDirection());
        QVERIFY(QRect(list->viewport()->mapToGlobal(button.topLeft()), button.size()).adjusted(-2, -2, 2, 2).contains(askedAt));
        QTest::keyClick(list, Qt::Key_Up);
        QTest::keyClick(list, Qt::Key_Menu);
        QCOMPARE(asked, (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
        model.setBusy(QStringLiteral("a"), true);
        QTest::keyClick(list, Qt::Key_Menu);
        QCOMPARE(asked.size(), 2);
    }

    void latinNamesInRow() {
        Json slot = slotRow("s", 0, 0, "t", {"c"});
        slot["lesson"]["subject"]["name"] = "1. nyelv";
        const SwapSlotModel model({slot}, School::defaultWorkDays(), {{"t", "2. KISS"}}, {{"c", "10-B"}});
        const QStringList lines = model.data(model.index(0), Qt::DisplayRole).toString().split(QLatin1Char('\n'));
        QVERIFY(readsLeftToRight(lines.at(0), QStringLiteral("1. nyelv")));
        QVERIFY(readsLeftToRight(lines.at(2), QStringLiteral("2. KISS")));
        QVERIFY2(readsLeftToRight(lines.at(3), QStringLiteral("10-B")), qPrintable(lines.at(3)));
    }

    // Every row of both panes is as tall and wide as its own lines, and shows them all, whole: a first slot
    // without a teacher or a class sets the size of no other row (whose class line would go and whose teacher
    // would end in "…"), and its own two lines (the first with a taller symbol) are not cut to one.
    void rowsHoldTheirLines() {
        Json bare = slotRow("bare", 0, 0, "", {});
        Json full = slotRow("full", 0, 1, "t", {"c"});
        Json other = slotRow("other", 0, 2, "t", {"c"});
        const ScheduleSlotRows rows{bare, full, other};
        for (const QSize window : {QSize(1280, 800), QSize(1600, 1000)}) {
            QWidget parent;
            parent.resize(window);
            AddSwapDialog dialog(&parent, QDate(2026, 3, 8), 0, rows, School::defaultWorkDays(),
                                 {{"t", "Peter O'Brien"}}, {{"c", "10-B"}}, QColor(Qt::blue));
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            dialog.chooseFirst("full");
            QTest::qWait(50);
            const QList<QListView*> views = dialog.findChildren<QListView*>();
            QCOMPARE(views.size(), 2);
            for (QListView* view : views)
                for (int row = 0; row < view->model()->rowCount(); ++row) {
                    const QModelIndex index = view->model()->index(row, 0);
                    const QSize need = view->itemDelegateForIndex(index)->sizeHint(viewOptions(view, index), index);
                    const QRect shown = view->visualRect(index);
                    const QStringList painted = paintedRow(view, index);
                    QVERIFY2(painted.size() == index.data().toString().count(QLatin1Char('\n')) + 1 &&
                                 !painted.join(QString()).contains(QChar(0x2026)),
                             qPrintable(QStringLiteral("row %1 shows: %2")
                                            .arg(row)
                                            .arg(painted.join(QStringLiteral(" / ")))));
                    QVERIFY2(shown.height() >= need.height() &&
                                 (shown.width() >= need.width() || shown.width() >= view->viewport()->width() - 8),
                             qPrintable(QStringLiteral("row %1: %2x%3 shown for %4x%5")
                                            .arg(row)
                                            .arg(shown.width())
                                            .arg(shown.height())
                                            .arg(need.width())
                                            .arg(need.height())));
                }
            if (const QString folder = qEnvironmentVariable("TAVRO_SCREENSHOTS"); !folder.isEmpty())
                dialog.grab().save(QStringLiteral("%1/swap-dialog-%2.png").arg(folder).arg(window.width()));
        }
    }

    // Every status counts; a swap of two periods of one teacher counts twice; a vanished slot, a
    // partner and a substitute who is no longer a teacher count for nobody; equal totals by name.
    void statistics() {
        const QList<Teacher> teachers{teacher("z", "زياد"), teacher("b", "باسم"), teacher("a", "أحمد"), teacher("n", "نادر")};
        const auto assignment = [](const QString& substitute, const QString& status) {
            SubstituteAssignment a;
            a.substituteTeacherId = substitute;
            a.status = status;
            return a;
        };
        const auto swap = [](const QString& first, const QString& second) {
            LessonSwap s;
            s.firstSlotId = first;
            s.secondSlotId = second;
            s.status = "cancelled";
            return s;
        };
        QHash<QString, Json> slotRows;
        slotRows.insert("s1", slotRow("s1", 0, 0, "b", {}));
        slotRows.insert("s2", slotRow("s2", 0, 1, "b", {}));
        Json partnered = slotRow("s3", 0, 2, "x", {});
        partnered["lesson"]["partner_teacher_id"] = "a";
        slotRows.insert("s3", partnered);
        const QList<TeacherStats> stats = SubstitutionsStatisticsScreen::computeStatistics(
            teachers, {assignment("a", "cancelled"), assignment("z", "planned"), assignment("gone", "confirmed")},
            {swap("S1", "s2"), swap("s3", "vanished")}, slotRows);
        QCOMPARE(idsOf(stats), (QStringList{"z", "b", "a", "n"}));
        QCOMPARE(stats.at(1).swapCount, 2);
        QCOMPARE(stats.at(1).swaps.size(), 2);
        QCOMPARE(stats.at(2).substituteCount, 1);
        QCOMPARE(stats.at(2).swapCount, 0);

        // b: 2; a and z: 1 each, by name; n: 0.
        QCOMPARE(idsOf(SubstitutionsStatisticsScreen::listed(stats, QString())), (QStringList{"b", "a", "z", "n"}));
        QCOMPARE(idsOf(SubstitutionsStatisticsScreen::listed(stats, "   ")), (QStringList{"b", "a", "z", "n"}));
        QCOMPARE(idsOf(SubstitutionsStatisticsScreen::listed(stats, " ناد ")), (QStringList{"n"}));
        QVERIFY(SubstitutionsStatisticsScreen::listed(stats, "xyz").isEmpty());

        // Classes: none gives "غير محدد"; unknown ones only give an empty text.
        QCOMPARE(SubstitutionsStatisticsScreen::classText(Json(nullptr), {}), QStringLiteral("غير محدد"));
        QCOMPARE(SubstitutionsStatisticsScreen::classText(slotRow("s", 0, 0, "t", {"q"}), {}), QString());
    }
};

TAVRO_TEST_MAIN(TestSwapsRules)
#include "test_swaps_rules.moc"
