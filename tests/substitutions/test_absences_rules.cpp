// The add-absence dialog: its date change and the field it opens on; the record cards' stored texts.
#include "../support/painted_text.h"
#include "ui/substitutions/add_absence_dialog.h"
#include "ui/substitutions/record_card_list.h"
#include "ui/widgets/dialog_keys.h"
#include "ui/widgets/message_bar.h"
#include "ui/widgets/teacher_picker_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include "test_main.h"

class TestAbsencesRules : public QObject {
    Q_OBJECT

private slots:
    // Moving the date onto a day on which the chosen teacher is absent clears the choice.
    void dialogDateClearsAbsentChoice() {
        Teacher a, b;
        a.id = "a";
        a.name = "أحمد";
        b.id = "b";
        b.name = "باسم";
        const QDate busyDay(2026, 3, 9);
        const std::function<QSet<QString>(QDate)> unavailable = [busyDay](QDate d) {
            return d == busyDay ? QSet<QString>{"a"} : QSet<QString>{};
        };
        AddAbsenceDialog dialog(nullptr, {a, b}, unavailable, Qt::darkBlue);
        QVERIFY(!dialog.saveButton()->isEnabled());
        dialog.chooseTeacher("a");
        QVERIFY(dialog.saveButton()->isEnabled());
        dialog.setDate(busyDay);
        QCOMPARE(dialog.teacherId(), QString());
        QVERIFY(!dialog.saveButton()->isEnabled());
        QCOMPARE(dialog.offeredTeachers().size(), 1);
        QCOMPARE(dialog.absenceDate(), QDateTime(busyDay, QTime(0, 0)));
        dialog.typeBox()->setCurrentIndex(1);
        QCOMPARE(dialog.absenceType(), QStringLiteral("partial"));
        QVERIFY(!dialog.partialNote()->isHidden());
    }

    // The dialog opens on the field a user fills first: Space there opens the teacher picker rather than
    // pressing the title's "✕".
    void dialogOpensOnTheTeacherField() {
        Teacher a;
        a.id = "a";
        a.name = "J. Smith.";
        AddAbsenceDialog dialog(nullptr, {a}, {}, Qt::darkBlue);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        auto* teacherBox = dialog.findChild<QPushButton*>(QStringLiteral("teacherBox"));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(teacherBox));

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        TeacherPickerDialog* picker = nullptr;
        QTRY_VERIFY((picker = dialog.findChild<TeacherPickerDialog*>()) != nullptr);
        QVERIFY(dialog.isVisible());
        QPointer<TeacherPickerDialog> closing(picker);
        picker->reject();
        QTRY_VERIFY(closing.isNull());
    }

    // Enter on the teacher's field gives the dialog's "حفظ", as on every form's field button: while no
    // teacher is chosen "حفظ" waits, and the dialog says what for in itself, not in the window behind it;
    // with a teacher chosen, Enter there saves.
    void enterOnTheTeacherFieldFollowsTheFormsRule() {
        installDialogKeys(qApp);
        Teacher a;
        a.id = "a";
        a.name = "أحمد";
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        column->addWidget(new QLabel(QStringLiteral("الغيابات"), &window));
        column->addStretch(1);
        window.resize(900, 700);
        window.show();
        AddAbsenceDialog dialog(&window, {a}, {}, Qt::darkBlue);
        dialog.open();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        auto* teacherBox = dialog.findChild<QPushButton*>(QStringLiteral("teacherBox"));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(teacherBox));
        QTest::keyClick(teacherBox, Qt::Key_Return);
        QVERIFY(dialog.isVisible());
        MessageBar* bar = MessageBar::of(&dialog);
        QCOMPARE(bar->parentWidget(), &dialog);
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->current().text, QStringLiteral("الرجاء اختيار المعلم"));
        QCOMPARE(bar->current().tone, MessageTone::MissingInput);
        QVERIFY(!MessageBar::of(&window)->isVisible());
        QCOMPARE(window.contentsMargins(), QMargins());
        QVERIFY(!dialog.findChild<TeacherPickerDialog*>());

        dialog.chooseTeacher("a");
        QTest::keyClick(teacherBox, Qt::Key_Return);
        QTRY_VERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!MessageBar::of(&window)->isVisible());
    }

    // Typing a teacher's whole name that starts another's ("سعد" with "سعدون" listed before it) and Enter picks
    // the teacher typed: the exact name first, then the names that start with the text, then the rest.
    void pickerEnterPicksTheNameTyped_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("shown");  // ids in the order listed; Enter picks the first
        QTest::addRow("whole name") << "سعد" << QStringList{"saad", "saadoun", "abusaad"};
        QTest::addRow("start of one") << "سعدو" << QStringList{"saadoun"};
        QTest::addRow("letter case") << "SAAD" << QStringList{"latin", "latin2"};
        QTest::addRow("inside only") << "بو" << QStringList{"abusaad"};
    }
    void pickerEnterPicksTheNameTyped() {
        QFETCH(QString, typed);
        QFETCH(QStringList, shown);
        const auto named = [](const char* id, const QString& name) {
            Teacher t;
            t.id = id;
            t.name = name;
            return t;
        };
        const QList<Teacher> staff{named("abusaad", "أبو سعد"), named("saadoun", "سعدون"), named("saad", "سعد"),
                                   named("latin2", "Saad Ali"), named("latin", "saad")};
        AddAbsenceDialog dialog(nullptr, staff, {}, Qt::darkBlue);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        auto* teacherBox = dialog.findChild<QPushButton*>(QStringLiteral("teacherBox"));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(teacherBox));
        QTest::keyClick(teacherBox, Qt::Key_Space);
        TeacherPickerDialog* picker = nullptr;
        QTRY_VERIFY((picker = dialog.findChild<TeacherPickerDialog*>()) != nullptr);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(picker->searchField()));
        for (const QChar c : typed) {  // typed as the keyboard does, Arabic letters included
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(picker->searchField(), &press);
        }
        QCOMPARE(picker->visibleIds(), shown);
        QTest::keyClick(picker->searchField(), Qt::Key_Return);
        QTRY_COMPARE(dialog.teacherId(), shown.first());
    }

    // A card's stored text of two lines (an absence's reason, a cover's note, a swap's reason) keeps its lines,
    // each in its own direction from the card's start edge, every line of the card on its own baseline and the card
    // as tall as all of them: neither line cut, and the status chip over neither.
    void cardShowsStoredTextWhole() {
        QWidget window;
        window.setLayoutDirection(Qt::RightToLeft);
        window.resize(700, 500);
        auto* list = new RecordCardList(&window);
        list->resize(700, 500);
        auto* model = new RecordCardModel(list);
        list->setModel(model);
        RecordCard absence;
        absence.id = "a";
        absence.title = "أحمد";
        absence.lines = QStringList{"📘 علوم", "النوع: كامل"};
        RecordCard swap;
        swap.id = "s";
        swap.title = "📅 2026-03-08";
        swap.boxes = {RecordCardBox{{"👤 أحمد", "📘 علوم"}, Qt::white, Qt::blue},
                      RecordCardBox{{"👤 باسم", "📘 علوم"}, Qt::white, Qt::red}};
        swap.boxJoiner = "⇄";
        const QString latin = QStringLiteral("Term 1 (final). Lab (A) moved.");
        for (RecordCard* card : {&absence, &swap}) {
            card->note = QStringLiteral("السلام عليكم،\n") + latin;
            card->statusText = "مؤكد";
            card->statusColor = Qt::red;
        }
        model->setCards({absence, swap});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (const QString folder = qEnvironmentVariable("TAVRO_SCREENSHOTS"); !folder.isEmpty())
            list->grab().save(folder + QStringLiteral("/record-cards-note.png"));

        for (int row = 0; row < 2; ++row) {
            const QRect rect = list->visualRect(model->index(row));
            PaintedText device;
            {
                QPainter painter(&device);
                QStyleOptionViewItem option;
                option.initFrom(list->viewport());
                option.widget = list;
                option.rect = QRect(QPoint(0, 0), rect.size());
                option.direction = Qt::RightToLeft;
                list->itemDelegate()->paint(&painter, option, model->index(row));
            }
            const QList<PaintedText::PlacedLine> lines = device.placedLines();
            QStringList read;
            for (const PaintedText::PlacedLine& l : lines)
                read << QString::number(l.baseline) + ": " + l.text;
            const QString all = read.join('\n');
            const auto find = [&](const QString& text) {
                for (const PaintedText::PlacedLine& l : lines)
                    if (l.text.contains(text))
                        return l;
                return PaintedText::PlacedLine{-1, 0, 0, {}};
            };
            const PaintedText::PlacedLine greeting = find("السلام عليكم");
            const PaintedText::PlacedLine sentence = find(latin);
            const PaintedText::PlacedLine status = find("الحالة: مؤكد");
            QVERIFY2(greeting.baseline >= 0 && sentence.baseline >= 0 && status.baseline >= 0, qPrintable(all));
            QVERIFY2(sentence.baseline > greeting.baseline && status.baseline > sentence.baseline, qPrintable(all));
            // Every line clear of those above and below it (a cut line of a text drawn in one line's room stands
            // half a line from its neighbours).
            const int lineHeight = list->fontMetrics().height();
            for (const PaintedText::PlacedLine& a : {greeting, sentence, status})
                for (const PaintedText::PlacedLine& b : lines)
                    if (b.baseline != a.baseline && b.left < a.right && a.left < b.right)
                        QVERIFY2(std::abs(b.baseline - a.baseline) >= lineHeight * 3 / 4, qPrintable(all));
            QVERIFY2(lines.last().baseline < rect.height(), qPrintable(all));
            // Both lines from the card's start (its right edge), the Latin sentence under the Arabic greeting
            // rather than at the far side of the card.
            QVERIFY2(greeting.right > rect.width() / 2.0 && std::abs(sentence.right - greeting.right) <= 2, qPrintable(all));
        }
    }
};

TAVRO_TEST_MAIN(TestAbsencesRules)
#include "test_absences_rules.moc"
