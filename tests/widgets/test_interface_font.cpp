// The interface's fonts: at each weight the interface uses, an Arabic and a Latin run are both drawn in
// the family asked for (Cairo; Baloo Bhaijaan 2 for class names) at that weight, not in a fallback font of
// the system.
#include "ui/theme/theme.h"

#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

#include "test_main.h"

class TestInterfaceFont : public QObject {
    Q_OBJECT

private slots:
    void bothScriptsInOneFamilyAtEachWeight_data() {
        QTest::addColumn<bool>("classNames");
        QTest::addColumn<int>("weight");
        QTest::addColumn<QString>("text");
        for (const int weight : {400, 600, 700}) {
            QTest::addRow("Cairo %d Arabic", weight) << false << weight << QStringLiteral("جدول الحصص الأسبوعي");
            QTest::addRow("Cairo %d Latin", weight) << false << weight << QStringLiteral("Term 1 (final) 07:30 - 08:15");
        }
        for (const int weight : {400, 600, 700, 800}) {
            QTest::addRow("Baloo %d Arabic", weight) << true << weight << QStringLiteral("الأول ب");
            QTest::addRow("Baloo %d Latin", weight) << true << weight << QStringLiteral("10-B");
            QTest::addRow("Baloo %d mixed", weight) << true << weight << QStringLiteral("1ق1");
        }
    }

    void bothScriptsInOneFamilyAtEachWeight() {
        QFETCH(bool, classNames);
        QFETCH(int, weight);
        QFETCH(QString, text);
        const QString interface = theme::registerFonts();
        QCOMPARE(interface, QStringLiteral("Cairo"));
        const QString family = classNames ? theme::classNameFamily() : interface;
        QFont font(family);
        font.setPixelSize(16);
        font.setWeight(QFont::Weight(weight));
        QTextLayout layout(text, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        QVERIFY(!runs.isEmpty());
        for (const QGlyphRun& run : runs) {
            const QRawFont drawn = run.rawFont();
            const QString seen = drawn.familyName() + QLatin1Char(' ') + drawn.styleName() + QLatin1Char(' ') +
                                 QString::number(drawn.weight());
            QVERIFY2(drawn.familyName() == family, qPrintable(seen));
            QVERIFY2(std::abs(drawn.weight() - weight) <= 50, qPrintable(seen));
        }
    }
};

TAVRO_TEST_MAIN(TestInterfaceFont)
#include "test_interface_font.moc"
