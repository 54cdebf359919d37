// The three screens against tavro-backend with mail confirmation on: codes come from its outbox, and
// the routing ends in the owner's school (created by the screens when there is none).

#include "signin_harness.h"
#include "test_backend.h"
#include "test_sql.h"

#include "ui/shell/auth_gate.h"
#include "ui/shell/home_shell.h"
#include "ui/signin/forgot_password_screen.h"
#include "ui/signin/login_screen.h"
#include "ui/signin/sign_up_screen.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QUuid>
#include "test_main.h"

namespace {

QString tag()
{
    return QUuid::createUuid().toString(QUuid::Id128).left(12);
}

QString text(const Json& v)
{
    return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString();
}

}  // namespace

class TestSignInBackend : public QObject {
    Q_OBJECT

    TestBackend backend = TestBackend::fromEnv();
    std::unique_ptr<SignInHarness> h;

    QString loginDomain() const { return backend.value("TAVRO_LOGIN_EMAIL_DOMAIN"); }

    // A confirmed account without a school; yields its user id.
    QString confirmedAccount(const QString& email, const QString& password)
    {
        const TestResponse signup =
            backend.request("POST", "/auth/v1/signup", Json{{"email", email.toStdString()}, {"password", password.toStdString()}});
        if (signup.status != 200)
            return {};
        const Json mail = backend.lastMail(email);
        const TestResponse verified = backend.request(
            "POST", "/auth/v1/verify", Json{{"type", "signup"}, {"email", email.toStdString()}, {"token", mail["code"]}});
        return verified.status == 200 ? text(verified.body["user"]["id"]) : QString();
    }

    // The schools `userId` owns, read with a fresh token of the account.
    Json ownedSchools(const QString& email, const QString& password)
    {
        const TestResponse token = backend.request("POST", "/auth/v1/token?grant_type=password",
                                                   Json{{"email", email.toStdString()}, {"password", password.toStdString()}});
        const TestResponse schools = backend.request("GET", "/rest/v1/schools?select=id,name,student_access_prefix,work_days",
                                                     nullptr, text(token.body["access_token"]));
        return schools.body;
    }

    // Fills the first stage of the sign-up screen and waits for the service's answer.
    void signUp(SignUpScreen* screen, const QString& email, const QString& password)
    {
        h->type(screen, "emailField", email);
        h->type(screen, "passwordField", password);
        h->type(screen, "confirmPasswordField", password);
        h->forgetNotice();
        QTest::mouseClick(h->button(screen, "signUpButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy(), 20000);
    }

private slots:
    void init()
    {
        QVERIFY(!loginDomain().isEmpty());
        h = std::make_unique<SignInHarness>(backend.url(), backend.anonKey(), loginDomain());
    }
    void cleanup() { h.reset(); }

    void signInWithBareUserName()
    {
        const QString name = "ali-" + tag();
        const QString email = name + "@" + loginDomain();
        // No sign-up or e-mail change reaches the login domain: the account is moved there in the database.
        const QString userId = confirmedAccount(name + "@example.test", "secret-1");
        QVERIFY(!userId.isEmpty());
        QVERIFY(TestSql(backend).exec("update auth.users set email = $1 where id = $2", {email, userId}).ok());

        // First sign-in: no school yet, the screen creates one (without a student prefix) and opens it.
        auto* screen = h->host(new LoginScreen(h->services));
        QSignalSpy routed(screen, &LoginScreen::homeShellRequested);
        h->type(screen, "emailField", "  " + name + " ");
        h->type(screen, "passwordField", " secret-1 ");
        QTest::mouseClick(h->button(screen, "signInButton"), Qt::LeftButton);
        QCOMPARE(h->field(screen, "emailField")->text(), email);
        QTRY_COMPARE_WITH_TIMEOUT(routed.size(), 1, 20000);
        const Json schools = ownedSchools(email, "secret-1");
        QCOMPARE(schools.size(), size_t(1));
        QCOMPARE(text(schools[0]["id"]), routed[0][0].toString());
        QCOMPARE(schools[0]["name"], Json("مدرسة جديدة"));
        QVERIFY(schools[0]["student_access_prefix"].is_null());

        // Signed out and in again: the same school, none added.
        QCoro::waitFor(h->client.auth().signOut());
        QTest::mouseClick(h->button(screen, "signInButton"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(routed.size(), 2, 20000);
        QCOMPARE(routed[1][0].toString(), routed[0][0].toString());
        QCOMPARE(ownedSchools(email, "secret-1").size(), size_t(1));
    }

    void signInRefusals_data()
    {
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QString>("password");
        QTest::addRow("wrong password") << true << "not-the-password";
        QTest::addRow("address not confirmed") << false << "secret-1";
    }
    void signInRefusals()
    {
        QFETCH(bool, confirmed);
        QFETCH(QString, password);
        const QString email = "r-" + tag() + "@example.test";
        if (confirmed)
            QVERIFY(!confirmedAccount(email, "secret-1").isEmpty());
        else
            QCOMPARE(backend.request("POST", "/auth/v1/signup",
                                     Json{{"email", email.toStdString()}, {"password", "secret-1"}})
                         .status,
                     200);
        auto* screen = h->host(new LoginScreen(h->services));
        h->type(screen, "emailField", email);
        h->type(screen, "passwordField", password);
        h->forgetNotice();
        QTest::mouseClick(h->button(screen, "signInButton"), Qt::LeftButton);
        WAIT_NOTICE(*h);
        QCOMPARE(h->notice(), QStringLiteral("خطأ في بيانات الدخول. الرجاء التحقق من البريد الإلكتروني وكلمة المرور"));
        QVERIFY(h->client.auth().currentSession().is_null());
    }

    void signUpWithCode()
    {
        const QString email = "new-" + tag() + "@example.test";
        auto* screen = h->host(new SignUpScreen(h->services));
        QSignalSpy routed(screen, &SignUpScreen::homeShellRequested);
        signUp(screen, email, "secret-1");
        QCOMPARE(h->notice(), QStringLiteral("تم إرسال رمز التحقق إلى بريدك الإلكتروني. تحقق من صندوق الوارد أو الرسائل غير المرغوب فيها."));
        QVERIFY(screen->isCodeStage());
        QCOMPARE(screen->remainingSeconds(), 60);

        // A wrong code first: both types refused, the service's text with the hint.
        const QString code = text(backend.lastMail(email)["code"]);
        QCOMPARE(code.size(), 6);
        h->type(screen, "codeField", code == "000000" ? "111111" : "000000");
        h->forgetNotice();
        QTest::mouseClick(h->button(screen, "confirmCodeButton"), Qt::LeftButton);
        WAIT_NOTICE(*h);
        QVERIFY2(h->notice().startsWith(QStringLiteral("رمز التحقق غير صحيح أو منتهي الصلاحية (الرمز otp_expired)\n(إن وصلك رابط فقط من البريد")),
                 qPrintable(h->notice()));
        QCOMPARE(routed.size(), 0);

        h->type(screen, "codeField", code);
        QTest::mouseClick(h->button(screen, "confirmCodeButton"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(routed.size(), 1, 20000);
        const Json schools = ownedSchools(email, "secret-1");
        QCOMPARE(schools.size(), size_t(1));
        QCOMPARE(text(schools[0]["id"]), routed[0][0].toString());
        QVERIFY(QRegularExpression("^[0-9]{5}$").match(text(schools[0]["student_access_prefix"])).hasMatch());
        QCOMPARE(schools[0]["work_days"], Json::array({"الأحد", "الاثنين", "الثلاثاء", "الأربعاء", "الخميس"}));
    }

    void signUpOfAConfirmedAddress()
    {
        const QString email = "taken-" + tag() + "@example.test";
        QVERIFY(!confirmedAccount(email, "secret-1").isEmpty());
        auto* screen = h->host(new SignUpScreen(h->services));
        signUp(screen, email, "other-secret");
        QVERIFY2(h->notice().contains(QStringLiteral("هذا البريد مسجّل مسبقاً. سجّل الدخول أو استخدم بريداً آخر.")),
                 qPrintable(h->notice()));
        QVERIFY(!screen->isCodeStage());
        QCOMPARE(screen->remainingSeconds(), 0);
        QVERIFY(h->client.auth().currentSession().is_null());
    }

    // The owner signs up, leaves before entering the code, and signs up again a while later: the screen
    // asks for the code, a new one is mailed, and it confirms the account of the first sign-up.
    void signUpAgainBeforeTheCode()
    {
        const QString email = "again-" + tag() + "@example.test";
        QCOMPARE(backend.request("POST", "/auth/v1/signup", Json{{"email", email.toStdString()}, {"password", "secret-1"}})
                     .status,
                 200);
        const QString first = text(backend.lastMail(email)["code"]);
        QCOMPARE(backend.request("POST", "/test/v1/age-codes", Json{{"email", email.toStdString()}, {"seconds", 61}})
                     .status,
                 200);

        auto* screen = h->host(new SignUpScreen(h->services));
        QSignalSpy routed(screen, &SignUpScreen::homeShellRequested);
        signUp(screen, email, "secret-1");
        QCOMPARE(h->notice(), QStringLiteral("تم إرسال رمز التحقق إلى بريدك الإلكتروني. تحقق من صندوق الوارد أو الرسائل غير المرغوب فيها."));
        QVERIFY(screen->isCodeStage());
        const QString code = text(backend.lastMail(email)["code"]);
        QCOMPARE(code.size(), 6);
        QVERIFY(code != first);
        h->type(screen, "codeField", code);
        QTest::mouseClick(h->button(screen, "confirmCodeButton"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(routed.size(), 1, 20000);
        QCOMPARE(ownedSchools(email, "secret-1").size(), size_t(1));
    }

    void signUpConfirmedByTheEmailType()
    {
        // The code that arrives is a sign-in code (type "email" on the service), not the sign-up code.
        const QString email = "otp-" + tag() + "@example.test";
        auto* screen = h->host(new SignUpScreen(h->services));
        QSignalSpy routed(screen, &SignUpScreen::homeShellRequested);
        signUp(screen, email, "secret-1");
        QVERIFY(screen->isCodeStage());
        QCOMPARE(backend.request("POST", "/auth/v1/otp", Json{{"email", email.toStdString()}, {"create_user", false}}).status, 200);
        const Json mail = backend.lastMail(email);
        QCOMPARE(mail["kind"], Json("magiclink"));
        h->type(screen, "codeField", text(mail["code"]));
        QTest::mouseClick(h->button(screen, "confirmCodeButton"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(routed.size(), 1, 20000);
        QCOMPARE(ownedSchools(email, "secret-1").size(), size_t(1));
    }

    void resendPacedByTheService()
    {
        const QString email = "pace-" + tag() + "@example.test";
        auto* screen = h->host(new SignUpScreen(h->services));
        signUp(screen, email, "secret-1");
        QVERIFY(screen->isCodeStage());
        const Json firstMail = backend.lastMail(email);

        // Asked again at once: the service names the seconds left, and the countdown follows them.
        screen->_startResendCountdown(0);
        h->forgetNotice();
        QTest::mouseClick(h->button(screen, "resendLink"), Qt::LeftButton);
        WAIT_NOTICE(*h);
        const QRegularExpressionMatch wait =
            QRegularExpression(QStringLiteral("^خطأ: يرجى الانتظار (\\d+) ثانية قبل إعادة المحاولة\\.$")).match(h->notice());
        QVERIFY2(wait.hasMatch(), qPrintable(h->notice()));
        const int seconds = wait.captured(1).toInt();
        QVERIFY(seconds > 0 && seconds <= 60);
        QVERIFY(qAbs(screen->remainingSeconds() - seconds) <= 1);

        // A minute later the code goes out again and the countdown restarts at 60.
        QCOMPARE(backend.request("POST", "/test/v1/age-codes", Json{{"email", email.toStdString()}, {"seconds", 61}}).status, 200);
        screen->_startResendCountdown(0);
        h->forgetNotice();
        QTest::mouseClick(h->button(screen, "resendLink"), Qt::LeftButton);
        WAIT_NOTICE(*h);
        QCOMPARE(h->notice(), QStringLiteral("تم إعادة إرسال رمز التحقق. تحقق من بريدك الإلكتروني أو الرسائل غير المرغوب فيها."));
        QCOMPARE(screen->remainingSeconds(), 60);
        const Json secondMail = backend.lastMail(email);
        QCOMPARE(secondMail["kind"], Json("signup"));
        QVERIFY(secondMail != firstMail);
    }

    void recoveryEndsInTheShell()
    {
        const TestOwner owner = backend.createOwner();
        auto* screen = h->host(new ForgotPasswordScreen(h->services));
        QSignalSpy routed(screen, &ForgotPasswordScreen::homeShellRequested);
        h->type(screen, "emailField", owner.email);
        QTest::mouseClick(h->button(screen, "mainButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(screen->isCodeStage(), 20000);
        const Json mail = backend.lastMail(owner.email);
        QCOMPARE(mail["kind"], Json("recovery"));
        const QString code = text(mail["code"]);
        QCOMPARE(code.size(), 8);
        h->type(screen, "newPasswordField", "brand-new-1");
        h->type(screen, "confirmPasswordField", "brand-new-1");

        // Too short: refused here, nothing sent.
        h->type(screen, "codeField", code.left(7));
        h->forgetNotice();
        QTest::mouseClick(h->button(screen, "mainButton"), Qt::LeftButton);
        WAIT_NOTICE(*h);
        QCOMPARE(h->notice(), QStringLiteral("رمز التحقق يجب أن يكون 8 أرقام"));

        // Wrong: the service refuses it.
        h->type(screen, "codeField", code == "00000000" ? "11111111" : "00000000");
        h->forgetNotice();
        QTest::mouseClick(h->button(screen, "mainButton"), Qt::LeftButton);
        WAIT_NOTICE(*h);
        QCOMPARE(h->notice(), QStringLiteral("رمز التحقق منتهي الصلاحية أو غير صحيح. الرجاء طلب رمز جديد."));
        QVERIFY(h->client.auth().currentSession().is_null());

        // Right: the password is changed, the owner signed in and taken to the school.
        h->type(screen, "codeField", code);
        QTest::mouseClick(h->button(screen, "mainButton"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(routed.size(), 1, 20000);
        QCOMPARE(routed[0][0].toString(), owner.schoolId);
        QCOMPARE(backend.request("POST", "/auth/v1/token?grant_type=password",
                                 Json{{"email", owner.email.toStdString()}, {"password", "brand-new-1"}})
                     .status,
                 200);
        QCOMPARE(ownedSchools(owner.email, "brand-new-1").size(), size_t(1));
    }

    void screensOverTheGate()
    {
        // The screens as the application wires them: sign-up and recovery open over the gate, which keeps
        // following the authentication state beneath them; every route ends in the gate's home shell.
        ScreenRegistry noScreens;
        AuthGateOptions options;
        options.services.resetProviders = [] {};
        options.services.repositories = &h->repositories;
        options.screens = &noScreens;
        const SignInInputs services = h->services;
        options.signInScreen = [services](AuthGate* gate) { return LoginScreen::createForGate(gate, services); };
        AuthGate::setLastSchoolId(std::nullopt);
        auto* gate = h->host(new AuthGate(h->client, Settings(), std::move(options)));
        QTRY_COMPARE_WITH_TIMEOUT(gate->page(), AuthGate::Page::SignIn, 20000);
        auto* login = qobject_cast<LoginScreen*>(gate->topScreen());
        QVERIFY(login);

        // Sign-up with a code: the gate (beneath) and the screen both see the new owner without a school;
        // the owner ends with one school, in the home shell.
        const QString email = "gate-" + tag() + "@example.test";
        h->click(login, "signUpLink");
        auto* signUpScreen = qobject_cast<SignUpScreen*>(gate->topScreen());
        QVERIFY(signUpScreen);
        signUp(signUpScreen, email, "secret-1");
        QVERIFY(signUpScreen->isCodeStage());
        h->type(signUpScreen, "codeField", text(backend.lastMail(email)["code"]));
        h->click(signUpScreen, "confirmCodeButton");
        QTRY_VERIFY_WITH_TIMEOUT(gate->homeShell() && gate->topScreen() == gate->homeShell(), 20000);
        QTest::qWait(300);  // both creations have ended
        const Json schools = ownedSchools(email, "secret-1");
        QCOMPARE(schools.size(), size_t(1));
        QCOMPARE(gate->homeShell()->schoolId(), text(schools[0]["id"]));

        // Signed out: the sign-in screen again; the recovery over it ends in the same school.
        QCoro::waitFor(h->client.auth().signOut());
        QTRY_COMPARE_WITH_TIMEOUT(gate->page(), AuthGate::Page::SignIn, 20000);
        login = qobject_cast<LoginScreen*>(gate->topScreen());
        QVERIFY(login);
        h->click(login, "forgotPasswordLink");
        auto* recovery = qobject_cast<ForgotPasswordScreen*>(gate->topScreen());
        QVERIFY(recovery);
        h->type(recovery, "emailField", email);
        h->click(recovery, "mainButton");
        QTRY_VERIFY_WITH_TIMEOUT(recovery->isCodeStage(), 20000);
        h->type(recovery, "codeField", text(backend.lastMail(email)["code"]));
        h->type(recovery, "newPasswordField", "secret-2");
        h->type(recovery, "confirmPasswordField", "secret-2");
        h->click(recovery, "mainButton");
        QTRY_VERIFY_WITH_TIMEOUT(gate->homeShell() && gate->topScreen() == gate->homeShell(), 20000);
        QCOMPARE(gate->homeShell()->schoolId(), text(schools[0]["id"]));
        const auto passwordChanged = [&] {
            return backend.request("POST", "/auth/v1/token?grant_type=password",
                                   Json{{"email", email.toStdString()}, {"password", "secret-2"}})
                       .status == 200;
        };
        // The recovery screen stays on top until the new password is stored: the shell only shows after.
        QVERIFY(passwordChanged());
        QCOMPARE(ownedSchools(email, "secret-2").size(), size_t(1));

        // "رجوع" and "لديك حساب بالفعل؟" close the screens they are on.
        QCoro::waitFor(h->client.auth().signOut());
        QTRY_COMPARE_WITH_TIMEOUT(gate->page(), AuthGate::Page::SignIn, 20000);
        login = qobject_cast<LoginScreen*>(gate->topScreen());
        h->click(login, "forgotPasswordLink");
        h->click(gate->topScreen(), "backLink");
        QCOMPARE(gate->topScreen(), login);
        h->click(login, "signUpLink");
        h->click(gate->topScreen(), "signInLink");
        QCOMPARE(gate->topScreen(), login);
    }

    void googleAddressIsTheService()
    {
        auto* screen = h->host(new LoginScreen(h->services));
        QTest::mouseClick(h->button(screen, "googleButton"), Qt::LeftButton);
        QTRY_COMPARE(h->opened.size(), 1);
        QVERIFY(h->opened[0].toString().startsWith(backend.url() + "/auth/v1/authorize?provider=google"));
        // Locally Google is not configured: the browser would show the service's refusal.
        const QString pathAndQuery = h->opened[0].toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::FullyEncoded);
        const TestResponse answer = backend.request("GET", pathAndQuery);
        QCOMPARE(answer.status, 400);
        QVERIFY(QString::fromUtf8(answer.raw).contains("provider is not enabled"));
    }
};

TAVRO_TEST_MAIN(TestSignInBackend)
#include "test_signin_backend.moc"
