#pragma once

#include "ui/signin/owner_auth_screen.h"

#include <QCoroTask>

class QLabel;
class QLineEdit;
class QWidget;

// Setting a new password with the 8-digit code that the service e-mails, then signing in with it. Two
// stages: the e-mail address and a code request; then the code and the new password twice.
//
// The host connects:
//   closeRequested()          → close this screen, back to the sign-in screen below it ("رجوع")
//   homeShellRequested(id)    → replace this screen by the home shell for school `id`
//   signInScreenRequested()   → replace this screen by a fresh sign-in screen (the password was changed
//                               but the sign-in that follows failed)
// The code's verification signs the account in: a host that routes sessions must leave this screen on
// top until it has finished (it changes the password after the verification).
class ForgotPasswordScreen : public OwnerAuthScreen {
    Q_OBJECT
public:
    explicit ForgotPasswordScreen(SignInInputs services,
                                  QWidget* parent = nullptr);
    ~ForgotPasswordScreen() override;

    bool isCodeStage() const { return m_codeStage; }
    bool isSending() const { return m_sending; }
    bool isResetting() const { return m_resetting; }

    QCoro::Task<void> _sendOtp();
    QCoro::Task<void> _resetPassword();

signals:
    void closeRequested();
    void signInScreenRequested();

private:
    void _setSending(bool sending);
    void _setResetting(bool resetting);
    void _enterCodeStage();
    void _onMainButton();

    QLabel* m_subtitle = nullptr;
    QLineEdit* m_email = nullptr;
    QWidget* m_codeStageBox = nullptr;
    QLineEdit* m_code = nullptr;
    QLineEdit* m_newPassword = nullptr;
    QLineEdit* m_confirm = nullptr;
    BusyButton* m_resendButton = nullptr;
    BusyButton* m_mainButton = nullptr;
    bool m_sending = false;
    bool m_codeStage = false;
    bool m_resetting = false;
};
