// The settings screen's account section: the signed-in address and the dialogs that change the password
// and the e-mail address with a mailed one-time code.
#include "ui/settings/school_data_screen.h"
#include "ui/widgets/text_direction.h"

#include "logic/settings/account_rules.h"
#include "platform/auth_client.h"
#include "platform/backend_error.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/message_bar.h"
#include "ui/theme/theme.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/content_height.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A failure of the account's dialogs as the screen says it. A session the server no longer knows (the
// account signed out on another machine, which ends all its sessions) is said as such, with the way back:
// "تسجيل الدخول" ends the session here, and the sign-in screen follows.
void showAccountFailure(QWidget* screen, AuthClient& auth, const QString& text, bool sessionEnded) {
    if (!screen)
        return;
    if (!sessionEnded) {
        MessageBar::failure(screen, text);
        return;
    }
    Message m;
    m.text = text;
    m.tone = MessageTone::Failure;
    m.durationMs = 15000;
    m.actionText = QStringLiteral("تسجيل الدخول");
    QPointer<AuthClient> client(&auth);
    m.action = [client] {
        if (client)
            client->signOut();
    };
    MessageBar::show(screen, m);
}

bool endedSession(const std::exception& e) {
    const auto* auth = dynamic_cast<const AuthError*>(&e);
    return auth && auth->isSessionEnded();
}

QLineEdit* field(QWidget* parent, QVBoxLayout* into, const QString& label, const QString& name, bool hidden) {
    into->addWidget(new QLabel(label, parent));
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    if (hidden)
        edit->setEchoMode(QLineEdit::Password);
    into->addWidget(edit);
    return edit;
}

// "تغيير كلمة المرور": a code to the present address, then the code and the new password twice.
class ChangePasswordDialog : public QDialog {
public:
    ChangePasswordDialog(SchoolDataScreen* screen, AuthClient& auth) : QDialog(screen), m_screen(screen), m_auth(auth) {
        setObjectName(QStringLiteral("changePasswordDialog"));
        setWindowTitle(QStringLiteral("تغيير كلمة المرور"));
        setLayoutDirection(Qt::RightToLeft);
        setFixedWidth(420);
        auto* layout = new QVBoxLayout(this);
        auto* title = new QLabel(QStringLiteral("تغيير كلمة المرور"), this);
        title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 16px;"));
        layout->addWidget(title);
        m_note = new QLabel(QStringLiteral("سيتم إرسال رمز تحقق إلى بريدك الإلكتروني الحالي."), this);
        m_note->setWordWrap(true);
        m_note->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px; padding: 10px;")
                                  .arg(theme::css(theme::colors::infoGround())));
        layout->addWidget(m_note);
        m_fields = new QWidget(this);
        auto* fields = new QVBoxLayout(m_fields);
        fields->setContentsMargins(0, 0, 0, 0);
        m_code = field(m_fields, fields, QStringLiteral("رمز التحقق (OTP)"), QStringLiteral("passwordCode"), false);
        m_code->setInputMethodHints(Qt::ImhDigitsOnly);
        m_password = field(m_fields, fields, QStringLiteral("كلمة المرور الجديدة"), QStringLiteral("newPassword"), true);
        m_confirmation =
            field(m_fields, fields, QStringLiteral("تأكيد كلمة المرور"), QStringLiteral("confirmPassword"), true);
        m_fields->hide();
        layout->addWidget(m_fields);
        auto* actions = new QHBoxLayout;
        actions->addStretch(1);
        auto* cancel = new QPushButton(ConfirmDialog::kCancel, this);
        m_main = new BusyButton(QStringLiteral("إرسال الرمز"), this);
        m_main->setObjectName(QStringLiteral("passwordMain"));
        actions->addWidget(cancel);
        actions->addWidget(m_main);
        layout->addLayout(actions);
        // Before the code is sent the dialog has no field: the focus would land on "إلغاء" and Enter
        // would close it. The action holds both the default and the first focus.
        m_main->setDefault(true);
        m_main->setFocus();
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(m_main, &QPushButton::clicked, this, [this] {
            if (m_codeSent)
                verifyAndSave();
            else
                sendOtp();
        });
    }

    QCoro::Task<> sendOtp() {
        QPointer<ChangePasswordDialog> self(this);
        QPointer<SchoolDataScreen> screen(m_screen);
        const QString email = json::textOr(m_auth.currentUser(), "email");
        if (email.isEmpty()) {
            MessageBar::failure(m_screen, QStringLiteral("لا يوجد بريد إلكتروني لهذا الحساب"));
            co_return;
        }
        setBusy(true);
        std::optional<QString> failure;
        bool sessionEnded = false;
        try {
            co_await m_auth.signInWithOtp(email, false);
        } catch (const std::exception& e) {
            failure = QStringLiteral("فشل إرسال الرمز: ") + textdir::isolated(errorText(e));
            sessionEnded = endedSession(e);
        }
        if (screen && failure)
            showAccountFailure(screen, m_auth, *failure, sessionEnded);
        else if (screen)
            MessageBar::success(screen, QStringLiteral("تم إرسال رمز التحقق إلى بريدك الإلكتروني"));
        if (!self)
            co_return;
        if (!failure) {
            m_codeSent = true;
            m_note->hide();
            m_fields->show();
            m_code->setFocus();
            m_main->setLabel(QStringLiteral("تأكيد"));
        }
        setBusy(false);
    }

    QCoro::Task<> verifyAndSave() {
        QPointer<ChangePasswordDialog> self(this);
        QPointer<SchoolDataScreen> screen(m_screen);
        const QString code = m_code->text().trimmed();
        const QString password = m_password->text().trimmed();
        if (const auto check = account::passwordChangeCheck(code, password, m_confirmation->text())) {
            MessageBar::missingInput(m_screen, *check);
            co_return;
        }
        // The client outlives the dialog, which "إلغاء" may delete while the code is being checked.
        AuthClient& auth = m_auth;
        const QString email = json::textOr(auth.currentUser(), "email");
        setBusy(true);
        std::optional<QString> failure;
        bool sessionEnded = false;
        try {
            co_await auth.verifyOtp(email, code, QStringLiteral("email"));
            // Cancelled meanwhile: the password stays as it is.
            if (!self)
                co_return;
            Json attributes = Json::object();
            attributes["password"] = password.toStdString();
            co_await auth.updateUser(attributes);
        } catch (const std::exception& e) {
            failure = QStringLiteral("فشل التغيير: ") + textdir::isolated(errorText(e));
            sessionEnded = endedSession(e);
        }
        if (!failure) {
            if (self)
                self->accept();
            if (screen)
                MessageBar::success(screen, QStringLiteral("تم تغيير كلمة المرور بنجاح"), 3000);
            co_return;
        }
        showAccountFailure(screen, auth, *failure, sessionEnded);
        if (self)
            setBusy(false);
    }

private:
    void setBusy(bool busy) { m_main->setBusy(busy); }

    SchoolDataScreen* m_screen;
    AuthClient& m_auth;
    bool m_codeSent = false;
    QLabel* m_note;
    QWidget* m_fields;
    QLineEdit* m_code;
    QLineEdit* m_password;
    QLineEdit* m_confirmation;
    BusyButton* m_main;
};

// "تغيير البريد الإلكتروني": the service mails a code to the new address, which confirms the change. A service
// that asks the present address too (a code mailed there as well) answers the new address's code without a
// session: the change waits, and the dialog asks for the present address's code before it says anything
// changed.
class ChangeEmailDialog : public QDialog {
public:
    ChangeEmailDialog(SchoolDataScreen* screen, AuthClient& auth) : QDialog(screen), m_screen(screen), m_auth(auth) {
        setObjectName(QStringLiteral("changeEmailDialog"));
        setWindowTitle(QStringLiteral("تغيير البريد الإلكتروني"));
        setLayoutDirection(Qt::RightToLeft);
        setFixedWidth(420);
        auto* layout = new QVBoxLayout(this);
        auto* title = new QLabel(QStringLiteral("تغيير البريد الإلكتروني"), this);
        title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 16px;"));
        layout->addWidget(title);
        m_address = field(this, layout, QStringLiteral("البريد الإلكتروني الجديد"), QStringLiteral("newEmail"), false);
        m_address->setLayoutDirection(Qt::LeftToRight);
        m_codeArea = new QWidget(this);
        auto* codeLayout = new QVBoxLayout(m_codeArea);
        codeLayout->setContentsMargins(0, 0, 0, 0);
        m_code = field(m_codeArea, codeLayout, QStringLiteral("رمز التحقق (OTP)"), QStringLiteral("emailCode"), false);
        m_code->setInputMethodHints(Qt::ImhDigitsOnly);
        m_code->setMaxLength(6);
        auto* resendRow = new QHBoxLayout;
        resendRow->addStretch(1);
        m_resend = new BusyButton(QStringLiteral("إعادة إرسال الرمز"), BusyButton::Style::Link, m_codeArea);
        m_resend->setObjectName(QStringLiteral("emailResend"));
        resendRow->addWidget(m_resend);
        codeLayout->addLayout(resendRow);
        m_codeArea->hide();
        layout->addWidget(m_codeArea);
        m_presentArea = new QWidget(this);
        auto* presentLayout = new QVBoxLayout(m_presentArea);
        presentLayout->setContentsMargins(0, 0, 0, 0);
        m_presentNote = new QLabel(m_presentArea);
        m_presentNote->setObjectName(QStringLiteral("presentAddressNote"));
        m_presentNote->setWordWrap(true);
        m_presentNote->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px; padding: 10px;")
                                         .arg(theme::css(theme::colors::infoGround())));
        presentLayout->addWidget(m_presentNote);
        m_presentCode = field(m_presentArea, presentLayout, QStringLiteral("رمز التحقق من بريدك الحالي"),
                              QStringLiteral("presentAddressCode"), false);
        m_presentCode->setInputMethodHints(Qt::ImhDigitsOnly);
        m_presentCode->setMaxLength(6);
        m_presentArea->hide();
        layout->addWidget(m_presentArea);
        auto* actions = new QHBoxLayout;
        actions->addStretch(1);
        m_cancel = new QPushButton(ConfirmDialog::kCancel, this);
        m_main = new BusyButton(QStringLiteral("إرسال الرمز"), this);
        m_main->setObjectName(QStringLiteral("emailMain"));
        actions->addWidget(m_cancel);
        actions->addWidget(m_main);
        layout->addLayout(actions);
        connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(m_main, &QPushButton::clicked, this, [this] {
            if (m_codeSent)
                verifyOtp();
            else
                sendOtp();
        });
        connect(m_resend, &QPushButton::clicked, this, [this] { resendOtp(); });
        followContentHeight(this);  // the present address's note wraps
        // The new address's code was checked for the address typed then: another address starts over.
        connect(m_address, &QLineEdit::textEdited, this, [this] {
            if (m_newAddressChecked)
                awaitNewAddressCode();
        });
    }

    QCoro::Task<> sendOtp() {
        QPointer<ChangeEmailDialog> self(this);
        const QString address = m_address->text().trimmed();
        if (address.isEmpty()) {
            MessageBar::missingInput(m_screen, QStringLiteral("الرجاء إدخال البريد الإلكتروني الجديد"));
            co_return;
        }
        if (isCurrentAddress(address)) {
            MessageBar::missingInput(m_screen, kSameAddress);
            co_return;
        }
        setBusy(true);
        std::optional<QString> failure;
        bool sessionEnded = false;
        try {
            co_await changeAddress(address);
        } catch (const std::exception& e) {
            failure = QStringLiteral("فشل إرسال الرمز: ") + textdir::isolated(errorText(e));
            sessionEnded = endedSession(e);
        }
        if (!self)
            co_return;
        if (failure) {
            showAccountFailure(m_screen, m_auth, *failure, sessionEnded);
        } else {
            MessageBar::success(m_screen, QStringLiteral("تم إرسال رمز التحقق إلى البريد الجديد"));
            m_codeSent = true;
            m_codeArea->show();
            m_code->setFocus();
            m_main->setLabel(QStringLiteral("تأكيد"));
        }
        setBusy(false);
    }

    QCoro::Task<> resendOtp() {
        QPointer<ChangeEmailDialog> self(this);
        const QString address = m_address->text().trimmed();
        if (address.isEmpty())
            co_return;
        if (isCurrentAddress(address)) {
            MessageBar::missingInput(m_screen, kSameAddress);
            co_return;
        }
        m_resend->setBusy(true);
        std::optional<QString> failure;
        bool sessionEnded = false;
        try {
            co_await changeAddress(address);
        } catch (const std::exception& e) {
            failure = QStringLiteral("فشل إعادة الإرسال: ") + textdir::isolated(errorText(e));
            sessionEnded = endedSession(e);
        }
        if (!self)
            co_return;
        if (failure) {
            showAccountFailure(m_screen, m_auth, *failure, sessionEnded);
        } else {
            // New codes went out: the one checked before counts no more.
            awaitNewAddressCode();
            MessageBar::success(m_screen, QStringLiteral("تم إعادة إرسال رمز التحقق"));
        }
        m_resend->setBusy(false);
    }

    // Checks the new address's code, then, when the service asks for it too, the present address's.
    QCoro::Task<> verifyOtp() {
        QPointer<ChangeEmailDialog> self(this);
        QPointer<SchoolDataScreen> screen(m_screen);
        const bool present = m_newAddressChecked;
        const QString code = (present ? m_presentCode : m_code)->text().trimmed();
        const QString address = m_address->text().trimmed();
        if (const auto check = account::emailChangeCheck(code, address)) {
            MessageBar::missingInput(m_screen, *check);
            co_return;
        }
        const QString presentAddress = json::textOr(m_auth.currentUser(), "email");
        setBusy(true);
        std::optional<Message> failure;
        bool changed = false;
        try {
            const Json answer =
                co_await m_auth.verifyOtp(present ? presentAddress : address, code, QStringLiteral("email_change"));
            changed = json::member(answer, "session").is_object();
        } catch (const AuthError& e) {
            Message m;
            m.text = account::emailVerifyFailureText(e.message(), e.text(), present);
            m.tone = MessageTone::Failure;
            m.durationMs = 6000;
            m.actionText = QStringLiteral("إعادة إرسال");
            m.action = [self] {
                if (self)
                    self->resendOtp();
            };
            failure = m;
        } catch (const std::exception& e) {
            Message m;
            m.text = QStringLiteral("حدث خطأ غير متوقع: ") + textdir::isolated(errorText(e));
            m.tone = MessageTone::Failure;
            m.durationMs = 5000;
            failure = m;
        }
        if (!failure && changed) {
            if (self)
                self->accept();
            if (screen) {
                MessageBar::success(screen, QStringLiteral("تم تغيير البريد الإلكتروني بنجاح"));
                screen->refreshAccount();
            }
            co_return;
        }
        if (!self)
            co_return;
        if (failure) {
            MessageBar::show(m_screen, *failure);
        } else if (!present) {
            awaitPresentAddressCode(presentAddress);
            MessageBar::success(m_screen, QStringLiteral("تم التحقق من البريد الجديد؛ أدخل الرمز المرسل إلى بريدك الحالي "
                                                         "لإتمام التغيير"));
        } else {
            // Accepted, and still no change: the service waits for a code this dialog did not ask for.
            MessageBar::failure(m_screen, QStringLiteral("لم يكتمل تغيير البريد الإلكتروني بعد؛ أعد إرسال الرمز ثم "
                                                         "أدخل الرموز المرسلة من جديد"));
        }
        setBusy(false);
    }

private:
    void awaitPresentAddressCode(const QString& presentAddress) {
        m_newAddressChecked = true;
        m_code->setEnabled(false);
        m_presentNote->setText(QStringLiteral("تم قبول رمز البريد الجديد، ولم يتغير البريد بعد: أُرسل رمز آخر إلى "
                                              "بريدك الحالي %1؛ أدخله لإتمام التغيير.")
                                   .arg(textdir::isolated(presentAddress)));
        m_presentCode->clear();
        m_presentArea->show();
        m_presentCode->setFocus();
    }
    void awaitNewAddressCode() {
        if (!m_newAddressChecked)
            return;
        m_newAddressChecked = false;
        m_presentArea->hide();
        m_presentCode->clear();
        m_code->clear();
        m_code->setEnabled(true);
        m_code->setFocus();
    }

    // The account's address already (letters' case and spaces aside): the service sends no code for it.
    bool isCurrentAddress(const QString& address) const {
        const QString current = json::textOr(m_auth.currentUser(), "email").trimmed();
        return !current.isEmpty() && current.compare(address.trimmed(), Qt::CaseInsensitive) == 0;
    }
    static inline const QString kSameAddress =
        QStringLiteral("هذا هو البريد الإلكتروني الحالي لهذا الحساب؛ أدخل عنواناً آخر لتغييره (لم يُرسل أي رمز)");

    QCoro::Task<> changeAddress(QString address) {
        Json attributes = Json::object();
        attributes["email"] = address.toStdString();
        co_await m_auth.updateUser(attributes);
    }
    void setBusy(bool busy) {
        m_main->setBusy(busy);
        m_cancel->setEnabled(!busy);
    }

    SchoolDataScreen* m_screen;
    AuthClient& m_auth;
    bool m_codeSent = false;
    bool m_newAddressChecked = false;  // the change now waits for the present address's code
    QLineEdit* m_address;
    QWidget* m_codeArea;
    QLineEdit* m_code;
    QWidget* m_presentArea;
    QLabel* m_presentNote;
    QLineEdit* m_presentCode;
    BusyButton* m_resend;
    QPushButton* m_cancel;
    BusyButton* m_main;
};

}  // namespace

void SchoolDataScreen::_buildAccountSection() {
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(body);
    icon->setPixmap(theme::icon(QStringLiteral("mail"), theme::primary(), 20).pixmap(20, 20));
    row->addWidget(icon);
    auto* label = new QLabel(QStringLiteral("البريد الإلكتروني: "), body);
    label->setStyleSheet(QStringLiteral("font-weight: bold;"));
    row->addWidget(label);
    m_accountEmail = textdir::plainLabel(QString(), body);
    m_accountEmail->setObjectName(QStringLiteral("accountEmail"));
    m_accountEmail->setStyleSheet(
        theme::styles::textIn(theme::colors::accentText()) + QStringLiteral(" font-weight: bold;"));
    row->addWidget(m_accountEmail);
    row->addStretch(1);
    layout->addLayout(row);
    auto* buttons = new QHBoxLayout;
    const auto outlined = [body](const QString& iconName, const QString& text, const QString& name) {
        auto* b = new QPushButton(theme::icon(iconName, theme::primary(), 18), text, body);
        b->setObjectName(name);
        b->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 8px; "
                                        "padding: 6px 14px; background: white; }")
                             .arg(theme::css(theme::colors::fieldBorder())));
        return b;
    };
    m_changeEmailButton =
        outlined(QStringLiteral("alternate_email"), QStringLiteral("تغيير البريد الإلكتروني"), QStringLiteral("changeEmail"));
    m_changePasswordButton =
        outlined(QStringLiteral("lock"), QStringLiteral("تغيير كلمة المرور"), QStringLiteral("changePassword"));
    buttons->addWidget(m_changeEmailButton);
    buttons->addWidget(m_changePasswordButton);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(m_changeEmailButton, &QPushButton::clicked, this, [this] { _showChangeEmailDialog(); });
    connect(m_changePasswordButton, &QPushButton::clicked, this, [this] { _showChangePasswordDialog(); });
    m_afterSave->addWidget(_buildSectionCard(body, QStringLiteral("manage_accounts"), QStringLiteral("الحساب")));
    refreshAccount();
}

void SchoolDataScreen::refreshAccount() {
    if (!m_accountEmail)
        return;
    const QString email = json::textOr(m_services.auth->currentUser(), "email");
    m_accountEmail->setText(email.isEmpty() ? QStringLiteral("غير متوفر") : textdir::isolated(email));
}

QDialog* SchoolDataScreen::_showChangePasswordDialog() {
    auto* dialog = new ChangePasswordDialog(this, *m_services.auth);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

QDialog* SchoolDataScreen::_showChangeEmailDialog() {
    auto* dialog = new ChangeEmailDialog(this, *m_services.auth);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}
