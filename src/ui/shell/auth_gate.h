#pragma once

#include "ui/shell/app_services.h"
#include "platform/settings.h"
#include "ui/shell/screen_registry.h"
#include "utils/json.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class AuthGate;
class BackendClient;
class HomeShell;
class QStackedLayout;

struct AuthGateOptions {
    // What the screens work with. The gate resets the school-bound providers through its
    // resetProviders, looks the owner's school up and creates it through its repositories (set, over the
    // gate's client), and fills the client (its own) and the account members where unset.
    AppServices services;
    // The sign-in screen; it may call AuthGate::showHomeShell once it knows the school. A plain
    // page stands in while none is given.
    std::function<QWidget*(AuthGate* gate)> signInScreen;
    // The screens of the home shell's entries.
    const ScreenRegistry* screens = &ScreenRegistry::app();
};

// The window's home page. It follows the authentication state and shows the sign-in screen without a
// session, a refusal for accounts of the teacher app, the creation of a school for an owner who has
// none, and otherwise the home shell for the owner's school. It stays the window's page for the whole
// process, so every sign-in, however it happens, is routed here.
class AuthGate : public QWidget {
    Q_OBJECT
public:
    enum class Page { Progress, SignIn, AppOnlyAdminBlocked, CreateSchool, LookupFailed, Home };
    Q_ENUM(Page)

    AuthGate(BackendClient& client, Settings settings, AuthGateOptions options, QWidget* parent = nullptr);
    ~AuthGate() override;

    // The gate's own page (beneath any screen pushed over it).
    Page page() const { return m_page; }
    QWidget* currentPage() const { return m_current; }
    HomeShell* homeShell() const;
    // What the sign-in screens and the home shell work with.
    const AppServices& services() const { return m_services; }

    // Screens opened over the gate's page (password recovery, sign-up): they stay on top while the
    // gate follows the authentication state beneath them, until they close or route the user.
    void push(QWidget* screen);
    void pop(QWidget* screen);
    void popAll();
    QWidget* topScreen() const;

    // The school id the providers were last prepared for (process-wide; none at start).
    static std::optional<QString> lastSchoolId();
    static void setLastSchoolId(std::optional<QString> id);

public slots:
    // Shows the home shell for the signed-in owner's school (also used by the sign-in screens).
    void showHomeShell(const QString& schoolId);
    // Looks the owner's school up again after a failed lookup.
    void retryLookup();

signals:
    void pageChanged(AuthGate::Page page);

private:
    void _onAuthState(const Json& session);
    // The gate's own routing: screens opened over the gate (recovery, sign-up) stay on top until they
    // finish, so that a password change under way is not cut off by the sign-in it performs.
    void _showHomeShell(const QString& schoolId, bool closeScreensOnTop);
    QCoro::Task<void> _lookUpSchool(QString userId);
    QCoro::Task<void> _createSchoolAndGoToDataScreen(int generation);
    QCoro::Task<void> _signOutAppOnlyAdmin();
    void _maybeResetForSchool(const std::optional<QString>& schoolId);
    void _resetAllProviders();

    void showPage(Page page, QWidget* widget);
    void showSignIn();
    QWidget* progressPage();

    BackendClient& m_client;
    Settings m_settings;
    AuthGateOptions m_options;
    AppServices m_services;
    QStackedLayout* m_stack = nullptr;
    QPointer<QWidget> m_current;  // the gate's own page, at the bottom of the stack
    Page m_page = Page::Progress;
    QString m_userId;      // the account the shown page is for
    QString m_schoolId;    // the school the home shell is shown for
    int m_generation = 0;  // a newer state discards the results of older lookups
    int m_listener = 0;
};
