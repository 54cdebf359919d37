// The small rules behind the sign-in screens: recognising an existing address, the login name, the
// countdown text and which addresses count as a sign-in callback.

#include "platform/auth_callback_router.h"
#include "ui/signin/login_screen.h"
#include "ui/signin/sign_up_screen.h"
#include "ui/signin/auth_signup_response.h"

#include "test_main.h"

// Each `_data` slot declares named columns and adds rows, and the slot of the same name without
// `_data` pulls those columns back with `QFETCH` by the same names. QtTest then runs that slot
// once per row and reports failures under the row's name. Every slot here calls a static helper
// directly, with no screen or network involved.
class TestSignInRules : public QObject {
    Q_OBJECT

private slots:
    // Only one combination counts as an existing address: a null session together with a user
    // whose identities array is present but empty. A non-empty array, a missing identities key, a
    // null user or any session all give false.
    void existingEmailFromAnswer_data()
    {
        QTest::addColumn<Json>("answer");
        QTest::addColumn<bool>("existing");
        const Json userEmpty = Json{{"id", "u"}, {"identities", Json::array()}};
        const Json userWith = Json{{"id", "u"}, {"identities", Json::array({Json{{"provider", "email"}}})}};
        QTest::addRow("no session, empty identities") << Json{{"session", nullptr}, {"user", userEmpty}} << true;
        QTest::addRow("no session, one identity") << Json{{"session", nullptr}, {"user", userWith}} << false;
        QTest::addRow("no session, identities missing") << Json{{"session", nullptr}, {"user", Json{{"id", "u"}}}} << false;
        QTest::addRow("no user") << Json{{"session", nullptr}, {"user", nullptr}} << false;
        QTest::addRow("a session") << Json{{"session", Json{{"access_token", "t"}}}, {"user", userEmpty}} << false;
    }
    void existingEmailFromAnswer()
    {
        QFETCH(Json, answer);
        QFETCH(bool, existing);
        QCOMPARE(authResponseIndicatesExistingEmail(answer), existing);
    }

    // A code match ignores case, so `USER_ALREADY_EXISTS` counts as well as the lowercase codes.
    // Without a code, the message alone decides by phrase, also ignoring case, as "User Already
    // Registered" shows. An unrelated code with unrelated text gives false.
    void existingEmailFromRefusal_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("errorCode");
        QTest::addColumn<bool>("existing");
        QTest::addRow("email_exists") << "x" << "email_exists" << true;
        QTest::addRow("code in capitals") << "x" << "USER_ALREADY_EXISTS" << true;
        QTest::addRow("identity_already_exists") << "x" << "identity_already_exists" << true;
        QTest::addRow("already registered") << "User Already Registered" << "" << true;
        QTest::addRow("already exists") << "A user with this email address already exists" << "" << true;
        QTest::addRow("email address is already") << "Email address is already taken" << "" << true;
        QTest::addRow("unrelated code and text") << "Signups not allowed" << "signup_disabled" << false;
        QTest::addRow("no code") << "Invalid login credentials" << "" << false;
    }
    void existingEmailFromRefusal()
    {
        QFETCH(QString, message);
        QFETCH(QString, errorCode);
        QFETCH(bool, existing);
        QCOMPARE(authExceptionIndicatesExistingEmail(message, errorCode), existing);
    }

    void loginName_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent");
        QTest::addRow("bare name") << "  ali  " << "ali@school.test";
        QTest::addRow("address") << " a@b.test " << "a@b.test";
        QTest::addRow("only @") << "@" << "@";
        QTest::addRow("empty") << "   " << "";
    }
    void loginName()
    {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        QCOMPARE(LoginScreen::normalizeLoginEmail(typed, QStringLiteral("school.test")), sent);
    }

    // Zero and negative counts both give the ready-to-resend text. Positive counts put the number
    // into the waiting text, for example 60 gives the text naming 60 seconds.
    void countdownText()
    {
        QCOMPARE(SignUpScreen::countdownText(0), QStringLiteral("يمكنك إعادة الإرسال الآن"));
        QCOMPARE(SignUpScreen::countdownText(-3), QStringLiteral("يمكنك إعادة الإرسال الآن"));
        QCOMPARE(SignUpScreen::countdownText(1), QStringLiteral("إعادة الإرسال بعد 1 ثانية"));
        QCOMPARE(SignUpScreen::countdownText(60), QStringLiteral("إعادة الإرسال بعد 60 ثانية"));
    }

    // Only an exact match is accepted: this scheme, host login-callback, path "/", no port, no
    // user part and a non-empty code query item. An error in the fragment, a missing path or
    // "/other" are refused, and so is any other scheme or host.
    void callbackAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("accepted");
        QTest::addRow("the redirect with a code") << "io.supabase.tavrotimetable://login-callback/?code=abc123" << true;
        QTest::addRow("no code") << "io.supabase.tavrotimetable://login-callback/" << false;
        QTest::addRow("empty code") << "io.supabase.tavrotimetable://login-callback/?code=" << false;
        QTest::addRow("an error instead") << "io.supabase.tavrotimetable://login-callback/#error=access_denied" << false;
        QTest::addRow("other scheme") << "io.supabase.other://login-callback/?code=abc" << false;
        QTest::addRow("web address") << "https://login-callback/?code=abc" << false;
        QTest::addRow("other host") << "io.supabase.tavrotimetable://evil/?code=abc" << false;
        QTest::addRow("other path") << "io.supabase.tavrotimetable://login-callback/other?code=abc" << false;
        QTest::addRow("no path") << "io.supabase.tavrotimetable://login-callback?code=abc" << false;
        QTest::addRow("a port") << "io.supabase.tavrotimetable://login-callback:99/?code=abc" << false;
        QTest::addRow("a user") << "io.supabase.tavrotimetable://me@login-callback/?code=abc" << false;
    }
    void callbackAddress()
    {
        QFETCH(QString, address);
        QFETCH(bool, accepted);
        QCOMPARE(AuthCallbackRouter::isCallbackAddress(QUrl(address)), accepted);
    }

    // The first list entry is taken as the program's path and skipped. A callback address later in
    // the list is returned even after other flags. When the only candidate is a web address, an
    // empty QString comes back.
    void callbackArgument()
    {
        const QString address = QStringLiteral("io.supabase.tavrotimetable://login-callback/?code=x");
        QCOMPARE(AuthCallbackRouter::callbackArgument({"tavro", "--flag", address}), address);
        QCOMPARE(AuthCallbackRouter::callbackArgument({"tavro", "https://x/?code=1"}), QString());
        // The program's own path is never taken for an address.
        QCOMPARE(AuthCallbackRouter::callbackArgument({address}), QString());
    }
};

TAVRO_TEST_MAIN(TestSignInRules)
#include "test_signin_rules.moc"
