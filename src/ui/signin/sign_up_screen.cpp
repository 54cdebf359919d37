/*
 * Registers a new owner account. E-mail and password go to the service first; when the answer
 * carries no session, the screen switches to a code stage where a 6-digit code confirms the
 * address. Either a session in the sign-up answer or a confirmed code leads to
 * _createDefaultSchoolAndNavigate, which this screen feeds through its _insertOwnerSchool override
 * so that the school gets a unique student access prefix. The flags m_busy, m_verifying and
 * m_resending keep each request from running twice, and a one-second QTimer counts
 * m_remainingSeconds down to pace the resend link.
 */
#include "ui/signin/sign_up_screen.h"
#include "ui/widgets/text_direction.h"
#include "ui/theme/theme.h"

#include "data/services/school_repository.h"
#include "platform/auth_client.h"
#include "platform/backend_error.h"
#include "ui/signin/student_access_prefix.h"
#include "ui/signin/auth_signup_response.h"
#include "utils/log_categories.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

using namespace auth_ui;

namespace {

// Shown both for a refusal that names an existing address and for a successful answer that signals
// one.
const QString kExistingEmail = QStringLiteral("هذا البريد مسجّل مسبقاً. سجّل الدخول أو استخدم بريداً آخر.");

QString signUpRefusalText(const AuthError& e)
{
    const QString& message = e.message();
    // The existing-address test goes first, so its text wins even when the message also says
    // "invalid". The later checks are case-sensitive substring tests, applied in the order
    // written.
    if (authExceptionIndicatesExistingEmail(message, e.errorCode()))
        return kExistingEmail;
    if (message.contains(QLatin1String("invalid")) || message.contains(QLatin1String("format")))
        return QStringLiteral("البريد الإلكتروني غير صحيح. يرجى التحقق من العنوان.");
    if (message.contains(QLatin1String("rate limit")) || message.contains(QLatin1String("too many")))
        return QStringLiteral("تم تجاوز عدد المحاولات المسموح بها. يرجى المحاولة لاحقاً.");
    return e.text();
}

// The owner's school with a drawn student access prefix; a prefix that is taken is drawn again, at
// most 40 attempts in all (the rule of runSchoolInsertWithUniqueStudentPrefix). When another part of
// the application created the owner's one school first, that school's id. The loop is written out
// here because GCC 12 corrupts the frames of coroutines handed around as std::function.
QCoro::Task<QString> insertSchoolWithUniquePrefix(const SchoolRepository* school, QString userId)
{
    constexpr int kAttempts = 40;
    const SchoolRepository db = *school;
    // attempt counts from 1. On attempt 40 a prefix conflict no longer retries and falls through
    // to the owner-conflict test.
    for (int attempt = 1;; ++attempt) {
        // bounded(100000) draws a value from 0 to 99999 on each attempt, so a retry gets a freshly
        // drawn prefix.
        const QString prefix = formatStudentAccessPrefix(int(QRandomGenerator::global()->bounded(100000)));
        std::exception_ptr failure;
        try {
            QString id = co_await db.insertDefaultSchool(userId, prefix);
            co_return id;
        } catch (...) {
            failure = std::current_exception();
        }
        // Order of the tests: a prefix conflict retries while attempts remain; any error that is
        // not an owner conflict is rethrown to the caller; only an owner conflict breaks out to
        // read back the existing school.
        if (attempt < kAttempts && isStudentPrefixConflict(failure))
            continue;
        if (!isSchoolOwnerConflict(failure))
            std::rethrow_exception(failure);
        break;
    }
    // Reached only after an owner conflict. An empty lookup here becomes an error rather than an
    // empty id.
    const QString schoolId = co_await db.findOwnerSchoolId(userId);
    if (schoolId.isEmpty())
        throw std::runtime_error("The owner's school could not be read back");
    co_return schoolId;
}

}  // namespace

SignUpScreen::SignUpScreen(SignInInputs services, QWidget* parent)
    : OwnerAuthScreen(Backdrop::Picture, std::move(services), parent)
{
    setObjectName(QStringLiteral("signUpScreen"));
    QVBoxLayout* card = cardLayout();

    card->addWidget(makeHeaderPicture(QStringLiteral("icon.png"), QStringLiteral("person_add")));
    card->addWidget(makeTitle(QStringLiteral("إنشاء حساب جديد")));
    card->addSpacing(8);

    const Field email = makeEmailField();
    m_email = email.edit;
    card->addWidget(email.widget);

    // First stage: the passwords and the two ways to sign up.
    QVBoxLayout* first = nullptr;
    m_firstStageBox = makeStageBox(first);
    const PasswordFields passwords = makePasswordFields(QStringLiteral("كلمة المرور"), QStringLiteral("passwordField"));
    m_password = passwords.password.edit;
    first->addWidget(passwords.password.widget);
    m_confirm = passwords.confirmation.edit;
    first->addWidget(passwords.confirmation.widget);
    first->addSpacing(8);
    m_signUpButton = new BusyButton(QStringLiteral("تسجيل حساب"), BusyButton::Style::Filled);
    m_signUpButton->setObjectName(QStringLiteral("signUpButton"));
    connect(m_signUpButton, &QPushButton::clicked, this, [this] { _startSignup(); });
    first->addWidget(m_signUpButton);
    first->addWidget(makeOrDivider());
    m_googleButton = makeGoogleButton(QStringLiteral("التسجيل بحساب Google"));
    connect(m_googleButton, &QPushButton::clicked, this, [this] { _signInWithGoogle(); });
    first->addWidget(m_googleButton);
    card->addWidget(m_firstStageBox);

    // Code stage: the code, its confirmation and the paced "send again".
    QVBoxLayout* stage = nullptr;
    m_codeStageBox = makeStageBox(stage);
    const Field code = makeCodeField(QStringLiteral("رمز التحقق (6 أرقام)"), QStringLiteral("codeField"), 6);
    m_code = code.edit;
    stage->addWidget(code.widget);
    m_confirmButton = new BusyButton(QStringLiteral("تأكيد رمز التحقق"), BusyButton::Style::Filled);
    m_confirmButton->setObjectName(QStringLiteral("confirmCodeButton"));
    connect(m_confirmButton, &QPushButton::clicked, this, [this] { _confirmOtp(); });
    stage->addWidget(m_confirmButton);
    auto* resendRow = new QHBoxLayout;
    m_countdownLabel = new QLabel(countdownText(0));
    m_countdownLabel->setObjectName(QStringLiteral("countdownLabel"));
    m_countdownLabel->setStyleSheet(theme::styles::textIn(theme::colors::hintText()));
    resendRow->addWidget(m_countdownLabel);
    resendRow->addStretch(1);
    m_resendLink = new BusyButton(QStringLiteral("إعادة إرسال"), BusyButton::Style::Link);
    m_resendLink->setObjectName(QStringLiteral("resendLink"));
    m_resendLink->setMinimumWidth(80);
    connect(m_resendLink, &QPushButton::clicked, this, [this] { _resendOtp(); });
    resendRow->addWidget(m_resendLink);
    auto* cancel = makeLink(QStringLiteral("إلغاء"), QStringLiteral("cancelLink"));
    connect(cancel, &QPushButton::clicked, this, &SignUpScreen::_cancelSignup);
    resendRow->addWidget(cancel);
    stage->addLayout(resendRow);
    // The code stage starts hidden; _setCodeStage swaps the two boxes.
    m_codeStageBox->hide();
    card->addWidget(m_codeStageBox);

    card->addSpacing(4);
    auto* back = makeLink(QStringLiteral("لديك حساب بالفعل؟ تسجيل الدخول"), QStringLiteral("signInLink"));
    connect(back, &QPushButton::clicked, this, &SignUpScreen::closeRequested);
    card->addWidget(back, 0, Qt::AlignHCenter);

    m_countdown = new QTimer(this);
    m_countdown->setInterval(1000);
    connect(m_countdown, &QTimer::timeout, this, [this] {
        // Counts down by one per tick and stops at zero. Starting from 60, the timer fires 59
        // times to reach 1, and the 60th tick sets 0 and stops it.
        if (m_remainingSeconds <= 1) {
            m_countdown->stop();
            _setRemaining(0);
        } else {
            _setRemaining(m_remainingSeconds - 1);
        }
    });
}

SignUpScreen::~SignUpScreen()
{
    m_countdown->stop();
}

QString SignUpScreen::countdownText(int remainingSeconds)
{
    // Any value below 1, including a negative one, reads as ready; 42 reads as a wait of 42
    // seconds.
    if (remainingSeconds < 1)
        return QStringLiteral("يمكنك إعادة الإرسال الآن");
    return QStringLiteral("إعادة الإرسال بعد ") + QString::number(remainingSeconds) + QStringLiteral(" ثانية");
}

void SignUpScreen::_setCodeStage(bool codeStage)
{
    m_codeStage = codeStage;
    m_firstStageBox->setVisible(!codeStage);
    m_codeStageBox->setVisible(codeStage);
    // The address is frozen while a code for it is pending, and becomes editable again after a
    // cancel.
    m_email->setReadOnly(codeStage);
    if (codeStage)
        m_code->setFocus();
}

void SignUpScreen::_setBusy(bool busy)
{
    m_busy = busy;
    m_signUpButton->setBusy(busy);
    m_googleButton->setEnabled(!busy);
}

void SignUpScreen::_setVerifying(bool verifying)
{
    m_verifying = verifying;
    m_confirmButton->setBusy(verifying);
}

void SignUpScreen::_setResending(bool resending)
{
    m_resending = resending;
    m_resendLink->setBusy(resending);
}

void SignUpScreen::_setRemaining(int seconds)
{
    m_remainingSeconds = seconds;
    m_countdownLabel->setText(countdownText(seconds));
}

void SignUpScreen::_startResendCountdown(int seconds)
{
    m_countdown->stop();
    _setRemaining(seconds);
    // start() begins a fresh one-second interval, so the first decrement comes a full second after
    // the new value is shown.
    m_countdown->start();
}

void SignUpScreen::_cancelSignup()
{
    // Returns to the first stage and zeroes the countdown, so the guard in _resendOtp opens again.
    // m_busy and the typed passwords are left as they are.
    m_countdown->stop();
    _setCodeStage(false);
    _setVerifying(false);
    _setResending(false);
    _setRemaining(0);
    m_code->clear();
}

QCoro::Task<void> SignUpScreen::_startSignup()
{
    const QString email = m_email->text().trimmed();
    const QString password = m_password->text().trimmed();
    const QString confirmation = m_confirm->text().trimmed();
    QString missing;
    // Empty fields are reported before the newPasswordProblem rules, and both checks run before
    // the busy check.
    if (email.isEmpty() || password.isEmpty() || confirmation.isEmpty())
        missing = QStringLiteral("الرجاء ملء جميع الحقول");
    else
        missing = newPasswordProblem(password, confirmation);
    if (!missing.isEmpty()) {
        notice(this, missing, MessageTone::MissingInput, 4000);
        co_return;
    }
    if (m_busy)
        co_return;
    _setBusy(true);

    QPointer<SignUpScreen> self(this);
    AuthClient* auth = m_services.auth;
    Json answer;
    QString failure;
    try {
        if (!auth)
            throw std::runtime_error("the backend client is not set up");
        answer = co_await auth->signUp(email, password, m_services.siteUrl);
        const bool hasSession = !json::member(answer, "session").is_null();
        qCDebug(lcAuth).noquote() << "✅ [SIGNUP] تم إنشاء الحساب: " + json::textOr(json::member(answer, "user"), "email");
        qCDebug(lcAuth).noquote() << "✅ [SIGNUP] Session: " + (hasSession ? QStringLiteral("موجود") : QStringLiteral("غير موجود (يحتاج OTP)"));
    } catch (const AuthError& e) {
        qCDebug(lcAuth).noquote() << "❌ [SIGNUP] AuthException: " + e.message();
        // Refusals get the mapped text with a prefix; any other exception keeps its own text,
        // isolated for text direction.
        failure = QStringLiteral("خطأ: ") + signUpRefusalText(e);
    } catch (const std::exception& e) {
        qCDebug(lcAuth).noquote() << "❌ [SIGNUP] Exception: " + errorText(e);
        failure = QStringLiteral("فشل التسجيل: ") + textdir::isolated(errorText(e));
    }
    if (!self)
        co_return;
    if (self->isShownOnScreen()) {
        if (!failure.isEmpty()) {
            notice(self, failure, MessageTone::Failure, 5000);
        } else if (authResponseIndicatesExistingEmail(answer)) {
            notice(self, kExistingEmail, MessageTone::MissingInput, 5000);
        } else if (json::member(answer, "session").is_null()) {
            notice(self,
                   QStringLiteral("تم إرسال رمز التحقق إلى بريدك الإلكتروني. تحقق من صندوق الوارد أو الرسائل غير المرغوب فيها."),
                   MessageTone::Success, 5000);
            self->_setCodeStage(true);
            self->_startResendCountdown(60);
        } else {
            notice(self, QStringLiteral("تم إنشاء الحساب بنجاح!"), MessageTone::Success, 4000);
            co_await self->_createDefaultSchoolAndNavigate();
        }
    }
    // Busy is cleared only after school creation and navigation have finished.
    if (self)
        self->_setBusy(false);
}

QCoro::Task<void> SignUpScreen::_confirmOtp()
{
    const QString email = m_email->text().trimmed();
    const QString code = m_code->text().trimmed();
    if (email.isEmpty() || code.isEmpty()) {
        notice(this, QStringLiteral("الرجاء إدخال البريد الإلكتروني ورمز التحقق"), MessageTone::MissingInput, 4000);
        co_return;
    }
    // The 6-digit length is enforced here, after the empty check and before the busy check.
    if (code.size() != 6) {
        notice(this, QStringLiteral("رمز التحقق يجب أن يكون 6 أرقام"), MessageTone::MissingInput, 4000);
        co_return;
    }
    if (m_verifying)
        co_return;
    _setVerifying(true);

    QPointer<SignUpScreen> self(this);
    AuthClient* auth = m_services.auth;
    bool verified = false;
    bool firstRefused = false;
    QString failure;
    try {
        if (!auth)
            throw std::runtime_error("the backend client is not set up");
        co_await auth->verifyOtp(email, code, QStringLiteral("signup"));
        verified = true;
    } catch (const AuthError&) {
        // Any AuthError for the "signup" type is retried once below with the "email" type; other
        // exceptions are not retried.
        firstRefused = true;
    } catch (const std::exception& e) {
        failure = QStringLiteral("فشل التحقق: ") + textdir::isolated(errorText(e));
    }
    // The service may know the code under the type "email" (an address confirmed by a code it sent
    // for another purpose).
    if (firstRefused) {
        try {
            co_await auth->verifyOtp(email, code, QStringLiteral("email"));
            verified = true;
        } catch (const AuthError& e) {
            // Only the second refusal is shown, with a hint that the confirmation e-mail template
            // must contain the code.
            failure = e.text()
                      + QStringLiteral("\n(إن وصلك رابط فقط من البريد، افتحه أو راجع قالب Confirm signup ليتضمن {{ .Token }})");
        } catch (const std::exception& e) {
            failure = QStringLiteral("فشل التحقق: ") + textdir::isolated(errorText(e));
        }
    }
    // A verified code leads to school creation only while the screen is shown; otherwise nothing
    // more is done.
    if (self && self->isShownOnScreen()) {
        if (verified)
            co_await self->_createDefaultSchoolAndNavigate();
        else if (!failure.isEmpty())
            notice(self, failure, MessageTone::Failure, 4000);
    }
    if (self)
        self->_setVerifying(false);
}

QCoro::Task<void> SignUpScreen::_resendOtp()
{
    // Presses during the countdown or a running resend, or with an empty address, are ignored
    // without a notice.
    if (m_remainingSeconds >= 1 || m_resending)
        co_return;
    const QString email = m_email->text().trimmed();
    if (email.isEmpty())
        co_return;
    _setResending(true);

    QPointer<SignUpScreen> self(this);
    AuthClient* auth = m_services.auth;
    bool sent = false;
    QString text;
    int restartAt = -1;
    bool refused = false;
    try {
        if (!auth)
            throw std::runtime_error("the backend client is not set up");
        co_await auth->resend(email, QStringLiteral("signup"), m_services.siteUrl);
        qCDebug(lcAuth).noquote() << "✅ [RESEND] تم إعادة إرسال OTP";
        sent = true;
    } catch (const AuthError& e) {
        qCDebug(lcAuth).noquote() << "❌ [RESEND] AuthException: " + e.message();
        refused = true;
        const QString& message = e.message();
        // A rate-limit refusal takes the countdown from the wait it names: "... 42 seconds" gives
        // 42. Without a number in that form, or with one toInt cannot read, the wait is 60.
        if (message.contains(QLatin1String("rate limit")) || message.contains(QLatin1String("seconds"))) {
            static const QRegularExpression wait(QStringLiteral("(\\d+)\\s*seconds?"));
            const QRegularExpressionMatch match = wait.match(message);
            if (!match.hasMatch()) {
                restartAt = 60;
                text = QStringLiteral("يرجى الانتظار دقيقة واحدة قبل إعادة المحاولة.");
            } else {
                bool ok = false;
                int n = match.captured(1).toInt(&ok);
                if (!ok)
                    n = 60;
                text = QStringLiteral("يرجى الانتظار ") + QString::number(n) + QStringLiteral(" ثانية قبل إعادة المحاولة.");
                restartAt = n;
            }
        } else if (authExceptionIndicatesExistingEmail(message, e.errorCode())) {
            text = kExistingEmail;
        } else {
            text = e.text();
        }
    } catch (const std::exception& e) {
        qCDebug(lcAuth).noquote() << "❌ [RESEND] Exception: " + errorText(e);
        text = QStringLiteral("فشل إعادة الإرسال: ") + textdir::isolated(errorText(e));
    }
    if (!self)
        co_return;
    if (self->isShownOnScreen()) {
        if (sent) {
            notice(self, QStringLiteral("تم إعادة إرسال رمز التحقق. تحقق من بريدك الإلكتروني أو الرسائل غير المرغوب فيها."),
                   MessageTone::Success, 5000);
            // A successful resend locks the link for another 60 seconds.
            self->_startResendCountdown(60);
        } else if (refused) {
            // Other refusals leave the countdown as it is, and every refusal is shown in the
            // missing-input tone rather than as a failure.
            if (restartAt >= 0)
                self->_startResendCountdown(restartAt);
            notice(self, QStringLiteral("خطأ: ") + text, MessageTone::MissingInput, 5000);
        } else {
            notice(self, text, MessageTone::Failure, 5000);
        }
    }
    // Cleared even when the screen is hidden, so the link works when the screen is shown again.
    self->_setResending(false);
}

QCoro::Task<void> SignUpScreen::_signInWithGoogle()
{
    return _runGoogleSignIn(m_services);
}

QCoro::Task<QString> SignUpScreen::_insertOwnerSchool(const SchoolRepository* school, QString userId)
{
    // Replaces the base insertion with the prefix-drawing loop above for every school this screen
    // creates.
    return insertSchoolWithUniquePrefix(school, std::move(userId));
}
