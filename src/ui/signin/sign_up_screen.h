#pragma once

#include "ui/signin/owner_auth_screen.h"

#include <QCoroTask>

class QLabel;
class QLineEdit;
class QTimer;
class QWidget;

// A new owner account: e-mail and password, then (when the service asks for a confirmation) the
// 6-digit code it e-mails, with a paced "send again"; then the owner's school and the home shell.
//
// The host connects:
//   closeRequested()        → close this screen, back to the sign-in screen below it
//   homeShellRequested(id)  → replace this screen by the home shell for school `id`
// A Google sign-in started here is routed by whoever follows the authentication state (the gate).
class SignUpScreen : public OwnerAuthScreen {
    Q_OBJECT
public:
    explicit SignUpScreen(SignInInputs services, QWidget* parent = nullptr);
    ~SignUpScreen() override;

    bool isCodeStage() const { return m_codeStage; }
    bool isBusy() const { return m_busy; }
    bool isVerifying() const { return m_verifying; }
    bool isResending() const { return m_resending; }
    int remainingSeconds() const { return m_remainingSeconds; }

    // The countdown's text: "يمكنك إعادة الإرسال الآن" or "إعادة الإرسال بعد N ثانية".
    static QString countdownText(int remainingSeconds);

    QCoro::Task<void> _startSignup();
    QCoro::Task<void> _confirmOtp();
    QCoro::Task<void> _resendOtp();
    QCoro::Task<void> _signInWithGoogle();
    void _startResendCountdown(int seconds = 60);
    void _cancelSignup();

signals:
    void closeRequested();

private:
    // The owner's school gets a student access prefix that no other school has.
    QCoro::Task<QString> _insertOwnerSchool(const SchoolRepository* school, QString userId) override;
    void _setCodeStage(bool codeStage);
    void _setBusy(bool busy) override;
    void _setVerifying(bool verifying);
    void _setResending(bool resending);
    void _setRemaining(int seconds);

    QLineEdit* m_email = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_confirm = nullptr;
    QLineEdit* m_code = nullptr;
    QWidget* m_firstStageBox = nullptr;
    QWidget* m_codeStageBox = nullptr;
    BusyButton* m_signUpButton = nullptr;
    BusyButton* m_googleButton = nullptr;
    BusyButton* m_confirmButton = nullptr;
    BusyButton* m_resendLink = nullptr;
    QLabel* m_countdownLabel = nullptr;
    QTimer* m_countdown = nullptr;

    bool m_busy = false;
    bool m_codeStage = false;
    bool m_verifying = false;
    bool m_resending = false;
    int m_remainingSeconds = 0;
};
