// A record's value inside an Arabic question line reads as it was typed, wherever the line breaks: no
// break inside one of its words, and a left-to-right name's digits stay with the Latin word they lead.
#include "ui/widgets/changed_elsewhere_text.h"
#include "ui/widgets/text_direction.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <QTextOption>

#include "test_main.h"

namespace {

struct Laid {
    QTextLayout layout;
    explicit Laid(const QString& text, qreal width) : layout(text, QFont()) {
        QTextOption option;
        option.setTextDirection(Qt::RightToLeft);
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
            line.setLineWidth(width);
        layout.endLayout();
    }
    // The x of the cursor just after the character at `at`: its right edge in a left-to-right run, its
    // left edge in a right-to-left one (taken after it, where the run's start would be ambiguous).
    qreal after(int at) const {
        return layout.lineForTextPosition(at).cursorToX(at + 1, QTextLine::Leading);
    }
};

// Where each character of `value` stands in `line` (the shown value holds marks between them).
QList<int> positionsOf(const QString& line, const QString& value) {
    const QString shown = textdir::isolated(value);
    const int start = int(line.indexOf(shown));
    QList<int> at;
    if (start < 0)
        return at;
    for (int i = start; i < start + shown.size(); ++i)
        if (!textdir::hasMarks(line.mid(i, 1)))
            at << i;
    return at;
}

}  // namespace

class TestQuestionLines : public QObject {
    Q_OBJECT

private slots:
    void valuesAreNeverBrokenInsideAWord_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("class with a hyphen") << QStringLiteral("06A2-B");
        QTest::newRow("class with a slash and hyphen") << QStringLiteral("10/A-2");
        QTest::newRow("colour") << QStringLiteral("#FF5733");
        QTest::newRow("mixed name") << QStringLiteral("Sara O'Neil سارة 3rd-grade");
    }
    void valuesAreNeverBrokenInsideAWord() {
        QFETCH(QString, value);
        const QString line = changedelsewhere::fieldLine(QStringLiteral("الاسم"), QStringLiteral("05A1"), value,
                                                         QStringLiteral("05A1-psql"));
        const QList<int> at = positionsOf(line, value);
        QCOMPARE(at.size(), value.size());
        const qreal widest = QFontMetricsF(QFont()).horizontalAdvance(line) + 10;
        for (qreal width = 40; width < widest; width += 1) {
            const Laid laid(line, width);
            for (int i = 1; i < at.size(); ++i) {
                // A line may start at a word of the value, never inside one.
                if (value.at(i - 1).isSpace() || value.at(i).isSpace())
                    continue;
                QVERIFY2(laid.layout.lineForTextPosition(at.at(i - 1)).lineNumber() ==
                             laid.layout.lineForTextPosition(at.at(i)).lineNumber(),
                         qPrintable(QStringLiteral("%1 broken before its character %2 at width %3").arg(value).arg(i).arg(width)));
            }
        }
    }

    void valuesReadAsTyped() {
        // Each Latin run from the left, in the order typed, on one line wide enough for the whole question.
        for (const QString& value : {QStringLiteral("06A2-B"), QStringLiteral("#FF5733"), QStringLiteral("10/A-2")}) {
            const QString line = changedelsewhere::fieldLine(QStringLiteral("اللون"), QStringLiteral("#000000"), value,
                                                             QStringLiteral("05A1"));
            const Laid laid(line, 2000);
            const QList<int> at = positionsOf(line, value);
            for (int i = 1; i + 1 < at.size(); ++i)
                QVERIFY2(laid.after(at.at(i - 1)) < laid.after(at.at(i)),
                         qPrintable(value + QStringLiteral(" reads reversed at ") + QString::number(i)));
        }

        // "3rd-grade" after Arabic letters in a left-to-right name: the digit is drawn with its word, right
        // of the Arabic one, not taken into it.
        const QString name = QStringLiteral("Sara O'Neil سارة 3rd-grade");
        const QString line = textdir::isolated(name) + QStringLiteral(" معلم المادة");
        const Laid laid(line, 2000);
        const QList<int> at = positionsOf(line, name);
        const int three = int(name.indexOf(u'3'));
        const int arabic = int(name.indexOf(QStringLiteral("سارة")));
        for (int i = arabic; i < arabic + 4; ++i)
            QVERIFY2(laid.after(at.at(i)) < laid.after(at.at(three)), "the digit is drawn on the Arabic word's side");
        for (int i = three + 1; i + 1 < name.size(); ++i)
            QVERIFY(laid.after(at.at(i - 1)) < laid.after(at.at(i)));
        QVERIFY(laid.after(at.at(0)) < laid.after(at.at(arabic)));
    }

    // What a shown value stands for is the record's own text: the marks that keep it whole come off.
    void shownValuesGiveBackTheirText() {
        for (const QString& value : {QStringLiteral("06A2-B"), QStringLiteral("Sara O'Neil سارة 3rd-grade"),
                                     QStringLiteral("2024-01-05"), QStringLiteral("07:30 - 08:15")})
            QCOMPARE(textdir::plain(textdir::isolated(value)), value);
    }
};

TAVRO_TEST_MAIN(TestQuestionLines)
#include "test_question_lines.moc"
