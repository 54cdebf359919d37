// The login cards document read back: the heading alone, cards two a line with an odd one on the
// right, and a line that does not fit starting a new page without the heading; the cards built from
// the loaded teachers; the print entry painting them onto the printer on A4.
#include "access_teachers.h"
#include "platform/print_dialogs.h"
#include "run_task.h"
#include "ui/access/teacher_login_cards_pdf.h"

#include <QBuffer>
#include <QImage>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include "pdf_words.h"
#include "test_main.h"

#include <algorithm>

namespace {

const QString kSubtitle = QStringLiteral("بطاقات تسجيل الدخول — تطبيق المعلم");

QList<TeacherLoginCardRow> rowsOf(int count) {
    QList<TeacherLoginCardRow> rows;
    for (int i = 0; i < count; ++i)
        rows.append({QStringLiteral("المعلم %1").arg(i + 1), QStringLiteral("رياضيات"),
                     QStringLiteral("9665%1").arg(10000000 + i), i % 2 ? QStringLiteral("—") : QStringLiteral("012345")});
    return rows;
}

struct Document {
    explicit Document(const QByteArray& bytes) : data(bytes), buffer(&data) {
        buffer.open(QIODevice::ReadOnly);
        pdf.load(&buffer);
    }
    QString text(int page) { return pdf.getAllText(page).text(); }
    // Dark, opaque pixels in a horizontal band of the rendered page, left and right halves apart.
    std::pair<int, int> inkInBand(int page, qreal fromFraction, qreal toFraction) {
        const QImage image = pdf.render(page, QSize(595, 842));
        int left = 0, right = 0;
        for (int y = int(image.height() * fromFraction); y < int(image.height() * toFraction); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (const QRgb px = image.pixel(x, y); qAlpha(px) > 128 && qGray(px) < 128)
                    ++(x < image.width() / 2 ? left : right);
        return {left, right};
    }

    QByteArray data;
    QBuffer buffer;
    QPdfDocument pdf;
};

// Paints what it is asked to print onto a PDF whose paper was Letter, as a printer that proposed it.
class RecordingPrintDialogs : public PrintDialogs {
public:
    QString jobName;
    QPageLayout layout;
    QByteArray pdf;
    QCoro::Task<bool> printPainted(QWidget*, QString job, QPageLayout pageLayout, PagePainter paint) override {
        jobName = job;
        layout = pageLayout;
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        {
            QPdfWriter writer(&buffer);
            writer.setPageSize(QPageSize(QPageSize::Letter));
            writer.setPageLayout(pageLayout);
            paint(writer);
        }
        co_return true;
    }
};

}  // namespace

class TestTeacherLoginCards : public QObject {
    Q_OBJECT

private slots:
    void headingOnly() {
        Document doc(buildTeacherLoginCardsPdf({}, QStringLiteral("مدرسة النور")));
        QCOMPARE(doc.pdf.status(), QPdfDocument::Status::Ready);
        QCOMPARE(doc.pdf.pageCount(), 1);
        const QString text = doc.text(0);
        QVERIFY2(text.contains(QStringLiteral("مدرسة النور")), qPrintable(text));
        QVERIFY(text.contains(kSubtitle));
        QVERIFY(!text.contains(QStringLiteral("رقم الدخول")));
        const QSizeF size = doc.pdf.pagePointSize(0);
        QVERIFY(qAbs(size.width() - 595.28) < 1 && qAbs(size.height() - 841.89) < 1);
    }

    // One card: it stands on the right half, the left half of its line stays empty.
    void oddCardOnTheRight() {
        Document doc(buildTeacherLoginCardsPdf(rowsOf(1), QStringLiteral("مدرسة النور")));
        QCOMPARE(doc.pdf.pageCount(), 1);
        const QString text = doc.text(0);
        for (const QString& piece : {QStringLiteral("المعلم 1"), QStringLiteral("المادة: رياضيات"),
                                     QStringLiteral("966510000000"), QStringLiteral("012345"),
                                     QStringLiteral("كلمة المرور (6 أرقام)")})
            QVERIFY2(text.contains(piece), qPrintable(piece + " in " + text));
        const auto [left, right] = doc.inkInBand(0, 0.12, 0.3);
        QVERIFY2(right > 200 && left == 0, qPrintable(QStringLiteral("%1 %2").arg(left).arg(right)));
    }

    // Latin names read as typed in the document's text, and no direction mark reaches it: what a reader
    // copies or searches for is the name itself.
    void latinNamesWithoutMarks() {
        const TeacherLoginCardRow row{QStringLiteral("J. Smith."), QStringLiteral("English Lang."),
                                      QStringLiteral("966510000000"), QStringLiteral("012345")};
        Document doc(buildTeacherLoginCardsPdf({row}, QStringLiteral("Lab 2. School.")));
        const QString text = doc.text(0);
        for (QChar mark : {QChar(0x2066), QChar(0x2067), QChar(0x2068), QChar(0x2069), QChar(0x200E), QChar(0x200F)})
            QVERIFY2(!text.contains(mark), qPrintable(QStringLiteral("U+%1 in ").arg(mark.unicode(), 4, 16) + text));
        for (const QString& piece : {QStringLiteral("J. Smith."), QStringLiteral("English Lang."),
                                     QStringLiteral("Lab 2. School.")})
            QVERIFY2(text.contains(piece), qPrintable(piece + " in " + text));
    }

    // Names typed with Latin and Arabic words and digits read in the order typed: one that starts in Latin
    // from the left, the Arabic word between its Latin ones and "3rd-grade" whole; one that starts in Arabic
    // from the right, "10/A-2" whole after it; on a card and in the school's heading, a subject's words whole
    // too, and still no direction mark in the document's text. (The PDF's Arabic letters come back as glyphs
    // apart.)
    void mixedNamesReadAsTyped() {
        const QList<TeacherLoginCardRow> rows{
            {QStringLiteral("Sara O'Neil سارة 3rd-grade X-1"), QStringLiteral("Computer-Science"), QStringLiteral("966510000000"),
             QStringLiteral("012345")},
            {QStringLiteral("ليلى 10/A-2"), QStringLiteral("رياضيات"), QStringLiteral("966510000001"),
             QStringLiteral("012345")}};
        const QByteArray bytes = buildTeacherLoginCardsPdf(rows, QStringLiteral("مدرسة النور 1-52"));
        const QList<PlacedWord> words = placedWords(bytes, 1);
        QString all;
        for (const PlacedWord& w : words)
            all += w.text + QLatin1Char(' ');
        const auto find = [&](const QString& text) {
            return std::find_if(words.begin(), words.end(), [&](const PlacedWord& w) { return w.text == text; });
        };
        // The words of the line `anchor` stands on, in its half of the page (two cards share a line).
        const auto lineOf = [&](const PlacedWord& anchor) {
            const double half = 595.28 / 2;
            QList<PlacedWord> line;
            for (const PlacedWord& w : words)
                if (std::abs(w.y - anchor.y) < 2 && (w.x < half) == (anchor.x < half))
                    line << w;
            return line;
        };
        const auto arabic = [](const QString& text) {
            return std::any_of(text.begin(), text.end(), [](QChar c) {
                return (c.unicode() >= 0x0600 && c.unicode() <= 0x06FF) || (c.unicode() >= 0xFB50 && c.unicode() <= 0xFEFF);
            });
        };

        QList<double> xs;
        for (const QString& piece : {"Sara", "O'Neil", "3rd-grade", "X-1"}) {
            const auto at = find(piece);
            QVERIFY2(at != words.end(), qPrintable(piece + " in " + all));
            QVERIFY2(xs.isEmpty() || std::abs(at->y - find("Sara")->y) < 2, qPrintable(all));
            xs << at->x;
        }
        QVERIFY2(std::is_sorted(xs.begin(), xs.end()), qPrintable(all));
        int letters = 0;
        for (const PlacedWord& w : lineOf(*find("Sara")))
            if (arabic(w.text)) {
                ++letters;
                QVERIFY2(w.x > xs.at(1) && w.x < xs.at(2), qPrintable(w.text + " out of its place in " + all));
            }
        QVERIFY2(letters > 0, qPrintable(all));

        QVERIFY2(find("Computer-Science") != words.end(), qPrintable(all));
        for (const QString& name : {QStringLiteral("10/A-2"), QStringLiteral("1-52")}) {
            const auto at = find(name);
            QVERIFY2(at != words.end(), qPrintable(name + " in " + all));
            letters = 0;
            for (const PlacedWord& w : lineOf(*at))
                if (arabic(w.text)) {
                    ++letters;
                    QVERIFY2(w.x > at->x, qPrintable(w.text + " left of " + name + " in " + all));
                }
            QVERIFY2(letters > 0, qPrintable(all));
        }

        Document doc(bytes);
        const QString text = doc.text(0);
        for (QChar mark : {QChar(0x2066), QChar(0x2067), QChar(0x2068), QChar(0x2069), QChar(0x200E), QChar(0x200F),
                           QChar(0x2060)})
            QVERIFY2(!text.contains(mark), qPrintable(QStringLiteral("U+%1 in ").arg(mark.unicode(), 4, 16) + text));
    }

    // Enough cards for a second page: every card printed, the heading on the first page only.
    void linesFlowOntoNewPages() {
        const QList<TeacherLoginCardRow> rows = rowsOf(21);
        Document doc(buildTeacherLoginCardsPdf(rows, QStringLiteral("مدرسة النور")));
        QVERIFY2(doc.pdf.pageCount() >= 2, qPrintable(QString::number(doc.pdf.pageCount())));
        QString all;
        for (int p = 0; p < doc.pdf.pageCount(); ++p)
            all += doc.text(p);
        for (const TeacherLoginCardRow& row : rows)
            QVERIFY2(all.contains(row.loginNumber), qPrintable(row.loginNumber));
        QVERIFY(doc.text(0).contains(kSubtitle));
        QVERIFY(!doc.text(1).contains(kSubtitle));
        QVERIFY(!doc.text(1).contains(QStringLiteral("مدرسة النور")));
    }

    // One card per teacher in order: a subject that is not loaded, a missing number or PIN print "—".
    void cardsFromTeachers() {
        SubjectModel maths;
        maths.id = QStringLiteral("s-1");
        maths.name = QStringLiteral("رياضيات");
        const QList<TeacherLoginCardRow> cards = teacherLoginCardRows(
            {teacher(QStringLiteral("أحمد"), QStringLiteral("s-1"), QStringLiteral("966501234567"), QStringLiteral("012345")),
             teacher(QStringLiteral("بدر"), QStringLiteral("s-gone"), std::nullopt, std::nullopt),
             teacher(QStringLiteral("جمال"), QString(), QString(), std::nullopt)},
            {maths});
        QCOMPARE(cards.size(), 3);
        QCOMPARE(cards[0].teacherName, QStringLiteral("أحمد"));
        QCOMPARE(cards[0].subjectName, QStringLiteral("رياضيات"));
        QCOMPARE(cards[0].loginNumber, QStringLiteral("966501234567"));
        QCOMPARE(cards[0].pin, QStringLiteral("012345"));
        for (const TeacherLoginCardRow& card : {cards[1], cards[2]}) {
            QCOMPARE(card.subjectName, QStringLiteral("—"));
            QCOMPARE(card.pin, QStringLiteral("—"));
        }
        QCOMPARE(cards[1].loginNumber, QStringLiteral("—"));
        QCOMPARE(cards[2].loginNumber, QString());  // an empty number prints as stored
    }

    // Printing paints the cards onto the printer set to A4 with 36 pt margins, as the job
    // "بطاقات_دخول_المعلمين.pdf", whatever paper the printer proposed.
    void printEntryPaintsOnA4() {
        RecordingPrintDialogs dialogs;
        runTask(printTeacherLoginCards(dialogs, rowsOf(3), QStringLiteral("مدرسة النور")));
        QCOMPARE(dialogs.jobName, QStringLiteral("بطاقات_دخول_المعلمين.pdf"));
        QCOMPARE(dialogs.layout.pageSize().id(), QPageSize::A4);
        QCOMPARE(dialogs.layout.margins(QPageLayout::Point), QMarginsF(36, 36, 36, 36));
        Document doc(dialogs.pdf);
        QCOMPARE(doc.pdf.pageCount(), 1);
        QVERIFY(qAbs(doc.pdf.pagePointSize(0).width() - 595.28) < 1);
        QVERIFY(doc.text(0).contains(QStringLiteral("012345")));
        QVERIFY(doc.text(0).contains(QStringLiteral("المعلم 3")));
    }
};

TAVRO_TEST_MAIN(TestTeacherLoginCards)
#include "test_teacher_login_cards.moc"
