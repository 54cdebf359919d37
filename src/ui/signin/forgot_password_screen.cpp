/*
 * Runs password recovery in two stages. The main button first asks the service to e-mail a code to
 * the typed address; once that succeeds, the same button verifies the 8-digit code, sets the new
 * password and signs in with it. Code requests are tracked by m_sending and the change by
 * m_resetting: the resend link always mirrors m_sending, and the main button mirrors whichever
 * flag belongs to the current stage. Each coroutine holds a QPointer to the screen, and notices
 * and navigation happen only while the screen still exists and is shown.
 */
#include "ui/signin/forgot_password_screen.h"
#include "ui/widgets/text_direction.h"

#include "platform/auth_client.h"
#include "platform/backend_error.h"
#include "ui/theme/theme.h"
#include "utils/log_categories.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

using namespace auth_ui;

namespace {

// The first-stage label of the main button; _enterCodeStage replaces it with kResetLabel, and no
// shown code puts it back.
const QString kSendLabel = QStringLiteral("إرسال رمز التحقق");
const QString kResetLabel = QStringLiteral("إعادة تعيين كلمة المرور");

// A refused verification or password change, by the service's message (case-sensitive, in order).
QString resetRefusalText(const AuthError& refusal)
{
    // The checks run in order on the raw message, so "invalid token" gets the expired-or-invalid
    // text, and only a message naming "token" without either earlier word gets the wrong-code
    // text. Anything else falls back to the error's own text, which is how the empty-message
    // AuthError thrown in _resetPassword keeps its custom wording.
    const QString& message = refusal.message();
    if (message.contains(QLatin1String("expired")) || message.contains(QLatin1String("invalid")))
        return QStringLiteral("رمز التحقق منتهي الصلاحية أو غير صحيح. الرجاء طلب رمز جديد.");
    if (message.contains(QLatin1String("token")))
        return QStringLiteral("رمز التحقق غير صحيح. الرجاء التحقق من الرمز والمحاولة مرة أخرى.");
    return refusal.text();
}

}  // namespace

ForgotPasswordScreen::ForgotPasswordScreen(SignInInputs services, QWidget* parent)
    : OwnerAuthScreen(Backdrop::Plain, std::move(services), parent)
{
    setObjectName(QStringLiteral("forgotPasswordScreen"));
    QVBoxLayout* card = cardLayout();

    card->addWidget(makeHeaderPicture(QString(), QStringLiteral("lock_reset")));
    card->addWidget(makeTitle(QStringLiteral("نسيان كلمة المرور")));
    m_subtitle = new QLabel(QStringLiteral("أدخل بريدك الإلكتروني لإعادة تعيين كلمة المرور"));
    m_subtitle->setObjectName(QStringLiteral("subtitle"));
    m_subtitle->setAlignment(Qt::AlignCenter);
    m_subtitle->setWordWrap(true);
    m_subtitle->setStyleSheet(theme::styles::textIn(theme::colors::hintText()));
    card->addWidget(m_subtitle);
    card->addSpacing(8);

    const Field email = makeEmailField();
    m_email = email.edit;
    card->addWidget(email.widget);

    QVBoxLayout* stage = nullptr;
    m_codeStageBox = makeStageBox(stage);
    auto* codeRow = new QHBoxLayout;
    const Field code = makeCodeField(QStringLiteral("رمز التحقق (8 أرقام)"), QStringLiteral("codeField"), 8);
    m_code = code.edit;
    codeRow->addWidget(code.widget, 1);
    m_resendButton = new BusyButton(QStringLiteral("إعادة إرسال"), BusyButton::Style::Link);
    m_resendButton->setObjectName(QStringLiteral("resendButton"));
    m_resendButton->setMinimumWidth(90);
    // Both this link and the first-stage main button call _sendOtp, so _sendOtp guards itself with
    // m_sending instead of relying on a disabled button.
    connect(m_resendButton, &QPushButton::clicked, this, [this] { _sendOtp(); });
    codeRow->addWidget(m_resendButton, 0, Qt::AlignBottom);
    stage->addLayout(codeRow);
    const PasswordFields passwords =
        makePasswordFields(QStringLiteral("كلمة المرور الجديدة"), QStringLiteral("newPasswordField"));
    m_newPassword = passwords.password.edit;
    stage->addWidget(passwords.password.widget);
    m_confirm = passwords.confirmation.edit;
    stage->addWidget(passwords.confirmation.widget);
    m_codeStageBox->hide();
    card->addWidget(m_codeStageBox);
    card->addSpacing(8);

    m_mainButton = new BusyButton(kSendLabel, BusyButton::Style::Filled);
    m_mainButton->setObjectName(QStringLiteral("mainButton"));
    connect(m_mainButton, &QPushButton::clicked, this, &ForgotPasswordScreen::_onMainButton);
    card->addWidget(m_mainButton);

    auto* back = makeLink(QStringLiteral("رجوع"), QStringLiteral("backLink"));
    connect(back, &QPushButton::clicked, this, &ForgotPasswordScreen::closeRequested);
    card->addWidget(back, 0, Qt::AlignHCenter);
}

ForgotPasswordScreen::~ForgotPasswordScreen() = default;

void ForgotPasswordScreen::_onMainButton()
{
    // m_codeStage is only ever set to true. After the first successful code request the main
    // button always resets, and new codes come only from the resend link.
    if (m_codeStage)
        _resetPassword();
    else
        _sendOtp();
}

void ForgotPasswordScreen::_setSending(bool sending)
{
    m_sending = sending;
    m_resendButton->setBusy(sending);
    // In the code stage the main button belongs to the reset, so a running code request shows only
    // on the resend link.
    if (!m_codeStage)
        m_mainButton->setBusy(sending);
}

void ForgotPasswordScreen::_setResetting(bool resetting)
{
    m_resetting = resetting;
    if (m_codeStage)
        m_mainButton->setBusy(resetting);
}

void ForgotPasswordScreen::_enterCodeStage()
{
    m_codeStage = true;
    m_subtitle->setText(QStringLiteral("أدخل رمز التحقق وكلمة المرور الجديدة"));
    m_email->setReadOnly(true);
    m_codeStageBox->show();
    // The main button now changes the password; a code request still running shows on "إعادة إرسال".
    m_mainButton->setBusy(false);
    m_mainButton->setLabel(kResetLabel);
    m_mainButton->setBusy(m_resetting);
    m_code->setFocus();
}

QCoro::Task<void> ForgotPasswordScreen::_sendOtp()
{
    const QString email = m_email->text().trimmed();
    // The empty-address check comes before the busy check, so a press with an empty field shows
    // its notice even while a request runs.
    if (email.isEmpty()) {
        notice(this, QStringLiteral("الرجاء إدخال البريد الإلكتروني"), MessageTone::MissingInput, 4000);
        co_return;
    }
    if (m_sending)
        co_return;
    _setSending(true);
    QPointer<ForgotPasswordScreen> self(this);
    QString failure;
    try {
        // A missing client is turned into an ordinary exception so that it reaches the generic
        // failure notice below.
        if (!m_services.auth)
            throw std::runtime_error("the backend client is not set up");
        co_await m_services.auth->resetPasswordForEmail(email);
    } catch (const AuthError& e) {
        failure = e.text();
    } catch (const std::exception& e) {
        failure = QStringLiteral("فشل إرسال رمز التحقق: ") + textdir::isolated(errorText(e));
    }
    // The screen was destroyed while the request ran, so none of its members may be touched.
    if (!self)
        co_return;
    if (self->isShownOnScreen()) {
        if (failure.isEmpty()) {
            notice(self, QStringLiteral("تم إرسال رمز التحقق! تحقق من بريدك الإلكتروني."), MessageTone::Success, 4000);
            if (!self->m_codeStage)
                self->_enterCodeStage();
        } else {
            notice(self, failure, MessageTone::Failure, 4000);
        }
    }
    // Cleared even when the screen is hidden, so it does not come back busy when shown again.
    self->_setSending(false);
}

QCoro::Task<void> ForgotPasswordScreen::_resetPassword()
{
    const QString email = m_email->text().trimmed();
    const QString code = m_code->text().trimmed();
    const QString password = m_newPassword->text().trimmed();
    const QString confirmation = m_confirm->text().trimmed();
    QString missing;
    // Validation order: any empty field first, then a code length other than 8, then
    // newPasswordProblem. Only the first problem found is shown.
    if (email.isEmpty() || code.isEmpty() || password.isEmpty() || confirmation.isEmpty())
        missing = QStringLiteral("الرجاء ملء جميع الحقول");
    else if (code.size() != 8)
        missing = QStringLiteral("رمز التحقق يجب أن يكون 8 أرقام");
    else
        missing = newPasswordProblem(password, confirmation);
    if (!missing.isEmpty()) {
        notice(this, missing, MessageTone::MissingInput, 4000);
        co_return;
    }
    // Checked after validation, so a second press during a reset still reports bad input but sends
    // nothing.
    if (m_resetting)
        co_return;
    _setResetting(true);

    QPointer<ForgotPasswordScreen> self(this);
    // The client and repository pointers are read out before the first await, because the screen
    // and its m_services may be gone when the coroutine resumes.
    AuthClient* auth = m_services.auth;
    const SchoolRepository* school = m_services.school;
    QString failure;
    try {
        if (!auth)
            throw std::runtime_error("the backend client is not set up");
        const Json verified = co_await auth->verifyOtp(email, code, QStringLiteral("recovery"));
        // The verification must yield a session for updateUser to act on. Without one, an
        // AuthError with an empty message is thrown, so resetRefusalText passes its text through
        // unchanged.
        if (json::member(verified, "session").is_null())
            throw AuthError(400, QString(),
                            QStringLiteral("فشل التحقق من رمز OTP. الرجاء التحقق من الرمز والمحاولة مرة أخرى."));
        Json attributes = Json::object();
        attributes["password"] = json::toStd(password);
        co_await auth->updateUser(attributes);
    } catch (const AuthError& e) {
        failure = resetRefusalText(e);
    } catch (const std::exception& e) {
        failure = QStringLiteral("فشل إعادة التعيين: ") + textdir::isolated(errorText(e));
    }

    // By this point the password change is complete even if the screen went away; only the sign-in
    // that follows and the notices wait for the screen to be shown.
    if (failure.isEmpty() && self && self->isShownOnScreen()) {
        notice(self, QStringLiteral("تم تغيير كلمة المرور بنجاح! جاري تسجيل الدخول..."), MessageTone::Success, 4000);
        bool signInFailed = false;
        try {
            const Json answer = co_await auth->signInWithPassword(email, password);
            const Json user = json::member(answer, "user");
            if (user.is_object())
                co_await _routeSignedInUser(self.data(), auth, school, user);
        } catch (const std::exception& e) {
            qCDebug(lcAuth).noquote() << "sign-in after the password change failed:" << errorText(e);
            signInFailed = true;
        }
        // Any std::exception from the sign-in or from the routing after it ends on a fresh sign-in
        // screen, since the password has already been changed.
        if (signInFailed && self && self->isShownOnScreen()) {
            notice(self, QStringLiteral("تم تغيير كلمة المرور بنجاح. الرجاء تسجيل الدخول يدوياً."), MessageTone::Success, 4000);
            emit self->signInScreenRequested();
        }
    } else if (!failure.isEmpty() && self && self->isShownOnScreen()) {
        notice(self, failure, MessageTone::Failure, 5000);
    }
    if (self)
        self->_setResetting(false);
}
