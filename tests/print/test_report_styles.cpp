// The report style records and the choices of the style form: reading and writing the stored document
// (order kept, other keys written back) and the colour reading.
#include "data/models/report_style.h"
#include "ui/print/report_style_constants.h"

#include "test_main.h"

// Checks how the report style map reads and writes a stored document, that wrongly typed members
// are refused, how hex colours are parsed, and the fixed choice lists of the style form.
class TestReportStyles : public QObject {
    Q_OBJECT
private slots:
    void readAndWrite()
    {
        // The document mixes several cases: a type with only a font, a type with a fractional
        // size, a false flag and a cell height, a member that is not an object ("skipped"), and a
        // type with a null size and a negative size.
        const Json stored = json::parse(QByteArray("{\"other\": {\"titleFont\": \"X\"}, \"جدول المعلمين\": {\"titleSize\": 13.7, \"tableColored\": false, \"titleColor\": \"#FFFFFF\", \"cellHeight\": 60}, \"skipped\": 5, \"جدول مخصص\": {\"headerSize\": null, \"footerSize\": -2.9}}"));;
        ReportStylesMap m = ReportStylesMap::fromJson(stored);
        // Keys keep the document's order, and "skipped" is dropped because it is a number rather
        // than an object.
        QCOMPARE(m.styles.keys(), (QList<QString>{"other", "جدول المعلمين", "جدول مخصص"}));
        const ReportStyle teachers = m.getStyle("جدول المعلمين");
        // 13.7 is cut to 13. The -2.9 footer below is read as -2, so the cut is toward zero, not a
        // floor (which would give -3).
        QCOMPARE(teachers.titleSize, 13);
        QCOMPARE(teachers.tableColored, false);
        QCOMPARE(teachers.titleColor, QStringLiteral("#FFFFFF"));
        // A member left out takes its default, 12 for the header, as the written form below also
        // shows.
        QCOMPARE(teachers.headerSize, 12);
        QCOMPARE(m.getStyle("جدول مخصص").footerSize, -2);
        // A style with no tableColored member is coloured.
        QCOMPARE(m.getStyle("جدول مخصص").tableColored, true);
        // A type that is not held reads as the default style.
        QCOMPARE(m.getStyle("جدول الفصول"), ReportStyle::defaultStyle());
        QCOMPARE(m.styles.size(), 3);  // the default is not put in

        // Written back: the held types in their order, every member, values unchanged.
        const Json out = m.toJson();
        // Three entries come out: both report types and "other" are written back, and "skipped" is
        // not.
        QCOMPARE(out.size(), size_t(3));
        // Members come out in a fixed order (font, colour and size for the title, header, table
        // and footer, then the flag and the cell height), so this string comparison depends on
        // that order.
        QCOMPARE(out["جدول المعلمين"].dump(),
                 std::string("{\"titleFont\":\"BoutrosNewsH1\",\"titleColor\":\"#FFFFFF\",\"titleSize\":13,\"headerFont\":\"BoutrosNewsH1\",\"headerColor\":\"#000000\",\"headerSize\":12,\"tableFont\":\"BoutrosNewsH1\",\"tableColor\":\"#000000\",\"tableSize\":11,\"footerFont\":\"BoutrosNewsH1\",\"footerColor\":\"#000000\",\"footerSize\":10,\"tableColored\":false,\"cellHeight\":60}"));
        // setStyle appends a type that is not yet held, and copyWith changes only the member it
        // names, here the title colour.
        m.setStyle("جدول الفصول", teachers.copyWith({.titleColor = QStringLiteral("#1b5e20")}));
        QCOMPARE(m.styles.keys().last(), QStringLiteral("جدول الفصول"));
        QCOMPARE(m.getStyle("جدول الفصول").tableColored, false);  // always copied
        // A fresh default map holds one entry for each report type, in the order reportTypes()
        // gives.
        QCOMPARE(ReportStylesMap::defaultMap().styles.keys(), ReportStylesMap::reportTypes());
    }

    // Each row gives a member with the wrong JSON type. None is converted, so "14" or "false" as
    // text are refused just like a number given as a font.
    void refusals_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addRow("size as text") << QByteArray("{\"a\": {\"titleSize\": \"14\"}}");
        QTest::addRow("font a number") << QByteArray("{\"a\": {\"tableFont\": 3}}");
        QTest::addRow("colour a list") << QByteArray("{\"a\": {\"footerColor\": []}}");
        QTest::addRow("coloured as text") << QByteArray("{\"a\": {\"tableColored\": \"false\"}}");
        QTest::addRow("not an object") << QByteArray("[1]");
    }
    void refusals()
    {
        QFETCH(QByteArray, document);
        // Reading throws FormatError rather than falling back to the default for the bad member.
        QVERIFY_THROWS_EXCEPTION(FormatError, ReportStylesMap::fromJson(json::parse(document)));
    }

    void colorFromHex_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("color");
        // One leading # is optional and the six digits may be in either case. Anything else (too
        // short, a non-hex digit, a sign or a second #) gives black.
        QTest::addRow("with #") << "#1b5e20" << QColor(0x1b, 0x5e, 0x20);
        QTest::addRow("without #") << "1b5e20" << QColor(0x1b, 0x5e, 0x20);
        QTest::addRow("upper case") << "#FFFFFF" << QColor(255, 255, 255);
        QTest::addRow("five digits") << "#12345" << QColor(0, 0, 0);
        QTest::addRow("empty") << "" << QColor(0, 0, 0);
        QTest::addRow("not hex") << "#12345g" << QColor(0, 0, 0);
        // "+12345" has six characters, so this row checks that a sign is not read as part of the
        // number.
        QTest::addRow("sign") << "+12345" << QColor(0, 0, 0);
        QTest::addRow("two #") << "##123456" << QColor(0, 0, 0);
    }
    void colorFromHex()
    {
        QFETCH(QString, text);
        QFETCH(QColor, color);
        const QColor c = ReportStyleConstants::colorFromHex(text);
        QCOMPARE(c, color);
        // Every result is opaque, including the black returned for refused text.
        QCOMPARE(c.alpha(), 255);
    }

    void choices()
    {
        // The first font is the one the default style uses for all four parts.
        QCOMPARE(ReportStyleConstants::reportFontChoices().size(), 22);
        QCOMPARE(ReportStyleConstants::reportFontChoices().first().value, QStringLiteral("BoutrosNewsH1"));
        QCOMPARE(ReportStyleConstants::reportColorChoices().size(), 14);
        // Stored report styles name their colour by these values: they stay "#rrggbb" in lower case.
        QStringList colors;
        for (const auto& choice : ReportStyleConstants::reportColorChoices())
            colors << choice.value;
        QCOMPARE(colors, (QStringList{"#000000", "#001a33", "#0056b3", "#1976d2", "#1b5e20", "#2e7d32", "#5d4037",
                                      "#424242", "#616161", "#b71c1c", "#c62828", "#6a1b9a", "#e65100", "#ffffff"}));
        QCOMPARE(ReportStyleConstants::reportSizeChoices().size(), 40);
    }
};

TAVRO_TEST_GUILESS_MAIN(TestReportStyles)
#include "test_report_styles.moc"
