// The interface's font: at each weight the interface uses, an Arabic and a Latin run are both drawn in
// Cairo at that weight, not in a fallback font of the system.
#include "ui/theme/theme.h"

#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

#include "test_main.h"

class TestInterfaceFont : public QObject {
    Q_OBJECT

private slots:
    void bothScriptsInCairoAtEachWeight_data() {
        QTest::addColumn<int>("weight");
        QTest::addColumn<QString>("text");
        for (const int weight : {400, 600, 700}) {
            QTest::addRow("%d Arabic", weight) << weight << QStringLiteral("جدول الحصص الأسبوعي");
            QTest::addRow("%d Latin", weight) << weight << QStringLiteral("Term 1 (final) 07:30 - 08:15");
        }
    }

    void bothScriptsInCairoAtEachWeight() {
        QFETCH(int, weight);
        QFETCH(QString, text);
        const QString family = theme::registerFonts();
        QCOMPARE(family, QStringLiteral("Cairo"));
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
