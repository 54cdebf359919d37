// /auth/v1 against the shared tavro-backend (addresses confirmed by mailed codes): the account's life from
// sign-up to sign-out, recovery, one-time sign-in codes, e-mail change, the mail rate limit and refusals.

#include "rest_fixture.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include "test_main.h"

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace {

QString freshEmail(const char* tag)
{
    return QString("%1-%2@Example.test").arg(tag, QUuid::createUuid().toString(QUuid::WithoutBraces));
}

std::string code(const Json& mail)
{
    return mail.is_null() ? std::string() : mail["code"].get<std::string>();
}

std::string errorCode(const TestResponse& r)
{
    return r.body.value("error_code", "");
}

}  // namespace

class TestAuth : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_b = TestBackend::fromEnv(); }
    void signUpConfirmSignInRefreshSignOut();
    void signUpOfConfirmedAddressLooksFresh();
    void resendIsRefusedWithTheSecondsToWait();
    void recoveryWithWrongExpiredAndRightCode();
    void codeIsVoidAfterTooManyWrongGuesses();
    void oneTimeSignInCodeNeedsAnAccount();
    void emailChangeIsConfirmedAtBothAddresses_data();
    void emailChangeIsConfirmedAtBothAddresses();
    void signedInMachineCannotMoveTheAccountAway();
    void passwordChangeNeedsTheMailedCodeAndEndsOtherSessions();
    void oneCodeAllowsOnePasswordChangeOfMany();
    void twoAccountsMovingToOneAddressEachKeepTheirCode();
    void loginDomainAddressesAreTheAdminFunctionsOnly();
    void passwordRules_data();
    void passwordRules();
    void badTokensAreRefused();
    void pkceLinkGivesCodeForVerifier();
    void googleIsNotEnabled();
    void requestsNeedTheApiKey();
    void signUpAgainBeforeConfirmationLooksNew();
    void mailedLinksLeadOnlyToAllowedPlaces_data();
    void mailedLinksLeadOnlyToAllowedPlaces();
    void simultaneousRefreshesKeepTheSession();

private:
    TestResponse signIn(const QString& email, const QString& password) const
    {
        return m_b.request("POST", "/auth/v1/token?grant_type=password",
                          {{"email", str(email)}, {"password", str(password)}});
    }

    TestBackend m_b;
};

void TestAuth::signUpConfirmSignInRefreshSignOut()
{
    const QString email = freshEmail("life");
    const TestResponse up = m_b.request("POST", "/auth/v1/signup", {{"email", str(email)}, {"password", "secret1"}});
    QCOMPARE(up.status, 200);
    QVERIFY(!up.body.contains("access_token"));  // a code must confirm the address first
    QCOMPARE(up.body["email"].get<std::string>(), str(email.toLower()));
    QCOMPARE(up.body["identities"].size(), size_t(1));

    const Json mail = m_b.lastMail(email);
    QCOMPARE(mail["kind"].get<std::string>(), std::string("signup"));
    QVERIFY(QRegularExpression("^\\d{6}$").match(QString::fromStdString(code(mail))).hasMatch());

    QCOMPARE(errorCode(signIn(email, "secret1")), std::string("email_not_confirmed"));
    const std::string wrong = code(mail) == "000000" ? "111111" : "000000";
    const TestResponse bad = m_b.request("POST", "/auth/v1/verify", {{"type", "signup"}, {"email", str(email)}, {"token", wrong}});
    QCOMPARE(bad.status, 403);
    QCOMPARE(errorCode(bad), std::string("otp_expired"));
    QCOMPARE(bad.body["msg"].get<std::string>(), std::string("Token has expired or is invalid"));

    const TestResponse verified =
        m_b.request("POST", "/auth/v1/verify", {{"type", "signup"}, {"email", str(email)}, {"token", code(mail)}});
    QCOMPARE(verified.status, 200);
    for (const char* key : {"access_token", "token_type", "expires_in", "expires_at", "refresh_token", "user"})
        QVERIFY2(verified.body.contains(key), key);
    QCOMPARE(verified.body["token_type"].get<std::string>(), std::string("bearer"));
    QCOMPARE(verified.body["expires_in"].get<int>(), 3600);
    QVERIFY(!verified.body["user"]["email_confirmed_at"].is_null());
    // A code serves once.
    QCOMPARE(m_b.request("POST", "/auth/v1/verify", {{"type", "signup"}, {"email", str(email)}, {"token", code(mail)}}).status,
             403);

    const TestResponse in = signIn(" " + email.toUpper() + " ", "secret1");
    QCOMPARE(in.status, 200);
    const QString access = QString::fromStdString(in.body["access_token"]);
    const std::string refresh = in.body["refresh_token"];
    const TestResponse me = m_b.request("GET", "/auth/v1/user", nullptr, access);
    QCOMPARE(me.status, 200);
    QCOMPARE(me.body["id"], verified.body["user"]["id"]);

    const TestResponse renewed =
        m_b.request("POST", "/auth/v1/token?grant_type=refresh_token", {{"refresh_token", refresh}});
    QCOMPARE(renewed.status, 200);
    QVERIFY(renewed.body["refresh_token"].get<std::string>() != refresh);
    // A rotated token used again, past the moment two requests of one client may overlap, ends the session:
    // its successor dies with it.
    QCOMPARE(m_b.request("POST", "/test/v1/age-codes", {{"email", str(email)}, {"seconds", 11}}).status, 200);
    const TestResponse replay =
        m_b.request("POST", "/auth/v1/token?grant_type=refresh_token", {{"refresh_token", refresh}});
    QCOMPARE(replay.status, 400);
    QCOMPARE(errorCode(replay), std::string("refresh_token_already_used"));
    QCOMPARE(m_b.request("POST", "/auth/v1/token?grant_type=refresh_token",
                        {{"refresh_token", renewed.body["refresh_token"]}})
                 .status,
             400);

    const TestResponse second = signIn(email, "secret1");
    const QString token = QString::fromStdString(second.body["access_token"]);
    QCOMPARE(m_b.request("POST", "/auth/v1/logout", nullptr, token).status, 204);
    const TestResponse after = m_b.request("GET", "/auth/v1/user", nullptr, token);
    QCOMPARE(after.status, 403);
    QCOMPARE(errorCode(after), std::string("session_not_found"));
    QCOMPARE(errorCode(m_b.request("POST", "/auth/v1/token?grant_type=refresh_token",
                                  {{"refresh_token", second.body["refresh_token"]}})),
             std::string("refresh_token_not_found"));
}

void TestAuth::signUpOfConfirmedAddressLooksFresh()
{
    const TestOwner o = m_b.createUser();
    const TestResponse again =
        m_b.request("POST", "/auth/v1/signup", {{"email", str(o.email)}, {"password", "another1"}});
    QCOMPARE(again.status, 200);
    QVERIFY(!again.body.contains("access_token"));
    QCOMPARE(again.body["identities"], Json::array());
    QVERIFY(again.body["id"] != Json(str(o.userId)));
    QCOMPARE(signIn(o.email, "another1").status, 400);  // nothing changed
    QCOMPARE(signIn(o.email, o.password).status, 200);
}

void TestAuth::resendIsRefusedWithTheSecondsToWait()
{
    const QString email = freshEmail("resend");
    QCOMPARE(m_b.request("POST", "/auth/v1/signup", {{"email", str(email)}, {"password", "secret1"}}).status, 200);
    const std::string first = code(m_b.lastMail(email));

    const TestResponse early = m_b.request("POST", "/auth/v1/resend", {{"type", "signup"}, {"email", str(email)}});
    QCOMPARE(early.status, 429);
    QCOMPARE(errorCode(early), std::string("over_email_send_rate_limit"));
    const auto m = QRegularExpression("^For security purposes, you can only request this after (\\d+) seconds\\.$")
                       .match(QString::fromStdString(early.body["msg"]));
    QVERIFY2(m.hasMatch(), early.raw.constData());
    QVERIFY(m.captured(1).toInt() >= 55 && m.captured(1).toInt() <= 60);

    QCOMPARE(m_b.request("POST", "/test/v1/age-codes", {{"email", str(email)}, {"seconds", 61}}).status, 200);
    QCOMPARE(m_b.request("POST", "/auth/v1/resend", {{"type", "signup"}, {"email", str(email)}}).status, 200);
    const std::string second = code(m_b.lastMail(email));
    // The new code replaces the old one.
    if (first != second)
        QCOMPARE(m_b.request("POST", "/auth/v1/verify", {{"type", "signup"}, {"email", str(email)}, {"token", first}}).status,
                 403);
    QCOMPARE(m_b.request("POST", "/auth/v1/verify", {{"type", "signup"}, {"email", str(email)}, {"token", second}}).status,
             200);
}

void TestAuth::recoveryWithWrongExpiredAndRightCode()
{
    const TestOwner o = m_b.createUser();
    QCOMPARE(m_b.request("POST", "/auth/v1/recover", {{"email", str(o.email)}}).status, 200);
    const Json mail = m_b.lastMail(o.email);
    QCOMPARE(mail["kind"].get<std::string>(), std::string("recovery"));
    QCOMPARE(code(mail).size(), size_t(8));

    const auto verify = [&](const std::string& token) {
        return m_b.request("POST", "/auth/v1/verify", {{"type", "recovery"}, {"email", str(o.email)}, {"token", token}});
    };
    QCOMPARE(verify(code(mail) == "00000000" ? "11111111" : "00000000").status, 403);
    // The signup code type does not open a recovery.
    QCOMPARE(m_b.request("POST", "/auth/v1/verify", {{"type", "signup"}, {"email", str(o.email)}, {"token", code(mail)}}).status,
             403);

    m_b.request("POST", "/test/v1/age-codes", {{"email", str(o.email)}, {"seconds", 3601}});
    const TestResponse expired = verify(code(mail));
    QCOMPARE(expired.status, 403);
    QCOMPARE(errorCode(expired), std::string("otp_expired"));

    QCOMPARE(m_b.request("POST", "/auth/v1/recover", {{"email", str(o.email)}}).status, 200);
    const TestResponse right = verify(code(m_b.lastMail(o.email)));
    QCOMPARE(right.status, 200);
    const QString token = QString::fromStdString(right.body["access_token"]);
    QCOMPARE(m_b.request("PUT", "/auth/v1/user", {{"password", "brand-new"}}, token).status, 200);
    QCOMPARE(signIn(o.email, "brand-new").status, 200);
    QCOMPARE(signIn(o.email, o.password).status, 400);

    // An unknown address is answered alike, and nothing is sent.
    const QString nobody = freshEmail("nobody");
    QCOMPARE(m_b.request("POST", "/auth/v1/recover", {{"email", str(nobody)}}).status, 200);
    QVERIFY(m_b.lastMail(nobody).is_null());
}

void TestAuth::codeIsVoidAfterTooManyWrongGuesses()
{
    const TestOwner o = m_b.createUser();
    QCOMPARE(m_b.request("POST", "/auth/v1/recover", {{"email", str(o.email)}}).status, 200);
    const std::string right = code(m_b.lastMail(o.email));
    for (int i = 0; i < 10; ++i) {
        const std::string guess = QString::number(10000000 + i).toStdString();
        if (guess != right)
            m_b.request("POST", "/auth/v1/verify", {{"type", "recovery"}, {"email", str(o.email)}, {"token", guess}});
    }
    QCOMPARE(m_b.request("POST", "/auth/v1/verify", {{"type", "recovery"}, {"email", str(o.email)}, {"token", right}}).status,
             403);
}

void TestAuth::oneTimeSignInCodeNeedsAnAccount()
{
    const QString nobody = freshEmail("otp-nobody");
    const TestResponse refused =
        m_b.request("POST", "/auth/v1/otp", {{"email", str(nobody)}, {"create_user", false}});
    QCOMPARE(refused.status, 422);
    QCOMPARE(errorCode(refused), std::string("otp_disabled"));
    QCOMPARE(m_b.request("POST", "/auth/v1/token?grant_type=password", {{"email", str(nobody)}, {"password", "secret1"}}).status,
             400);

    const TestOwner o = m_b.createUser();
    QCOMPARE(m_b.request("POST", "/auth/v1/otp", {{"email", str(o.email)}, {"create_user", false}}).status, 200);
    const Json mail = m_b.lastMail(o.email);
    QCOMPARE(mail["kind"].get<std::string>(), std::string("magiclink"));
    const TestResponse s = m_b.request("POST", "/auth/v1/verify", {{"type", "email"}, {"email", str(o.email)}, {"token", code(mail)}});
    QCOMPARE(s.status, 200);
    QCOMPARE(s.body["user"]["id"].get<std::string>(), str(o.userId));
}

void TestAuth::emailChangeIsConfirmedAtBothAddresses_data()
{
    QTest::addColumn<bool>("presentAddressFirst");
    QTest::addColumn<bool>("byLink");
    QTest::newRow("new address first, codes") << false << false;
    QTest::newRow("present address first, codes") << true << false;
    QTest::newRow("new address first, links") << false << true;
}

// The address changes once a code mailed to each address, the new one and the present one, is checked, in
// either order; the first answers that the other is awaited and begins no session.
void TestAuth::emailChangeIsConfirmedAtBothAddresses()
{
    QFETCH(bool, presentAddressFirst);
    QFETCH(bool, byLink);
    const TestOwner o = m_b.createUser();
    const TestOwner other = m_b.createUser();
    const TestResponse taken = m_b.request("PUT", "/auth/v1/user", {{"email", str(other.email)}}, o.accessToken);
    QCOMPARE(taken.status, 422);
    QCOMPARE(errorCode(taken), std::string("email_exists"));

    const QString next = freshEmail("moved");
    const TestResponse asked = m_b.request("PUT", "/auth/v1/user", {{"email", str(next)}}, o.accessToken);
    QCOMPARE(asked.status, 200);
    QCOMPARE(asked.body["new_email"].get<std::string>(), str(next.toLower()));
    QCOMPARE(asked.body["email"].get<std::string>(), str(o.email.toLower()));
    const Json toNew = m_b.lastMail(next), toPresent = m_b.lastMail(o.email);
    for (const Json& mail : {toNew, toPresent})
        QCOMPARE(mail["kind"].get<std::string>(), std::string("email_change"));
    QVERIFY2(QString::fromStdString(toPresent["text"]).contains(next.toLower()), toPresent.dump().c_str());
    QVERIFY(code(toNew) != code(toPresent));

    const auto check = [&](const QString& address, const Json& mail) {
        if (byLink) {
            const QUrl link(QString::fromStdString(mail["link"]));
            return m_b.request("GET", link.path() + "?" + link.query());
        }
        return m_b.request("POST", "/auth/v1/verify",
                           {{"type", "email_change"}, {"email", str(address)}, {"token", code(mail)}});
    };
    const auto [firstAddress, firstMail] = presentAddressFirst ? std::pair(o.email, toPresent) : std::pair(next, toNew);
    const auto [secondAddress, secondMail] = presentAddressFirst ? std::pair(next, toNew) : std::pair(o.email, toPresent);
    // A code is checked at its own address only.
    QCOMPARE(m_b.request("POST", "/auth/v1/verify",
                         {{"type", "email_change"}, {"email", str(secondAddress)}, {"token", code(firstMail)}})
                 .status,
             403);

    const TestResponse half = check(firstAddress, firstMail);
    QCOMPARE(half.status, 200);
    QVERIFY2(!half.body.contains("access_token"), half.raw.constData());
    QCOMPARE(half.body.value("msg", ""),
             std::string("Confirmation link accepted. Please proceed to confirm link sent to the other email"));
    QCOMPARE(m_b.request("GET", "/auth/v1/user", nullptr, o.accessToken).body["email"].get<std::string>(),
             str(o.email.toLower()));
    QCOMPARE(signIn(o.email, o.password).status, 200);
    QCOMPARE(signIn(next, o.password).status, 400);
    QCOMPARE(check(firstAddress, firstMail).status, 403);  // taken once

    const TestResponse done = check(secondAddress, secondMail);
    QCOMPARE(done.status, 200);
    QCOMPARE(signIn(next, o.password).status, 200);
    QCOMPARE(signIn(o.email, o.password).status, 400);
    // The address left is told, once the change is made.
    const Json notice = m_b.lastMail(o.email);
    QCOMPARE(notice["kind"].get<std::string>(), std::string("email_changed"));
    QVERIFY2(QString::fromStdString(notice["text"]).contains(next.toLower()), notice.dump().c_str());
    if (byLink)
        return;
    QCOMPARE(done.body["user"]["email"].get<std::string>(), str(next.toLower()));
    // The session the change gave is no mailed code of the address the account has now: it sets no password.
    const std::string moved = done.body["access_token"].get<std::string>();
    const TestResponse password = m_b.request("PUT", "/auth/v1/user", {{"password", "Another-pass-123"}}, QString::fromStdString(moved));
    QCOMPARE(password.status, 400);
    QCOMPARE(signIn(next, o.password).status, 200);
}

// A machine left signed in with the password asks to move the account to an address its holder reads and
// checks that address's code: the account stays where it is, nothing mailed to that address recovers it or
// signs it in, and the owner still signs in with the address and the password. Asking again starts over:
// the code checked before counts no more.
void TestAuth::signedInMachineCannotMoveTheAccountAway()
{
    const TestOwner o = m_b.createUser();
    const TestResponse left = signIn(o.email, o.password);
    QCOMPARE(left.status, 200);
    const QString session = QString::fromStdString(left.body["access_token"]);
    const QString taker = freshEmail("taker");
    QCOMPARE(m_b.request("PUT", "/auth/v1/user", {{"email", str(taker)}}, session).status, 200);
    const TestResponse checked = m_b.request("POST", "/auth/v1/verify",
                                            {{"type", "email_change"}, {"email", str(taker)}, {"token", code(m_b.lastMail(taker))}});
    QCOMPARE(checked.status, 200);

    const auto takeOver = [&] {
        // Recovery and a one-time code, as the code's reader would try them at that address.
        QCOMPARE(m_b.request("POST", "/auth/v1/recover", {{"email", str(taker)}}).status, 200);
        const Json recovery = m_b.lastMail(taker);
        if (recovery["kind"] == "recovery") {
            const TestResponse in = m_b.request("POST", "/auth/v1/verify",
                                               {{"type", "recovery"}, {"email", str(taker)}, {"token", code(recovery)}});
            if (in.status == 200)
                m_b.request("PUT", "/auth/v1/user", {{"password", "taken-over-1"}},
                            QString::fromStdString(in.body["access_token"]));
        }
        QCOMPARE(signIn(taker, "taken-over-1").status, 400);
        QCOMPARE(signIn(o.email, o.password).status, 200);
        QCOMPARE(signIn(taker, o.password).status, 400);
        QCOMPARE(m_b.request("POST", "/auth/v1/otp", {{"email", str(taker)}, {"create_user", false}}).status, 422);
    };
    takeOver();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(m_b.lastMail(taker)["kind"] == "email_change");  // nothing but the change's code went there

    // The change asked again, and its new address's code checked again: still one address's word.
    QCOMPARE(m_b.request("POST", "/test/v1/age-codes", {{"email", str(taker)}, {"seconds", 61}}).status, 200);
    QCOMPARE(m_b.request("POST", "/auth/v1/resend", {{"type", "email_change"}, {"email", str(taker)}}).status, 200);
    QCOMPARE(m_b.request("POST", "/auth/v1/verify",
                         {{"type", "email_change"}, {"email", str(taker)}, {"token", code(m_b.lastMail(taker))}})
                 .status,
             200);
    takeOver();
    const TestResponse me = m_b.request("GET", "/auth/v1/user", nullptr, session);
    QCOMPARE(me.body.value("email", ""), str(o.email.toLower()));
    QVERIFY(!checked.body.contains("access_token"));
}

// A password changes only with the code mailed to the account's address, as the application asks for it
// (a one-time sign-in code, then the change with the session it gives, at once): a session token alone, a
// code checked too long ago, or a code used once already changes nothing. The change ends the account's
// other sessions (their refresh tokens refused), and the session that made it goes on.
void TestAuth::passwordChangeNeedsTheMailedCodeAndEndsOtherSessions()
{
    const TestOwner o = m_b.createUser();
    const TestResponse here = signIn(o.email, o.password), there = signIn(o.email, o.password);
    QCOMPARE(here.status, 200);
    QCOMPARE(there.status, 200);
    const auto change = [&](const TestResponse& session, const char* password) {
        return m_b.request("PUT", "/auth/v1/user", {{"password", password}},
                           QString::fromStdString(session.body["access_token"]));
    };
    const auto byCode = [&] {
        const TestResponse sent = m_b.request("POST", "/auth/v1/otp", {{"email", str(o.email)}, {"create_user", false}});
        if (sent.status != 200)
            return sent;
        return m_b.request("POST", "/auth/v1/verify",
                           {{"type", "email"}, {"email", str(o.email)}, {"token", code(m_b.lastMail(o.email))}});
    };
    const auto refresh = [&](const TestResponse& session) {
        return m_b.request("POST", "/auth/v1/token?grant_type=refresh_token",
                           {{"refresh_token", session.body["refresh_token"]}});
    };

    const TestResponse alone = change(here, "taken-over");
    QCOMPARE(alone.status, 400);
    QCOMPARE(errorCode(alone), std::string("reauthentication_needed"));
    const TestResponse late = byCode();
    QCOMPARE(late.status, 200);
    QCOMPARE(m_b.request("POST", "/test/v1/age-codes", {{"email", str(o.email)}, {"seconds", 601}}).status, 200);
    QCOMPARE(errorCode(change(late, "too-late")), std::string("reauthentication_needed"));
    QCOMPARE(signIn(o.email, o.password).status, 200);

    const TestResponse checked = byCode();
    QCOMPARE(checked.status, 200);
    QCOMPARE(change(checked, "changed-1").status, 200);
    QCOMPARE(errorCode(change(checked, "changed-2")), std::string("reauthentication_needed"));
    QCOMPARE(signIn(o.email, "changed-1").status, 200);

    for (const TestResponse* other : {&here, &there, &late}) {
        const TestResponse renewed = refresh(*other);
        QCOMPARE(renewed.status, 400);
        QCOMPARE(errorCode(renewed), std::string("refresh_token_not_found"));
    }
    QCOMPARE(refresh(checked).status, 200);
}

// Four password changes sent at once with one code's session: the code is taken by exactly one.
void TestAuth::oneCodeAllowsOnePasswordChangeOfMany()
{
    const TestOwner o = m_b.createUser();
    QCOMPARE(m_b.request("POST", "/auth/v1/otp", {{"email", str(o.email)}, {"create_user", false}}).status, 200);
    const TestResponse byCode = m_b.request("POST", "/auth/v1/verify",
                                           {{"type", "email"}, {"email", str(o.email)}, {"token", code(m_b.lastMail(o.email))}});
    QCOMPARE(byCode.status, 200);
    const QString token = QString::fromStdString(byCode.body["access_token"]);
    constexpr int kChanges = 4;
    TestResponse answers[kChanges];
    {
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kChanges; ++i)
            threads.emplace_back([&, i] {
                ++ready;
                while (ready.load() < kChanges)
                    std::this_thread::yield();
                answers[i] = m_b.request("PUT", "/auth/v1/user", {{"password", "changed-at-once-" + std::to_string(i)}}, token);
            });
        for (auto& t : threads)
            t.join();
    }
    int changed = -1;
    for (int i = 0; i < kChanges; ++i) {
        if (answers[i].status == 200) {
            QVERIFY2(changed < 0, "a second change went through");
            changed = i;
        } else {
            QCOMPARE(answers[i].status, 400);
            QCOMPARE(errorCode(answers[i]), std::string("reauthentication_needed"));
        }
    }
    QVERIFY(changed >= 0);
    for (int i = 0; i < kChanges; ++i)
        QCOMPARE(signIn(o.email, QString("changed-at-once-%1").arg(i)).status, i == changed ? 200 : 400);
}

// Two accounts ask to move to one address: whoever holds it confirms the change whose code they were sent.
void TestAuth::twoAccountsMovingToOneAddressEachKeepTheirCode()
{
    const TestOwner first = m_b.createUser();
    const TestOwner second = m_b.createUser();
    const QString next = freshEmail("wanted");
    QCOMPARE(m_b.request("PUT", "/auth/v1/user", {{"email", str(next)}}, first.accessToken).status, 200);
    const std::string firstCode = code(m_b.lastMail(next));
    QCOMPARE(m_b.request("PUT", "/auth/v1/user", {{"email", str(next)}}, second.accessToken).status, 200);
    const std::string secondCode = code(m_b.lastMail(next));
    const auto verify = [&](const std::string& token, const QString& address) {
        return m_b.request("POST", "/auth/v1/verify", {{"type", "email_change"}, {"email", str(address)}, {"token", token}});
    };
    QCOMPARE(verify("abcdef", next).status, 403);  // codes are digits

    QCOMPARE(verify(firstCode, next).status, 200);
    QCOMPARE(verify(code(m_b.lastMail(second.email)), second.email).status, 200);  // the second's present address
    const TestResponse moved = verify(code(m_b.lastMail(first.email)), first.email);
    QCOMPARE(moved.status, 200);
    QCOMPARE(moved.body["user"]["id"].get<std::string>(), str(first.userId));
    QCOMPARE(moved.body["user"]["email"].get<std::string>(), str(next.toLower()));
    // The address is now the first account's: the second change cannot take it.
    const TestResponse late = verify(secondCode, next);
    QCOMPARE(late.status, 422);
    QCOMPARE(errorCode(late), std::string("email_exists"));
    QCOMPARE(signIn(next, first.password).status, 200);
    QCOMPARE(signIn(second.email, second.password).status, 200);
}

// Addresses of the login domain are the school app admins' sign-in names: neither a sign-up nor an e-mail
// change takes one, existing or not, and the answers are alike, so that they tell nothing about which exist.
void TestAuth::loginDomainAddressesAreTheAdminFunctionsOnly()
{
    const QString domain = m_b.value("TAVRO_LOGIN_EMAIL_DOMAIN");
    QVERIFY(!domain.isEmpty());
    const TestOwner owner = m_b.createOwner();
    const QString taken = "taken_" + QUuid::createUuid().toString(QUuid::Id128).left(10);
    QCOMPARE(m_b.request("POST", "/functions/v1/manage-school-app-admin",
                        {{"action", "create"}, {"school_id", str(owner.schoolId)}, {"full_name", "مدير"},
                         {"username", str(taken)}, {"password", "secret1"}, {"role", "manager"}},
                        owner.accessToken)
                 .status,
             200);
    const QString free = "principal_" + QUuid::createUuid().toString(QUuid::Id128).left(10);

    std::set<std::string> answers;
    for (const QString& address : {taken + "@" + domain, free + "@" + domain, " " + free.toUpper() + "@" + domain.toUpper()}) {
        const TestResponse up = m_b.request("POST", "/auth/v1/signup",
                                           {{"email", str(address)}, {"password", "secret1"},
                                            {"data", {{"app_only_admin", true}, {"full_name", "x"}}}});
        QCOMPARE(up.status, 400);
        QCOMPARE(errorCode(up), std::string("email_address_not_authorized"));
        QVERIFY(!up.body.contains("access_token"));
        answers.insert(up.raw.toStdString());

        const TestResponse change = m_b.request("PUT", "/auth/v1/user", {{"email", str(address)}}, owner.accessToken);
        QCOMPARE(change.status, 400);
        QCOMPARE(errorCode(change), std::string("email_address_not_authorized"));
        answers.insert(change.raw.toStdString());
    }
    QCOMPARE(answers.size(), size_t(1));
    QVERIFY(m_b.lastMail(free + "@" + domain).is_null());
    QCOMPARE(m_b.request("GET", "/auth/v1/user", nullptr, owner.accessToken).body["new_email"], Json());

    // The free name is still the owner's to give.
    QCOMPARE(m_b.request("POST", "/functions/v1/manage-school-app-admin",
                        {{"action", "create"}, {"school_id", str(owner.schoolId)}, {"full_name", "مدير"},
                         {"username", str(free)}, {"password", "secret1"}, {"role", "assistant"}},
                        owner.accessToken)
                 .status,
             200);
}

void TestAuth::passwordRules_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::addRow("too short") << "12345" << 422 << "weak_password";
    QTest::addRow("same as before") << "" << 422 << "same_password";
    QTest::addRow("six Arabic letters") << "كلمةسر" << 200 << "";
}

void TestAuth::passwordRules()
{
    QFETCH(QString, password);
    QFETCH(int, status);
    QFETCH(QString, code);
    const TestOwner o = m_b.createUser();
    const QString chosen = password.isEmpty() ? o.password : password;
    const TestResponse r = m_b.request("PUT", "/auth/v1/user", {{"password", str(chosen)}}, o.accessToken);
    QCOMPARE(r.status, status);
    QCOMPARE(QString::fromStdString(errorCode(r)), code);
    const TestResponse short_ =
        m_b.request("POST", "/auth/v1/signup", {{"email", str(freshEmail("short"))}, {"password", "12345"}});
    QCOMPARE(errorCode(short_), std::string("weak_password"));
}

void TestAuth::badTokensAreRefused()
{
    const TestOwner o = m_b.createUser();
    QString forged = o.accessToken;
    forged[forged.size() - 2] = forged[forged.size() - 2] == 'A' ? 'B' : 'A';
    const TestResponse r = m_b.request("GET", "/auth/v1/user", nullptr, forged);
    QCOMPARE(r.status, 403);
    QCOMPARE(errorCode(r), std::string("bad_jwt"));
    // The anonymous key is no account.
    QCOMPARE(m_b.request("GET", "/auth/v1/user", nullptr).status, 403);
    QCOMPARE(errorCode(m_b.requestRaw("GET", "/auth/v1/user", {}, {}, {}, {{"Authorization", ""}})),
             std::string("no_authorization"));
}

void TestAuth::pkceLinkGivesCodeForVerifier()
{
    const QByteArray verifier = "a-verifier-long-enough-to-be-a-real-pkce-verifier-0123456789";
    const QByteArray challenge = QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                                     .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    const QString email = freshEmail("pkce");
    QCOMPARE(m_b.request("POST", "/auth/v1/signup",
                        {{"email", str(email)}, {"password", "secret1"}, {"code_challenge", challenge.toStdString()},
                         {"code_challenge_method", "s256"}})
                 .status,
             200);
    const QUrl link(QString::fromStdString(m_b.lastMail(email)["link"]));
    const TestResponse opened = m_b.request("GET", link.path() + "?" + link.query());
    QCOMPARE(opened.status, 200);
    const std::string authCode = opened.body["code"];
    QVERIFY(!authCode.empty());

    const TestResponse wrong = m_b.request("POST", "/auth/v1/token?grant_type=pkce",
                                          {{"auth_code", authCode}, {"code_verifier", "not-the-verifier"}});
    QCOMPARE(wrong.status, 403);
    QCOMPARE(errorCode(wrong), std::string("bad_code_verifier"));
    const TestResponse s = m_b.request("POST", "/auth/v1/token?grant_type=pkce",
                                      {{"auth_code", authCode}, {"code_verifier", verifier.toStdString()}});
    QCOMPARE(s.status, 200);
    QCOMPARE(s.body["user"]["email"].get<std::string>(), str(email.toLower()));
    // An authorisation code is exchanged once.
    QCOMPARE(m_b.request("POST", "/auth/v1/token?grant_type=pkce",
                        {{"auth_code", authCode}, {"code_verifier", verifier.toStdString()}})
                 .status,
             404);
}

void TestAuth::googleIsNotEnabled()
{
    const TestResponse r = m_b.request("GET", "/auth/v1/authorize?provider=google&redirect_to=io.supabase."
                                             "tavrotimetable%3A%2F%2Flogin-callback%2F&code_challenge=x&"
                                             "code_challenge_method=s256");
    QCOMPARE(r.status, 400);
    QVERIFY(QString::fromStdString(r.body["msg"]).contains("provider is not enabled"));
}

void TestAuth::requestsNeedTheApiKey()
{
    const TestResponse r = m_b.requestRaw("POST", "/auth/v1/token?grant_type=password", R"({"email":"a@b.c","password":"x"})",
                                         "application/json", {}, {{"apikey", ""}});
    QCOMPARE(r.status, 401);
}

void TestAuth::signUpAgainBeforeConfirmationLooksNew()
{
    // The shape of a new address's sign-up: its keys, and those of its identity.
    const auto shape = [](const Json& user) {
        QStringList keys;
        for (const auto& [k, v] : user.items())
            keys << QString::fromStdString(k);
        if (user.contains("identities") && !user["identities"].empty())
            for (const auto& [k, v] : user["identities"][0].items())
                keys << "identities." + QString::fromStdString(k);
        return keys;
    };
    const TestResponse fresh =
        m_b.request("POST", "/auth/v1/signup", {{"email", str(freshEmail("new"))}, {"password", "secret1"}});
    QCOMPARE(fresh.status, 200);

    const QString email = freshEmail("again");
    const TestResponse first =
        m_b.request("POST", "/auth/v1/signup?redirect_to=" + QUrl::toPercentEncoding("http://localhost:1111/owner"),
                    {{"email", str(email)}, {"password", "owner-secret"}, {"data", {{"full_name", "المالك"}}}});
    QCOMPARE(first.status, 200);
    const Json mailed = m_b.lastMail(email);

    // The same, still unconfirmed, address signs up again within the minute: the answer is a new sign-up's
    // (an identity: the application asks for the code) for a made-up account holding what was just sent and
    // nothing of the account's; the code and link just mailed stand, and confirm the password typed last.
    const TestResponse again =
        m_b.request("POST", "/auth/v1/signup?redirect_to=" + QUrl::toPercentEncoding("http://localhost:2222/stranger"),
                    {{"email", str(email)}, {"password", "stranger-pw"}, {"data", {{"app_only_admin", true}}}});
    QCOMPARE(again.status, 200);
    QCOMPARE(shape(again.body), shape(fresh.body));
    QCOMPARE(again.body["identities"].size(), size_t(1));
    QVERIFY(again.body["id"] != first.body["id"]);
    QCOMPARE(again.body["identities"][0]["user_id"], again.body["id"]);
    QCOMPARE(again.body["email"], first.body["email"]);
    QCOMPARE(again.body["user_metadata"], Json({{"app_only_admin", true}}));
    QCOMPARE(m_b.lastMail(email), mailed);

    // The mailed link leads where the first sign-up asked, into the account, whose password is the last one
    // given and whose details are the first sign-up's.
    const QUrl link(QString::fromStdString(mailed["link"]));
    const TestResponse opened = m_b.requestRaw("GET", link.path() + "?" + link.query(QUrl::FullyEncoded), {}, {}, {},
                                              {{"apikey", ""}, {"Authorization", ""}});
    QCOMPARE(opened.status, 303);
    QVERIFY2(opened.header("Location").startsWith("http://localhost:1111/owner#access_token="),
             opened.header("Location").constData());
    QCOMPARE(signIn(email, "owner-secret").status, 400);
    const TestResponse in = signIn(email, "stranger-pw");
    QCOMPARE(in.status, 200);
    QCOMPARE(in.body["user"]["user_metadata"], Json({{"full_name", "المالك"}}));

    // Signing up again a minute later mails a new code (the owner may have lost the first), which confirms
    // the account with the password typed last; before it is confirmed, neither password signs in.
    const QString late = freshEmail("late");
    QCOMPARE(m_b.request("POST", "/auth/v1/signup", {{"email", str(late)}, {"password", "secret1"}}).status, 200);
    const Json lost = m_b.lastMail(late);
    m_b.request("POST", "/test/v1/age-codes", {{"email", str(late)}, {"seconds", 61}});
    const TestResponse lateAgain =
        m_b.request("POST", "/auth/v1/signup", {{"email", str(late)}, {"password", "another1"}});
    QCOMPARE(lateAgain.status, 200);
    QCOMPARE(shape(lateAgain.body), shape(fresh.body));
    const Json mailedAgain = m_b.lastMail(late);
    QVERIFY(mailedAgain != lost);
    QCOMPARE(errorCode(signIn(late, "another1")), std::string("email_not_confirmed"));
    QCOMPARE(m_b.request("POST", "/auth/v1/verify", {{"type", "signup"}, {"email", str(late)}, {"token", code(mailedAgain)}})
                 .status,
             200);
    QCOMPARE(signIn(late, "secret1").status, 400);
    QCOMPARE(signIn(late, "another1").status, 200);
}

void TestAuth::mailedLinksLeadOnlyToAllowedPlaces_data()
{
    // The fixture's server has the site https://site.tavro.test.
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("followed");
    QTest::addRow("the application") << "io.supabase.tavrotimetable://login-callback/" << true;
    QTest::addRow("loopback, any port") << "http://localhost:43117/callback?x=1" << true;
    QTest::addRow("loopback address") << "http://127.0.0.1:9/x" << true;
    QTest::addRow("loopback, upper case") << "HTTP://LOCALHOST/" << true;
    QTest::addRow("the site") << "https://site.tavro.test/welcome" << true;
    QTest::addRow("user name before the host") << "http://localhost@evil.example/" << false;
    QTest::addRow("loopback as a subdomain") << "http://localhost.evil.example/" << false;
    QTest::addRow("loopback address as a subdomain") << "http://127.0.0.1.evil.example/x" << false;
    QTest::addRow("password before the host") << "http://localhost:1@evil.example/" << false;
    QTest::addRow("backslash") << "http://localhost\\@evil.example/" << false;
    QTest::addRow("site as a subdomain") << "https://site.tavro.test.evil.example/" << false;
    QTest::addRow("site, other port") << "https://site.tavro.test:8443/" << false;
    QTest::addRow("site, plain http") << "http://site.tavro.test/" << false;
    QTest::addRow("scheme-relative") << "//localhost/" << false;
    QTest::addRow("another scheme") << "io.supabase.tavrotimetable.evil://login-callback/" << false;
}

void TestAuth::mailedLinksLeadOnlyToAllowedPlaces()
{
    QFETCH(QString, target);
    QFETCH(bool, followed);
    const TestOwner o = m_b.createUser();
    QCOMPARE(m_b.request("POST", "/auth/v1/recover?redirect_to=" + QUrl::toPercentEncoding(target), {{"email", str(o.email)}})
                 .status,
             200);
    // The link is opened as a browser opens it: without the project's key.
    const QUrl link(QString::fromStdString(m_b.lastMail(o.email)["link"]));
    const TestResponse opened = m_b.requestRaw("GET", link.path() + "?" + link.query(QUrl::FullyEncoded), {}, {}, {},
                                              {{"apikey", ""}, {"Authorization", ""}});
    if (!followed) {
        QCOMPARE(opened.status, 200);
        QVERIFY(opened.header("Location").isEmpty());
        return;
    }
    QCOMPARE(opened.status, 303);
    const QByteArray location = opened.header("Location");
    QVERIFY2(location.startsWith(target.toUtf8() + "#access_token="), location.constData());
    const QString access = QUrlQuery(QUrl(QString::fromUtf8(location)).fragment()).queryItemValue("access_token");
    QCOMPARE(m_b.request("GET", "/auth/v1/user", nullptr, access).body["id"].get<std::string>(), str(o.userId));
}

void TestAuth::simultaneousRefreshesKeepTheSession()
{
    const TestOwner o = m_b.createUser();
    const TestResponse in = signIn(o.email, o.password);
    const std::string refresh = in.body["refresh_token"];
    // Two requests of one client (two windows, a retry) refresh the same token at the same moment.
    TestResponse answers[2];
    {
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 2; ++i)
            threads.emplace_back([&, i] {
                ++ready;
                while (ready.load() < 2)
                    std::this_thread::yield();
                answers[i] = m_b.request("POST", "/auth/v1/token?grant_type=refresh_token", {{"refresh_token", refresh}});
            });
        for (auto& t : threads)
            t.join();
    }
    std::set<std::string> sessions;
    for (const TestResponse& a : answers) {
        QVERIFY2(a.status == 200, a.raw.constData());
        const QString access = QString::fromStdString(a.body["access_token"]);
        const QByteArray payload = QByteArray::fromBase64(access.section('.', 1, 1).toLatin1(), QByteArray::Base64UrlEncoding);
        sessions.insert(json::parse(payload)["session_id"].get<std::string>());
        QCOMPARE(m_b.request("GET", "/auth/v1/user", nullptr, access).status, 200);
    }
    QCOMPARE(sessions.size(), size_t(1));
    QCOMPARE(sessions, std::set<std::string>{json::parse(QByteArray::fromBase64(
        QString::fromStdString(in.body["access_token"]).section('.', 1, 1).toLatin1(),
        QByteArray::Base64UrlEncoding))["session_id"].get<std::string>()});
    // Each new refresh token goes on as usual.
    for (const TestResponse& a : answers)
        QCOMPARE(m_b.request("POST", "/auth/v1/token?grant_type=refresh_token", {{"refresh_token", a.body["refresh_token"]}})
                     .status,
                 200);
}

TAVRO_TEST_GUILESS_MAIN(TestAuth)
#include "test_auth.moc"
