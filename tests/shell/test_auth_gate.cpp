#include "data/services/repositories.h"
#include "platform/backend_client.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/message_bar.h"
#include "ui/shell/sidebar.h"
#include "platform/preferences.h"
#include "test_backend.h"
#include "ui/shell/auth_gate.h"
#include "ui/shell/home_shell.h"

#include <QAbstractButton>
#include <QLabel>
#include <QDateTime>
#include <QRegularExpression>
#include <QTemporaryDir>
#include "test_main.h"

#include <memory>

namespace {

// A client of its own (own preferences file), so that each test starts signed out.
struct Client {
    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<BackendClient> client;

    Client(const QString& url, const QString& anonKey)
    {
        prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.json")));
        client = std::make_unique<BackendClient>(url, anonKey, *prefs);
    }
    AuthClient& auth() { return client->auth(); }
};

template <class T>
T run(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

// Signs up an account whose metadata marks it for the teacher app only; the mailed code signs it in.
void signUpAppOnlyAdmin(const TestBackend& backend, AuthClient& auth, const QString& email)
{
    Json data = Json::object();
    data["app_only_admin"] = "TRUE";
    run(auth.signUp(email, QStringLiteral("pw-app-admin-1"), QString(), data));
    const Json mail = backend.lastMail(email);
    QVERIFY(mail.is_object());
    run(auth.verifyOtp(email, QString::fromStdString(mail["code"].get<std::string>()), QStringLiteral("signup")));
}

void answerLogOut()
{
    QTimer::singleShot(50, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<ConfirmDialog*>(w); d && d->isVisible())
                d->button(QStringLiteral("تسجيل الخروج"))->click();
    });
}

}  // namespace

class TestAuthGate : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void noSession();
    void appOnlyAdminRefusedAndSignedOut();
    void ownerRoutingAndResets();
    void newOwnerGetsOneSchool();
    void racingCreationsMakeOneSchool();
    void failedLookupCreatesNothing();

private:
    std::unique_ptr<AuthGate> makeGate(BackendClient& client);
    Json schoolsOf(const TestOwner& owner) const;

    std::optional<TestBackend> m_backend;
    std::unique_ptr<Repositories> m_repositories;  // over the client of the test's gate
    ScreenRegistry m_screens;  // no screens: the shell shows placeholders
    int m_resets = 0;
};

void TestAuthGate::initTestCase()
{
    m_backend = TestBackend::fromEnv();
}

void TestAuthGate::init()
{
    AuthGate::setLastSchoolId(std::nullopt);
    HomeShell::forgetRememberedIndexes();
    m_resets = 0;
}

std::unique_ptr<AuthGate> TestAuthGate::makeGate(BackendClient& client)
{
    m_repositories = std::make_unique<Repositories>(client);
    AuthGateOptions options;
    options.services.resetProviders = [this] { ++m_resets; };
    options.services.repositories = m_repositories.get();
    options.screens = &m_screens;
    auto gate = std::make_unique<AuthGate>(client, Settings(), std::move(options));
    gate->resize(1000, 700);
    gate->show();
    return gate;
}

Json TestAuthGate::schoolsOf(const TestOwner& owner) const
{
    const TestResponse r = m_backend->request("GET", "/rest/v1/schools?select=*&owner_id=eq." + owner.userId, nullptr,
                                              owner.accessToken);
    return r.body;
}

void TestAuthGate::noSession()
{
    Client c(m_backend->url(), m_backend->anonKey());
    auto gate = makeGate(*c.client);
    QTRY_COMPARE(gate->page(), AuthGate::Page::SignIn);
    // At the first start the providers are already prepared for no school.
    QTest::qWait(20);
    QCOMPARE(m_resets, 0);
}

void TestAuthGate::appOnlyAdminRefusedAndSignedOut()
{
    Client c(m_backend->url(), m_backend->anonKey());
    auto gate = makeGate(*c.client);
    QTRY_COMPARE(gate->page(), AuthGate::Page::SignIn);
    QSignalSpy pages(gate.get(), &AuthGate::pageChanged);

    const QString email = QStringLiteral("app-admin-%1@example.test").arg(QDateTime::currentMSecsSinceEpoch());
    signUpAppOnlyAdmin(*m_backend, c.auth(), email);
    QTRY_VERIFY(pages.contains(QVariantList{QVariant::fromValue(AuthGate::Page::AppOnlyAdminBlocked)}));
    QVERIFY(gate->findChild<QLabel*>(QStringLiteral("blockedTitle")));
    // Right after its first frame the refusal signs the account out, and the gate shows the sign-in page.
    QTRY_COMPARE(gate->page(), AuthGate::Page::SignIn);
    QVERIFY(!c.auth().currentSession().is_object());
    QVERIFY(!pages.contains(QVariantList{QVariant::fromValue(AuthGate::Page::CreateSchool)}));
}

void TestAuthGate::ownerRoutingAndResets()
{
    const TestOwner owner = m_backend->createOwner();
    Client c(m_backend->url(), m_backend->anonKey());
    auto gate = makeGate(*c.client);
    QTRY_COMPARE(gate->page(), AuthGate::Page::SignIn);

    run(c.auth().signInWithPassword(owner.email, owner.password));
    QTRY_COMPARE(gate->page(), AuthGate::Page::Home);
    QCOMPARE(gate->homeShell()->schoolId(), owner.schoolId);
    QCOMPARE(gate->homeShell()->currentIndex(), 0);
    QTRY_COMPARE(m_resets, 1);  // from no school to this one
    QCOMPARE(AuthGate::lastSchoolId(), std::optional<QString>(owner.schoolId));

    // A token refresh keeps the shell and the screen in it, and resets nothing.
    QPointer<HomeShell> shell = gate->homeShell();
    shell->sidebar()->entryButton(3)->click();
    run(c.auth().refreshSession());
    QTest::qWait(50);
    QCOMPARE(gate->homeShell(), shell.data());
    QCOMPARE(shell->currentIndex(), 3);
    QCOMPARE(m_resets, 1);

    // Signing out from the shell returns to the gate's sign-in page; the providers forget the school.
    answerLogOut();
    shell->findChild<QAbstractButton*>(QStringLiteral("logOutButton"))->click();
    QTRY_COMPARE(gate->page(), AuthGate::Page::SignIn);
    QVERIFY(!c.auth().currentSession().is_object());
    QCOMPARE(AuthGate::lastSchoolId(), std::nullopt);
    QTRY_COMPARE(m_resets, 3);  // the shell's own reset, then the gate's change to no school
    QTRY_VERIFY(shell.isNull());

    // The next sign-in, in the same window, is routed by the gate again.
    run(c.auth().signInWithPassword(owner.email, owner.password));
    QTRY_COMPARE(gate->page(), AuthGate::Page::Home);
    QCOMPARE(gate->homeShell()->schoolId(), owner.schoolId);
    QCOMPARE(gate->homeShell()->currentIndex(), 3);  // the entry remembered from before
    QTRY_COMPARE(m_resets, 4);
}

void TestAuthGate::newOwnerGetsOneSchool()
{
    const TestOwner user = m_backend->createUser();
    Client c(m_backend->url(), m_backend->anonKey());
    auto gate = makeGate(*c.client);
    run(c.auth().signInWithPassword(user.email, user.password));
    QTRY_COMPARE_WITH_TIMEOUT(gate->page(), AuthGate::Page::Home, 10000);

    const Json schools = schoolsOf(user);
    QCOMPARE(schools.size(), size_t(1));
    const Json& s = schools[0];
    QCOMPARE(gate->homeShell()->schoolId(), QString::fromStdString(s["id"].get<std::string>()));
    QCOMPARE(s["name"], Json("مدرسة جديدة"));
    QCOMPARE(s["principal_name"], Json(""));
    const Json days = Json::parse(R"(["الأحد","الاثنين","الثلاثاء","الأربعاء","الخميس"])");
    QCOMPARE(s["work_days"], days);
    const QString prefix = QString::fromStdString(s["student_access_prefix"].get<std::string>());
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9]{5}$")).match(prefix).hasMatch(), qPrintable(prefix));
}

void TestAuthGate::racingCreationsMakeOneSchool()
{
    // Another window of the same new owner creates the school between this gate's lookup and its
    // insert: the owner still has one school, and the gate lands on it.
    const TestOwner user = m_backend->createUser();
    Client c(m_backend->url(), m_backend->anonKey());
    auto gate = makeGate(*c.client);
    QTRY_COMPARE(gate->page(), AuthGate::Page::SignIn);
    QString otherSchool;
    QList<AuthGate::Page> pages;
    connect(gate.get(), &AuthGate::pageChanged, this, [&](AuthGate::Page page) {
        pages << page;
        if (page != AuthGate::Page::CreateSchool || !otherSchool.isEmpty())
            return;
        const TestResponse r = m_backend->request("POST", "/rest/v1/schools",
                                                  Json{{"name", "من نافذة أخرى"}, {"owner_id", user.userId.toStdString()}},
                                                  user.accessToken,
                                                  {{"Prefer", "return=representation"}, {"Accept", "application/vnd.pgrst.object+json"}});
        QCOMPARE(r.status, 201);
        otherSchool = QString::fromStdString(r.body["id"].get<std::string>());
    });
    run(c.auth().signInWithPassword(user.email, user.password));
    QTRY_COMPARE_WITH_TIMEOUT(gate->page(), AuthGate::Page::Home, 10000);
    QCOMPARE(gate->homeShell()->schoolId(), otherSchool);
    QCOMPARE(schoolsOf(user).size(), size_t(1));
    // The gate's insert takes nothing on the owner's key and reads the other school back at once.
    QCOMPARE(pages, (QList<AuthGate::Page>{AuthGate::Page::Progress, AuthGate::Page::CreateSchool,
                                           AuthGate::Page::Home}));
    // The creation that found a school showed no failure.
    QVERIFY(!MessageBar::of(gate.get())->isShowing());
}

void TestAuthGate::failedLookupCreatesNothing()
{
    const TestOwner user = m_backend->createUser();
    Client c(m_backend->url(), m_backend->anonKey());
    run(c.auth().signInWithPassword(user.email, user.password));
    // The same stored session, restored by a client whose server cannot be reached: the school lookup
    // fails, which is not "no school".
    c.client.reset();
    const QUrl live(m_backend->url());
    QUrl dead = live;
    dead.setPort(1);
    BackendClient offline(dead.toString(), m_backend->anonKey(), *c.prefs);
    QVERIFY(offline.auth().currentSession().is_object());
    auto gate = makeGate(offline);
    QTRY_COMPARE_WITH_TIMEOUT(gate->page(), AuthGate::Page::LookupFailed, 10000);
    QVERIFY(gate->findChild<QLabel*>(QStringLiteral("lookupError"))->text().startsWith(QStringLiteral("تعذر تحميل بيانات المدرسة: ")));
    gate->findChild<QAbstractButton*>(QStringLiteral("retryButton"))->click();
    QTRY_COMPARE(gate->page(), AuthGate::Page::Progress);
    QTRY_COMPARE_WITH_TIMEOUT(gate->page(), AuthGate::Page::LookupFailed, 10000);
    QCOMPARE(schoolsOf(user), Json::array());
}

TAVRO_TEST_MAIN(TestAuthGate)
#include "test_auth_gate.moc"
