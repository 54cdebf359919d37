// A stored text in a right-to-left card: every line from the card's start edge, each read in its own
// direction, whether the view shows it or a delegate paints it.
#include "ui/widgets/stored_text.h"

#include "../support/painted_text.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>

#include "test_main.h"

class TestStoredText : public QObject {
    Q_OBJECT

private slots:
    void linesStandAtTheCardsStart() {
        const QString latin = QStringLiteral("Term 1 (final).");
        const QString text = QStringLiteral("السلام عليكم،\n") + latin + QStringLiteral("\nشكراً");
        for (const Qt::LayoutDirection direction : {Qt::RightToLeft, Qt::LeftToRight}) {
            StoredTextView view(text);
            view.setLayoutDirection(direction);
            view.resize(400, view.heightForWidth(400));
            view.show();
            QVERIFY(QTest::qWaitForWindowExposed(&view));
            const qreal width = view.viewport()->width();
            int lines = 0;
            for (QTextBlock block = view.document()->firstBlock(); block.isValid(); block = block.next(), ++lines) {
                const QTextLine line = block.layout()->lineAt(0);
                const QRectF natural = line.naturalTextRect();
                if (direction == Qt::RightToLeft)
                    QVERIFY2(natural.right() > width - 3, qPrintable(block.text() + " ends at " + QString::number(natural.right())));
                else
                    QVERIFY2(natural.left() < 3, qPrintable(block.text() + " starts at " + QString::number(natural.left())));
            }
            QCOMPARE(lines, 3);
        }

        // Painted by a card's delegate in a right-to-left card: the Latin line ends where the Arabic ones do.
        PaintedText device;
        {
            QPainter painter(&device);
            storedtext::paint(&painter, QPoint(0, 0), 400, text, QFont(), Qt::black, Qt::RightToLeft);
        }
        const QList<PaintedText::PlacedLine> placed = device.placedLines();
        QStringList read;
        for (const PaintedText::PlacedLine& l : placed)
            read << QString::number(l.left) + ".." + QString::number(l.right) + ": " + l.text;
        QCOMPARE(placed.size(), 3);
        for (const PaintedText::PlacedLine& l : placed)
            QVERIFY2(std::abs(l.right - placed.first().right) <= 2 && l.right > 300, qPrintable(read.join('\n')));
    }
};

TAVRO_TEST_MAIN(TestStoredText)
#include "test_stored_text.moc"
