#include "ui/shell/auth_gate.h"
#include "ui/widgets/text_direction.h"

#include "data/services/repositories.h"
#include "platform/backend_client.h"
#include "platform/backend_error.h"
#include "ui/widgets/busy_dialog.h"
#include "ui/widgets/message_bar.h"
#include "ui/shell/home_shell.h"
#include "ui/theme/theme.h"
#include "ui/signin/app_only_admin_auth.h"
#include "ui/signin/student_access_prefix.h"
#include "utils/log_categories.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {

std::optional<QString> g_lastSchoolId;

QString idText(const Json& value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_number_integer())
        return QString::number(value.get<long long>());
    return {};
}

QWidget* centredColumn(QWidget* parent = nullptr)
{
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(14);
    return page;
}

// The services with the account members the home shell shows filled in for the gate's client and
// settings where unset (the rest, the site's address among them, resolved() filled at start-up).
AppServices withAccount(AppServices services, BackendClient& gateClient, const Settings& settings)
{
    BackendClient* client = &gateClient;
    if (!services.client)
        services.client = client;
    if (!services.signedInEmail) {
        services.signedInEmail = [client] {
            const Json u = client->auth().currentUser();
            return u.is_object() ? idText(u.value("email", Json())) : QString();
        };
    }
    if (!services.signOut)
        services.signOut = [client]() -> QCoro::Task<void> { co_await client->auth().signOut(); };
    if (services.operatorEmail.isEmpty())
        services.operatorEmail = settings.supportEmail();
    if (services.downloadAddress.isEmpty() && !settings.downloadBaseUrl().isEmpty()) {
        QString base = settings.downloadBaseUrl();
        if (!base.endsWith(u'/'))
            base += u'/';
        services.downloadAddress = QUrl(base + QStringLiteral("download/TavroTimeTable.rar"));
    }
    return services;
}

}  // namespace

AuthGate::AuthGate(BackendClient& client, Settings settings, AuthGateOptions options, QWidget* parent)
    : QWidget(parent)
    , m_client(client)
    , m_settings(std::move(settings))
    , m_options(std::move(options))
    , m_services(withAccount(m_options.services, m_client, m_settings))
{
    setObjectName(QStringLiteral("authGate"));
    m_stack = new QStackedLayout(this);
    showPage(Page::Progress, progressPage());
    // The current state comes first, then every change.
    m_listener = m_client.auth().addListener(this, [this](AuthClient::Event, const Json& session) { _onAuthState(session); });
}

AuthGate::~AuthGate()
{
    m_client.auth().removeListener(m_listener);
}

std::optional<QString> AuthGate::lastSchoolId()
{
    return g_lastSchoolId;
}

void AuthGate::setLastSchoolId(std::optional<QString> id)
{
    g_lastSchoolId = std::move(id);
}

HomeShell* AuthGate::homeShell() const
{
    return m_page == Page::Home ? qobject_cast<HomeShell*>(m_current.data()) : nullptr;
}

void AuthGate::_onAuthState(const Json& session)
{
    if (!session.is_object()) {
        m_userId.clear();
        ++m_generation;
        _maybeResetForSchool(std::nullopt);
        if (m_page != Page::SignIn)
            showSignIn();
        return;
    }
    const Json user = session.value("user", Json());
    const QString userId = idText(user.is_object() ? user.value("id", Json()) : Json());
    if (isAppOnlyAdminUser(user)) {
        ++m_generation;
        m_userId = userId;
        if (m_page != Page::AppOnlyAdminBlocked) {
            auto* page = centredColumn();
            auto* icon = new QLabel(page);
            icon->setPixmap(theme::icon(QStringLiteral("mobile"), QColor(0x60, 0x7D, 0x8B), 56).pixmap(56, 56));
            icon->setAlignment(Qt::AlignCenter);
            auto* title = new QLabel(QStringLiteral("هذا الحساب مخصص لتطبيق المعلم فقط"), page);
            title->setObjectName(QStringLiteral("blockedTitle"));
            title->setAlignment(Qt::AlignCenter);
            title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 800;"));
            auto* text = new QLabel(QStringLiteral("لا يمكن استخدامه على موقع الويب أو نسخة الكمبيوتر. سجّل الدخول من تطبيق المعلم → إدارة المدرسة."), page);
            text->setAlignment(Qt::AlignCenter);
            text->setWordWrap(true);
            text->setStyleSheet(QStringLiteral("font-size: 15px; color: %1;")
                                    .arg(theme::css(theme::colors::hintText())));
            for (QWidget* w : {static_cast<QWidget*>(icon), static_cast<QWidget*>(title), static_cast<QWidget*>(text)})
                page->layout()->addWidget(w);
            showPage(Page::AppOnlyAdminBlocked, page);
            QTimer::singleShot(0, page, [this] { _signOutAppOnlyAdmin(); });
        }
        return;
    }
    // A token refresh or a change of the same account keeps the page, and with it the work in
    // the screen shown.
    if (userId == m_userId && (m_page == Page::Home || m_page == Page::CreateSchool || m_page == Page::Progress))
        return;
    m_userId = userId;
    _lookUpSchool(userId);
}

QCoro::Task<void> AuthGate::_lookUpSchool(QString userId)
{
    QPointer<AuthGate> self = this;
    const int generation = ++m_generation;
    showPage(Page::Progress, progressPage());
    QString schoolId;
    const SchoolRepository school = m_services.repositories->school;
    try {
        schoolId = co_await school.findOwnerSchoolId(userId);
    } catch (...) {
        const QString error = errorText(std::current_exception());
        if (!self || generation != m_generation)
            co_return;
        // A failed lookup is not "no school": creating one now could give the owner a second school.
        qCDebug(lcAuth).noquote() << "Error looking up the school: " + error;
        auto* page = centredColumn();
        QLabel* text = textdir::plainLabel(QStringLiteral("تعذر تحميل بيانات المدرسة: ") + error, page);
        text->setObjectName(QStringLiteral("lookupError"));
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignCenter);
        text->setStyleSheet(QStringLiteral("font-size: 16px; color: %1;").arg(theme::css(theme::colors::failure())));
        auto* retry = new QPushButton(QStringLiteral("إعادة المحاولة"), page);
        retry->setObjectName(QStringLiteral("retryButton"));
        connect(retry, &QPushButton::clicked, this, &AuthGate::retryLookup);
        page->layout()->addWidget(text);
        page->layout()->addWidget(retry);
        page->layout()->setAlignment(retry, Qt::AlignCenter);
        showPage(Page::LookupFailed, page);
        co_return;
    }
    if (!self || generation != m_generation)
        co_return;
    if (schoolId.isEmpty()) {
        _maybeResetForSchool(std::nullopt);
        showPage(Page::CreateSchool, progressPage());
        _createSchoolAndGoToDataScreen(generation);
        co_return;
    }
    _showHomeShell(schoolId, false);
}

QCoro::Task<void> AuthGate::_createSchoolAndGoToDataScreen(int generation)
{
    QPointer<AuthGate> self = this;
    const Json user = m_client.auth().currentUser();
    if (!user.is_object())
        co_return;
    const QString ownerId = idText(user.value("id", Json()));
    std::exception_ptr failure;
    const SchoolRepository db = m_services.repositories->school;
    try {
        // Named, not a temporary of the co_await expression: the compiler we build with destroys
        // such temporaries twice.
        std::function<QCoro::Task<Json>(QString)> insert = [db, ownerId](QString prefix) -> QCoro::Task<Json> {
            const QString id = co_await db.insertDefaultSchool(ownerId, prefix);
            co_return rowOf("id", json::toStd(id));
        };
        QCoro::Task<Json> creation = runSchoolInsertWithUniqueStudentPrefix(std::move(insert));
        const Json row = co_await creation;
        if (self && generation == m_generation)
            _showHomeShell(idText(row.value("id", Json())), false);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || generation != m_generation)
        co_return;
    if (isSchoolOwnerConflict(failure)) {
        // Another creation for this owner won the race (the owner has one school): use that one.
        _lookUpSchool(ownerId);
        co_return;
    }
    MessageBar::failure(this, QStringLiteral("فشل إنشاء المدرسة: ") + textdir::isolated(errorText(failure)));
}

QCoro::Task<void> AuthGate::_signOutAppOnlyAdmin()
{
    try {
        co_await m_client.auth().signOut();
    } catch (...) {
        qCDebug(lcAuth).noquote() << "Error signing out: " + errorText(std::current_exception());
    }
}

void AuthGate::retryLookup()
{
    if (!m_userId.isEmpty())
        _lookUpSchool(m_userId);
}

void AuthGate::showHomeShell(const QString& schoolId)
{
    _showHomeShell(schoolId, true);
}

void AuthGate::_showHomeShell(const QString& schoolId, bool closeScreensOnTop)
{
    if (closeScreensOnTop)
        popAll();
    const Json user = m_client.auth().currentUser();
    if (user.is_object())
        m_userId = idText(user.value("id", Json()));
    ++m_generation;  // whatever the gate was still doing is superseded
    _maybeResetForSchool(schoolId);
    if (m_page == Page::Home && m_schoolId == schoolId)
        return;
    m_schoolId = schoolId;

    auto* shell = new HomeShell(schoolId, 0, m_services, *m_options.screens);
    connect(shell, &HomeShell::signedOut, this, [this] {
        // The whole stack goes; the gate shows the sign-in screen for the signed-out state.
        popAll();
        if (!m_client.auth().currentSession().is_object())
            _onAuthState(Json());
    });
    showPage(Page::Home, shell);
}

void AuthGate::_maybeResetForSchool(const std::optional<QString>& schoolId)
{
    if (schoolId == g_lastSchoolId)
        return;
    g_lastSchoolId = schoolId;
    // After the page that decided has been drawn.
    QTimer::singleShot(0, this, [this] { _resetAllProviders(); });
}

void AuthGate::_resetAllProviders()
{
    if (!m_services.resetProviders)
        return;
    try {
        m_services.resetProviders();
    } catch (...) {
        qCDebug(lcAuth).noquote() << "Error resetting providers: " + errorText(std::current_exception());
    }
}

void AuthGate::showSignIn()
{
    QWidget* screen = m_options.signInScreen ? m_options.signInScreen(this) : nullptr;
    if (!screen) {
        auto* label = new QLabel(QStringLiteral("تسجيل الدخول"));
        label->setAlignment(Qt::AlignCenter);
        screen = label;
    }
    m_schoolId.clear();
    showPage(Page::SignIn, screen);
}

void AuthGate::showPage(Page page, QWidget* widget)
{
    QWidget* old = m_current;
    const bool onTop = m_stack->currentWidget() == old || !m_stack->currentWidget();
    m_stack->insertWidget(0, widget);
    if (onTop)
        m_stack->setCurrentWidget(widget);
    m_current = widget;
    m_page = page;
    if (old) {
        m_stack->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    emit pageChanged(page);
}

QWidget* AuthGate::progressPage()
{
    auto* page = centredColumn();
    page->layout()->addWidget(new BusySpinner(page, 44));
    return page;
}

void AuthGate::push(QWidget* screen)
{
    m_stack->addWidget(screen);
    m_stack->setCurrentWidget(screen);
}

void AuthGate::pop(QWidget* screen)
{
    if (!screen || screen == m_current || m_stack->indexOf(screen) < 0)
        return;
    m_stack->removeWidget(screen);
    screen->hide();
    screen->deleteLater();
    m_stack->setCurrentIndex(m_stack->count() - 1);
}

void AuthGate::popAll()
{
    while (m_stack->count() > 1) {
        QWidget* top = m_stack->widget(m_stack->count() - 1);
        if (top == m_current)
            break;
        pop(top);
    }
    if (m_current)
        m_stack->setCurrentWidget(m_current);
}

QWidget* AuthGate::topScreen() const
{
    return m_stack->currentWidget();
}
