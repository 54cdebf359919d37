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
    explicit SignUpScreen(AppServices services, QWidget* parent = nullptr);
    ~SignUpScreen() override;

    bool isCodeStage() const { return _codeStage; }
    bool isBusy() const { return _busy; }
    bool isVerifying() const { return _verifying; }
    bool isResending() const { return _resending; }
    int remainingSeconds() const { return _remainingSeconds; }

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
    QCoro::Task<QString> _insertOwnerSchool(BackendClient* backend, QString userId) override;
    void _setCodeStage(bool codeStage);
    void _setBusy(bool busy) override;
    void _setVerifying(bool verifying);
    void _setResending(bool resending);
    void _setRemaining(int seconds);

    QLineEdit* _email = nullptr;
    QLineEdit* _password = nullptr;
    QLineEdit* _confirm = nullptr;
    QLineEdit* _code = nullptr;
    QWidget* _firstStageBox = nullptr;
    QWidget* _codeStageBox = nullptr;
    BusyButton* _signUpButton = nullptr;
    BusyButton* _googleButton = nullptr;
    BusyButton* _confirmButton = nullptr;
    BusyButton* _resendLink = nullptr;
    QLabel* _countdownLabel = nullptr;
    QTimer* _countdown = nullptr;

    bool _busy = false;
    bool _codeStage = false;
    bool _verifying = false;
    bool _resending = false;
    int _remainingSeconds = 0;
};
