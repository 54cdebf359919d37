#pragma once

#include "ui/signin/owner_auth_screen.h"

#include <QCoroTask>

#include <QString>

class AuthGate;
class QLineEdit;
class QPushButton;

// The screen of a user without a session: e-mail (or bare user name) and password, or Google through
// the browser; links to the recovery and sign-up screens, which the host opens over this screen.
//
// The host (the authentication gate) connects:
//   forgotPasswordRequested() → open ForgotPasswordScreen over this screen
//   signUpRequested()         → open SignUpScreen over this screen
//   homeShellRequested(id)    → replace this screen by the home shell for school `id`
// When the host routes the new session itself, it hides or removes this screen on the sign-in event;
// the screen then creates nothing and navigates nowhere (it only acts while it is shown).
class LoginScreen : public OwnerAuthScreen {
    Q_OBJECT
public:
    explicit LoginScreen(SignInInputs services, QWidget* parent = nullptr);
    ~LoginScreen() override;

    // The sign-in screen as the gate's page, wired to it: the recovery and sign-up screens open over
    // the gate (so that they outlive the gate's routing beneath them) and every "home shell" request
    // goes to the gate. For AuthGateOptions::signInScreen.
    static LoginScreen* createForGate(AuthGate* gate, SignInInputs services);

    // The login name that is sent: the trimmed text, with "@" and `domain` added to a bare user name.
    static QString normalizeLoginEmail(const QString& typed, const QString& domain);

    bool isBusy() const { return m_busy; }

    QCoro::Task<void> _signIn();
    QCoro::Task<void> _signInWithGoogle();

signals:
    void forgotPasswordRequested();
    void signUpRequested();

protected:
    // Shown with no focus inside it (a new window, or back from the screen over it), the screen puts
    // the caret in the e-mail field: what is typed first lands there.
    void showEvent(QShowEvent* event) override;

private:
    QString _normalizeTavroLoginEmail(const QString& typed) const;
    void _setBusy(bool busy) override;

    QLineEdit* m_email = nullptr;
    QLineEdit* m_password = nullptr;
    BusyButton* m_signInButton = nullptr;
    BusyButton* m_googleButton = nullptr;
    bool m_busy = false;
};
