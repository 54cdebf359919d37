#include "ui/widgets/text_direction.h"
#include "dialog_answers.h"
#include "ui/widgets/busy_dialog.h"
#include "ui/widgets/message_bar.h"
#include "ui/shell/home_shell.h"
#include "ui/widgets/unsaved_changes_guard.h"
#include "ui/shell/sidebar.h"
#include "ui/widgets/focus_order.h"
#include "ui/theme/theme.h"
#include <QFocusFrame>
#include "test_browser.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QCoroTimer>
#include <QTimer>
#include "test_main.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Stands in for a timetable editor: it holds unsaved edits or not, and its guard can be made to
// fail. It asks the user with the editors' shared dialog.
class FakeEditor : public QLabel, public UnsavedChangesGuard {
public:
    enum class Failure { None, ReadingFlag, Asking };

    bool unsaved = false;
    bool saveSucceeds = true;
    Failure failure = Failure::None;
    int saves = 0;

    explicit FakeEditor(const QString& name) : QLabel(name)
    {
        setObjectName(name);
        setFocusPolicy(Qt::ClickFocus);
    }

    bool hasUnsavedChanges() const override
    {
        if (failure == Failure::ReadingFlag)
            throw std::runtime_error("flag unreadable");
        return unsaved;
    }

    QCoro::Task<bool> confirmNavigation() override
    {
        if (failure == Failure::Asking)
            throw std::runtime_error("dialog failed");
        if (!unsaved)
            co_return true;
        auto answer = co_await askToLeaveWithUnsavedChanges(this, [this]() -> QCoro::Task<bool> {
            ++saves;
            if (saveSucceeds)
                unsaved = false;
            co_return saveSucceeds;
        });
        co_return answer;
    }

protected:
    // As the timetable editors do, so that their keys reach them.
    void showEvent(QShowEvent* event) override
    {
        QLabel::showEvent(event);
        setFocus();
    }
};

const char* kScreenNames[] = {
    "SchoolData", "Classes", "Subjects", "Teachers", "Classrooms", "LessonsPlan", "PlanMatrix",
    "GenerationDashboard", "MasterTimetable", "TeachersTimetable", "ClassesTimetable", "PrintTimetable",
    "Statistics", "Substitutions", "SchoolAppAccess", "SubjectsFixed", "AdminContactMessages", "AscImport",
};

struct Services {
    QString email = QStringLiteral("owner@school.test");
    int signOuts = 0;
    int resets = 0;
    bool signOutFails = false;
    int signOutMs = 0;  // how long the sign-out's request takes
    TestBrowser browser;

    AppServices make()
    {
        AppServices s;
        s.signedInEmail = [this] { return email; };
        s.operatorEmail = QStringLiteral("operator@tavro.test");
        s.siteUrl = QStringLiteral("https://tavro.test/");
        s.downloadAddress = QUrl(QStringLiteral("https://tavro.test/download/TavroTimeTable.rar"));
        s.signOut = [this]() -> QCoro::Task<void> {
            // Read before the await: the shell holding this lambda may be gone when the request returns.
            const bool fails = signOutFails;
            ++signOuts;
            if (signOutMs > 0) {
                QTimer request;
                request.setSingleShot(true);
                request.start(signOutMs);
                co_await request;
            }
            if (fails)
                throw std::runtime_error("network down");
            co_return;
        };
        s.resetProviders = [this] { ++resets; };
        s.browser = &browser;
        return s;
    }
};

}  // namespace

class TestHomeShell : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void entriesPerUser_data();
    void entriesPerUser();
    void screensPerEntry_data();
    void screensPerEntry();
    void rememberedEntry();

    void leavingAnEditor_data();
    void leavingAnEditor();
    void movesThatNeverAsk();
    void failedQuestionKeepsEditor();
    void unreadableFlagLetsTheUserGo_data();
    void unreadableFlagLetsTheUserGo();

    void logOut_data();
    void logOut();
    void shellGoesDuringSignOut();
    void closeAndLogOutAskTheEditor_data();
    void closeAndLogOutAskTheEditor();
    void collapsedSidebar();
    void sidebarEntryFocusFrameShowsWhole();
    void operatorsEntriesReachableInALowWindow();
    void sidebarTabFollowsItsColumn();
    void sidebarFooterIconsAreStopsInReadingOrder();
    void messagesStandInABandOfTheirOwn();
    void aLongScreenNeverGrowsTheWindow();
    void keyboardStaysOnTheChosenEntry();
    void clickedEntryLeavesNoFrameBehind_data();
    void clickedEntryLeavesNoFrameBehind();

private:
    HomeShell* makeShell(int initialIndex = 0, const QString& schoolId = QStringLiteral("school-1"));
    void choose(int index);
    QString shownScreen() const;

    Services m_services;
    ScreenRegistry m_registry;
    QList<QString> m_builtFor;  // the school id each screen was given
    QPointer<FakeEditor> m_master, m_teachers;
    HomeShell* m_shell = nullptr;
};

void TestHomeShell::init()
{
    HomeShell::forgetRememberedIndexes();
    m_services = Services();
    m_builtFor.clear();
    m_registry = ScreenRegistry();
    for (int i = 0; i < int(std::size(kScreenNames)); ++i) {
        const auto id = ScreenId(i);
        const QString name = QString::fromLatin1(kScreenNames[i]);
        m_registry.add(id, [this, id, name](const QString& schoolId, const AppServices&) -> QWidget* {
            m_builtFor << schoolId;
            if (id == ScreenId::MasterTimetable)
                return m_master = new FakeEditor(name);
            if (id == ScreenId::TeachersTimetable)
                return m_teachers = new FakeEditor(name);
            auto* w = new QLabel(name);
            w->setObjectName(name);
            return w;
        });
    }
}

void TestHomeShell::cleanup()
{
    delete m_shell;
    m_shell = nullptr;
    QTRY_COMPARE(visibleConfirmDialogs(), 0);
}

HomeShell* TestHomeShell::makeShell(int initialIndex, const QString& schoolId)
{
    delete m_shell;
    m_shell = new HomeShell(schoolId, initialIndex, m_services.make(), m_registry);
    m_shell->resize(1200, 800);
    m_shell->show();
    return m_shell;
}

// A click on a sidebar entry, as the user makes it.
void TestHomeShell::choose(int index)
{
    QAbstractButton* b = m_shell->sidebar()->entryButton(index);
    QVERIFY(b);
    b->click();
}

QString TestHomeShell::shownScreen() const
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QWidget* s = m_shell->currentScreen();
    if (auto* placeholder = qobject_cast<QLabel*>(s); placeholder && s->objectName() == u"screenPlaceholder")
        return placeholder->text().remove(QChar(0x200E));
    return s ? s->objectName() : QString();
}

void TestHomeShell::entriesPerUser_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QStringList>("tail");  // labels from index 14 on
    const QStringList everyone = {QStringLiteral("صلاحيات الدخول"), QStringLiteral("استيراد aSc")};
    const QStringList op = {QStringLiteral("صلاحيات الدخول"), QStringLiteral("المواد الثابتة"),
                            QStringLiteral("تواصل معنا"), QStringLiteral("استيراد aSc")};
    QTest::addRow("owner") << QStringLiteral("owner@school.test") << everyone;
    QTest::addRow("operator") << QStringLiteral("operator@tavro.test") << op;
    QTest::addRow("operator address in capitals is another user") << QStringLiteral("OPERATOR@tavro.test") << everyone;
    QTest::addRow("nobody signed in") << QString() << everyone;
}

void TestHomeShell::entriesPerUser()
{
    QFETCH(QString, email);
    QFETCH(QStringList, tail);
    m_services.email = email;
    makeShell();

    const QList<HomeShell::Entry> entries = HomeShell::entries(m_shell->isOperator());
    QCOMPARE(entries.size(), 14 + tail.size());
    QCOMPARE(m_shell->sidebar()->entryCount(), entries.size());
    QStringList labels;
    for (int i = 14; i < entries.size(); ++i)
        labels << entries[i].label;
    QCOMPARE(labels, tail);
    QCOMPARE(entries[0].label, QStringLiteral("لوحة التحكم"));
    QCOMPARE(entries[8].label, QStringLiteral("الجدول العام"));
    QCOMPARE(entries[10].label, QStringLiteral("جدول الفصول"));
}

void TestHomeShell::screensPerEntry_data()
{
    QTest::addColumn<bool>("isOperator");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("schoolId");
    QTest::addRow("settings") << false << 0 << "SchoolData" << "school-1";
    QTest::addRow("access rights") << false << 14 << "SchoolAppAccess" << "school-1";
    QTest::addRow("owner's last entry") << false << 15 << "AscImport" << "school-1";
    QTest::addRow("operator's catalogue") << true << 15 << "SubjectsFixed" << "school-1";
    QTest::addRow("operator's inbox has no school") << true << 16 << "AdminContactMessages" << "";
    QTest::addRow("operator's last entry") << true << 17 << "AscImport" << "school-1";
}

void TestHomeShell::screensPerEntry()
{
    QFETCH(bool, isOperator);
    QFETCH(int, index);
    QFETCH(QString, screen);
    QFETCH(QString, schoolId);
    m_services.email = isOperator ? QStringLiteral("operator@tavro.test") : QStringLiteral("owner@school.test");
    makeShell();
    choose(index);
    QCOMPARE(m_shell->currentIndex(), index);
    QCOMPARE(m_shell->controller()->selectedIndex(), index);
    QVERIFY(m_shell->sidebar()->entryButton(index)->isChecked());
    QCOMPARE(shownScreen(), screen);
    QCOMPARE(m_builtFor.last(), schoolId);

    // A screen not built yet shows its placeholder.
    m_registry = ScreenRegistry();
    makeShell();
    choose(index);
    QCOMPARE(shownScreen(), QStringLiteral("قريباً.. (Index: %1)").arg(index));
}

void TestHomeShell::rememberedEntry()
{
    makeShell();
    choose(3);
    QCOMPARE(HomeShell::rememberedIndex(QStringLiteral("school-1")), 3);
    makeShell(0);  // a new sign-in in the same process opens where the user left off
    QCOMPARE(m_shell->currentIndex(), 3);
    QCOMPARE(shownScreen(), QStringLiteral("Teachers"));
    // Another account (a sign-up after it) opens on its own initial entry.
    makeShell(0, QStringLiteral("school-2"));
    QCOMPARE(m_shell->currentIndex(), 0);
    QCOMPARE(shownScreen(), QStringLiteral("SchoolData"));

    // The operator's inbox remembered for a user who is not the operator: the placeholder.
    HomeShell::setRememberedIndex(QStringLiteral("school-1"), 16);
    makeShell(0);
    QCOMPARE(shownScreen(), QStringLiteral("قريباً.. (Index: 16)"));
    choose(2);
    QCOMPARE(shownScreen(), QStringLiteral("Subjects"));
}

void TestHomeShell::leavingAnEditor_data()
{
    QTest::addColumn<QString>("answer");  // the button clicked in the editor's dialog; "" closes it
    QTest::addColumn<bool>("saveSucceeds");
    QTest::addColumn<bool>("leaves");
    QTest::addColumn<int>("saves");
    QTest::addRow("cancel stays") << QStringLiteral("إلغاء") << true << false << 0;
    QTest::addRow("closing the dialog stays") << QString() << true << false << 0;
    QTest::addRow("leave without saving") << QStringLiteral("متابعة بدون حفظ") << true << true << 0;
    QTest::addRow("save and leave") << QStringLiteral("حفظ والمتابعة") << true << true << 1;
    QTest::addRow("failed save stays") << QStringLiteral("حفظ والمتابعة") << false << false << 1;
}

void TestHomeShell::leavingAnEditor()
{
    QFETCH(QString, answer);
    QFETCH(bool, saveSucceeds);
    QFETCH(bool, leaves);
    QFETCH(int, saves);

    makeShell();
    choose(8);
    QVERIFY(m_master);
    m_master->unsaved = true;
    m_master->saveSucceeds = saveSucceeds;
    QPointer<FakeEditor> editor = m_master;

    QString title;
    answerNextDialog(answer, &title);
    choose(3);
    // While the editor asks, the sidebar goes on showing it.
    QVERIFY(m_shell->isCheckingNavigation());
    QCOMPARE(m_shell->controller()->selectedIndex(), 8);
    QTRY_VERIFY(!m_shell->isCheckingNavigation());
    QCOMPARE(title, QStringLiteral("تغييرات غير محفوظة"));
    QCOMPARE(editor ? editor->saves : saves, saves);

    const int expected = leaves ? 3 : 8;
    QCOMPARE(m_shell->currentIndex(), expected);
    QCOMPARE(m_shell->controller()->selectedIndex(), expected);
    QCOMPARE(HomeShell::rememberedIndex(QStringLiteral("school-1")), expected);
    QCOMPARE(shownScreen(), leaves ? QStringLiteral("Teachers") : QStringLiteral("MasterTimetable"));
    if (leaves) {
        QVERIFY(editor.isNull());  // its edits went with it
    } else {
        QVERIFY(!editor.isNull());
        QVERIFY(editor->unsaved);
        QCOMPARE(m_shell->currentScreen(), editor.data());
    }
    QTRY_VERIFY(!m_shell->findChild<BusyDialog*>());
}

void TestHomeShell::movesThatNeverAsk()
{
    makeShell();
    choose(8);
    m_master->unsaved = true;
    QPointer<FakeEditor> editor = m_master;

    // The entry already shown: nothing to ask, nothing rebuilt.
    choose(8);
    QVERIFY(!m_shell->isCheckingNavigation());
    QCOMPARE(m_shell->currentScreen(), editor.data());

    // An editor without unsaved changes is left at once.
    m_master->unsaved = false;
    choose(9);
    QTRY_COMPARE(m_shell->currentIndex(), 9);
    QCOMPARE(visibleConfirmDialogs(), 0);

    // From the teacher timetable to the class timetable asks as any move away from 8, 9 or 10 does.
    m_teachers->unsaved = true;
    answerNextDialog(QStringLiteral("إلغاء"));
    choose(10);
    QTRY_VERIFY(!m_shell->isCheckingNavigation());
    QCOMPARE(m_shell->currentIndex(), 9);
    QCOMPARE(shownScreen(), QStringLiteral("TeachersTimetable"));

    // Moves between other entries never ask.
    m_teachers->unsaved = false;
    choose(1);
    QTRY_COMPARE(m_shell->currentIndex(), 1);
    choose(2);
    QCOMPARE(m_shell->currentIndex(), 2);
    QCOMPARE(shownScreen(), QStringLiteral("Subjects"));
}

// The question itself fails: the edits are not dropped, the user stays and is told why.
void TestHomeShell::failedQuestionKeepsEditor()
{
    makeShell();
    choose(8);
    m_master->unsaved = true;
    m_master->failure = FakeEditor::Failure::Asking;
    QPointer<FakeEditor> editor = m_master;

    choose(5);
    QTRY_VERIFY(!m_shell->isCheckingNavigation());
    QCOMPARE(m_shell->currentIndex(), 8);
    QCOMPARE(m_shell->controller()->selectedIndex(), 8);
    QVERIFY(!editor.isNull());
    QCOMPARE(m_shell->currentScreen(), editor.data());
    QVERIFY(editor->unsaved);

    MessageBar* bar = MessageBar::of(m_shell);
    QVERIFY(bar->isShowing());
    QCOMPARE(bar->current().tone, MessageTone::Failure);
    QCOMPARE(bar->current().text, QStringLiteral("خطأ في التحقق من التغييرات: ") + textdir::isolated(QStringLiteral("dialog failed")));

    // Once the editor answers again, the user can leave.
    editor->failure = FakeEditor::Failure::None;
    editor->unsaved = false;
    choose(5);
    QTRY_COMPARE(m_shell->currentIndex(), 5);
}

void TestHomeShell::unreadableFlagLetsTheUserGo_data()
{
    QTest::addColumn<QString>("way");
    QTest::addRow("navigation") << QStringLiteral("navigation");
    QTest::addRow("log-out") << QStringLiteral("log-out");
    QTest::addRow("window close") << QStringLiteral("close");
}

// A flag that cannot be read counts as no unsaved changes for every way out, without the editor's
// question: otherwise the user could not leave, sign out or close the window while the read fails.
void TestHomeShell::unreadableFlagLetsTheUserGo()
{
    QFETCH(QString, way);
    makeShell();
    choose(8);
    m_master->unsaved = true;
    m_master->failure = FakeEditor::Failure::ReadingFlag;
    QSignalSpy signedOut(m_shell, &HomeShell::signedOut);

    if (way == u"navigation") {
        choose(5);
        QTRY_COMPARE(m_shell->currentIndex(), 5);
        QCOMPARE(shownScreen(), QStringLiteral("LessonsPlan"));
    } else if (way == u"log-out") {
        QString title;
        answerNextDialog(QStringLiteral("تسجيل الخروج"), &title);
        m_shell->findChild<QAbstractButton*>(QStringLiteral("logOutButton"))->click();
        QTRY_COMPARE(signedOut.count(), 1);
        QCOMPARE(title, QStringLiteral("تسجيل الخروج"));
    } else {
        QVERIFY(m_shell->close());
        QVERIFY(!m_shell->isVisible());
    }
    QCOMPARE(visibleConfirmDialogs(), 0);
    QVERIFY(!MessageBar::of(m_shell)->isShowing());
}

void TestHomeShell::logOut_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("signOutFails");
    QTest::addColumn<int>("signOuts");
    QTest::addColumn<bool>("signedOut");
    QTest::addRow("cancel") << QStringLiteral("إلغاء") << false << 0 << false;
    QTest::addRow("dismissed") << QString() << false << 0 << false;
    QTest::addRow("confirmed") << QStringLiteral("تسجيل الخروج") << false << 1 << true;
    QTest::addRow("sign-out fails") << QStringLiteral("تسجيل الخروج") << true << 1 << false;
}

void TestHomeShell::logOut()
{
    QFETCH(QString, answer);
    QFETCH(bool, signOutFails);
    QFETCH(int, signOuts);
    QFETCH(bool, signedOut);
    m_services.signOutFails = signOutFails;
    makeShell();
    QSignalSpy spy(m_shell, &HomeShell::signedOut);

    QString title;
    answerNextDialog(answer, &title);
    auto* button = m_shell->findChild<QAbstractButton*>(QStringLiteral("logOutButton"));
    QVERIFY(button && button->isVisible());
    button->click();
    QTRY_COMPARE(visibleConfirmDialogs(), 0);
    QTRY_COMPARE(m_services.signOuts, signOuts);
    QCOMPARE(title, QStringLiteral("تسجيل الخروج"));
    QCOMPARE(spy.count(), signedOut ? 1 : 0);
    QCOMPARE(m_services.resets, signedOut ? 1 : 0);
    if (signOutFails) {
        MessageBar* bar = MessageBar::of(m_shell);
        QCOMPARE(bar->current().tone, MessageTone::Failure);
        QCOMPARE(bar->current().text, QStringLiteral("فشل تسجيل الخروج: ") + textdir::isolated(QStringLiteral("network down")));
    }
}

// The gate replaces the shell when the session ends, which may be before the sign-out's request returns:
// the rest of the log-out touches nothing of the shell, and the providers are still emptied.
void TestHomeShell::shellGoesDuringSignOut()
{
    m_services.signOutMs = 100;
    makeShell();
    answerNextDialog(QStringLiteral("تسجيل الخروج"));
    m_shell->findChild<QAbstractButton*>(QStringLiteral("logOutButton"))->click();
    QTRY_COMPARE(m_services.signOuts, 1);
    delete m_shell;
    m_shell = nullptr;
    QTRY_COMPARE(m_services.resets, 1);
}

void TestHomeShell::closeAndLogOutAskTheEditor_data()
{
    QTest::addColumn<bool>("close");  // closing the window, else the footer's log-out
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("leaves");
    QTest::addRow("close, cancel") << true << QStringLiteral("إلغاء") << false;
    QTest::addRow("close, leave without saving") << true << QStringLiteral("متابعة بدون حفظ") << true;
    QTest::addRow("log-out, cancel") << false << QStringLiteral("إلغاء") << false;
    QTest::addRow("log-out, save and leave") << false << QStringLiteral("حفظ والمتابعة") << true;
}

// Closing the window or signing out with unsaved edits goes through the shown editor's question:
// staying keeps the window, the session and the edits.
void TestHomeShell::closeAndLogOutAskTheEditor()
{
    QFETCH(bool, close);
    QFETCH(QString, answer);
    QFETCH(bool, leaves);
    makeShell();
    choose(8);
    QVERIFY(m_master);
    m_master->unsaved = true;
    QSignalSpy signedOut(m_shell, &HomeShell::signedOut);

    const auto signOutAsked = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<ConfirmDialog*>(w) && w->isVisible() && w->windowTitle() == u"تسجيل الخروج")
                return true;
        return false;
    };
    QString title;
    answerNextDialog(answer, &title);
    if (close) {
        QVERIFY(!m_shell->close());  // held until the editor's answer
        QTRY_COMPARE(title, QStringLiteral("تغييرات غير محفوظة"));
        QTRY_COMPARE(m_shell->isVisible(), !leaves);
    } else {
        m_shell->findChild<QAbstractButton*>(QStringLiteral("logOutButton"))->click();
        QTRY_COMPARE(title, QStringLiteral("تغييرات غير محفوظة"));
        if (leaves) {
            QTRY_VERIFY(signOutAsked());
            answerNextDialog(QStringLiteral("تسجيل الخروج"));
            QTRY_COMPARE(signedOut.count(), 1);
            QCOMPARE(m_master->saves, 1);
        }
        QTRY_COMPARE(visibleConfirmDialogs(), 0);
        QCOMPARE(signedOut.count(), leaves ? 1 : 0);
    }
    if (!leaves)
        QVERIFY(m_master && m_master->unsaved);
}

void TestHomeShell::collapsedSidebar()
{
    makeShell();
    Sidebar* sidebar = m_shell->sidebar();
    QCOMPARE(sidebar->width(), Sidebar::kExtendedWidth);
    auto* site = m_shell->findChild<QAbstractButton*>(QStringLiteral("siteButton"));
    QVERIFY(site->isVisible());
    site->click();
    m_shell->findChild<QAbstractButton*>(QStringLiteral("downloadButton"))->click();
    QCOMPARE(m_services.browser.opened, (QList<QUrl>{QUrl(QStringLiteral("https://tavro.test/")),
                                             QUrl(QStringLiteral("https://tavro.test/download/TavroTimeTable.rar"))}));

    sidebar->toggleButton()->click();
    QVERIFY(!m_shell->controller()->isExtended());
    QTRY_COMPARE(sidebar->width(), Sidebar::kCollapsedWidth);
    QVERIFY(!site->isVisible());
    // Only the log-out button stays.
    int visibleButtons = 0;
    for (auto* b : m_shell->findChildren<QAbstractButton*>())
        if (b->isVisible() && b->objectName().endsWith(QStringLiteral("Button")))
            ++visibleButtons;
    QCOMPARE(visibleButtons, 1);
    QVERIFY(sidebar->entryButton(0)->text().isEmpty());
    QCOMPARE(sidebar->entryButton(0)->toolTip(), QStringLiteral("لوحة التحكم"));

    // Collapsing changes neither the entry nor its screen.
    QCOMPARE(m_shell->currentIndex(), 0);
    QCOMPARE(shownScreen(), QStringLiteral("SchoolData"));
}

// The operator's eighteen entries in a 1280×800 window: the list scrolls above the footer, never under
// it, its last entry comes wholly into view by the scroll bar and by keyboard focus.
void TestHomeShell::operatorsEntriesReachableInALowWindow()
{
    m_services.email = QStringLiteral("operator@tavro.test");
    makeShell();
    m_shell->resize(1280, 800);
    QVERIFY(QTest::qWaitForWindowExposed(m_shell));
    Sidebar* sidebar = m_shell->sidebar();
    QCOMPARE(sidebar->entryCount(), 18);
    auto* scroll = sidebar->findChild<QScrollArea*>();
    QVERIFY(scroll);
    QWidget* viewport = scroll->viewport();
    QWidget* footer = m_shell->findChild<QWidget*>(QStringLiteral("sidebarFooterExtended"));
    QVERIFY(footer && footer->isVisible());
    QCoreApplication::processEvents();
    // The list ends above the footer.
    const QRect view(viewport->mapTo(sidebar, QPoint(0, 0)), viewport->size());
    QVERIFY2(view.bottom() < footer->mapTo(sidebar, QPoint(0, 0)).y(), "the entries run under the footer");
    QAbstractButton* last = sidebar->entryButton(17);
    const auto wholeInView = [&] {
        const QRect r(last->mapTo(viewport, QPoint(0, 0)), last->size());
        return viewport->rect().contains(r);
    };
    QScrollBar* bar = scroll->verticalScrollBar();
    if (bar->maximum() > 0) {
        QVERIFY(bar->isVisible());
        QVERIFY(!wholeInView());
        bar->setValue(bar->maximum());
    }
    QVERIFY2(wholeInView(), "the last entry cannot be scrolled wholly into view");

    // Keyboard focus brings an entry into view, from either end of the list.
    bar->setValue(0);
    m_shell->activateWindow();
    last->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(wholeInView());
    if (qEnvironmentVariableIsSet("TAVRO_SCREENSHOTS"))
        sidebar->grab().save(qEnvironmentVariable("TAVRO_SCREENSHOTS") + QStringLiteral("/operator_sidebar.png"));
    QAbstractButton* first = sidebar->entryButton(0);
    first->setFocus(Qt::BacktabFocusReason);
    QTRY_COMPARE(bar->value(), 0);
}

// Tab down the sidebar: the entries, the footer's buttons, then the collapse button under them.
void TestHomeShell::sidebarTabFollowsItsColumn()
{
    installFocusRules(qApp);
    makeShell();
    m_shell->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_shell));
    Sidebar* sidebar = m_shell->sidebar();
    QAbstractButton* last = sidebar->entryButton(sidebar->entryCount() - 1);
    last->setFocus(Qt::TabFocusReason);
    QStringList walked;
    for (int i = 0; i < 12; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* w = QApplication::focusWidget();
        if (!sidebar->isAncestorOf(w) || w->objectName().startsWith(QStringLiteral("sidebarEntry")))
            break;
        walked << w->objectName();
    }
    QVERIFY2(walked.size() >= 2 && walked.last() == QStringLiteral("sidebarToggle"), qPrintable(walked.join(QLatin1Char(' '))));
    QVERIFY(walked.contains(QStringLiteral("siteButton")));
}

// A message stands in the shell's band under the screen, beside the sidebar: the screen keeps its size and
// place, and the sidebar its entries and icons. A screen with a band of its own has its messages there, and
// the shell's band gives its room back.
void TestHomeShell::messagesStandInABandOfTheirOwn()
{
    m_registry.add(ScreenId::Statistics, [](const QString&, const AppServices&) -> QWidget* {
        auto* screen = new QWidget;
        screen->setObjectName(QStringLiteral("WithOwnBand"));
        auto* column = new QVBoxLayout(screen);
        column->addWidget(new QLabel(QStringLiteral("الإحصائيات")), 1);
        auto* band = new QWidget(screen);
        MessageBar::reserveStrip(band);
        column->addWidget(band);
        return screen;
    });
    makeShell();
    const auto rectOf = [this](const QWidget* w) { return QRect(w->mapTo(m_shell, QPoint(0, 0)), w->size()); };
    auto* shellBand = m_shell->findChild<QWidget*>(QStringLiteral("shellMessageStrip"));
    QVERIFY(shellBand && shellBand->isVisible());
    QTest::qWait(20);
    const QRect screenBefore = rectOf(m_shell->currentScreen());
    QList<QRect> sidebarBefore;
    const QList<QAbstractButton*> sidebarButtons = m_shell->sidebar()->findChildren<QAbstractButton*>();
    for (const QAbstractButton* b : sidebarButtons)
        sidebarBefore << rectOf(b);
    MessageBar::success(m_shell->currentScreen(), QStringLiteral("تم حفظ البيانات بنجاح"), 60000);
    MessageBar* bar = MessageBar::of(m_shell);
    QTRY_VERIFY(bar->isVisible());
    QTest::qWait(20);
    QCOMPARE(rectOf(m_shell->currentScreen()), screenBefore);
    QVERIFY(rectOf(shellBand).contains(bar->geometry()));
    QVERIFY(!bar->geometry().intersects(rectOf(m_shell->sidebar())));
    for (qsizetype i = 0; i < sidebarButtons.size(); ++i)
        QCOMPARE(rectOf(sidebarButtons.at(i)), sidebarBefore.at(i));
    bar->dismiss();

    choose(12);  // the statistics, with a band of their own
    QCOMPARE(shownScreen(), QStringLiteral("WithOwnBand"));
    QVERIFY(!shellBand->isVisible());
    QTest::qWait(20);
    MessageBar::success(m_shell->currentScreen(), QStringLiteral("تم الحفظ"), 60000);
    QTRY_VERIFY(bar->isVisible());
    QCOMPARE(bar->geometry().bottom(), m_shell->height() - 1 - m_shell->currentScreen()->layout()->contentsMargins().bottom());
    bar->dismiss();
}

// The footer's sign-out, site and desktop icons are each a Tab stop of their own, in reading order (from the
// right in the Arabic window); Left and Right go to the icon beside on that side and stop at the row's ends,
// the focus always on an icon the user sees.
void TestHomeShell::sidebarFooterIconsAreStopsInReadingOrder()
{
    installFocusRules(qApp);
    makeShell();
    m_shell->setLayoutDirection(Qt::RightToLeft);
    m_shell->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_shell));
    Sidebar* sidebar = m_shell->sidebar();
    QAbstractButton* last = sidebar->entryButton(sidebar->entryCount() - 1);
    last->setFocus(Qt::TabFocusReason);
    QStringList walked;
    QList<int> xs;
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked << QApplication::focusWidget()->objectName();
        xs << QApplication::focusWidget()->mapTo(m_shell, QPoint(0, 0)).x();
    }
    QCOMPARE(walked, (QStringList{"logOutButton", "siteButton", "downloadButton", "sidebarToggle"}));
    QVERIFY2(xs[0] > xs[1] && xs[1] > xs[2], "the icons are not reached from the right");

    const auto press = [](Qt::Key key) {
        QTest::keyClick(QApplication::focusWidget(), key);
        return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
    };
    sidebar->findChild<QWidget*>(QStringLiteral("logOutButton"))->setFocus(Qt::TabFocusReason);
    QCOMPARE(press(Qt::Key_Right), QStringLiteral("logOutButton"));  // the row's right end
    QCOMPARE(press(Qt::Key_Left), QStringLiteral("siteButton"));
    QCOMPARE(press(Qt::Key_Left), QStringLiteral("downloadButton"));
    QCOMPARE(press(Qt::Key_Left), QStringLiteral("downloadButton"));  // its left end
    QCOMPARE(press(Qt::Key_Right), QStringLiteral("siteButton"));
}

// The focus frame round the entry Tab reached shows whole: the list leaves it room at its sides.
void TestHomeShell::sidebarEntryFocusFrameShowsWhole()
{
    theme::installFocusFrame(*qApp);
    makeShell();
    m_shell->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_shell));
    Sidebar* sidebar = m_shell->sidebar();
    sidebar->entryButton(0)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QAbstractButton* entry = sidebar->entryButton(1);
    QCOMPARE(QApplication::focusWidget(), entry);
    QFocusFrame* frame = nullptr;
    for (QFocusFrame* f : m_shell->findChildren<QFocusFrame*>())
        if (f->isVisible() && f->widget() == entry)
            frame = f;
    QVERIFY(frame);
    QVERIFY2(frame->parentWidget()->rect().contains(frame->geometry()), "the frame is cut at the list's sides");
}

// An editor chosen from the sidebar by the keyboard leaves the keyboard on its entry, framed, and the
// arrows go on through the entries.
void TestHomeShell::keyboardStaysOnTheChosenEntry()
{
    theme::installFocusFrame(*qApp);
    makeShell();
    m_shell->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_shell));
    Sidebar* sidebar = m_shell->sidebar();
    QAbstractButton* entry = sidebar->entryButton(8);
    entry->setFocus(Qt::TabFocusReason);
    QTest::keyClick(entry, Qt::Key_Space);
    QCOMPARE(shownScreen(), QStringLiteral("MasterTimetable"));
    QCOMPARE(QApplication::focusWidget(), entry);
    const auto framed = [this](QWidget* w) {
        const QList<QFocusFrame*> frames = m_shell->findChildren<QFocusFrame*>();
        return std::any_of(frames.begin(), frames.end(), [w](QFocusFrame* f) { return f->isVisible() && f->widget() == w; });
    };
    QTRY_VERIFY(framed(entry));
    QTest::keyClick(entry, Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), sidebar->entryButton(9));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QTRY_COMPARE(shownScreen(), QStringLiteral("TeachersTimetable"));
    QCOMPARE(QApplication::focusWidget(), sidebar->entryButton(9));
}

// A screen chosen by a click leaves no focus frame on the sidebar, whether the keyboard was in the screen it
// leaves (Qt handed it on to the first entry, framed) or resting on the first entry since the window opened
// (it was put back there, framed, after the chosen screen took it): before, the frame stood on "لوحة التحكم"
// while another entry was chosen.
void TestHomeShell::clickedEntryLeavesNoFrameBehind_data()
{
    QTest::addColumn<bool>("inScreen");
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("screen");
    QTest::addColumn<Qt::FocusReason>("reason");
    QTest::addRow("keyboard in the screen") << true << 3 << QStringLiteral("Teachers") << Qt::ActiveWindowFocusReason;
    QTest::addRow("keyboard resting on the first entry, an editor chosen")
        << false << 8 << QStringLiteral("MasterTimetable") << Qt::ActiveWindowFocusReason;
    // The first entry framed as the keyboard left it, then another chosen with the mouse.
    QTest::addRow("first entry framed by Tab, another clicked")
        << false << 11 << QStringLiteral("PrintTimetable") << Qt::TabFocusReason;
}

void TestHomeShell::clickedEntryLeavesNoFrameBehind()
{
    QFETCH(bool, inScreen);
    QFETCH(int, entry);
    QFETCH(QString, screen);
    QFETCH(Qt::FocusReason, reason);
    theme::installFocusFrame(*qApp);
    makeShell();
    m_shell->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_shell));
    Sidebar* sidebar = m_shell->sidebar();
    QWidget* resting = sidebar->entryButton(0);
    if (inScreen) {
        resting = new QLineEdit(m_shell->currentScreen());
        resting->show();
    }
    resting->setFocus(reason);
    QCOMPARE(QApplication::focusWidget(), resting);
    QTest::mouseClick(sidebar->entryButton(entry), Qt::LeftButton);
    QTRY_COMPARE(shownScreen(), screen);
    for (QFocusFrame* f : m_shell->findChildren<QFocusFrame*>())
        QVERIFY(!f->isVisible() || !f->widget() || !sidebar->isAncestorOf(f->widget()));
}

// A screen whose wrapped text asks for more height than the window has (a long result laid out without a
// scroll area of its own) scrolls inside the window: the window keeps the size it was given, on that screen
// and after it, and can still be made smaller.
void TestHomeShell::aLongScreenNeverGrowsTheWindow()
{
    m_registry.add(ScreenId::Statistics, [](const QString&, const AppServices&) -> QWidget* {
        auto* screen = new QWidget;
        screen->setObjectName(QStringLiteral("LongText"));
        auto* column = new QVBoxLayout(screen);
        QStringList lines;
        for (int i = 1; i <= 400; ++i)
            lines << QStringLiteral("• بطاقة رقم %1 لم تُستورد لأن خانتها يشغلها درس آخر في الجدول").arg(i);
        auto* text = new QLabel(lines.join(QLatin1Char('\n')));
        text->setWordWrap(true);
        column->addWidget(text);
        auto* last = new QPushButton(QStringLiteral("استيراد"));
        last->setObjectName(QStringLiteral("lastButton"));
        column->addWidget(last);
        return screen;
    });
    makeShell();
    m_shell->resize(1280, 800);
    QVERIFY(QTest::qWaitForWindowExposed(m_shell));
    const QList<HomeShell::Entry> list = HomeShell::entries(false);
    const auto statistics = std::find_if(list.begin(), list.end(), [](const HomeShell::Entry& e) { return e.screen == ScreenId::Statistics; });
    choose(int(statistics - list.begin()));
    QCOMPARE(shownScreen(), QStringLiteral("LongText"));
    QTest::qWait(50);
    QCOMPARE(m_shell->size(), QSize(1280, 800));

    auto* host = m_shell->findChild<QScrollArea*>(QStringLiteral("screenHost"));
    QVERIFY(host);
    auto* last = m_shell->findChild<QPushButton*>(QStringLiteral("lastButton"));
    host->ensureWidgetVisible(last);
    QVERIFY(host->viewport()->rect().contains(QRect(last->mapTo(host->viewport(), QPoint(0, 0)), last->size())));

    m_shell->resize(1280, 700);
    QTest::qWait(50);
    QCOMPARE(m_shell->height(), 700);
    choose(0);
    QTest::qWait(50);
    QCOMPARE(m_shell->size(), QSize(1280, 700));
}

TAVRO_TEST_MAIN(TestHomeShell)
#include "test_home_shell.moc"
