// The print page's version and address rules, and the report style form's drop-downs: fallbacks for
// stored values outside the choices, and what a pick writes.
#include "ui/print/print_page_address.h"
#include "ui/print/report_style_form_content.h"

#include <QComboBox>
#include "test_main.h"

class TestPrintPageRules : public QObject {
    Q_OBJECT

private slots:
    void version_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("version");
        const QList<QPair<const char*, int>> rows{{"2", 2},   {"0", 1},   {"4", 1},    {"-1", 1},  {"null", 1},
                                                  {"\"2\"", 1}, {"2.5", 2}, {"3.0", 3}, {"9.9", 3}, {"0.4", 1},
                                                  {"-2.5", 1}, {"true", 1}, {"18446744073709551615", 1}};
        for (const auto& [stored, version] : rows)
            QTest::newRow(stored) << QByteArray(stored) << version;
    }
    void version() {
        QFETCH(QByteArray, stored);
        QFETCH(int, version);
        QCOMPARE(printScheduleVersionFrom(json::parse(stored)), version);
    }

    void address_data() {
        QTest::addColumn<QString>("schoolId");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("uuid") << "0f8fad5b-d9cb-469f-a165-70867728950e" << "0f8fad5b-d9cb-469f-a165-70867728950e";
        QTest::newRow("space") << "a b" << "a%20b";
        QTest::newRow("arabic letter") << "مدرسة" << "%D9%85%D8%AF%D8%B1%D8%B3%D8%A9";
        QTest::newRow("kept marks") << "a'()*!~_." << "a'()*!~_.";
        QTest::newRow("query characters") << "x&scheduleVersion=3#y" << "x%26scheduleVersion%3D3%23y";
    }
    void address() {
        QFETCH(QString, schoolId);
        QFETCH(QString, encoded);
        QCOMPARE(printTimetableUrl(QStringLiteral("https://print.example"), schoolId, 2),
                 QStringLiteral("https://print.example/PrintTimetableApp.aspx?schoolId=") + encoded +
                     QStringLiteral("&scheduleVersion=2"));
    }
    void addressNeedsBase() {
        QVERIFY(printTimetableUrl(QString(), QStringLiteral("x"), 1).isEmpty());
        QCOMPARE(printTimetableUrl(QStringLiteral("http://127.0.0.1:5/"), QStringLiteral("x"), 3),
                 QStringLiteral("http://127.0.0.1:5/PrintTimetableApp.aspx?schoolId=x&scheduleVersion=3"));
    }

    // Stored values outside the choices show the fallback and stay as stored until picked.
    void dropDownFallbacks() {
        ReportStyle stored;
        stored.titleFont = QStringLiteral("Unknown Font");
        stored.titleColor = QStringLiteral("#FFFFFF");
        stored.titleSize = 0;
        stored.headerSize = 55;
        stored.cellHeight = 60;
        stored.footerColor = QStringLiteral("#1b5e20");
        QList<ReportStyle> changes;
        ReportStyleFormContent form(stored, [&](const ReportStyle& s) { changes << s; });
        QCOMPARE(form.dropDown("title", "font")->currentData().toString(), QStringLiteral("BoutrosNewsH1"));
        QCOMPARE(form.dropDown("title", "color")->currentData().toString(), QStringLiteral("#000000"));
        QCOMPARE(form.dropDown("title", "size")->currentData().toInt(), 14);
        QCOMPARE(form.dropDown("header", "size")->currentData().toInt(), 14);
        QCOMPARE(form.cellHeightDropDown()->currentData().toInt(), 25);
        QCOMPARE(form.dropDown("footer", "color")->currentText(), QStringLiteral("أخضر داكن"));
        QVERIFY(changes.isEmpty());  // showing changes nothing

        // A colour picked in the title section writes it with the stored font and size.
        QComboBox* color = form.dropDown("title", "color");
        const int red = color->findData(QStringLiteral("#c62828"));
        emit color->activated(red);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes[0].titleColor, QStringLiteral("#c62828"));
        QCOMPARE(changes[0].titleFont, QStringLiteral("Unknown Font"));
        QCOMPARE(changes[0].titleSize, 0);
        QCOMPARE(changes[0].cellHeight, 60);

        // The table's size and the cell height each change their own field only.
        emit form.dropDown("table", "size")->activated(19);
        QCOMPARE(changes[1].tableSize, 20);
        emit form.cellHeightDropDown()->activated(29);
        QCOMPARE(changes[2].cellHeight, 30);
        QCOMPARE(changes[2].tableSize, stored.tableSize);  // the form shows the style it is given, not its own edits

        form.setStyle(changes[1]);
        QCOMPARE(form.dropDown("table", "size")->currentData().toInt(), 20);
    }
};

TAVRO_TEST_MAIN(TestPrintPageRules)
#include "test_print_page_rules.moc"
