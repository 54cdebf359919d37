// The local report page's PDF reads as the application does: Arabic, right to left, the posted date shown as
// text whatever it holds.

#include "rest_fixture.h"

#include <QBuffer>
#include <QImage>
#include <QPdfDocument>
#include <QUuid>
#include "test_main.h"

class TestReportPage : public QObject {
    Q_OBJECT

private slots:
    void reportIsArabicFromTheRight() {
        TestBackend b = TestBackend::fromEnv();
        const QString school = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const auto post = [&](const std::string& date) {
            const Json document = {{"header", {{"print_date", date}}},
                                   {"substitutes", Json::array({{{"n", 1}}, {{"n", 2}}, {{"n", 3}}})}};
            return b.requestRaw("POST", "/absencesreport.aspx?schoolId=" + school + "&action=substitutes",
                                QByteArray::fromStdString(document.dump()), "application/json; charset=utf-8", {},
                                {{"apikey", ""}, {"Authorization", ""}});
        };
        // A date that is PDF syntax stays text: no operator of its own reaches the page.
        const TestResponse hostile = post("2026-03-08) Tj (x");
        QCOMPARE(hostile.status, 200);
        QVERIFY(!hostile.raw.contains("Tj (x"));

        const TestResponse r = post("2026-03-08");
        QCOMPARE(r.status, 200);
        QVERIFY(r.raw.startsWith("%PDF"));
        // The document says it is Arabic and read from the right.
        QVERIFY(r.raw.contains("/Lang (ar)"));
        QVERIFY(r.raw.contains("/Direction /R2L"));
        QVERIFY(!r.raw.contains("Report:"));

        QByteArray bytes = r.raw;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument pdf;
        pdf.load(&buffer);
        QCOMPARE(pdf.status(), QPdfDocument::Status::Ready);
        QCOMPARE(pdf.pageCount(), 1);
        // Read back in reading order, or in the order of the page from its left; either way these words.
        const QString text = pdf.getAllText(0).text();
        QString reversed = text;
        std::reverse(reversed.begin(), reversed.end());
        for (const QString& words : {QStringLiteral("تقرير الاحتياط"), QStringLiteral("عدد الصفوف")})
            QVERIFY2(text.contains(words) || reversed.contains(words), qPrintable(text));
        // The date's numbers as posted (readers differ in the order they give a number run of an Arabic line),
        // and the number of rows.
        for (const char* number : {"2026", "03", "08"})
            QVERIFY2(text.contains(QLatin1String(number)), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral(": 3")) || text.contains(QStringLiteral("3 :")), qPrintable(text));

        // Every line set from the right margin: the ink of the page stands in its right part, none of it at
        // the left margin where a left-to-right page starts its lines.
        const QImage page = pdf.render(0, QSize(595, 842)).convertToFormat(QImage::Format_ARGB32);
        int left = page.width(), right = -1;
        for (int y = 0; y < page.height() / 3; ++y)
            for (int x = 0; x < page.width(); ++x)
                if (qAlpha(page.pixel(x, y)) > 128 && qGray(page.pixel(x, y)) < 128) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        QVERIFY2(right > 530 && right < 550, qPrintable(QString::number(right)));
        QVERIFY2(left > 60, qPrintable(QString::number(left)));
    }
};

TAVRO_TEST_MAIN(TestReportPage)
#include "test_report_page.moc"
