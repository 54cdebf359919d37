// The three screens against a scripted service: every mapping of a refusal to the text the user reads,
// the input checks (which call nothing), the stages, the countdown and the routing signals.

#include "ui/widgets/text_direction.h"
#include "scripted_backend.h"
#include "signin_harness.h"

#include "ui/signin/forgot_password_screen.h"
#include "ui/signin/login_screen.h"
#include "ui/signin/sign_up_screen.h"
#include "ui/widgets/focus_order.h"
#include "messages_move_nothing.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QUrlQuery>
#include "test_main.h"

namespace {

// Fixed user id put into every scripted session. It is checked in the owner_id filter of the
// school lookup and in the owner_id of inserted school rows.
const QString kUserId = QStringLiteral("7b0c8a52-56a3-4a6e-9d55-0a3c1c1c0001");
// Id of the existing school returned by the scripted lookup. The home-shell signal's first
// argument is compared with it.
const QString kSchoolId = QStringLiteral("5d1e2f30-0000-4000-8000-000000000042");
// Compared with `QColor::name()`, which yields lowercase #rrggbb, so the literal must stay
// lowercase. It marks missing-input and app-only-account notices.
const QString kDeepOrange = QStringLiteral("#e64a19");

// Password sign-in posts here with the query grant_type=password, as signInInput checks.
const QString kSignInPath = QStringLiteral("/auth/v1/token");
const QString kSchools = QStringLiteral("/rest/v1/schools");

// Builds a school row holding only an id, enough for the lookup and insert answers these tests
// script.
Json schoolRow(const QString& id)
{
    return Json{{"id", id.toStdString()}};
}

// Returns an empty string for a null button, so a missing button fails the comparison instead of
// dereferencing null.
QString primaryLabel(QPushButton* b)
{
    return b ? b->text() : QString();
}

}  // namespace

// `init` and `cleanup` give every test, and every data row, a fresh scripted server and harness.
// No answers or recorded requests carry over between rows.
class TestSignInScreens : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedBackend> server;
    // Built from the server's URL in `init`, so every call the screens make goes to the scripted
    // server. `cleanup` destroys it before the server.
    std::unique_ptr<SignInHarness> h;

    // Types the address and the password into the sign-in screen and presses "دخول".
    void signIn(QWidget* screen, const QString& email = QStringLiteral("owner@school.test"),
                const QString& password = QStringLiteral("secret1"))
    {
        h->type(screen, "emailField", email);
        h->type(screen, "passwordField", password);
        // Clears the harness's last notice before the click, so the notice read afterwards is the
        // one this press produced and not one left from an earlier step.
        h->forgetNotice();
        QTest::mouseClick(h->button(screen, "signInButton"), Qt::LeftButton);
    }

    // Asks the recovery screen for a code for owner@school.test.
    void requestRecoveryCode(QWidget* screen)
    {
        h->type(screen, "emailField", "owner@school.test");
        QTest::mouseClick(h->button(screen, "mainButton"), Qt::LeftButton);
    }

    // Types the code and the new password twice into the recovery screen and presses its main button.
    void resetPassword(QWidget* screen, const QString& code, const QString& password, const QString& confirmation)
    {
        h->type(screen, "codeField", code);
        h->type(screen, "newPasswordField", password);
        h->type(screen, "confirmPasswordField", confirmation);
        // Cleared for the same reason as in signIn: the recovery stage may already have shown the
        // code-sent notice.
        h->forgetNotice();
        QTest::mouseClick(h->button(screen, "mainButton"), Qt::LeftButton);
    }

    // Fills the sign-up form and presses "تسجيل حساب".
    void signUp(QWidget* screen, const QString& email = QStringLiteral("new@school.test"),
                const QString& password = QStringLiteral("secret1"), const QString& confirmation = QStringLiteral("secret1"))
    {
        h->type(screen, "emailField", email);
        h->type(screen, "passwordField", password);
        h->type(screen, "confirmPasswordField", confirmation);
        h->forgetNotice();
        QTest::mouseClick(h->button(screen, "signUpButton"), Qt::LeftButton);
    }

private slots:
    // Logout is answered 204 with no body in every test, because the app-only-admin paths sign the
    // account out again. Other endpoints are scripted by each test.
    void init()
    {
        server = std::make_unique<ScriptedBackend>();
        server->answer("POST", "/auth/v1/logout", 204, nullptr);
        h = std::make_unique<SignInHarness>(server->url());
    }
    // The harness goes first, while the server it points at still exists.
    void cleanup()
    {
        h.reset();
        server.reset();
    }

    // --- Sign-in

    void signInRefusalTexts_data()
    {
        // Message matching is case-sensitive. "INVALID LOGIN CREDENTIALS" and an unknown message
        // both fall to the shorter generic text. A message holding both rate-limit and network
        // words yields the rate-limit text, so rate limit is tested first. "Email not confirmed"
        // gets the same text as wrong credentials.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<QString>("expected");
        const QString wrong = QStringLiteral("خطأ في بيانات الدخول. الرجاء التحقق من البريد الإلكتروني وكلمة المرور");
        const QString rate = QStringLiteral("تم تجاوز عدد المحاولات المسموح بها. الرجاء المحاولة لاحقاً");
        const QString network = QStringLiteral("خطأ في الاتصال. الرجاء التحقق من اتصالك بالإنترنت");
        QTest::addRow("invalid credentials") << 400 << "Invalid login credentials" << QByteArray() << wrong;
        QTest::addRow("invalid email or password") << 400 << "Invalid email or password" << QByteArray() << wrong;
        QTest::addRow("not confirmed has no text of its own") << 400 << "Email not confirmed" << QByteArray() << wrong;
        QTest::addRow("rate limit") << 400 << "Email rate limit exceeded" << QByteArray() << rate;
        QTest::addRow("rate limit before network") << 400 << "Email rate limit exceeded (network)" << QByteArray() << rate;
        QTest::addRow("network") << 400 << "network unreachable" << QByteArray() << network;
        QTest::addRow("connection") << 400 << "connection reset by peer" << QByteArray() << network;
        QTest::addRow("case-sensitive") << 400 << "INVALID LOGIN CREDENTIALS" << QByteArray()
                                        << QStringLiteral("خطأ في بيانات الدخول");
        QTest::addRow("anything else") << 400 << "Database error querying schema" << QByteArray()
                                       << QStringLiteral("خطأ في بيانات الدخول");
        // A busy server is no wrong password: when to try again, from its Retry-After.
        QTest::addRow("too many at once") << 429 << "Request rate limit reached" << QByteArray("7")
                                          << QStringLiteral("الخادم مشغول، أعد المحاولة بعد 7 ثانية");
        // Status 503 is treated as busy like 429. Without a Retry-After header the busy text names
        // no number of seconds.
        QTest::addRow("unavailable, no time named") << 503 << "Database unavailable" << QByteArray()
                                                    << QStringLiteral("الخادم مشغول، أعد المحاولة بعد قليل");
    }
    void signInRefusalTexts()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QByteArray, retryAfter);
        QFETCH(QString, expected);
        // The optional last argument supplies the Retry-After header, which is empty for most
        // rows.
        server->answer("POST", kSignInPath, status, ScriptedBackend::refusal(status, "invalid_credentials", message),
                       retryAfter);
        auto* screen = h->host(new LoginScreen(h->services));
        signIn(screen);
        // These checks run right after the click, before the scripted answer arrives. While
        // signing in, the Google button is disabled but the forgot-password link stays usable.
        QVERIFY(screen->isBusy());
        QVERIFY(!h->button(screen, "googleButton")->isEnabled());
        QVERIFY(h->button(screen, "forgotPasswordLink")->isEnabled());
        // After the refusal the screen shows a failure notice lasting 4000 ms, keeps both fields
        // and re-enables its button with the original label.
        WAIT_NOTICE(*h);
        QCOMPARE(h->notice(), expected);
        QCOMPARE(h->bar()->current().tone, MessageTone::Failure);
        QCOMPARE(h->bar()->current().durationMs, 4000);
        // Both fields kept, the buttons usable again.
        QCOMPARE(h->field(screen, "emailField")->text(), QStringLiteral("owner@school.test"));
        QCOMPARE(h->field(screen, "passwordField")->text(), QStringLiteral("secret1"));
        QVERIFY(!screen->isBusy());
        QVERIFY(h->button(screen, "signInButton")->isEnabled());
        QCOMPARE(primaryLabel(h->button(screen, "signInButton")), QStringLiteral("دخول"));
    }

    // `release` takes the server out of the member so `cleanup` resets only a null pointer.
    // Deleting it frees the port, and the new harness aims at that now-closed URL, so the client's
    // request fails at the network level.
    void signInWithoutServer()
    {
        // Nothing listens on the port: the client's network failure reads as a connection problem.
        ScriptedBackend* dead = server.release();
        const QString url = dead->url();
        delete dead;
        h = std::make_unique<SignInHarness>(url);
        auto* screen = h->host(new LoginScreen(h->services));
        signIn(screen);
        WAIT_NOTICE(*h);
        QCOMPARE(h->notice(), QStringLiteral("خطأ في الاتصال. الرجاء التحقق من اتصالك بالإنترنت"));
    }

    // An empty sentEmail means the input check stops before any request. fieldAfter shows that a
    // bare name is rewritten in the field with the domain, while a typed address is left
    // untouched, spaces and all. Passwords are trimmed before sending, and a password of spaces
    // counts as empty.
    void signInInput_data()
    {
        QTest::addColumn<QString>("typedEmail");
        QTest::addColumn<QString>("typedPassword");
        QTest::addColumn<QString>("sentEmail");  // empty: nothing is sent
        QTest::addColumn<QString>("sentPassword");
        QTest::addColumn<QString>("fieldAfter");
        QTest::addRow("bare name gets the domain") << "  ali.h  " << "secret1" << "ali.h@school.test" << "secret1"
                                                   << "ali.h@school.test";
        QTest::addRow("address kept as typed") << "  a@b.test " << "secret1" << "a@b.test" << "secret1"
                                               << "  a@b.test ";
        QTest::addRow("password trimmed") << "a@b.test" << "  pass word  " << "a@b.test" << "pass word" << "a@b.test";
        QTest::addRow("empty password") << "a@b.test" << "" << "" << "" << "a@b.test";
        QTest::addRow("spaces only") << "   " << "secret1" << "" << "" << "   ";
        QTest::addRow("password of spaces") << "ali" << "    " << "" << "" << "ali";
    }
    void signInInput()
    {
        QFETCH(QString, typedEmail);
        QFETCH(QString, typedPassword);
        QFETCH(QString, sentEmail);
        QFETCH(QString, sentPassword);
        QFETCH(QString, fieldAfter);
        // A refusal is scripted so rows that do send still end with a notice, letting WAIT_NOTICE
        // serve both branches.
        server->answer("POST", kSignInPath, 400, ScriptedBackend::refusal(400, "invalid_credentials", "Invalid login credentials"));
        auto* screen = h->host(new LoginScreen(h->services));
        signIn(screen, typedEmail, typedPassword);
        WAIT_NOTICE(*h);
        QCOMPARE(h->field(screen, "emailField")->text(), fieldAfter);
        const auto sent = server->requestsTo("POST", kSignInPath);
        // Missing-input branch: deep-orange notice for 4000 ms, no request reaches the server and
        // the screen never turns busy.
        if (sentEmail.isEmpty()) {
            QCOMPARE(h->notice(), QStringLiteral("أدخل البريد وكلمة المرور"));
            QCOMPARE(h->bar()->current().background.name(), kDeepOrange);
            QCOMPARE(h->bar()->current().durationMs, 4000);
            QVERIFY(sent.isEmpty());
            QVERIFY(!screen->isBusy());
            return;
        }
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].query, QStringLiteral("grant_type=password"));
        QCOMPARE(QString::fromStdString(sent[0].body["email"].get<std::string>()), sentEmail);
        QCOMPARE(QString::fromStdString(sent[0].body["password"].get<std::string>()), sentPassword);
        if (fieldAfter != typedEmail)
            QCOMPARE(h->field(screen, "emailField")->cursorPosition(), fieldAfter.size());
    }

    // The screen opens with the caret in the e-mail field, and Tab goes round its controls with no stop
    // that shows nothing (the scroll area round the card is none).
    void signInByKeyboard()
    {
        installFocusRules(qApp);
        auto* screen = h->host(new LoginScreen(h->services));
        h->window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&h->window));
        QLineEdit* email = h->field(screen, "emailField");
        QCOMPARE(QApplication::focusWidget(), email);
        QList<QWidget*> walked;
        // Tab is pressed until focus returns to the e-mail field. The cap of 12 presses ends the
        // loop if the cycle never comes back, and the comparison then fails instead of hanging.
        // Six stops are expected.
        do {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            walked << QApplication::focusWidget();
        } while (walked.last() != email && walked.size() < 12);
        const QList<QWidget*> expected{h->field(screen, "passwordField"), h->button(screen, "signInButton"),
                                       h->button(screen, "googleButton"), h->button(screen, "forgotPasswordLink"),
                                       h->button(screen, "signUpLink"), email};
        QCOMPARE(walked, expected);
    }

    // A refusal or a notice stands in the screens' own band at the bottom: the card and its controls stay
    // where they were under the pointer, and the message covers none of them (both window sizes).
    void messagesMoveTheCardByNothing_data()
    {
        // screenKind 0, 1 and 2 select sign-in, sign-up and recovery. Each kind runs at both
        // window sizes, giving six rows.
        QTest::addColumn<int>("screenKind");
        QTest::addColumn<QSize>("size");
        for (const QSize size : {QSize(1280, 800), QSize(1600, 1000)}) {
            const QString at = QStringLiteral(" %1x%2").arg(size.width()).arg(size.height());
            QTest::addRow("%s", qPrintable("sign-in" + at)) << 0 << size;
            QTest::addRow("%s", qPrintable("sign-up" + at)) << 1 << size;
            QTest::addRow("%s", qPrintable("code" + at)) << 2 << size;
        }
    }
    void messagesMoveTheCardByNothing()
    {
        QFETCH(int, screenKind);
        QFETCH(QSize, size);
        // The window is resized before the screen is hosted, so the card is laid out at the row's
        // size from the start.
        h->window.resize(size);
        QWidget* screen = screenKind == 0   ? static_cast<QWidget*>(h->host(new LoginScreen(h->services)))
                          : screenKind == 1 ? static_cast<QWidget*>(h->host(new SignUpScreen(h->services)))
                                            : static_cast<QWidget*>(h->host(new ForgotPasswordScreen(h->services)));
        QWidget* card = screen->findChild<QWidget*>(QStringLiteral("authCard"));
        QVERIFY(card);
        // The card itself plus its visible line edits and buttons are checked. Hidden controls are
        // left out.
        QList<QWidget*> controls{card};
        for (QWidget* w : card->findChildren<QWidget*>())
            if (w->isVisible() && (qobject_cast<QLineEdit*>(w) || qobject_cast<QPushButton*>(w)))
                controls << w;
        checkMessagesMoveNothing(screen, controls, controls);
    }

    void enterSubmitsNothing()
    {
        auto* screen = h->host(new LoginScreen(h->services));
        h->type(screen, "emailField", "a@b.test");
        h->type(screen, "passwordField", "secret1");
        // Return and the keypad's Enter are separate keys, so both are tried on both fields. The
        // 200 ms wait gives any request time to be recorded.
        QTest::keyClick(h->field(screen, "passwordField"), Qt::Key_Return);
        QTest::keyClick(h->field(screen, "emailField"), Qt::Key_Enter);
        QTest::qWait(200);
        QVERIFY(server->requests().isEmpty());
    }

    // Sign-up's fields answer Enter as sign-in's do: the password confirmation and the code send nothing.
    void signUpEnterSubmitsNothing()
    {
        const Json session = ScriptedBackend::session(kUserId, "new@school.test");
        // The sign-up answer is a user without a session, which moves the screen to its code stage
        // once the button is pressed.
        server->answer("POST", "/auth/v1/signup", 200, session["user"]);
        auto* screen = h->host(new SignUpScreen(h->services));
        h->type(screen, "emailField", "new@school.test");
        h->type(screen, "passwordField", "secret1");
        h->type(screen, "confirmPasswordField", "secret1");
        QTest::keyClick(h->field(screen, "confirmPasswordField"), Qt::Key_Return);
        QTest::keyClick(h->field(screen, "passwordField"), Qt::Key_Enter);
        QTest::qWait(200);
        QVERIFY(server->requests().isEmpty());
        QVERIFY(!screen->isCodeStage());

        // The same filled form does go through with the button, so Enter was the only thing
        // ignored.
        QTest::mouseClick(h->button(screen, "signUpButton"), Qt::LeftButton);
        QTRY_VERIFY(screen->isCodeStage());
        h->type(screen, "codeField", "123456");
        QTest::keyClick(h->field(screen, "codeField"), Qt::Key_Return);
        QTest::qWait(200);
        // Return in the code field neither posts a verification nor starts the verifying state.
        QVERIFY(server->requestsTo("POST", "/auth/v1/verify").isEmpty());
        QVERIFY(!screen->isVerifying());
    }

    void signInRoutesTheOwner_data()
    {
        QTest::addColumn<bool>("hasSchool");
        QTest::addRow("owner with a school") << true;
        QTest::addRow("owner without a school gets one") << false;
    }
    void signInRoutesTheOwner()
    {
        QFETCH(bool, hasSchool);
        server->answer("POST", kSignInPath, 200, ScriptedBackend::session(kUserId, "owner@school.test"));
        // The lookup answers with one row or with none. The insert answer is only reached when the
        // lookup is empty.
        server->answer("GET", kSchools, 200, hasSchool ? Json::array({schoolRow(kSchoolId)}) : Json::array());
        server->answer("POST", kSchools, 201, schoolRow("new-school-id"));
        auto* screen = h->host(new LoginScreen(h->services));
        QSignalSpy routed(screen, &LoginScreen::homeShellRequested);
        signIn(screen);
        QTRY_COMPARE_WITH_TIMEOUT(routed.size(), 1, 15000);
        // The signal's first argument carries the school id: the existing one, or the id from the
        // insert answer.
        QCOMPARE(routed[0][0].toString(), hasSchool ? kSchoolId : QStringLiteral("new-school-id"));
        const auto lookup = server->requestsTo("GET", kSchools);
        QCOMPARE(lookup.size(), 1);
        // The lookup filters by owner with a PostgREST-style owner_id=eq.<user id> query.
        QVERIFY(lookup[0].query.contains("owner_id=eq." + kUserId));
        const auto inserts = server->requestsTo("POST", kSchools);
        QCOMPARE(inserts.size(), hasSchool ? 0 : 1);
        if (!hasSchool) {
            // A school created at sign-in gets the default name, an empty principal name, the
            // owner's id and five working-day names. It carries no student_access_prefix, unlike
            // the sign-up path, which sends five digits.
            const Json& row = inserts[0].body;
            QCOMPARE(row["name"], Json("مدرسة جديدة"));
            QCOMPARE(row["principal_name"], Json(""));
            QCOMPARE(row["owner_id"], Json(kUserId.toStdString()));
            QCOMPARE(row["work_days"], Json::array({"الأحد", "الاثنين", "الثلاثاء", "الأربعاء", "الخميس"}));
            QVERIFY(!row.contains("student_access_prefix"));
        }
    }

    // A failed lookup gives the generic retry text. A refused insert gives the school-creation
    // prefix followed by server detail. A unique-key conflict (409, 23505) is not shown as an
    // error: the screen ends up routed to the school that already exists.
    void signInSchoolFailures_data()
    {
        QTest::addColumn<int>("lookupStatus");
        QTest::addColumn<int>("insertStatus");
        QTest::addColumn<Json>("insertBody");
        QTest::addColumn<QString>("expectedNotice");  // empty: routed to the existing school
        QTest::addRow("lookup fails") << 500 << 201 << Json() << "خطأ في بيانات الدخول. الرجاء المحاولة مرة أخرى";
        QTest::addRow("insert fails") << 200 << 403
                                      << Json{{"code", "42501"}, {"message", "new row violates row-level security policy"}}
                                      << "فشل إنشاء المدرسة: ";
        QTest::addRow("another part created it first") << 200 << 409
                                                        << Json{{"code", "23505"},
                                                                {"message", "duplicate key value violates unique constraint "
                                                                            "\"schools_owner_id_key\""},
                                                                {"details", "Key (owner_id)=(x) already exists."}}
                                                        << "";
    }
    void signInSchoolFailures()
    {
        QFETCH(int, lookupStatus);
        QFETCH(int, insertStatus);
        QFETCH(Json, insertBody);
        QFETCH(QString, expectedNotice);
        server->answer("POST", kSignInPath, 200, ScriptedBackend::session(kUserId, "owner@school.test"));
        // For the rows whose lookup succeeds, the first lookup finds nothing and a second one
        // finds the school. After the 409 conflict, the second answer is what lets the row route
        // to kSchoolId.
        if (lookupStatus == 200)
            server->answerSequence("GET", kSchools, {{200, Json::array()}, {200, Json::array({schoolRow(kSchoolId)})}});
        else
            server->answer("GET", kSchools, lookupStatus, Json{{"code", "XX000"}, {"message", "boom"}});
        server->answer("POST", kSchools, insertStatus, insertBody);
        auto* screen = h->host(new LoginScreen(h->services));
        QSignalSpy routed(screen, &LoginScreen::homeShellRequested);
        signIn(screen);
        if (expectedNotice.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(routed.size(), 1, 15000);
            QCOMPARE(routed[0][0].toString(), kSchoolId);
            return;
        }
        WAIT_NOTICE(*h);
        // Only the prefix is compared, because the rest of the notice carries the server's detail.
        // The full text is printed on failure.
        QVERIFY2(h->notice().startsWith(expectedNotice), qPrintable(h->notice()));
        QCOMPARE(h->bar()->current().tone, MessageTone::Failure);
        QTRY_VERIFY(!screen->isBusy());
        QCOMPARE(routed.size(), 0);
        // A school failure leaves the session in place; the account is not signed out.
        QVERIFY(h->client.auth().currentSession().is_object());  // the account stays signed in
    }

    void signInRefusesAppOnlyAdmin()
    {
        // The flag is given as the string "TRUE". recoveryAfterTheChange passes a boolean true,
        // and both are refused alike.
        server->answer("POST", kSignInPath, 200,
                       ScriptedBackend::session(kUserId, "admin@school.test", Json{{"app_only_admin", "TRUE"}}));
        auto* screen = h->host(new LoginScreen(h->services));
        QSignalSpy routed(screen, &LoginScreen::homeShellRequested);
        signIn(screen, "admin@school.test");
        WAIT_NOTICE(*h);
        QCOMPARE(h->notice(), QStringLiteral("هذا الحساب للتطبيق فقط. سجّل الدخول من تطبيق المعلم → إدارة المدرسة."));
        QCOMPARE(h->bar()->current().background.name(), kDeepOrange);
        QCOMPARE(h->bar()->current().durationMs, 5000);
        // The refused account is signed out with exactly one logout, its session is cleared, and
        // no school lookup is made.
        QCOMPARE(server->requestsTo("POST", "/auth/v1/logout").size(), 1);
        QVERIFY(h->client.auth().currentSession().is_null());
        QVERIFY(server->requestsTo("GET", kSchools).isEmpty());
        QVERIFY(!screen->isBusy());
        QCOMPARE(routed.size(), 0);
    }

    void signInUnderAGateLeavesTheRouting()
    {
        // The gate takes the screen away on the sign-in event; the screen then creates and opens nothing.
        server->answer("POST", kSignInPath, 200, ScriptedBackend::session(kUserId, "owner@school.test"));
        server->answer("GET", kSchools, 200, Json::array());
        server->answer("POST", kSchools, 201, schoolRow("new-school-id"));
        auto* screen = h->host(new LoginScreen(h->services));
        QSignalSpy routed(screen, &LoginScreen::homeShellRequested);
        QObject::connect(&h->client.auth(), &AuthClient::authStateChanged, screen, [screen](AuthClient::Event e) {
            if (e == AuthClient::Event::SignedIn)
                screen->hide();
        });
        signIn(screen);
        // Waiting on busy rather than on a notice, since this path shows nothing. The 15-second
        // timeout covers the sign-in and lookup round trips.
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy(), 15000);
        // The lookup is still made, but no school is created and no routing signal is emitted.
        QCOMPARE(server->requestsTo("GET", kSchools).size(), 1);  // the lookup is made all the same
        QVERIFY(server->requestsTo("POST", kSchools).isEmpty());
        QCOMPARE(routed.size(), 0);
    }

    // --- Google

    void googleOpensTheBrowser_data()
    {
        QTest::addColumn<bool>("fromSignUp");
        QTest::addRow("sign-in screen") << false;
        QTest::addRow("sign-up screen") << true;
    }
    void googleOpensTheBrowser()
    {
        QFETCH(bool, fromSignUp);
        QWidget* screen = fromSignUp ? static_cast<QWidget*>(new SignUpScreen(h->services))
                                     : static_cast<QWidget*>(new LoginScreen(h->services));
        h->host(screen);
        QVERIFY(!h->router.isPending());
        QTest::mouseClick(h->button(screen, "googleButton"), Qt::LeftButton);
        // The harness records URLs handed to the browser instead of opening them.
        QTRY_COMPARE(h->opened.size(), 1);
        const QUrl url = h->opened[0];
        QCOMPARE(url.path(), QStringLiteral("/auth/v1/authorize"));
        const QUrlQuery query(url);
        QCOMPARE(query.queryItemValue("provider"), QStringLiteral("google"));
        // The redirect is compared fully decoded because it sits percent-encoded inside the query.
        QCOMPARE(query.queryItemValue("redirect_to", QUrl::FullyDecoded),
                 QStringLiteral("io.supabase.tavrotimetable://login-callback/"));
        QCOMPARE(query.queryItemValue("code_challenge_method"), QStringLiteral("s256"));
        // 43 is the shortest an S256 challenge can be: a 32-byte SHA-256 digest in unpadded
        // base64url is 43 characters.
        QVERIFY(query.queryItemValue("code_challenge").size() >= 43);
        // The router expects a callback only after the browser was opened, and the button is
        // usable again while it waits.
        QVERIFY(h->router.isPending());
        QTRY_VERIFY(h->button(screen, "googleButton")->isEnabled());
        QVERIFY(server->requests().isEmpty());  // the browser asks the service, not the application
    }

    // Without a browser the screen says so through its sign-in failure, and no flow waits for a callback.
    void googleWithoutABrowserFails_data() { googleOpensTheBrowser_data(); }
    void googleWithoutABrowserFails()
    {
        QFETCH(bool, fromSignUp);
        // A copy of the harness's services with only the browser swapped for one that refuses. The
        // other screens keep the default browser.
        SignInInputs services = h->services;
        TestBrowser refusing;
        refusing.refuses = true;
        services.browser = &refusing;
        QWidget* screen = fromSignUp ? static_cast<QWidget*>(new SignUpScreen(services))
                                     : static_cast<QWidget*>(new LoginScreen(services));
        h->host(screen);
        QTest::mouseClick(h->button(screen, "googleButton"), Qt::LeftButton);
        // The failure prefix is followed by the reason wrapped with textdir::isolated, so the
        // comparison must wrap it the same way.
        QTRY_COMPARE(h->notice(), QStringLiteral("فشل تسجيل الدخول بـ Google: ") + textdir::isolated(QStringLiteral("تعذّر فتح المتصفح")));
        QCOMPARE(h->bar()->current().tone, MessageTone::Failure);
        // A failed open leaves no flow pending, so a later callback would find nothing to finish.
        QVERIFY(!h->router.isPending());
        QTRY_VERIFY(h->button(screen, "googleButton")->isEnabled());
    }

    // --- Password recovery

    void recoveryCodeRequest_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        QTest::addRow("accepted") << 200 << "" << "تم إرسال رمز التحقق! تحقق من بريدك الإلكتروني.";
        QTest::addRow("refused: said in Arabic") << 429 << "For security purposes, you can only request this after 55 seconds."
                                                 << "أُرسل رمز إلى هذا البريد قبل قليل؛ أعد المحاولة بعد 55 ثانية";
    }
    void recoveryCodeRequest()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QString, expected);
        // A successful code request is answered with an empty object; a refusal carries the
        // rate-limit code and the server's sentence.
        server->answer("POST", "/auth/v1/recover", status,
                       status == 200 ? Json::object() : ScriptedBackend::refusal(status, "over_email_send_rate_limit", message));
        auto* screen = h->host(new ForgotPasswordScreen(h->services));
        QPushButton* main = h->button(screen, "mainButton");
        QCOMPARE(main->text(), QStringLiteral("إرسال رمز التحقق"));

        h->forgetNotice();
        QTest::mouseClick(main, Qt::LeftButton);
        WAIT_NOTICE(*h);
        // An empty address is caught before any request.
        QCOMPARE(h->notice(), QStringLiteral("الرجاء إدخال البريد الإلكتروني"));
        QVERIFY(server->requests().isEmpty());

        // Recovery sends the trimmed text as typed, "ali", with no domain added, unlike sign-in.
        h->type(screen, "emailField", "  ali  ");  // no domain here: sent as typed, trimmed
        h->forgetNotice();
        QTest::mouseClick(main, Qt::LeftButton);
        // The sending state is set at once on click, before the answer.
        QVERIFY(screen->isSending());
        WAIT_NOTICE(*h);
        QCOMPARE(h->notice(), expected);
        QCOMPARE(h->bar()->current().tone, status == 200 ? MessageTone::Success : MessageTone::Failure);
        QCOMPARE(server->requestsTo("POST", "/auth/v1/recover")[0].body["email"], Json("ali"));
        QVERIFY(!screen->isSending());
        // Only success moves to the code stage. Then the e-mail field becomes read-only, and the
        // button label and subtitle switch to the reset texts. On refusal all three keep their
        // request-stage values, and the 55 seconds named by the server appear in the Arabic
        // notice.
        QCOMPARE(screen->isCodeStage(), status == 200);
        QCOMPARE(h->field(screen, "emailField")->isReadOnly(), status == 200);
        QCOMPARE(main->text(), status == 200 ? QStringLiteral("إعادة تعيين كلمة المرور") : QStringLiteral("إرسال رمز التحقق"));
        QCOMPARE(screen->findChild<QLabel*>("subtitle")->text(),
                 status == 200 ? QStringLiteral("أدخل رمز التحقق وكلمة المرور الجديدة")
                               : QStringLiteral("أدخل بريدك الإلكتروني لإعادة تعيين كلمة المرور"));
    }

    void recoveryChecks_data()
    {
        // Checks run in a fixed order: every field filled, code exactly 8 characters, password at
        // least 6 after trimming ("  abcde  " is 5), and only then the match. This is why "abcde"
        // against "zzzzz" reports length, not mismatch.
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("expected");
        QTest::addRow("a field empty") << "12345678" << "secret1" << "" << "الرجاء ملء جميع الحقول";
        QTest::addRow("code of 7") << "1234567" << "secret1" << "secret1" << "رمز التحقق يجب أن يكون 8 أرقام";
        QTest::addRow("five letters with spaces") << "12345678" << "  abcde  " << "  abcde  "
                                                  << "كلمة المرور يجب أن تكون 6 أحرف على الأقل";
        QTest::addRow("length before match") << "12345678" << "abcde" << "zzzzz" << "كلمة المرور يجب أن تكون 6 أحرف على الأقل";
        QTest::addRow("passwords differ") << "12345678" << "secret1" << "secret2" << "كلمات المرور غير متطابقة";
    }
    void recoveryChecks()
    {
        QFETCH(QString, code);
        QFETCH(QString, password);
        QFETCH(QString, confirmation);
        QFETCH(QString, expected);
        server->answer("POST", "/auth/v1/recover", 200, Json::object());
        auto* screen = h->host(new ForgotPasswordScreen(h->services));
        requestRecoveryCode(screen);
        QTRY_VERIFY(screen->isCodeStage());
        // Drops the code request already recorded, so the emptiness check below concerns only the
        // reset attempt.
        server->clearRequests();
        resetPassword(screen, code, password, confirmation);
        WAIT_NOTICE(*h);
        QCOMPARE(h->notice(), expected);
        QCOMPARE(h->bar()->current().tone, MessageTone::MissingInput);
        QVERIFY(server->requests().isEmpty());
    }

    void recoveryRefusalTexts_data()
    {
        // Matching is case-sensitive on the message. Text holding "expired" or "invalid" gives the
        // expired-or-wrong text, and "token" alone gives the wrong-code text. "Token Expired"
        // matches neither, so it falls to the sentence chosen by the refusal's code. A refused
        // password change (422 same_password) is also worded by its code.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        const QString expired = QStringLiteral("رمز التحقق منتهي الصلاحية أو غير صحيح. الرجاء طلب رمز جديد.");
        QTest::addRow("expired") << "/auth/v1/verify" << "Token has expired or is invalid" << expired;
        QTest::addRow("invalid") << "/auth/v1/verify" << "invalid code" << expired;
        QTest::addRow("token") << "/auth/v1/verify" << "token not found"
                               << "رمز التحقق غير صحيح. الرجاء التحقق من الرمز والمحاولة مرة أخرى.";
        // Otherwise the refusal's own sentence, in Arabic, by its code.
        const QString byCode = QStringLiteral("رمز التحقق غير صحيح أو منتهي الصلاحية (الرمز otp_expired)");
        QTest::addRow("other: said by its code") << "/auth/v1/verify" << "Something odd" << byCode;
        QTest::addRow("case-sensitive") << "/auth/v1/verify" << "Token Expired" << byCode;
        QTest::addRow("password change refused")
            << "/auth/v1/user" << "New password should be different from the old password."
            << "كلمة المرور الجديدة هي الحالية نفسها؛ اختر كلمة مرور أخرى (الرمز same_password)";
    }
    void recoveryRefusalTexts()
    {
        QFETCH(QString, path);
        QFETCH(QString, message);
        QFETCH(QString, expected);
        server->answer("POST", "/auth/v1/recover", 200, Json::object());
        // For the password-change row the verification succeeds with a session and the PUT is
        // refused. Otherwise the verification itself is refused.
        if (path == "/auth/v1/user") {
            server->answer("POST", "/auth/v1/verify", 200, ScriptedBackend::session(kUserId, "owner@school.test"));
            server->answer("PUT", path, 422, ScriptedBackend::refusal(422, "same_password", message));
        } else {
            server->answer("POST", path, 403, ScriptedBackend::refusal(403, "otp_expired", message));
        }
        auto* screen = h->host(new ForgotPasswordScreen(h->services));
        requestRecoveryCode(screen);
        QTRY_VERIFY(screen->isCodeStage());
        // "1234567a" has 8 characters, and the check counts length only, so a letter does not stop
        // it.
        resetPassword(screen, "1234567a", "secret1", "secret1");  // letters pass the length check
        QVERIFY(screen->isResetting());
        // The resend button stays enabled while a reset runs.
        QVERIFY(h->button(screen, "resendButton")->isEnabled());  // a code request may run beside it
        WAIT_NOTICE(*h);
        QCOMPARE(h->notice(), expected);
        QCOMPARE(h->bar()->current().tone, MessageTone::Failure);
        QCOMPARE(h->bar()->current().durationMs, 5000);
        QVERIFY(!screen->isResetting());
        const auto verify = server->requestsTo("POST", "/auth/v1/verify");
        QCOMPARE(verify.size(), 1);
        // Recovery verifies with type "recovery" and sends the code exactly as typed.
        QCOMPARE(verify[0].body["type"], Json("recovery"));
        QCOMPARE(verify[0].body["token"], Json("1234567a"));
    }

    void recoveryVerificationWithoutSession()
    {
        server->answer("POST", "/auth/v1/recover", 200, Json::object());
        // A verification answer carrying a user but no session is treated as a failed code, and no
        // password change is attempted.
        server->answer("POST", "/auth/v1/verify", 200, Json{{"user", Json{{"id", kUserId.toStdString()}}}});
        auto* screen = h->host(new ForgotPasswordScreen(h->services));
        requestRecoveryCode(screen);
        QTRY_VERIFY(screen->isCodeStage());
        resetPassword(screen, "12345678", "secret1", "secret1");
        WAIT_NOTICE(*h);
        QCOMPARE(h->notice(), QStringLiteral("فشل التحقق من رمز OTP. الرجاء التحقق من الرمز والمحاولة مرة أخرى."));
        QVERIFY(server->requestsTo("PUT", "/auth/v1/user").isEmpty());
    }

    void recoveryAfterTheChange_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::addRow("home shell") << "home";
        QTest::addRow("sign-in fails") << "signInFails";
        QTest::addRow("app-only admin") << "appOnly";
    }
    void recoveryAfterTheChange()
    {
        QFETCH(QString, outcome);
        server->answer("POST", "/auth/v1/recover", 200, Json::object());
        // The scripted flow is: verify gives a session, PUT changes the password, and the screen
        // then signs in again with the new password.
        server->answer("POST", "/auth/v1/verify", 200, ScriptedBackend::session(kUserId, "owner@school.test"));
        server->answer("PUT", "/auth/v1/user", 200, ScriptedBackend::session(kUserId, "owner@school.test")["user"]);
        if (outcome == "signInFails")
            server->answer("POST", kSignInPath, 500, ScriptedBackend::refusal(500, "unexpected_failure", "boom"));
        else
            server->answer("POST", kSignInPath, 200,
                           ScriptedBackend::session(kUserId, "owner@school.test",
                                                    outcome == "appOnly" ? Json{{"app_only_admin", true}} : Json::object()));
        server->answer("GET", kSchools, 200, Json::array({schoolRow(kSchoolId)}));
        auto* screen = h->host(new ForgotPasswordScreen(h->services));
        QSignalSpy routed(screen, &ForgotPasswordScreen::homeShellRequested);
        QSignalSpy toSignIn(screen, &ForgotPasswordScreen::signInScreenRequested);
        requestRecoveryCode(screen);
        QTRY_VERIFY(screen->isCodeStage());
        // The confirmation has no spaces, yet the pair is accepted. The password is trimmed before
        // the match and sent as "newpass1" both to the change and to the sign-in.
        resetPassword(screen, "12345678", " newpass1 ", "newpass1");
        // Waits for the whole change-then-sign-in chain, which takes several round trips.
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isResetting(), 15000);
        QCOMPARE(server->requestsTo("PUT", "/auth/v1/user")[0].body["password"], Json("newpass1"));
        QCOMPARE(server->requestsTo("POST", kSignInPath)[0].body["password"], Json("newpass1"));
        if (outcome == "home") {
            QCOMPARE(routed.size(), 1);
            QCOMPARE(routed[0][0].toString(), kSchoolId);
            QCOMPARE(h->notice(), QStringLiteral("تم تغيير كلمة المرور بنجاح! جاري تسجيل الدخول..."));
        } else if (outcome == "signInFails") {
            // When the later sign-in fails, the change is still reported with a success tone, and
            // the screen asks the host for the sign-in screen.
            QCOMPARE(toSignIn.size(), 1);
            QCOMPARE(h->notice(), QStringLiteral("تم تغيير كلمة المرور بنجاح. الرجاء تسجيل الدخول يدوياً."));
            QCOMPARE(h->bar()->current().tone, MessageTone::Success);
        } else {
            // An app-only account is refused after the change exactly as on the sign-in screen:
            // deep orange, one logout, and neither signal emitted.
            QCOMPARE(h->notice(), QStringLiteral("هذا الحساب للتطبيق فقط. سجّل الدخول من تطبيق المعلم → إدارة المدرسة."));
            QCOMPARE(h->bar()->current().background.name(), kDeepOrange);
            QCOMPARE(server->requestsTo("POST", "/auth/v1/logout").size(), 1);
            QCOMPARE(routed.size() + toSignIn.size(), 0);
        }
    }

    // --- Sign-up

    void signUpChecks_data()
    {
        // The same ordering as recovery: emptiness first, then length ("abcde" against "other"
        // reports length), then the match. None of the rows reaches the server.
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("expected");
        QTest::addRow("empty") << "" << "secret1" << "secret1" << "الرجاء ملء جميع الحقول";
        QTest::addRow("length before match") << "a@b.test" << "abcde" << "other" << "كلمة المرور يجب أن تكون 6 أحرف على الأقل";
        QTest::addRow("differ") << "a@b.test" << "secret1" << "secret2" << "كلمات المرور غير متطابقة";
    }
    void signUpChecks()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, confirmation);
        QFETCH(QString, expected);
        auto* screen = h->host(new SignUpScreen(h->services));
        signUp(screen, email, password, confirmation);
        WAIT_NOTICE(*h);
        QCOMPARE(h->notice(), expected);
        QCOMPARE(h->bar()->current().tone, MessageTone::MissingInput);
        QVERIFY(server->requests().isEmpty());
    }

    void signUpRefusalTexts_data()
    {
        // A known error code decides even when the message says something else. Without a code the
        // message is matched: "registered" gives the existing-address text, and "too many" gives
        // the rate-limit text. Any other code is named inside a generic refusal text. Every
        // expected text is shown after the "خطأ: " prefix added at the comparison.
        QTest::addColumn<QString>("errorCode");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        const QString existing = QStringLiteral("هذا البريد مسجّل مسبقاً. سجّل الدخول أو استخدم بريداً آخر.");
        QTest::addRow("error code wins") << "user_already_exists" << "Something else entirely" << existing;
        QTest::addRow("message says registered") << "" << "User already registered" << existing;
        QTest::addRow("invalid") << "validation_failed" << "Unable to validate email address: invalid format"
                                 << "البريد الإلكتروني غير صحيح. يرجى التحقق من العنوان.";
        QTest::addRow("rate limit") << "over_email_send_rate_limit" << "email rate limit exceeded"
                                    << "تم تجاوز عدد المحاولات المسموح بها. يرجى المحاولة لاحقاً.";
        QTest::addRow("too many") << "" << "too many requests" << "تم تجاوز عدد المحاولات المسموح بها. يرجى المحاولة لاحقاً.";
        QTest::addRow("anything else, in Arabic") << "signup_disabled" << "Signups not allowed for this instance"
                                                  << "رفض الخادم العملية (الرمز signup_disabled)";
    }
    void signUpRefusalTexts()
    {
        QFETCH(QString, errorCode);
        QFETCH(QString, message);
        QFETCH(QString, expected);
        server->answer("POST", "/auth/v1/signup", 400, ScriptedBackend::refusal(400, errorCode, message));
        auto* screen = h->host(new SignUpScreen(h->services));
        // The e-mail is typed with spaces and sent trimmed, as the body check below shows.
        signUp(screen, " new@school.test ", "secret1", "secret1");
        QVERIFY(screen->isBusy());
        WAIT_NOTICE(*h);
        QCOMPARE(h->notice(), QStringLiteral("خطأ: ") + expected);
        QCOMPARE(h->bar()->current().tone, MessageTone::Failure);
        QCOMPARE(h->bar()->current().durationMs, 5000);
        QVERIFY(!screen->isBusy());
        QVERIFY(!screen->isCodeStage());
        const auto sent = server->requestsTo("POST", "/auth/v1/signup");
        QCOMPARE(sent[0].body["email"], Json("new@school.test"));
        // Sign-up carries a redirect_to query naming the harness's site address.
        QCOMPARE(sent[0].query, QStringLiteral("redirect_to=http://site.test/"));
    }

    void signUpAnswers_data()
    {
        // Three answer shapes: a user with no identities and no session (existing address), a user
        // with identities (code sent), or a full session (account ready).
        QTest::addColumn<QString>("kind");
        QTest::addRow("existing address") << "existing";
        QTest::addRow("code sent") << "code";
        QTest::addRow("account ready") << "ready";
    }
    void signUpAnswers()
    {
        QFETCH(QString, kind);
        Json user = ScriptedBackend::session(kUserId, "new@school.test")["user"];
        // Emptying identities makes the answer match the existing-address rule in
        // test_signin_rules.
        if (kind == "existing")
            user["identities"] = Json::array();
        server->answer("POST", "/auth/v1/signup", 200, kind == "ready" ? ScriptedBackend::session(kUserId, "new@school.test") : user);
        server->answer("POST", kSchools, 201, schoolRow("fresh-school"));
        auto* screen = h->host(new SignUpScreen(h->services));
        QSignalSpy routed(screen, &SignUpScreen::homeShellRequested);
        signUp(screen);
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy(), 15000);
        if (kind == "existing") {
            QCOMPARE(h->notice(), QStringLiteral("هذا البريد مسجّل مسبقاً. سجّل الدخول أو استخدم بريداً آخر."));
            QCOMPARE(h->bar()->current().tone, MessageTone::MissingInput);
            QVERIFY(!screen->isCodeStage());
            // An existing address gets the MissingInput tone, stays off the code stage, and starts
            // no countdown.
            QCOMPARE(screen->remainingSeconds(), 0);
        } else if (kind == "code") {
            QCOMPARE(h->notice(), QStringLiteral("تم إرسال رمز التحقق إلى بريدك الإلكتروني. تحقق من صندوق الوارد أو الرسائل غير المرغوب فيها."));
            QVERIFY(screen->isCodeStage());
            // The code stage starts a 60-second resend countdown, locks the e-mail, and creates no
            // school yet.
            QCOMPARE(screen->remainingSeconds(), 60);
            QCOMPARE(screen->findChild<QLabel*>("countdownLabel")->text(), QStringLiteral("إعادة الإرسال بعد 60 ثانية"));
            QVERIFY(h->field(screen, "emailField")->isReadOnly());
            QVERIFY(server->requestsTo("POST", kSchools).isEmpty());
        } else {
            QCOMPARE(h->notice(), QStringLiteral("تم إنشاء الحساب بنجاح!"));
            QCOMPARE(routed.size(), 1);
            QCOMPARE(routed[0][0].toString(), QStringLiteral("fresh-school"));
            const Json row = server->requestsTo("POST", kSchools)[0].body;
            // The sign-up path creates the school with a student_access_prefix of exactly five
            // digits.
            QVERIFY(QRegularExpression("^[0-9]{5}$").match(QString::fromStdString(row["student_access_prefix"].get<std::string>())).hasMatch());
            QCOMPARE(row["name"], Json("مدرسة جديدة"));
        }
    }

    void signUpConfirmation_data()
    {
        // Verification first tries type "signup". Only if that is refused does it try type
        // "email". When both are refused, the code's text is followed by a second line with a hint
        // about the e-mail template.
        QTest::addColumn<int>("signupStatus");
        QTest::addColumn<int>("emailStatus");
        QTest::addColumn<QString>("expectedNotice");  // empty: confirmed and routed
        QTest::addRow("signup type accepted") << 200 << 0 << "";
        QTest::addRow("only the email type accepts it") << 403 << 200 << "";
        QTest::addRow("both refused")
            << 403 << 403
            << "رمز التحقق غير صحيح أو منتهي الصلاحية (الرمز otp_expired)\n(إن وصلك رابط فقط من البريد، افتحه أو راجع قالب Confirm signup ليتضمن {{ .Token }})";
    }
    void signUpConfirmation()
    {
        QFETCH(int, signupStatus);
        QFETCH(int, emailStatus);
        QFETCH(QString, expectedNotice);
        const Json session = ScriptedBackend::session(kUserId, "new@school.test");
        const Json refused = ScriptedBackend::refusal(403, "otp_expired", "Token has expired or is invalid");
        // One or two scripted verify answers, served in order. A zero emailStatus means the second
        // try is never expected.
        QList<std::pair<int, Json>> answers{{signupStatus, signupStatus == 200 ? session : refused}};
        if (emailStatus)
            answers.append(std::make_pair(emailStatus, emailStatus == 200 ? session : refused));
        server->answerSequence("POST", "/auth/v1/verify", answers);
        server->answer("POST", "/auth/v1/signup", 200, session["user"]);
        server->answer("POST", kSchools, 201, schoolRow("fresh-school"));
        auto* screen = h->host(new SignUpScreen(h->services));
        QSignalSpy routed(screen, &SignUpScreen::homeShellRequested);
        signUp(screen);
        QTRY_VERIFY(screen->isCodeStage());

        // A code of 5 characters calls nothing.
        h->type(screen, "codeField", "12345");
        h->forgetNotice();
        QTest::mouseClick(h->button(screen, "confirmCodeButton"), Qt::LeftButton);
        WAIT_NOTICE(*h);
        QCOMPARE(h->notice(), QStringLiteral("رمز التحقق يجب أن يكون 6 أرقام"));
        QVERIFY(server->requestsTo("POST", "/auth/v1/verify").isEmpty());

        // "12345a" is 6 characters; the check counts length, not digits, so this one is sent.
        h->type(screen, "codeField", "12345a");
        h->forgetNotice();
        QTest::mouseClick(h->button(screen, "confirmCodeButton"), Qt::LeftButton);
        // The verifying state starts at once on click.
        QVERIFY(screen->isVerifying());
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isVerifying(), 15000);
        const auto verifies = server->requestsTo("POST", "/auth/v1/verify");
        // A second verification is made only when the first was refused.
        QCOMPARE(verifies.size(), emailStatus ? 2 : 1);
        QCOMPARE(verifies[0].body["type"], Json("signup"));
        if (emailStatus)
            QCOMPARE(verifies[1].body["type"], Json("email"));
        if (expectedNotice.isEmpty()) {
            QCOMPARE(routed.size(), 1);
            QCOMPARE(routed[0][0].toString(), QStringLiteral("fresh-school"));
        } else {
            QCOMPARE(h->notice(), expectedNotice);
            QCOMPARE(h->bar()->current().tone, MessageTone::Failure);
            QCOMPARE(h->bar()->current().durationMs, 4000);
            QCOMPARE(routed.size(), 0);
        }
    }

    void resendRefusals_data()
    {
        // A 429 naming 37 seconds sets the countdown to 37. A rate-limit code without a number
        // waits one minute (60). The singular "1 second" is not read as a wait: it gives the
        // generic busy text and leaves the countdown at 0. Success is the only row with the
        // Success tone; every refusal uses MissingInput.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("errorCode");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("remaining");
        // The tone travels as int and is compared through int() when checked.
        QTest::addColumn<int>("tone");
        QTest::addRow("sent") << 200 << "" << "" << "تم إعادة إرسال رمز التحقق. تحقق من بريدك الإلكتروني أو الرسائل غير المرغوب فيها." << 60
                              << int(MessageTone::Success);
        QTest::addRow("names 37 seconds") << 429 << "over_email_send_rate_limit"
                                          << "For security purposes, you can only request this after 37 seconds."
                                          << "خطأ: يرجى الانتظار 37 ثانية قبل إعادة المحاولة." << 37
                                          << int(MessageTone::MissingInput);
        QTest::addRow("rate limit without a number") << 429 << "over_email_send_rate_limit" << "Email rate limit exceeded"
                                                     << "خطأ: يرجى الانتظار دقيقة واحدة قبل إعادة المحاولة." << 60
                                                     << int(MessageTone::MissingInput);
        QTest::addRow("one second in the singular") << 429 << "" << "you can only request this after 1 second"
                                                    << "خطأ: الخادم مشغول، أعد المحاولة بعد قليل" << 0
                                                    << int(MessageTone::MissingInput);
        QTest::addRow("existing address") << 422 << "email_exists" << "Email address already confirmed"
                                          << "خطأ: هذا البريد مسجّل مسبقاً. سجّل الدخول أو استخدم بريداً آخر." << 0
                                          << int(MessageTone::MissingInput);
        QTest::addRow("other") << 400 << "" << "Unable to process request" << "خطأ: رفض الخادم العملية (الرمز 400)" << 0
                               << int(MessageTone::MissingInput);
    }
    void resendRefusals()
    {
        QFETCH(int, status);
        QFETCH(QString, errorCode);
        QFETCH(QString, message);
        QFETCH(QString, expected);
        QFETCH(int, remaining);
        QFETCH(int, tone);
        server->answer("POST", "/auth/v1/signup", 200, ScriptedBackend::session(kUserId, "new@school.test")["user"]);
        server->answer("POST", "/auth/v1/resend", status,
                       status == 200 ? Json::object() : ScriptedBackend::refusal(status, errorCode, message));
        auto* screen = h->host(new SignUpScreen(h->services));
        signUp(screen);
        QTRY_VERIFY(screen->isCodeStage());

        // While the countdown runs the link does nothing.
        QTest::mouseClick(h->button(screen, "resendLink"), Qt::LeftButton);
        QTest::qWait(100);
        QVERIFY(server->requestsTo("POST", "/auth/v1/resend").isEmpty());

        // A zero countdown ends the wait at once, so the link works without waiting a minute.
        screen->_startResendCountdown(0);
        h->forgetNotice();
        QTest::mouseClick(h->button(screen, "resendLink"), Qt::LeftButton);
        QVERIFY(screen->isResending());
        WAIT_NOTICE(*h);
        QCOMPARE(h->notice(), expected);
        QCOMPARE(int(h->bar()->current().tone), tone);
        QCOMPARE(h->bar()->current().durationMs, 5000);
        QCOMPARE(screen->remainingSeconds(), remaining);
        QVERIFY(!screen->isResending());
        const auto sent = server->requestsTo("POST", "/auth/v1/resend");
        QCOMPARE(sent.size(), 1);
        // Resend asks for the "signup" type with the address the account was created with.
        QCOMPARE(sent[0].body["type"], Json("signup"));
        QCOMPARE(sent[0].body["email"], Json("new@school.test"));
    }

    void countdownAndCancel()
    {
        server->answer("POST", "/auth/v1/signup", 200, ScriptedBackend::session(kUserId, "new@school.test")["user"]);
        auto* screen = h->host(new SignUpScreen(h->services));
        h->type(screen, "emailField", "new@school.test");
        h->type(screen, "passwordField", "secret1");
        // Typing again replaces the field's text. The mismatching "secret2x" is overwritten, and
        // the form passes the match check.
        h->type(screen, "confirmPasswordField", "secret2x");
        h->type(screen, "confirmPasswordField", "secret1");
        QTest::mouseClick(h->button(screen, "signUpButton"), Qt::LeftButton);
        QTRY_VERIFY(screen->isCodeStage());
        auto* label = screen->findChild<QLabel*>("countdownLabel");

        // The countdown ticks once per second, 2 → 1 → 0. Each step is given 3 s, and at 0 the
        // label switches to the ready text.
        screen->_startResendCountdown(2);
        QCOMPARE(label->text(), QStringLiteral("إعادة الإرسال بعد 2 ثانية"));
        QTRY_COMPARE_WITH_TIMEOUT(screen->remainingSeconds(), 1, 3000);
        QTRY_COMPARE_WITH_TIMEOUT(screen->remainingSeconds(), 0, 3000);
        QCOMPARE(label->text(), QStringLiteral("يمكنك إعادة الإرسال الآن"));

        screen->_startResendCountdown(30);
        h->type(screen, "codeField", "123456");
        // Cancelling during a 30-second countdown leaves the code stage, zeroes the countdown, and
        // clears the code. It unlocks the e-mail and keeps both passwords.
        QTest::mouseClick(h->button(screen, "cancelLink"), Qt::LeftButton);
        QVERIFY(!screen->isCodeStage());
        QCOMPARE(screen->remainingSeconds(), 0);
        QCOMPARE(h->field(screen, "codeField")->text(), QString());
        QCOMPARE(h->field(screen, "emailField")->text(), QStringLiteral("new@school.test"));
        QVERIFY(!h->field(screen, "emailField")->isReadOnly());
        QCOMPARE(h->field(screen, "passwordField")->text(), QStringLiteral("secret1"));
        QCOMPARE(h->field(screen, "confirmPasswordField")->text(), QStringLiteral("secret1"));
        // Over a second passes with no tick, so the timer was stopped, not just reset.
        QTest::qWait(1200);
        QCOMPARE(screen->remainingSeconds(), 0);  // the countdown was stopped
    }

    // Links only emit signals, each exactly once per click. Which screen comes next is left to the
    // host.
    void linksAskTheHost()
    {
        auto* login = h->host(new LoginScreen(h->services));
        QSignalSpy forgot(login, &LoginScreen::forgotPasswordRequested);
        QSignalSpy signUp(login, &LoginScreen::signUpRequested);
        QTest::mouseClick(h->button(login, "forgotPasswordLink"), Qt::LeftButton);
        QTest::mouseClick(h->button(login, "signUpLink"), Qt::LeftButton);
        QCOMPARE(forgot.size(), 1);
        QCOMPARE(signUp.size(), 1);

        auto* recovery = h->host(new ForgotPasswordScreen(h->services));
        QSignalSpy back(recovery, &ForgotPasswordScreen::closeRequested);
        QTest::mouseClick(h->button(recovery, "backLink"), Qt::LeftButton);
        QCOMPARE(back.size(), 1);

        auto* signUpScreen = h->host(new SignUpScreen(h->services));
        QSignalSpy toSignIn(signUpScreen, &SignUpScreen::closeRequested);
        QTest::mouseClick(h->button(signUpScreen, "signInLink"), Qt::LeftButton);
        QCOMPARE(toSignIn.size(), 1);
    }
};

// The moc include that follows compiles the meta-object code for this .cpp-declared Q_OBJECT
// class.
TAVRO_TEST_MAIN(TestSignInScreens)
#include "test_signin_screens.moc"
