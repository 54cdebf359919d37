/*
 * Signs in a user without a session, either by e-mail and password or through Google, and offers
 * links that ask the host for the recovery and sign-up screens. _signIn completes a bare user name
 * with the configured domain, sends the password sign-in, maps a refusal to a message, and hands a
 * returned user to _routeSignedInUser. createForGate wires all of these requests to an AuthGate.
 * One m_busy flag, set through _setBusy, covers the password request.
 */
#include "ui/signin/login_screen.h"

#include "platform/auth_client.h"
#include "platform/backend_error.h"
#include "ui/shell/auth_gate.h"
#include "ui/signin/forgot_password_screen.h"
#include "ui/signin/sign_up_screen.h"
#include "utils/log_categories.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

using namespace auth_ui;

namespace {

// What the user reads for a refused password sign-in: the service's message decides, case-sensitively,
// first match wins; past the texts it names, a busy server (429, 503) says when to try again.
QString signInRefusalText(const AuthError& refusal)
{
    // Status 0 never reaches this function, because _signIn maps it to the connection text first.
    // The message checks come before the status check, so a 429 whose message names "Email rate
    // limit" gets the attempts text, not serverBusyText.
    const QString& message = refusal.message();
    if (message.contains(QLatin1String("Invalid login credentials"))
        || message.contains(QLatin1String("Invalid email or password"))
        || message.contains(QLatin1String("Email not confirmed")))
        return QStringLiteral("خطأ في بيانات الدخول. الرجاء التحقق من البريد الإلكتروني وكلمة المرور");
    if (message.contains(QLatin1String("Email rate limit")))
        return QStringLiteral("تم تجاوز عدد المحاولات المسموح بها. الرجاء المحاولة لاحقاً");
    if (refusal.status() == 429 || refusal.status() == 503)
        return serverBusyText(refusal.retryAfterSeconds());
    if (message.contains(QLatin1String("network")) || message.contains(QLatin1String("connection")))
        return QStringLiteral("خطأ في الاتصال. الرجاء التحقق من اتصالك بالإنترنت");
    // Any other refusal, including one with an empty message, reads as bad credentials.
    return QStringLiteral("خطأ في بيانات الدخول");
}

}  // namespace

LoginScreen::LoginScreen(SignInInputs services, QWidget* parent)
    : OwnerAuthScreen(Backdrop::Picture, std::move(services), parent)
{
    setObjectName(QStringLiteral("loginScreen"));
    QVBoxLayout* card = cardLayout();

    card->addWidget(makeHeaderPicture(QStringLiteral("icon.png"), QStringLiteral("lock")));
    card->addWidget(makeTitle(QStringLiteral("تسجيل الدخول")));
    card->addSpacing(8);

    const Field email = makeEmailField();
    m_email = email.edit;
    card->addWidget(email.widget);
    const Field password = makeField(QStringLiteral("كلمة المرور"), QStringLiteral("passwordField"), true);
    m_password = password.edit;
    card->addWidget(password.widget);
    card->addSpacing(8);

    m_signInButton = new BusyButton(QStringLiteral("دخول"), BusyButton::Style::Filled);
    m_signInButton->setObjectName(QStringLiteral("signInButton"));
    connect(m_signInButton, &QPushButton::clicked, this, [this] { _signIn(); });
    card->addWidget(m_signInButton);

    card->addWidget(makeOrDivider());

    m_googleButton = makeGoogleButton(QStringLiteral("تسجيل الدخول بحساب Google"));
    connect(m_googleButton, &QPushButton::clicked, this, [this] { _signInWithGoogle(); });
    card->addWidget(m_googleButton);

    card->addSpacing(4);
    auto* forgot = makeLink(QStringLiteral("نسيت كلمة المرور؟"), QStringLiteral("forgotPasswordLink"));
    connect(forgot, &QPushButton::clicked, this, &LoginScreen::forgotPasswordRequested);
    card->addWidget(forgot, 0, Qt::AlignHCenter);

    auto* signUpRow = new QHBoxLayout;
    signUpRow->addStretch(1);
    signUpRow->addWidget(new QLabel(QStringLiteral("ليس لديك حساب؟")));
    auto* signUp = makeLink(QStringLiteral("إنشاء حساب جديد"), QStringLiteral("signUpLink"));
    connect(signUp, &QPushButton::clicked, this, &LoginScreen::signUpRequested);
    signUpRow->addWidget(signUp);
    signUpRow->addStretch(1);
    card->addLayout(signUpRow);
}

LoginScreen::~LoginScreen() = default;

void LoginScreen::showEvent(QShowEvent* event)
{
    OwnerAuthScreen::showEvent(event);
    const QWidget* focus = window()->focusWidget();
    // Focus is moved only when nothing inside the screen holds visible focus, so a field the user
    // already clicked keeps it.
    if (!focus || !isAncestorOf(focus) || !focus->isVisible())
        m_email->setFocus(Qt::OtherFocusReason);
}

LoginScreen* LoginScreen::createForGate(AuthGate* gate, SignInInputs services)
{
    // Each lambda captures its own copy of services, so screens opened later are built from the
    // inputs given here.
    auto* login = new LoginScreen(services);
    QObject::connect(login, &LoginScreen::homeShellRequested, gate, &AuthGate::showHomeShell);
    QObject::connect(login, &LoginScreen::forgotPasswordRequested, gate, [gate, services] {
        // A new recovery screen is created on every request and pushed over the gate, which pops
        // that exact screen when it asks to close.
        auto* screen = new ForgotPasswordScreen(services);
        QObject::connect(screen, &ForgotPasswordScreen::closeRequested, gate, [gate, screen] { gate->pop(screen); });
        // The gate beneath already shows a sign-in screen (or routes the session the change left).
        QObject::connect(screen, &ForgotPasswordScreen::signInScreenRequested, gate, [gate, screen] { gate->pop(screen); });
        QObject::connect(screen, &ForgotPasswordScreen::homeShellRequested, gate, &AuthGate::showHomeShell);
        gate->push(screen);
    });
    QObject::connect(login, &LoginScreen::signUpRequested, gate, [gate, services] {
        auto* screen = new SignUpScreen(services);
        QObject::connect(screen, &SignUpScreen::closeRequested, gate, [gate, screen] { gate->pop(screen); });
        QObject::connect(screen, &SignUpScreen::homeShellRequested, gate, &AuthGate::showHomeShell);
        gate->push(screen);
    });
    return login;
}

QString LoginScreen::normalizeLoginEmail(const QString& typed, const QString& domain)
{
    const QString trimmed = typed.trimmed();
    // Example: "  user1 " with domain D becomes "user1@D". Text that already contains "@" is only
    // trimmed, and blank text stays empty so the empty-field check in _signIn still fires.
    if (!trimmed.isEmpty() && !trimmed.contains(QLatin1Char('@')))
        return trimmed + QLatin1Char('@') + domain;
    return trimmed;
}

QString LoginScreen::_normalizeTavroLoginEmail(const QString& typed) const
{
    return normalizeLoginEmail(typed, m_services.loginEmailDomain);
}

void LoginScreen::_setBusy(bool busy)
{
    m_busy = busy;
    m_signInButton->setBusy(busy);
    // While a password sign-in runs, the Google button is disabled rather than marked busy.
    m_googleButton->setEnabled(!busy);
}

QCoro::Task<void> LoginScreen::_signIn()
{
    const QString email = _normalizeTavroLoginEmail(m_email->text());
    const QString password = m_password->text().trimmed();
    if (email.isEmpty() || password.isEmpty()) {
        noticeDeepOrange(this, QStringLiteral("أدخل البريد وكلمة المرور"), 4000);
        co_return;
    }
    // The completed address is written back into the field with the caret at its end, so the user
    // sees what was sent.
    if (m_email->text().trimmed() != email) {
        m_email->setText(email);
        m_email->setCursorPosition(email.size());
    }
    // A missing client is reported before the busy state is set, so there is nothing to clear.
    if (!m_services.auth) {
        notice(this, QStringLiteral("خطأ في بيانات الدخول. الرجاء المحاولة مرة أخرى"), MessageTone::Failure, 4000);
        co_return;
    }
    _setBusy(true);

    QPointer<LoginScreen> self(this);
    AuthClient* auth = m_services.auth;
    const SchoolRepository* school = m_services.school;
    QString failure;
    try {
        Json answer;
        try {
            answer = co_await auth->signInWithPassword(email, password);
        } catch (const AuthError& e) {
            // No answer at all is a connection problem, whatever the transport's text says.
            failure = e.status() == 0 ? QStringLiteral("خطأ في الاتصال. الرجاء التحقق من اتصالك بالإنترنت")
                                      : signInRefusalText(e);
        }
        // The answer is read only when no refusal was recorded. A user that is not an object
        // leaves the screen idle with no notice.
        const Json user = failure.isEmpty() ? json::member(answer, "user") : Json();
        if (user.is_object())
            co_await _routeSignedInUser(self.data(), auth, school, user);
    } catch (const std::exception& e) {
        qCDebug(lcAuth).noquote() << "sign-in failed after the password check:" << errorText(e);
        failure = QStringLiteral("خطأ في بيانات الدخول. الرجاء المحاولة مرة أخرى");
    }
    if (!self)
        co_return;
    if (!failure.isEmpty() && self->isShownOnScreen())
        notice(self, failure, MessageTone::Failure, 4000);
    // Cleared whenever the screen still exists: a hidden screen that is shown again must not come back
    // with its buttons disabled.
    self->_setBusy(false);
}

QCoro::Task<void> LoginScreen::_signInWithGoogle()
{
    // Not a coroutine itself: it returns the task of the shared Google flow for these inputs.
    return _runGoogleSignIn(m_services);
}
