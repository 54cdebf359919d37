// The print screen against tavro-backend: the version read and the address handed to the browser, the
// loading cover, and the formatting tab's load, edit and save of the stored report styles.
#include "../support/backend_test_session.h"
#include "scripted_backend.h"
#include "data/services/school_repository.h"
#include "platform/browser.h"
#include "ui/widgets/message_bar.h"
#include "platform/settings.h"
#include "ui/print/print_timetable_screen.h"
#include "ui/print/print_web_view.h"
#include "ui/print/report_style_form_content.h"
#include "ui/widgets/text_direction.h"
#include "ui/widgets/focus_order.h"
#include "messages_move_nothing.h"
#include "shell_host.h"
#include "dialog_answers.h"
#include "ui/widgets/dialog_keys.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextLayout>
#include "test_main.h"

namespace {

class RecordingBrowser : public Browser {
public:
    QList<QUrl> opened;
    bool available = true;  // false: as on a system without a browser

protected:
    bool openWebAddress(const QUrl& url) override {
        if (!available)
            return false;
        opened << url;
        return true;
    }
};

Json document(const OwnerSession& o) {
    const TestResponse r = o.backend.request("GET", "/rest/v1/schools?select=report_style&id=eq." + o.schoolId(), nullptr,
                                             o.owner.accessToken);
    return r.body.at(0).at("report_style");
}

}  // namespace

class TestPrintScreen : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();
    RecordingBrowser m_browser;

private slots:
    // "حفظ التنسيق" in the shell: its message takes a band of its own, so that the save button, the screen
    // and the sidebar's entries and icons stay where they stand, uncovered, at both window sizes.
    void saveMessageMovesNothing_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1280x800") << QSize(1280, 800);
        QTest::newRow("1600x1000") << QSize(1600, 1000);
    }
    void saveMessageMovesNothing() {
        QFETCH(QSize, size);
        const OwnerSession o(m_backend);
        const SchoolRepository school(o.client());
        PrintTimetableScreen* screen = nullptr;
        const QString url = m_backend.url();
        ShellHost host(ScreenId::PrintTimetable, [&] {
            return screen = new PrintTimetableScreen(o.schoolId(), school, url, m_browser);
        }, size);
        QVERIFY(screen);
        QSignalSpy loaded(screen, &PrintTimetableScreen::stylesLoadEnded);
        screen->selectTab(1);
        QVERIFY(loaded.wait(10000));
        QTRY_VERIFY(screen->saveButton()->isEnabled());
        QSignalSpy saved(screen, &PrintTimetableScreen::saveEnded);
        checkShellMessageMovesNothing(host, {screen->saveButton(), screen}, [&] {
            QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
            QVERIFY(saved.wait(10000));
        }, QStringLiteral("print-style-saved-%1").arg(size.width()));
        QCOMPARE(MessageBar::of(screen)->current().text, QStringLiteral("تم حفظ تنسيق التقرير"));
    }

    void initTestCase() {
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    }
    void init() {
        m_browser.opened.clear();
        m_browser.available = true;
    }

    // No browser takes the address: the view says so and shows the address to copy; the cover's
    // callback does not run. The missing preview names the running system.
    void noBrowserShowsTheAddress() {
        QWidget window;
        int opened = 0;
        // As long as a real one: an address has no blanks to wrap at.
        const QString url = QStringLiteral("https://print.example/PrintTimetableApp.aspx?schoolId=3f6c1d52-8a4b-4e1f-"
                                           "9c2d-7b5e0a9f1c44&scheduleVersion=1&styleKey=report_style_default_v2");
        auto* view = new PrintWebView(QStringLiteral("print_1"), url, m_browser, [&] { ++opened; }, {}, &window);
        window.resize(900, 600);
        view->resize(900, 600);
        window.show();
        m_browser.available = false;
        QTest::mouseClick(view->openButton(), Qt::LeftButton);
        QTextEdit* box = view->addressBox();
        QTRY_VERIFY(box->isVisible());
        // All of it shows, within the view, and a copy gives the address itself.
        QCOMPARE(box->toPlainText(), url);
        QVERIFY(view->rect().contains(QRect(box->mapTo(view, QPoint(0, 0)), box->size())));
        QTRY_VERIFY(box->document()->size().height() <= box->viewport()->height());
        QVERIFY(box->document()->size().width() <= box->viewport()->width());
        QVERIFY(box->document()->lineCount() >= 1);
        QVERIFY(box->document()->firstBlock().layout()->lineCount() >= 2);
        QCOMPARE(opened, 0);
        QCOMPARE(MessageBar::of(view)->current().tone, MessageTone::Failure);
        m_browser.available = true;
        QTest::mouseClick(view->openButton(), Qt::LeftButton);
        QTRY_COMPARE(opened, 1);
        QVERIFY(!view->addressBox()->isVisible());
#ifndef Q_OS_WIN
        auto* unavailable = view->findChild<QLabel*>(QStringLiteral("printPreviewUnavailable"));
        QVERIFY(unavailable && !unavailable->text().contains(QStringLiteral("ويندوز")));
#endif
    }

    void opensTheActiveVersionsPage() {
        const OwnerSession o(m_backend);
        o.setActiveVersion(2);
        const SchoolRepository school(o.client());
        QWidget window;
        window.resize(1000, 700);
        auto* screen = new PrintTimetableScreen(o.schoolId(), school, m_backend.url(), m_browser, &window);
        window.show();
        // Before the read: version 1, and only the cover.
        QVERIFY(screen->_printTimetableUrl().endsWith(QStringLiteral("&scheduleVersion=1")));
        QVERIFY(screen->isPrintPageLoading());
        QSignalSpy read(screen, &PrintTimetableScreen::versionRead);
        QVERIFY(read.wait(10000));
        QTRY_VERIFY(screen->printView() && screen->printView()->key() == QStringLiteral("print_2"));
        QTRY_VERIFY(!screen->isPrintPageLoading());
        // On a wide screen the narrow column's wrapped texts get the height of all their lines.
        screen->resize(1000, 700);
        QTRY_VERIFY(screen->printView()->width() > 900);
        for (QLabel* label : screen->printView()->findChildren<QLabel*>())
            if (label->wordWrap())
                QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(label->text()));

        QTest::mouseClick(screen->printView()->openButton(), Qt::LeftButton);
        const QString expected = m_backend.url() + QStringLiteral("/PrintTimetableApp.aspx?schoolId=") + o.schoolId() +
                                 QStringLiteral("&scheduleVersion=2");
        QCOMPARE(m_browser.opened.size(), 1);
        QCOMPARE(m_browser.opened.first().toString(QUrl::FullyEncoded), expected);
        // The local print page answers that address, for that version (the school has no timetable yet).
        const TestResponse page = m_backend.request("GET", expected.mid(m_backend.url().size()));
        QCOMPARE(page.status, 200);
        QVERIFY(page.raw.contains(QStringLiteral("لا يوجد جدول في النسخة 2").toUtf8()));

        // Back from the formatting tab: no cover again.
        screen->selectTab(1);
        screen->selectTab(0);
        QVERIFY(!screen->isPrintPageLoading());
        QVERIFY(screen->printView()->isVisibleTo(screen));

        // Without a print page address nothing opens and the setting is named.
        auto* unset = new PrintTimetableScreen(o.schoolId(), school, QString(), m_browser, &window);
        QTRY_VERIFY(unset->printView() && unset->printView()->key() == QStringLiteral("print_2"));
        QTest::mouseClick(unset->printView()->openButton(), Qt::LeftButton);
        QCOMPARE(m_browser.opened.size(), 1);
        const Message shown = MessageBar::of(unset)->current();
        QVERIFY(shown.text.contains(QStringLiteral("print_page_base_url")));
        QCOMPARE(shown.tone, MessageTone::MissingInput);
    }

    // The screen opens the page of whatever version the row holds, mapped into 1..3 (a backend other than
    // ours may hold any number there); a row that cannot be read leaves version 1.
    void storedVersionIsMapped_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("version");
        const QList<QPair<const char*, int>> rows{{"2", 2}, {"3", 3}, {"0", 1}, {"4", 1},   {"null", 1},
                                                  {"\"2\"", 1}, {"2.9", 2}, {"7.0", 3}, {"-2.5", 1}, {"", 1}};
        for (const auto& [stored, version] : rows)
            QTest::newRow(*stored ? stored : "no row") << QByteArray(stored) << version;
    }
    void storedVersionIsMapped() {
        QFETCH(QByteArray, stored);
        QFETCH(int, version);
        ScriptedBackend server;
        if (stored.isEmpty())
            server.answer("GET", "/rest/v1/schools", 406, Json{{"code", "PGRST116"}, {"message", "no row"}});
        else
            server.answer("GET", "/rest/v1/schools", 200, Json{{"active_schedule_version", json::parse(stored)}});
        QTemporaryDir dir;
        Preferences prefs(dir.filePath(QStringLiteral("prefs.json")));
        BackendClient client(server.url(), QStringLiteral("anon-key"), prefs);
        const SchoolRepository school(client);
        QWidget window;
        auto* screen = new PrintTimetableScreen(QStringLiteral("school-1"), school, server.url(), m_browser, &window);
        window.show();
        QSignalSpy read(screen, &PrintTimetableScreen::versionRead);
        QVERIFY(read.wait(10000));
        QCOMPARE(screen->activeScheduleVersion(), version);
        QVERIFY(screen->_printTimetableUrl().endsWith(QStringLiteral("&scheduleVersion=") + QString::number(version)));
        QTRY_VERIFY(screen->printView() &&
                    screen->printView()->key() == QStringLiteral("print_") + QString::number(version));
        const QList<ScriptedRequest> asked = server.requestsTo("GET", "/rest/v1/schools");
        QCOMPARE(asked.size(), 1);
        QVERIFY(asked.first().query.contains(QStringLiteral("select=active_schedule_version")));
    }

    // A refused save: the message names the backend's text, and the debug line carries it without direction marks.
    void refusedSaveDebugLineIsPlain() {
        ScriptedBackend server;
        server.answer("GET", "/rest/v1/schools", 200, Json{{"active_schedule_version", 1}, {"report_style", nullptr}});
        server.answer("POST", "/rest/v1/rpc/update_school_row", 500, Json{{"message", "disk full"}});
        QTemporaryDir dir;
        Preferences prefs(dir.filePath(QStringLiteral("prefs.json")));
        BackendClient client(server.url(), QStringLiteral("anon-key"), prefs);
        const SchoolRepository school(client);
        QWidget window;
        auto* screen = new PrintTimetableScreen(QStringLiteral("school-1"), school, server.url(), m_browser, &window);
        window.show();
        static QStringList lines;
        lines.clear();
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false\ntavro.ui.debug=true"));
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
            lines << m;
        });
        const auto restore = qScopeGuard([previous] {
            qInstallMessageHandler(previous);
            QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
        });
        QSignalSpy saved(screen, &PrintTimetableScreen::saveEnded);
        screen->_saveReportStyles();
        QVERIFY(saved.count() || saved.wait(10000));
        const Message shown = MessageBar::of(screen)->current();
        QCOMPARE(shown.tone, MessageTone::Failure);
        QVERIFY(shown.text.startsWith(QStringLiteral("خطأ في حفظ التنسيق: ")));
        QVERIFY2(!shown.text.contains(QStringLiteral("disk full")), qPrintable(shown.text));  // said in Arabic
        QStringList saveLines;
        for (const QString& line : std::as_const(lines))
            if (line.contains(QStringLiteral("disk full")))
                saveLines << line;
        QCOMPARE(saveLines.size(), 1);
        QVERIFY2(!textdir::hasMarks(saveLines.first()), qPrintable(saveLines.first()));
    }

    // A stored document with one type (and a key of another application): editing a second type and
    // saving writes both, in the order they entered, with the other key kept; a new visit reads it back.
    void stylesRoundTrip() {
        const OwnerSession o(m_backend);
        const Json stored = json::parse(QByteArray(
            "{\"جدول المعلمين\": {\"titleColor\": \"#FFFFFF\", \"tableColored\": false, \"cellHeight\": 60},"
            " \"legacy\": {\"titleFont\": \"X\"}}"));
        o.patch("schools", "id=eq." + o.schoolId(), Json{{"report_style", stored}});

        const SchoolRepository school(o.client());
        QWidget window;
        window.resize(1100, 800);
        auto* screen = new PrintTimetableScreen(o.schoolId(), school, m_backend.url(), m_browser, &window);
        window.show();
        QSignalSpy loaded(screen, &PrintTimetableScreen::stylesLoadEnded);
        screen->selectTab(1);
        QVERIFY(screen->isLoadingStyles());
        QVERIFY(loaded.wait(10000));
        QVERIFY(screen->stylesLoaded());
        QVERIFY(screen->saveButton()->isEnabled());

        screen->selectReportType(QStringLiteral("جدول مخصص"));
        QComboBox* size = screen->styleForm()->dropDown("title", "size");
        emit size->activated(size->findData(18));
        screen->selectReportType(QStringLiteral("جدول مخصص"));  // folding keeps the edit
        QVERIFY(!screen->styleForm());

        QSignalSpy saved(screen, &PrintTimetableScreen::saveEnded);
        QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
        QVERIFY(saved.wait(10000));
        QCOMPARE(MessageBar::of(screen)->current().text, QStringLiteral("تم حفظ تنسيق التقرير"));

        const Json written = document(o);
        QStringList keys;
        for (const auto& [key, value] : written.items())
            keys << QString::fromStdString(key);
        QCOMPARE(keys, (QStringList{QStringLiteral("جدول المعلمين"), QStringLiteral("legacy"), QStringLiteral("جدول مخصص")}));
        QCOMPARE(written["جدول المعلمين"]["titleColor"], Json("#FFFFFF"));
        QCOMPARE(written["جدول المعلمين"]["tableColored"], Json(false));
        QCOMPARE(written["جدول المعلمين"]["cellHeight"], Json(60));
        QCOMPARE(written["جدول مخصص"]["titleSize"], Json(18));
        QCOMPARE(written["جدول مخصص"].size(), size_t(14));

        auto* again = new PrintTimetableScreen(o.schoolId(), school, m_backend.url(), m_browser, &window);
        QSignalSpy reloaded(again, &PrintTimetableScreen::stylesLoadEnded);
        again->selectTab(1);
        QVERIFY(reloaded.wait(10000));
        QCOMPARE(again->reportStyles().toJson().dump(), written.dump());
    }

    // Two machines edit the styles at once. Different kinds: each save writes its own kind against what it
    // loaded, and both are kept (the second says it kept the first's). The same kind: the second save asks,
    // and "إلغاء" keeps what the first stored until "حفظ فوقه".
    void twoMachinesEditTheStyles() {
        installDialogKeys(qApp);
        const OwnerSession o(m_backend);
        const SchoolRepository school(o.client());
        QWidget window;
        window.resize(1100, 800);
        window.show();
        const auto open = [&] {
            auto* screen = new PrintTimetableScreen(o.schoolId(), school, m_backend.url(), m_browser, &window);
            screen->resize(window.size());
            screen->show();
            QSignalSpy loaded(screen, &PrintTimetableScreen::stylesLoadEnded);
            screen->selectTab(1);
            loaded.wait(10000);
            return screen;
        };
        const auto setTitleSize = [](PrintTimetableScreen* screen, const QString& type, int points) {
            screen->selectReportType(type);
            QComboBox* size = screen->styleForm()->dropDown("title", "size");
            emit size->activated(size->findData(points));
            screen->selectReportType(type);
        };
        const auto save = [](PrintTimetableScreen* screen) {
            QSignalSpy saved(screen, &PrintTimetableScreen::saveEnded);
            QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
            return saved.wait(10000);
        };
        const QString teachers = QStringLiteral("جدول المعلمين");
        const QString custom = QStringLiteral("جدول مخصص");
        PrintTimetableScreen* a = open();
        PrintTimetableScreen* b = open();
        QVERIFY(a->stylesLoaded() && b->stylesLoaded());

        setTitleSize(a, teachers, 18);
        setTitleSize(b, custom, 20);
        QVERIFY(save(a));
        QVERIFY(save(b));
        Json written = document(o);
        QCOMPARE(written[teachers.toStdString()]["titleSize"], Json(18));
        QCOMPARE(written[custom.toStdString()]["titleSize"], Json(20));
        const QString said = textdir::plain(MessageBar::of(b)->current().text);
        QVERIFY2(said.startsWith(QStringLiteral("تم حفظ تنسيق التقرير")) && said.contains(teachers), qPrintable(said));
        QCOMPARE(b->reportStyles().getStyle(teachers).titleSize, 18);

        // The first machine never saw the second's kind: its own change of that kind is asked about too.
        setTitleSize(a, custom, 22);
        answerNextDialog(QStringLiteral("حفظ فوقه"));
        QVERIFY(save(a));
        QCOMPARE(document(o)[custom.toStdString()]["titleSize"], Json(22));
        setTitleSize(b, custom, 24);
        QString title;
        QString question;
        pressOnNextDialog(Qt::Key_Return, &title, &question);
        QVERIFY(save(b));
        QCOMPARE(title, QStringLiteral("تعديل من جهاز آخر"));
        // The field named with what was loaded, what is stored and what was chosen here.
        QVERIFY2(textdir::plain(question).contains(QStringLiteral("• تنسيق جدول مخصص — عنوان التقرير، الحجم: كان 20 وأصبح 22، وتعديلك 24")),
                 qPrintable(question));
        QCOMPARE(document(o)[custom.toStdString()]["titleSize"], Json(22));
        answerNextDialog(QStringLiteral("حفظ فوقه"));
        QVERIFY(save(b));
        written = document(o);
        QCOMPARE(written[custom.toStdString()]["titleSize"], Json(24));
        QCOMPARE(written[teachers.toStdString()]["titleSize"], Json(18));

        // Saved over, only what was changed here is written: the other machine's size of the same kind stays,
        // and its line names no choice made here.
        a->selectReportType(custom);
        QComboBox* colour = a->styleForm()->dropDown("title", "color");
        const QString navy = colour->itemData(1).toString();
        emit colour->activated(1);
        question.clear();
        answerNextDialog(QStringLiteral("حفظ فوقه"), nullptr, &question);
        QVERIFY(save(a));
        QVERIFY2(textdir::plain(question).contains(QStringLiteral("• تنسيق جدول مخصص — عنوان التقرير، الحجم: كان 22 وأصبح 24\n")),
                 qPrintable(question));
        written = document(o);
        QCOMPARE(written[custom.toStdString()]["titleSize"], Json(24));
        QCOMPARE(written[custom.toStdString()]["titleColor"], Json(navy.toStdString()));
    }

    // "التنسيق" by keyboard alone: Tab from the tab bar walks the report-type cards (no empty stop on the
    // way) to "حفظ التنسيق"; a card shows the focus, Space or Enter unfolds it and the focus stays on it.
    void formatTabByKeyboard() {
        installFocusRules(qApp);
        const OwnerSession o(m_backend);
        const SchoolRepository school(o.client());
        QWidget window;
        window.resize(1280, 800);
        auto* screen = new PrintTimetableScreen(o.schoolId(), school, m_backend.url(), m_browser, &window);
        screen->resize(1280, 800);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const auto key = [](Qt::Key k) {
            QVERIFY2(QApplication::focusWidget(), "nothing has the focus");
            QTest::keyClick(QApplication::focusWidget(), k);
        };
        QSignalSpy loaded(screen, &PrintTimetableScreen::stylesLoadEnded);
        QWidget* formatTab = screen->findChild<QPushButton*>(QStringLiteral("formatTab"));
        formatTab->setFocus(Qt::TabFocusReason);
        key(Qt::Key_Space);
        QVERIFY(loaded.wait(10000));

        formatTab->setFocus(Qt::TabFocusReason);
        QStringList cards;
        for (int i = 0; i < 20 && QApplication::focusWidget() != screen->saveButton(); ++i) {
            key(Qt::Key_Tab);
            QWidget* w = QApplication::focusWidget();
            if (w == screen->saveButton())
                break;
            QVERIFY2(w->objectName() == QLatin1String("reportTypeCard") && w->isVisible(),
                     qPrintable(w->objectName() + QLatin1Char(' ') + QString::fromLatin1(w->metaObject()->className())));
            cards << w->accessibleName();
        }
        QCOMPARE(QApplication::focusWidget(), screen->saveButton());
        QCOMPARE(cards.size(), 7);

        formatTab->setFocus(Qt::TabFocusReason);
        key(Qt::Key_Tab);
        key(Qt::Key_Tab);
        QWidget* second = QApplication::focusWidget();
        QCOMPARE(second->accessibleName(), cards.at(1));
        const QImage focused = second->grab().toImage();
        key(Qt::Key_Return);
        QCOMPARE(screen->selectedReportType(), std::optional<QString>(cards.at(1)));
        QVERIFY(screen->styleForm());
        QCOMPARE(QApplication::focusWidget()->accessibleName(), cards.at(1));
        key(Qt::Key_Space);
        QVERIFY(!screen->selectedReportType());
        QWidget* card = QApplication::focusWidget();
        QCOMPARE(card->accessibleName(), cards.at(1));
        key(Qt::Key_Tab);
        QVERIFY2(card->grab().toImage() != focused, "the card looks the same with and without focus");
    }

    // A stored style the form cannot read: the defaults are shown and saving stays off until a load
    // succeeds, so the stored styles are not overwritten with defaults.
    void failedLoadKeepsSaveOff() {
        const OwnerSession o(m_backend);
        const Json bad = json::parse(QByteArray("{\"جدول المعلمين\": {\"titleSize\": \"14\"}}"));
        o.patch("schools", "id=eq." + o.schoolId(), Json{{"report_style", bad}});
        const SchoolRepository school(o.client());
        QWidget window;
        auto* screen = new PrintTimetableScreen(o.schoolId(), school, m_backend.url(), m_browser, &window);
        window.show();
        QSignalSpy loaded(screen, &PrintTimetableScreen::stylesLoadEnded);
        screen->selectTab(1);
        QVERIFY(loaded.wait(10000));
        QVERIFY(!screen->stylesLoaded());
        QVERIFY(!screen->saveButton()->isEnabled());
        QCOMPARE(screen->reportStyles(), ReportStylesMap::defaultMap());
        QCOMPARE(document(o).dump(), bad.dump());

        o.patch("schools", "id=eq." + o.schoolId(), Json{{"report_style", nullptr}});
        auto* retry = screen->findChild<QPushButton*>("retryStylesLoad");
        QVERIFY(retry);
        QTest::mouseClick(retry, Qt::LeftButton);
        QVERIFY(loaded.wait(10000));
        QVERIFY(screen->stylesLoaded());
        QVERIFY(screen->saveButton()->isEnabled());
        QTRY_VERIFY(!screen->findChild<QPushButton*>("retryStylesLoad"));
    }
};

TAVRO_TEST_MAIN(TestPrintScreen)
#include "test_print_screen.moc"
