// Daily reports through the report page stand-in of tavro-backend: what each kind of answer hands over,
// the failure message and the clipboard, the print tab's PDF loading, and the screen's hand-over.
#include "ui/widgets/text_direction.h"
#include "substitution_test_kit.h"
#include "platform/http_transport.h"
#include "ui/widgets/message_bar.h"
#include "ui/substitutions/substitutions_management_screen.h"
#include "ui/substitutions/substitutions_print_screen.h"

#include "rtl_reading.h"
#include "messages_move_nothing.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTabBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTcpServer>
#include "test_main.h"

using subtest::RecordingClipboard;

class TestSubstitutionReports : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();
    RecordingClipboard m_clipboard;

    void script(const OwnerSession& o, const Json& answers) {
        const TestResponse r = m_backend.request("POST", "/test/v1/report-page",
                                                Json{{"school_id", o.schoolId().toStdString()}, {"answers", answers}});
        QCOMPARE(r.status, 200);
        // What other tests drew on the shared server is made ten minutes old: a store full of younger reports
        // keeps no further one, and names no address for it.
        QCOMPARE(m_backend.request("POST", "/test/v1/report-page/state", {{"advance_seconds", 600}}).status, 200);
    }

private slots:
    void answers_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("address");  // "post": the POST address; "report": the stand-in's report
        QTest::addColumn<int>("pdfAtLeast");    // bytes handed over; 0: none
        // The PDF itself: "open in the browser" goes to where the page says it keeps it.
        QTest::addRow("1 MiB PDF") << QByteArray(R"({"type":"pdf","size":1048576})") << "report" << 1048576;
        QTest::addRow("11 MiB PDF") << QByteArray(R"({"type":"pdf","size":11534336})") << "report" << 11534336;
        QTest::addRow("JSON url") << QByteArray(R"({"type":"json_url"})") << "report" << 0;
        QTest::addRow("JSON without url") << QByteArray(R"({"type":"json"})") << "post" << 0;
        QTest::addRow("text address") << QByteArray(R"({"type":"text"})") << "report" << 0;
        QTest::addRow("javascript text") << QByteArray(R"x({"type":"text","text":"javascript:alert(1)"})x") << "post" << 0;
        QTest::addRow("JSON javascript url") << QByteArray(R"x({"type":"json_url","text":"javascript:alert(1)"})x") << "post" << 0;
        QTest::addRow("empty body") << QByteArray(R"({"type":"empty"})") << "post" << 0;
    }
    void answers() {
        QFETCH(QByteArray, answer);
        QFETCH(QString, address);
        QFETCH(int, pdfAtLeast);
        const OwnerSession o(m_backend);
        script(o, Json::array({json::parse(answer)}));
        QWidget window;
        std::optional<ReportDelivery> delivered;
        const PrintRequest handOver = [&](const ReportDelivery& d, const QString& kind) {
            QCOMPARE(kind, QStringLiteral("absences"));
            delivered = d;
        };
        const QByteArray document = R"({"header":{"print_date":"2026-03-08"},"absences":[]})";
        QVERIFY(runTask(ReportSender::send(&window, o.client().transport(), m_clipboard, m_backend.url(), o.schoolId(), "absences",
                                           document, handOver)));
        QVERIFY(delivered);
        const QString post = ReportSender::postAddress(m_backend.url(), o.schoolId(), "absences").toString();
        if (address == "post")
            QCOMPARE(delivered->address, post);
        else
            QVERIFY2(delivered->address.startsWith(m_backend.url() + "/reports/"), qPrintable(delivered->address));
        QVERIFY(delivered->pdf.size() >= pdfAtLeast);
        QCOMPARE(delivered->pdf.isEmpty(), pdfAtLeast == 0);
        QCOMPARE(m_clipboard.last, QString::fromUtf8(document));
        QVERIFY(MessageBar::of(&window)->current().text.startsWith("✅ تم إنشاء التقرير بنجاح"));
    }

    // A PDF answer's Content-Location, read against the POST address: only a web address is taken; without
    // one (or with another scheme) the POST address stays.
    void pdfAnswerKeptAt_data() {
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<QString>("address");
        const QString post = QStringLiteral("https://reports.example/absencesreport.aspx?schoolId=s&action=absences");
        QTest::addRow("none") << QByteArray() << post;
        QTest::addRow("relative") << QByteArray("/reports/0123456789abcdef0123456789abcdef")
                                  << QStringLiteral("https://reports.example/reports/0123456789abcdef0123456789abcdef");
        QTest::addRow("absolute") << QByteArray("http://127.0.0.1:9/reports/ab") << QStringLiteral("http://127.0.0.1:9/reports/ab");
        QTest::addRow("javascript") << QByteArray("javascript:alert(1)") << post;
        QTest::addRow("file") << QByteArray("file:///etc/passwd") << post;
    }
    void pdfAnswerKeptAt() {
        QFETCH(QByteArray, location);
        QFETCH(QString, address);
        HttpResponse answer;
        answer.status = 200;
        answer.contentType = "application/pdf";
        answer.body = "%PDF-1.4";
        answer.contentLocation = location;
        const ReportDelivery delivery = ReportSender::deliveryOf(
            answer, QUrl(QStringLiteral("https://reports.example/absencesreport.aspx?schoolId=s&action=absences")));
        QCOMPARE(delivery.address, address);
        QCOMPARE(delivery.pdf, QByteArray("%PDF-1.4"));
    }

    // A refusal: the status in the message, the JSON on the clipboard, nothing handed over; the posted
    // document reached the page whatever its answer.
    void refusedSending() {
        const OwnerSession o(m_backend);
        script(o, Json::array({{{"type", "status"}, {"status", 500}}}));
        QWidget window;
        bool handed = false;
        const PrintRequest handOver = [&](const ReportDelivery&, const QString&) { handed = true; };
        const QByteArray document = R"({"header":{},"swaps":[{"day":"الأحد"}]})";
        QVERIFY(!runTask(ReportSender::send(&window, o.client().transport(), m_clipboard, m_backend.url(), o.schoolId(), "swaps",
                                            document, handOver)));
        QVERIFY(!handed);
        QCOMPARE(MessageBar::of(&window)->current().text,
                 QStringLiteral("❌ خطأ في إرسال البيانات: ") + textdir::isolated(QStringLiteral("خطأ في الإرسال: 500")) +
                     QStringLiteral("\nتم حفظ البيانات في الحافظة"));
        QCOMPARE(m_clipboard.last, QString::fromUtf8(document));
        const Json posted = m_backend.request("GET", "/test/v1/report-page?school_id=" + o.schoolId()).body;
        QCOMPARE(posted.size(), 1u);
        QCOMPARE(posted[0]["document"]["swaps"][0]["day"], Json("الأحد"));
    }

    // No answer at all (the page refuses the connection): the reason in Arabic alone, its full stop at its
    // end (the left of the right-to-left line), no English word before it.
    void connectionRefused() {
        const OwnerSession o(m_backend);
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QString address = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
        closed.close();
        QWidget window;
        QVERIFY(!runTask(ReportSender::send(&window, o.client().transport(), m_clipboard, address, o.schoolId(), "swaps",
                                            R"({"header":{},"swaps":[]})", {})));
        const QString text = MessageBar::of(&window)->current().text;
        const QString reason = QStringLiteral("رفض الخادم الاتصال. تأكد من أن الخادم يعمل وحاول مرة أخرى.");
        QCOMPARE(text, QStringLiteral("❌ خطأ في إرسال البيانات: ") + textdir::isolated(reason) +
                           QStringLiteral("\nتم حفظ البيانات في الحافظة"));
        const QString line = text.section(QLatin1Char('\n'), 0, 0);
        QVERIFY(cursorX(line, line.lastIndexOf(QLatin1Char('.'))) < cursorX(line, line.indexOf(QStringLiteral("رفض")) + 1));
    }

    void pdfBytes() {
        const OwnerSession o(m_backend);
        HttpTransport& transport = o.client().transport();
        QWidget window;
        ReportDelivery delivery;
        const PrintRequest keep = [&](const ReportDelivery& d, const QString&) { delivery = d; };
        script(o, Json::array({{{"type", "json_url"}}}));
        QVERIFY(runTask(ReportSender::send(&window, transport, m_clipboard, m_backend.url(), o.schoolId(), "absences",
                                           R"({"header":{},"absences":[]})", keep)));
        const QByteArray pdf = runTask(SubstitutionsPrintScreen::loadPdfBytes(transport, delivery.address));
        QVERIFY(pdf.startsWith("%PDF"));
        QCOMPARE(runTask(SubstitutionsPrintScreen::loadPdfBytes(transport, delivery.address + "?as=base64")), pdf);
        QCOMPARE(runTask(SubstitutionsPrintScreen::loadPdfBytes(transport, "data:application/pdf;base64," + pdf.toBase64())),
                 pdf);

        const auto failure = [&](const QString& address) {
            try {
                runTask(SubstitutionsPrintScreen::loadPdfBytes(transport, address));
            } catch (const std::exception& e) {
                return QString::fromUtf8(e.what());
            }
            return QString();
        };
        QVERIFY(failure("data:application/pdf;base64,@@@").startsWith("خطأ في فك ترميز Base64: "));
        // text/html that is no Base64: the raw bytes.
        const QByteArray page = runTask(SubstitutionsPrintScreen::loadPdfBytes(
            transport, m_backend.url() + "/PrintTimetableApp.aspx?schoolId=" + o.schoolId() + "&scheduleVersion=2"));
        QVERIFY(page.contains("<html"));
        QCOMPARE(failure(m_backend.url() + "/ready"),
                 "تنسيق غير مدعوم. المتوقع: PDF أو Base64 string");
    }

    // A message lies over the screen's own strip: the tabs and the buttons of a tab stay where they are
    // while it shows and after it goes.
    void messagesMoveNoButton() {
        const OwnerSession o(m_backend);
        TestServices services(o.client());
        SubstitutionInputs ctx = substitutionInputs(services.services);
        ctx.clipboard = &m_clipboard;
        auto* screen = new SubstitutionsManagementScreen(o.schoolId(), ctx);
        screen->setObjectName(QStringLiteral("substitutionsScreen"));
        HostWindow host(screen);
        for (const int tab : {0, 2}) {
            screen->tabs()->setCurrentIndex(tab);
            QTRY_VERIFY(screen->tabContent(tab) && screen->tabContent(tab)->isVisible());
            // Loaded (an empty day), so that nothing else moves the buttons meanwhile.
            QTRY_VERIFY_WITH_TIMEOUT(screen->tabContent(tab)->findChild<QLabel*>(QStringLiteral("emptyText")) &&
                                         screen->tabContent(tab)->findChild<QLabel*>(QStringLiteral("emptyText"))->isVisible(),
                                     10000);
            QList<QWidget*> controls{screen->tabs()->tabBar()};
            for (QPushButton* b : screen->tabContent(tab)->findChildren<QPushButton*>())
                if (b->isVisible())
                    controls << b;
            QVERIFY(controls.size() > 1);
            // The add button takes the school's colour once it is read, and its size with that style: the
            // places are taken once they hold still.
            const auto places = [&controls] {
                QList<QRect> rects;
                for (const QWidget* w : controls)
                    rects << placeInWindow(w);
                return rects;
            };
            for (QList<QRect> last = places();; ) {
                QTest::qWait(200);
                const QList<QRect> now = places();
                if (now == last)
                    break;
                last = now;
            }
            checkMessagesMoveNothing(screen, controls, {});
        }
    }

    // A report handed over before the print tab existed is loaded once; a second one replaces it.
    void handOverToPrintTab() {
        const OwnerSession o(m_backend);
        TestServices services(o.client());
        SubstitutionInputs ctx = substitutionInputs(services.services);
        ctx.reportPageBaseUrl = m_backend.url();
        ctx.clipboard = &m_clipboard;
        SubstitutionsManagementScreen screen(o.schoolId(), ctx);
        screen.show();
        screen.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&screen));
        QVERIFY(!screen.tabContent(4));
        // Asked from a button of the absences tab: the focus goes with the tab to the tab bar, not to a
        // page where nothing shows it.
        QPushButton* asking = nullptr;
        for (QPushButton* b : screen.tabContent(0)->findChildren<QPushButton*>())
            if (!asking && b->isVisible() && b->focusPolicy() & Qt::TabFocus)
                asking = b;
        QVERIFY(asking);
        asking->setFocus(Qt::TabFocusReason);
        const QByteArray pdf = "%PDF-not-really";
        screen.navigateToPrintTab("absences", ReportDelivery{"http://first.invalid/", pdf});
        QCOMPARE(QApplication::focusWidget(), screen.tabs()->tabBar());
        screen.navigateToPrintTab("swaps", ReportDelivery{"http://second.invalid/", pdf});
        auto* print = qobject_cast<SubstitutionsPrintScreen*>(screen.tabContent(4));
        QVERIFY(print);
        QSignalSpy shown(print, &SubstitutionsPrintScreen::reportShown);
        QVERIFY(shown.wait(3000));
        QTest::qWait(700);  // both delivery paths have run
        QCOMPARE(shown.size(), 1);
        QCOMPARE(print->reportUrl(), QStringLiteral("http://second.invalid/"));
        QVERIFY(!screen.hasPendingReport());
        QCOMPARE(screen.tabs()->currentIndex(), 4);
        // The bytes are no PDF: the error panel with its way out to the browser.
        QCOMPARE(print->page(), SubstitutionsPrintScreen::Page::Error);
        QVERIFY(print->errorText().startsWith("خطأ في تحميل PDF: "));
    }
};

TAVRO_TEST_MAIN(TestSubstitutionReports)
#include "test_substitution_reports.moc"
