// The settings screen's account and contact sections against tavro-backend, with the codes the server
// mails to its outbox: a password changed (a wrong code refused first) and signed in with; an e-mail
// changed with a resent code and the present address's code, said changed and shown in the account row only
// then; the owner's messages listed newest first,
// never another owner's, still after the account's address changed, and an insert naming another address
// refused.
#include "ui/shell/screen_inputs.h"
#include "backend_test_session.h"
#include "test_services.h"
#include "ui/widgets/message_bar.h"
#include "ui/settings/school_data_screen.h"
#include "ui/widgets/busy_button.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include "test_main.h"

#include "ui/widgets/text_direction.h"

namespace test_account_section {

namespace {

struct Fixture {
    explicit Fixture(const TestBackend& backend) : session(backend), kit(session.client()) {
        window.resize(1100, 900);
        screen = new SchoolDataScreen(session.schoolId(), schoolDataInputs(kit.services), &window);
        window.show();
        QSignalSpy spy(screen, &SchoolDataScreen::loaded);
        if (screen->isLoading())
            spy.wait(10000);
    }
    // What the user reads: in the dialog open over the window, if any.
    const Message& message() { return MessageBar::shownFor(&window)->current(); }
    // Waits until the bar shows a message other than `before`.
    bool waitMessage(QString before = {}) {  // a copy: the bar showing `before` may close with its dialog
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000) {
            QTest::qWait(20);
            if (MessageBar::shownFor(&window)->isShowing() && message().text != before)
                return true;
        }
        return false;
    }
    void press(QDialog* dialog, const QString& name) {
        auto* b = dialog->findChild<QPushButton*>(name);
        QVERIFY2(b, qPrintable(name));
        QTRY_VERIFY(b->isEnabled() && !static_cast<BusyButton*>(b)->isBusy());
        MessageBar::shownFor(&window)->dismiss();
        b->click();
    }
    QString code(const QString& to) const { return json::textOr(session.backend.lastMail(to), "code"); }

    OwnerSession session;
    TestServices kit;
    QWidget window;
    SchoolDataScreen* screen = nullptr;
};

int signInStatus(const TestBackend& backend, const QString& email, const QString& password) {
    return backend
        .request("POST", "/auth/v1/token?grant_type=password",
                 Json{{"email", email.toStdString()}, {"password", password.toStdString()}})
        .status;
}

}  // namespace

class TestAccountSection : public QObject {
    Q_OBJECT
private slots:
    void passwordChangedWithTheMailedCode();
    void passwordDialogCancelledDuringTheCheck();
    void emailChangedWithAResentCode();
    void emailRefusalsSaidInArabic();
    void messagesAreTheOwnersOwnNewestFirst();

private:
    TestBackend backend = TestBackend::fromEnv();
};

void TestAccountSection::passwordChangedWithTheMailedCode() {
    Fixture f(backend);
    const QString email = f.session.owner.email;
    QCOMPARE(f.screen->findChild<QLabel*>(QStringLiteral("accountEmail"))->text(), textdir::isolated(email));
    QPointer<QDialog> dialog = f.screen->_showChangePasswordDialog();
    // Enter in the opened dialog sends the code: the action, not "إلغاء", holds the focus and the default.
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialog.data(), Qt::Key_Return);
    QVERIFY(f.waitMessage());
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(f.message().text, QStringLiteral("تم إرسال رمز التحقق إلى بريدك الإلكتروني"));
    const QString code = f.code(email);
    QCOMPARE(code.size(), 6);

    auto* codeField = dialog->findChild<QLineEdit*>(QStringLiteral("passwordCode"));
    QTRY_VERIFY(codeField->isVisible());
    dialog->findChild<QLineEdit*>(QStringLiteral("newPassword"))->setText(QStringLiteral("  fresh-pass-9  "));
    dialog->findChild<QLineEdit*>(QStringLiteral("confirmPassword"))->setText(QStringLiteral("fresh-pass-9"));
    // A six-character code that is not the mailed one passes the check and is refused by the service.
    codeField->setText(code == QStringLiteral("000000") ? QStringLiteral("111111") : QStringLiteral("000000"));
    f.press(dialog, QStringLiteral("passwordMain"));
    QVERIFY(f.waitMessage());
    QVERIFY2(f.message().text.startsWith(QStringLiteral("فشل التغيير: ")), qPrintable(f.message().text));
    QVERIFY(dialog && dialog->isVisible());

    codeField->setText(code);
    // Enter in a field confirms.
    QTRY_VERIFY(!static_cast<BusyButton*>(dialog->findChild<QPushButton*>(QStringLiteral("passwordMain")))->isBusy());
    MessageBar::shownFor(&f.window)->dismiss();
    QTest::keyClick(codeField, Qt::Key_Return);
    QVERIFY(f.waitMessage());
    QCOMPARE(f.message().text, QStringLiteral("تم تغيير كلمة المرور بنجاح"));
    QTRY_VERIFY(!dialog || !dialog->isVisible());
    QCOMPARE(signInStatus(backend, email, QStringLiteral("fresh-pass-9")), 200);
    QVERIFY(signInStatus(backend, email, f.session.owner.password) != 200);
}

// "إلغاء" while the code is being checked deletes the dialog: the check ends without touching it, and the
// password is not changed behind the user's back.
void TestAccountSection::passwordDialogCancelledDuringTheCheck() {
    Fixture f(backend);
    const QString email = f.session.owner.email;
    QPointer<QDialog> dialog = f.screen->_showChangePasswordDialog();
    f.press(dialog, QStringLiteral("passwordMain"));
    QVERIFY(f.waitMessage());
    auto* codeField = dialog->findChild<QLineEdit*>(QStringLiteral("passwordCode"));
    QTRY_VERIFY(codeField->isVisible());
    codeField->setText(f.code(email));
    dialog->findChild<QLineEdit*>(QStringLiteral("newPassword"))->setText(QStringLiteral("never-set-1"));
    dialog->findChild<QLineEdit*>(QStringLiteral("confirmPassword"))->setText(QStringLiteral("never-set-1"));
    f.press(dialog, QStringLiteral("passwordMain"));
    QPushButton* cancel = nullptr;
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("إلغاء"))
            cancel = b;
    QVERIFY(cancel);
    cancel->click();
    QTRY_VERIFY(!dialog);
    QTest::qWait(1500);  // the check's answer arrives after the dialog is gone
    QCOMPARE(signInStatus(backend, email, f.session.owner.password), 200);
    QVERIFY(signInStatus(backend, email, QStringLiteral("never-set-1")) != 200);
}

void TestAccountSection::emailChangedWithAResentCode() {
    Fixture f(backend);
    const QString newAddress = QStringLiteral("moved-%1@example.test").arg(QDateTime::currentMSecsSinceEpoch());
    QPointer<QDialog> dialog = f.screen->_showChangeEmailDialog();
    // Nothing typed: an orange check, nothing sent.
    f.press(dialog, QStringLiteral("emailMain"));
    QCOMPARE(f.message().text, QStringLiteral("الرجاء إدخال البريد الإلكتروني الجديد"));
    dialog->findChild<QLineEdit*>(QStringLiteral("newEmail"))->setText(QLatin1Char(' ') + newAddress);
    f.press(dialog, QStringLiteral("emailMain"));
    QVERIFY(f.waitMessage());
    QCOMPARE(f.message().text, QStringLiteral("تم إرسال رمز التحقق إلى البريد الجديد"));
    const QString first = f.code(newAddress);
    QCOMPARE(first.size(), 6);
    auto* codeField = dialog->findChild<QLineEdit*>(QStringLiteral("emailCode"));
    QCOMPARE(codeField->maxLength(), 6);
    // The code is what comes next: the caret waits in its field.
    QCOMPARE(dialog->focusWidget(), codeField);

    // The service mails a kind of code once a minute: the first code is made a minute old.
    QCOMPARE(backend.request("POST", "/test/v1/age-codes", Json{{"email", newAddress.toStdString()}, {"seconds", 61}}).status,
             200);
    f.press(dialog, QStringLiteral("emailResend"));
    QVERIFY(f.waitMessage());
    QCOMPARE(f.message().text, QStringLiteral("تم إعادة إرسال رمز التحقق"));
    const QString resent = f.code(newAddress);
    QCOMPARE(resent.size(), 6);

    codeField->setText(resent);
    f.press(dialog, QStringLiteral("emailMain"));
    QVERIFY(f.waitMessage());
    // The new address's code alone changes nothing: the service waits for the present address's code, and
    // the dialog says so and asks for it.
    const QString present = f.session.owner.email;
    QCOMPARE(f.message().text,
             QStringLiteral("تم التحقق من البريد الجديد؛ أدخل الرمز المرسل إلى بريدك الحالي لإتمام التغيير"));
    QVERIFY(dialog && dialog->isVisible());
    auto* presentField = dialog->findChild<QLineEdit*>(QStringLiteral("presentAddressCode"));
    QTRY_VERIFY(presentField->isVisible());
    QCOMPARE(dialog->focusWidget(), presentField);
    QVERIFY(!codeField->isEnabled());
    QVERIFY(textdir::plain(dialog->findChild<QLabel*>(QStringLiteral("presentAddressNote"))->text())
                .contains(present, Qt::CaseInsensitive));
    QCOMPARE(f.screen->findChild<QLabel*>(QStringLiteral("accountEmail"))->text(), textdir::isolated(present));
    QVERIFY(signInStatus(backend, newAddress, f.session.owner.password) != 200);

    const QString presentCode = f.code(present);
    QCOMPARE(presentCode.size(), 6);
    presentField->setText(presentCode == QStringLiteral("000000") ? QStringLiteral("111111") : QStringLiteral("000000"));
    f.press(dialog, QStringLiteral("emailMain"));
    QVERIFY(f.waitMessage());
    QVERIFY2(f.message().text.contains(QStringLiteral("من بريدك الإلكتروني الحالي")), qPrintable(f.message().text));
    QVERIFY(dialog && dialog->isVisible());

    presentField->setText(presentCode);
    f.press(dialog, QStringLiteral("emailMain"));
    QVERIFY(f.waitMessage());
    QCOMPARE(f.message().text, QStringLiteral("تم تغيير البريد الإلكتروني بنجاح"));
    QTRY_VERIFY(!dialog || !dialog->isVisible());
    QCOMPARE(f.screen->findChild<QLabel*>(QStringLiteral("accountEmail"))->text(), textdir::isolated(newAddress));
    QCOMPARE(signInStatus(backend, newAddress, f.session.owner.password), 200);
}

// The e-mail dialog's refusals as the real server gives them, said in Arabic: the address the account has
// already (nothing sent), an address of the login domain, and a session ended by a sign-out on another
// machine, with the way back to sign in.
void TestAccountSection::emailRefusalsSaidInArabic() {
    Fixture f(backend);
    const QString email = f.session.owner.email;
    const Json mailBefore = backend.lastMail(email);
    QPointer<QDialog> dialog = f.screen->_showChangeEmailDialog();
    auto* address = dialog->findChild<QLineEdit*>(QStringLiteral("newEmail"));
    address->setText(QLatin1Char(' ') + email.toUpper());
    f.press(dialog, QStringLiteral("emailMain"));
    QVERIFY(f.waitMessage());
    QCOMPARE(f.message().text,
             QStringLiteral("هذا هو البريد الإلكتروني الحالي لهذا الحساب؛ أدخل عنواناً آخر لتغييره (لم يُرسل أي رمز)"));
    QCOMPARE(backend.lastMail(email), mailBefore);
    QVERIFY(!dialog->findChild<QLineEdit*>(QStringLiteral("emailCode"))->isVisibleTo(dialog));

    address->setText(QStringLiteral("someone@school.test"));
    f.press(dialog, QStringLiteral("emailMain"));
    QVERIFY(f.waitMessage());
    QCOMPARE(f.message().text, QStringLiteral("فشل إرسال الرمز: ") +
                                   textdir::isolated(QStringLiteral("عناوين هذا النطاق محجوزة لحسابات مشرفي تطبيق المدرسة؛ "
                                                                    "استخدم عنوان بريد آخر (الرمز email_address_not_authorized)")));

    // Another machine signs the account out, which ends every session of it.
    QCOMPARE(backend.request("POST", "/auth/v1/logout?scope=global", nullptr, f.session.owner.accessToken).status, 204);
    address->setText(QStringLiteral("moved-%1@example.test").arg(QDateTime::currentMSecsSinceEpoch()));
    f.press(dialog, QStringLiteral("emailMain"));
    QVERIFY(f.waitMessage());
    const Message shown = f.message();
    QVERIFY2(shown.text.startsWith(QStringLiteral("فشل إرسال الرمز: ")) &&
                 shown.text.contains(QStringLiteral("سُجّل الخروج من الحساب على جهاز آخر")),
             qPrintable(shown.text));
    QVERIFY2(!shown.text.contains(QLatin1String("Session")), qPrintable(shown.text));
    QCOMPARE(shown.actionText, QStringLiteral("تسجيل الدخول"));
    QVERIFY(f.session.client().auth().currentSession().is_object());
    shown.action();
    QTRY_VERIFY_WITH_TIMEOUT(f.session.client().auth().currentSession().is_null(), 10000);
}

void TestAccountSection::messagesAreTheOwnersOwnNewestFirst() {
    Fixture f(backend);
    OwnerSession other(backend);
    const auto store = [](const OwnerSession& s, const char* subject, const char* at, Json extra = Json::object()) {
        Json row{{"user_email", s.owner.email.toStdString()}, {"subject", subject}, {"message", "نص"},
                 {"is_read", false}, {"created_at", at}};
        row.update(extra);
        const TestResponse r = s.backend.request("POST", "/rest/v1/contact_messages", Json::array({row}),
                                                 s.owner.accessToken, {{"Prefer", "return=minimal"}});
        return r.status;
    };
    QCOMPARE(store(f.session, "الأقدم", "2026-01-01T08:00:00+00:00"), 201);
    QCOMPARE(store(f.session, "الأحدث", "2026-02-01T08:00:00+00:00"), 201);
    QCOMPARE(store(other, "رسالة غيري", "2026-03-01T08:00:00+00:00"), 201);
    // A message under another owner's address is refused by the server.
    const TestResponse forged = backend.request(
        "POST", "/rest/v1/contact_messages",
        Json::array({Json{{"user_email", other.owner.email.toStdString()}, {"subject", "x"}, {"message", "y"}}}),
        f.session.owner.accessToken);
    QVERIFY2(forged.status >= 400, forged.raw.constData());

    f.screen->_showMyMessages();
    QDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = f.screen->findChild<QDialog*>(QStringLiteral("myMessagesDialog"))) != nullptr);
    QStringList titles;
    for (QLabel* l : dialog->findChildren<QLabel*>(QStringLiteral("messageTitle")))
        titles << textdir::plain(l->text());  // the titles stand isolated
    QCOMPARE(titles, (QStringList{QStringLiteral("الأحدث"), QStringLiteral("الأقدم")}));
    // Waiting for a reply until the operator answers.
    QCOMPARE(dialog->findChildren<QLabel*>(QStringLiteral("messageRepliedAt")).size(), 0);
    QPointer<QDialog> first = dialog;
    dialog->close();
    QTRY_VERIFY(!first);

    // The owner changes the account's address: the messages written under the old one are still its own.
    const QString moved = QStringLiteral("moved-%1@example.test").arg(QDateTime::currentMSecsSinceEpoch());
    QPointer<QDialog> change = f.screen->_showChangeEmailDialog();
    change->findChild<QLineEdit*>(QStringLiteral("newEmail"))->setText(moved);
    f.press(change, QStringLiteral("emailMain"));
    QVERIFY(f.waitMessage());
    change->findChild<QLineEdit*>(QStringLiteral("emailCode"))->setText(f.code(moved));
    f.press(change, QStringLiteral("emailMain"));
    QVERIFY(f.waitMessage(f.message().text));
    change->findChild<QLineEdit*>(QStringLiteral("presentAddressCode"))->setText(f.code(f.session.owner.email));
    f.press(change, QStringLiteral("emailMain"));
    QVERIFY(f.waitMessage(f.message().text));
    QCOMPARE(f.message().text, QStringLiteral("تم تغيير البريد الإلكتروني بنجاح"));
    QTRY_VERIFY(!change || !change->isVisible());
    f.screen->_showMyMessages();
    QTRY_VERIFY((dialog = f.screen->findChild<QDialog*>(QStringLiteral("myMessagesDialog"))) != nullptr);
    titles.clear();
    for (QLabel* l : dialog->findChildren<QLabel*>(QStringLiteral("messageTitle")))
        titles << textdir::plain(l->text());
    QCOMPARE(titles, (QStringList{QStringLiteral("الأحدث"), QStringLiteral("الأقدم")}));
    dialog->close();
}

}  // namespace test_account_section

TAVRO_TEST_MAIN(test_account_section::TestAccountSection)
#include "test_account_section.moc"
