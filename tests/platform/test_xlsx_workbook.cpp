#include "platform/xlsx_workbook.h"
#include "xlsx_reader.h"

#include "test_main.h"

class TestXlsxWorkbook : public QObject {
    Q_OBJECT

private slots:
    void cellsKindsAndStyles() {
        XlsxWorkbook book;
        const int first = book.addSheet(QStringLiteral("Sheet1"));
        const int sheet = book.addSheet(QStringLiteral("المعلمين"));
        QCOMPARE(first, 0);
        book.writeText(sheet, 0, 0, QStringLiteral("الاسم"), XlsxWorkbook::Style::Header);
        book.writeText(sheet, 1, 0, QStringLiteral("=HYPERLINK(\"x\")"));
        book.writeText(sheet, 1, 1, QStringLiteral("سطر\nثانٍ"), XlsxWorkbook::Style::Centred);
        book.writeNumber(sheet, 1, 2, 24, XlsxWorkbook::Style::Bold);
        book.writeText(sheet, 1, 3, QString(), XlsxWorkbook::Style::Centred);
        const XlsxContent content = readXlsx(book.close());
        QCOMPARE(content.names(), (QStringList{"Sheet1", "المعلمين"}));
        const XlsxSheet* s = content.sheet("المعلمين");
        QVERIFY(s->cells["A1"].bold && s->cells["A1"].centred);
        // Text that looks like a formula is stored as text.
        QCOMPARE(s->cells["A2"].kind, QStringLiteral("s"));
        QVERIFY(!s->cells["A2"].hasFormula);
        QCOMPARE(s->text("A2"), QStringLiteral("=HYPERLINK(\"x\")"));
        QCOMPARE(s->text("B2"), QStringLiteral("سطر\nثانٍ"));
        QVERIFY(s->cells["B2"].centred && !s->cells["B2"].bold);
        QCOMPARE(s->cells["C2"].kind, QStringLiteral("n"));
        QCOMPARE(s->text("C2"), QStringLiteral("24"));
        QVERIFY(s->cells["C2"].bold && !s->cells["C2"].centred);
        QCOMPARE(s->cells["D2"].kind, QString());  // an empty text is a blank, styled cell
        QVERIFY(s->cells["D2"].centred);
    }

    void refusals() {
        XlsxWorkbook book;
        book.addSheet(QStringLiteral("a"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, book.addSheet(QStringLiteral("a")));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, book.addSheet(QStringLiteral("a/b")));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, book.writeText(5, 0, 0, QStringLiteral("x")));
        QVERIFY(!book.close().isEmpty());
        QVERIFY_THROWS_EXCEPTION(std::logic_error, book.close());
    }
};

TAVRO_TEST_MAIN(TestXlsxWorkbook)
#include "test_xlsx_workbook.moc"
