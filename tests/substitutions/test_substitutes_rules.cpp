// The cover tab's rules without a backend: the date filter's pickers, and the dialog's slot rows and
// choices.
#include "record_rows.h"
#include "rtl_reading.h"
#include "shown_as_typed.h"
#include "ui/substitutions/add_substitute_dialog.h"
#include "ui/substitutions/date_filter_bar.h"
#include "ui/substitutions/record_tab.h"
#include "ui/substitutions/substitutions_statistics_screen.h"

#include "ui/widgets/message_bar.h"
#include "ui/widgets/teacher_picker_dialog.h"

#include <QPointer>
#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QLabel>
#include <QSignalSpy>
#include "test_main.h"

#include "ui/widgets/text_direction.h"

namespace {

QStringList idsOf(const QList<Teacher>& teachers) {
    QStringList ids;
    for (const Teacher& t : teachers)
        ids << t.id;
    return ids;
}

Json slotRow(const QString& id, int day, int period, const Json& lesson) {
    return Json{{"id", id.toStdString()}, {"day_index", day}, {"period_index", period}, {"lesson", lesson}};
}

}  // namespace

class TestSubstitutesRules : public QObject {
    Q_OBJECT

private slots:
    void filterBar() {
        DateFilterBar bar;
        QCOMPARE(bar.date(), std::optional<QDate>(QDate::currentDate()));
        QSignalSpy changed(&bar, &DateFilterBar::dateChanged);
        const QDate picked(2026, 3, 8);
        bar.applyEntryPick(picked);
        QCOMPARE(bar.date(), std::optional<QDate>(picked));
        bar.applyChangePick(std::nullopt);  // "تغيير" closed: the date stays
        QCOMPARE(bar.date(), std::optional<QDate>(picked));
        bar.applyEntryPick(std::nullopt);   // the date entry closed without a date: today
        QCOMPARE(bar.date(), std::optional<QDate>(QDate::currentDate()));
        bar.setDate(std::nullopt);          // "الكل"
        QCOMPARE(bar.comboBox()->currentIndex(), 0);
        QCOMPARE(bar.comboBox()->itemText(1), QStringLiteral("اختر التاريخ"));
        QVERIFY(bar.changeButton()->isHidden());
        QCOMPARE(changed.size(), 3);
        bar.applyChangePick(picked);
        QCOMPARE(bar.comboBox()->currentIndex(), 1);
        QVERIFY(!bar.changeButton()->isHidden());
    }

    // Slot rows with their fallbacks; a teacher chosen for one cell is cleared when the user moves to a
    // cell where that teacher is not free, and kept where it is; "حفظ" needs both choices.
    void dialogChoices() {
        const QList<Teacher> teachers{teacher("a", "أحمد"), teacher("b", "باسم"), teacher("s", "سعاد")};
        SubstituteFlowData data;
        data.date = QDate(2026, 3, 8);
        SubstitutionsRepository::SlotNeedingSubstitute first{
            slotRow("s1", 0, 1, Json{{"teacher_id", "a"}, {"class_ids", {"c1", "x"}}, {"subject", {{"name", "رياضيات"}}}}), {}};
        first.absence.id = "abs-a";
        SubstitutionsRepository::SlotNeedingSubstitute second{slotRow("s2", 0, 2, Json{{"teacher_id", "gone"}}), {}};
        SubstitutionsRepository::SlotNeedingSubstitute third{slotRow("s3", 0, 3, Json{{"teacher_id", "b"}}), {}};
        data.needing = {first, second, third};
        data.cellSlots.insert("0_1", {first.slot});
        data.cellSlots.insert("0_2", {second.slot, slotRow("o", 0, 2, Json{{"teacher_id", "x"}, {"partner_teacher_id", "s"}})});
        data.cellSlots.insert("0_3", {third.slot});
        const QHash<QString, QString> classes{{"c1", "أول أ"}};
        AddSubstituteDialog dialog(nullptr, data, teachers, classes, School::defaultWorkDays(), QColor(Qt::blue));

        QCOMPARE(dialog.slotButtons().size(), 3);
        QCOMPARE(textdir::plain(dialog.slotButtons().at(0)->text()), QStringLiteral("رياضيات - أحمد"));
        QCOMPARE(textdir::plain(dialog.slotButtons().at(1)->text()), QStringLiteral("مادة غير معروفة - غير معروف"));
        // A Latin subject starting with a digit keeps its order in the Arabic line, and stays before the teacher.
        const QString latin = AddSubstituteDialog::slotTitle(
            slotRow("l", 0, 1, Json{{"teacher_id", "a"}, {"subject", {{"name", "1. nyelv"}}}}), teachers);
        QVERIFY(readsLeftToRight(latin, QStringLiteral("1. nyelv")));
        QVERIFY(rightOf(latin, QStringLiteral("1. nyelv"), QStringLiteral("أحمد")));
        QCOMPARE(textdir::plain(AddSubstituteDialog::slotSubtitle(first.slot, School::defaultWorkDays(), classes)),
                 QStringLiteral("الأحد - الحصة 2 | أول أ, غير معروف"));
        QVERIFY(!dialog.saveButton()->isEnabled());
        QVERIFY(!dialog.teacherBox()->isVisibleTo(&dialog));

        dialog.slotButtons().at(0)->click();
        QCOMPARE(dialog.chosenSlot(), 0);
        QCOMPARE(idsOf(dialog.candidates()), (QStringList{"b", "s"}));
        dialog.chooseTeacher("s");
        QVERIFY(dialog.saveButton()->isEnabled());
        QCOMPARE(dialog.chosenEntry()->absence.id, QStringLiteral("abs-a"));

        dialog.chooseSlot(2);  // "s" is free in cell 0_3 too: kept
        QCOMPARE(dialog.teacherId(), QStringLiteral("s"));
        dialog.chooseSlot(1);  // "s" partners a lesson in cell 0_2: cleared
        QVERIFY(dialog.teacherId().isEmpty());
        QVERIFY(!dialog.saveButton()->isEnabled());
        QVERIFY(dialog.slotButtons().at(1)->isChecked());
    }

    // A stored name is shown as typed: "&" is no shortcut mark on the period's radio or the teacher's box,
    // and a name that starts like markup is no markup on the subtitle.
    void namesAsTyped() {
        const QString name = QStringLiteral("حسن <b>&amp; سعيد");
        const QList<Teacher> teachers{teacher("a", name), teacher("b", name)};
        SubstituteFlowData data;
        data.needing = {SubstitutionsRepository::SlotNeedingSubstitute{
            slotRow("s1", 0, 1, Json{{"teacher_id", "a"}, {"class_ids", {"c1"}}, {"subject", {{"name", "دين"}}}}), {}}};
        AddSubstituteDialog dialog(nullptr, data, teachers, {{"c1", QStringLiteral("<b>أول</b> &amp;")}},
                                   School::defaultWorkDays(), QColor(Qt::blue));
        dialog.resize(900, 600);
        dialog.show();
        QRadioButton* radio = dialog.slotButtons().at(0);
        QVERIFY2(buttonShowsAsTyped(radio, QStringLiteral("&amp")), qPrintable(paintedTextOf(radio)));
        QVERIFY(paintedTextOf(radio).contains(QStringLiteral("حسن")));
        auto* subtitle = radio->parentWidget()->findChildren<QLabel*>().value(0);
        QVERIFY(subtitle);
        const QString subtitleText = paintedTextOf(subtitle);
        QVERIFY2(subtitleText.contains(QStringLiteral("&amp")) && subtitleText.contains(QStringLiteral("</b>")),
                 qPrintable(subtitleText));
        dialog.chooseSlot(0);
        dialog.chooseTeacher("b");
        QVERIFY2(buttonShowsAsTyped(dialog.teacherBox(), QStringLiteral("&amp")),
                 qPrintable(paintedTextOf(dialog.teacherBox())));
    }

    // The periods to cover in the day's order, whichever absence or lesson frees each (the look-up gives them
    // by absence, then lesson).
    void slotsInPeriodOrder() {
        SubstituteFlowData data;
        for (const int period : {2, 1, 6, 7, 0, 8, 9})
            data.needing << SubstitutionsRepository::SlotNeedingSubstitute{
                slotRow(QString::number(period), 0, period, Json{{"teacher_id", "a"}}), {}};
        AddSubstituteDialog dialog(nullptr, data, {teacher("a", "أحمد")}, {}, School::defaultWorkDays(), QColor(Qt::blue));
        QStringList shown;
        for (int i = 0; i < dialog.slotButtons().size(); ++i) {
            dialog.chooseSlot(i);
            shown << QString::fromStdString(dialog.chosenEntry()->slot.at("id").get<std::string>());
        }
        QCOMPARE(shown, (QStringList{"0", "1", "2", "6", "7", "8", "9"}));
        QCOMPARE(dialog.slotButtons().size(), 7);
    }

    // A slot's line of long class names, in a dialog as narrow as a 1280-wide window makes it, wraps inside
    // the list: the list never scrolls sideways, nor hides the end of the line past its edge.
    void longClassLineWrapsInTheList() {
        const QHash<QString, QString> names{
            {"c1", QStringLiteral("الثاني عشر (بكالوريا) Baccalaureate Terminal Sciences Expérimentales")},
            {"c2", QStringLiteral("الحادي عشر الأدبي Grade 11 Literary — مسار اللغات")}};
        SubstituteFlowData data;
        data.needing << SubstitutionsRepository::SlotNeedingSubstitute{
            slotRow("s", 0, 3, Json{{"teacher_id", "a"}, {"class_ids", {"c1", "c2"}}}), {}};
        QWidget window;
        window.resize(1280, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        AddSubstituteDialog dialog(&window, data, {teacher("a", "أحمد")}, names, School::defaultWorkDays(),
                                   QColor(Qt::blue));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* list = dialog.findChild<QScrollArea*>();
        QVERIFY(list);
        QTRY_VERIFY(list->widget()->width() <= list->viewport()->width());
        QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
        const QString line = AddSubstituteDialog::slotSubtitle(data.needing.first().slot, School::defaultWorkDays(), names);
        QLabel* subtitle = nullptr;
        for (QLabel* label : list->widget()->findChildren<QLabel*>())
            if (textdir::plain(label->text()) == textdir::plain(line))
                subtitle = label;
        QVERIFY(subtitle);
        QVERIFY(subtitle->wordWrap());
        const QRect shown(subtitle->mapTo(list->viewport(), QPoint()), subtitle->size());
        QVERIFY(list->viewport()->rect().contains(shown));
        QVERIFY(subtitle->height() >= subtitle->heightForWidth(subtitle->width()));
    }

    // A class list reads in one form wherever it is shown: the dialog's slot line, a card's class line, the
    // add-swap dialog's and the statistics' lines all read "09D1, 09D2, 09D3" from the left, never reversed
    // by the Arabic line round it; a list of Arabic names reads from the right.
    void classListsReadInOneForm() {
        const QHash<QString, QString> latin{{"c1", "09D1"}, {"c2", "09D2"}, {"c3", "09D3"}};
        const QHash<QString, QString> arabic{{"c1", "أول أ"}, {"c2", "أول ب"}, {"c3", "أول ج"}};
        const Json slot = slotRow("s", 0, 1, Json{{"teacher_id", "a"}, {"class_ids", {"c1", "c2", "c3"}}});
        for (const auto& names : {latin, arabic}) {
            const bool ltr = names == latin;
            const QStringList lines{
                AddSubstituteDialog::slotSubtitle(slot, School::defaultWorkDays(), names),
                QStringLiteral("🏫 ") + cardClassLine(slot, names),
                QStringLiteral("🏫 ") + SubstitutionsStatisticsScreen::classText(slot, names),
                QStringLiteral("🏫 ") + textdir::isolatedList({names["c1"], names["c2"], names["c3"]}, QStringLiteral(", ")),
            };
            for (const QString& line : lines) {
                QVERIFY2(textdir::plain(line).contains(names["c1"] + ", " + names["c2"] + ", " + names["c3"]),
                         qPrintable(textdir::plain(line)));
                // Read in the names' own direction: the first name at the start of the list.
                QVERIFY2(rightOf(line, names["c1"], names["c2"]) != ltr && rightOf(line, names["c2"], names["c3"]) != ltr,
                         qPrintable(textdir::plain(line)));
            }
        }
    }

    // The substitute is picked from the keyboard alone: Space on the dialog's teacher field opens the picker,
    // and on the picker's list Space ticks the marked teacher as Enter does.
    void pickerTicksFromTheKeyboard_data() {
        QTest::addColumn<int>("key");
        QTest::addRow("Space") << int(Qt::Key_Space);
        QTest::addRow("Enter") << int(Qt::Key_Return);
    }
    void pickerTicksFromTheKeyboard() {
        QFETCH(int, key);
        SubstituteFlowData data;
        data.needing = {SubstitutionsRepository::SlotNeedingSubstitute{slotRow("s1", 0, 0, Json{{"teacher_id", "a"}}), {}}};
        data.cellSlots.insert("0_0", {data.needing.first().slot});
        QWidget window;
        auto* dialog = new AddSubstituteDialog(&window, data, {teacher("a", "أحمد"), teacher("b", "باسم"), teacher("s", "سعاد")},
                                               {}, School::defaultWorkDays(), QColor(Qt::blue));
        window.show();
        dialog->show();
        dialog->chooseSlot(0);
        dialog->teacherBox()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(dialog->teacherBox(), Qt::Key_Space);
        const auto openPicker = []() -> TeacherPickerDialog* {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* picker = qobject_cast<TeacherPickerDialog*>(w); picker && picker->isVisible())
                    return picker;
            return nullptr;
        };
        // A picked picker is deleted once it closes.
        QPointer<TeacherPickerDialog> picker;
        QTRY_VERIFY((picker = openPicker()) != nullptr);
        QCOMPARE(picker->visibleIds(), (QStringList{"b", "s"}));
        // The keys go where the picker puts the focus (its search field), as a user's do: Down twice
        // marks the second teacher.
        QWidget* focused = picker->focusWidget();
        QVERIFY(focused);
        QTest::keyClick(focused, Qt::Key_Down);
        QTest::keyClick(focused, Qt::Key_Down);
        QTest::keyClick(focused, Qt::Key(key));
        QTRY_COMPARE(dialog->teacherId(), QStringLiteral("s"));
        QTRY_VERIFY(!picker || !picker->isVisible());

        // On the list itself too.
        dialog->teacherBox()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(dialog->teacherBox(), Qt::Key_Space);
        QTRY_VERIFY((picker = openPicker()) != nullptr);
        QListWidget* list = picker->list();
        list->setFocus(Qt::TabFocusReason);
        list->setCurrentRow(0);
        QTest::keyClick(list, Qt::Key(key));
        QTRY_COMPARE(dialog->teacherId(), QStringLiteral("b"));
        QTRY_VERIFY(!picker || !picker->isVisible());
    }

    // Nobody free: the orange message, no picker, "حفظ" stays off.
    void noCandidate() {
        SubstituteFlowData data;
        data.needing = {SubstitutionsRepository::SlotNeedingSubstitute{slotRow("s1", 0, 0, Json{{"teacher_id", "a"}}), {}}};
        data.busy.insert("0_0", {"b"});
        QWidget window;
        auto* dialog = new AddSubstituteDialog(&window, data, {teacher("a"), teacher("b")}, {}, School::defaultWorkDays(),
                                               QColor(Qt::blue));
        dialog->chooseSlot(0);
        dialog->pickTeacher();
        QCOMPARE(MessageBar::of(dialog)->current().text, QStringLiteral("لا يوجد معلمون متاحون في هذا الوقت"));
        QCOMPARE(MessageBar::of(dialog)->current().tone, MessageTone::MissingInput);
        QCoreApplication::processEvents();
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<TeacherPickerDialog*>(w));
        QVERIFY(!dialog->saveButton()->isEnabled());
    }
};

TAVRO_TEST_MAIN(TestSubstitutesRules)
#include "test_substitutes_rules.moc"
