// The teachers' access material without a backend: the skipped-names list, the access spreadsheet's
// fallbacks and the bulk PIN dialog's counts.
#include "access_dialog_answers.h"
#include "access_teachers.h"
#include "run_task.h"
#include "logic/access/teacher_access_export.h"
#include "ui/access/teacher_access_dialogs.h"
#include "xlsx_reader.h"

#include <QLabel>
#include "test_main.h"

class TestTeacherAccessRules : public QObject {
    Q_OBJECT

private slots:
    void skippedNames_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("last");
        QTest::newRow("none") << 0 << 0 << QString();
        QTest::newRow("25 listed in full") << 25 << 25 << QStringLiteral("• معلم 25");
        QTest::newRow("26: one more") << 26 << 26 << QStringLiteral("… و 1 اسماً إضافياً");
        QTest::newRow("40: fifteen more") << 40 << 26 << QStringLiteral("… و 15 اسماً إضافياً");
    }
    void skippedNames() {
        QFETCH(int, count);
        QFETCH(int, lines);
        QFETCH(QString, last);
        QStringList names;
        for (int i = 1; i <= count; ++i)
            names << QStringLiteral("معلم %1").arg(i);
        const QStringList shown = skippedNameLines(names);
        QCOMPARE(shown.size(), lines);
        if (lines > 0) {
            QCOMPARE(shown.first(), QStringLiteral("• معلم 1"));
            QCOMPARE(shown.last(), last);
        }
    }

    // A subject that is not loaded is shown by its id, a teacher without a main subject as "—", and a
    // teacher without number and PIN gets blank cells; texts stay texts.
    void spreadsheetFallbacks() {
        SubjectModel maths;
        maths.id = QStringLiteral("s-1");
        maths.name = QStringLiteral("رياضيات");
        const QList<Teacher> teachers{
            teacher(QStringLiteral("أحمد"), QStringLiteral("s-1"), QStringLiteral("966501234567"), QStringLiteral("012345")),
            teacher(QStringLiteral("بدر"), QStringLiteral("s-gone"), std::nullopt, std::nullopt),
            teacher(QStringLiteral("=جمال"), QString(), QString(), std::nullopt),
        };

        const XlsxContent book = readXlsx(buildTeachersAccessWorkbook(teachers, {maths}));
        QCOMPARE(book.names(), QStringList{QStringLiteral("المعلمين")});
        const XlsxSheet& sheet = book.sheets.first();
        QCOMPARE(sheet.rowCount, 4);
        QCOMPARE(sheet.text("A1"), QStringLiteral("الاسم"));
        QCOMPARE(sheet.text("D1"), QStringLiteral("رمز الدخول"));
        QVERIFY(sheet.cells.value("A1").bold && sheet.cells.value("A1").centred);
        QCOMPARE(sheet.text("C2"), QStringLiteral("رياضيات"));
        QCOMPARE(sheet.text("D2"), QStringLiteral("012345"));  // leading zero kept: a text cell
        QCOMPARE(sheet.cells.value("D2").kind, QStringLiteral("s"));
        QCOMPARE(sheet.text("C3"), QStringLiteral("s-gone"));
        QCOMPARE(sheet.text("B3"), QString());
        QCOMPARE(sheet.text("D3"), QString());
        QCOMPARE(sheet.text("C4"), QStringLiteral("—"));
        QCOMPARE(sheet.text("A4"), QStringLiteral("=جمال"));
        QVERIFY(!sheet.cells.value("A4").hasFormula);

        QCOMPARE(readXlsx(buildTeachersAccessWorkbook({}, {})).sheets.first().rowCount, 1);
    }

    // The continue button of the bulk PIN dialog needs at least one teacher with a valid number.
    void bulkPinCounts() {
        for (const auto& [valid, missing] : {std::pair{0, 4}, std::pair{2, 1}}) {
            QString validText;
            QString missingText;
            bool continueEnabled = false;
            answerDialog(QStringLiteral("bulkPinsDialog"), QStringLiteral("إلغاء"), [&](QDialog* d) {
                validText = d->findChild<QLabel*>("bulkPinsValid")->text();
                missingText = d->findChild<QLabel*>("bulkPinsMissing")->text();
                continueEnabled = static_cast<AccessDialog*>(d)->button(QStringLiteral("متابعة والتوليد"))->isEnabled();
            });
            QVERIFY(!runTask(confirmBulkPins(nullptr, valid, missing)));
            QCOMPARE(validText, QStringLiteral("يملكون رقماً صالحاً: %1 معلم").arg(valid));
            QCOMPARE(missingText, QStringLiteral("بدون رقم (سيُتخطّون): %1").arg(missing));
            QCOMPARE(continueEnabled, valid > 0);
        }
    }
};

TAVRO_TEST_MAIN(TestTeacherAccessRules)
#include "test_teacher_access_rules.moc"
