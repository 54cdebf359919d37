#pragma once

// What the sign-in, recovery and sign-up screens share: their look (background, veil, white card), their
// controls (busy buttons, links, labelled fields) and the owner's school. They are handed SignInInputs: the
// authentication client, the school repository, the login e-mail domain, the site address, the browser and
// the sign-in callback router.

#include "platform/backend_error.h"
#include "ui/signin/sign_in_inputs.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/message_bar.h"
#include "utils/json.h"

#include <QCoroTask>

#include <QColor>
#include <QPixmap>
#include <QPushButton>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>

class SchoolRepository;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace auth_ui {

inline constexpr int kCardWidth = 400;

// A picture shipped under assets/images; a null pixmap when it cannot be loaded.
QPixmap image(const QString& fileName);

// The frame of the three screens: a backdrop filling the window and, in its middle, a white card 400
// wide that scrolls when the window is too low for it.
class AuthScreenFrame : public QWidget {
    Q_OBJECT
public:
    enum class Backdrop {
        Picture,  // the background picture under a 30 % black veil (the primary colour without it)
        Plain,    // the primary colour
    };

    explicit AuthScreenFrame(Backdrop backdrop, QWidget* parent = nullptr);

    QVBoxLayout* cardLayout() const { return m_cardLayout; }

protected:
    void paintEvent(QPaintEvent* event) override;

    // The screen is part of the window's content: steps that follow an await test this before they
    // show a notice or navigate.
    bool isShownOnScreen() const { return isVisible(); }

    // The screen's busy state while a sign-in runs (its main button turns, the others are disabled).
    virtual void _setBusy(bool) {}
    // The Google sign-in of the sign-in and sign-up screens: busy while the address is asked for and the
    // browser opened; a failure is shown as the screen's sign-in failure.
    QCoro::Task<void> _runGoogleSignIn(SignInInputs services);

private:
    Backdrop m_backdrop;
    QPixmap m_background;
    QVBoxLayout* m_cardLayout = nullptr;
};

// A flat text button in the primary colour.
QPushButton* makeLink(const QString& text, const QString& objectName, QWidget* parent = nullptr);

// A labelled single-line field; left-to-right and left-aligned (addresses, passwords, codes).
struct Field {
    QWidget* widget = nullptr;
    QLineEdit* edit = nullptr;
};
Field makeField(const QString& label, const QString& objectName, bool masked);
// The e-mail address field ("emailField") the three screens begin with.
Field makeEmailField();
// A new password and its confirmation ("تأكيد كلمة المرور", "confirmPasswordField").
struct PasswordFields {
    Field password;
    Field confirmation;
};
PasswordFields makePasswordFields(const QString& passwordLabel, const QString& passwordObjectName);
// The first rule a new password breaks (at least 6 characters, the confirmation the same), or an empty
// text.
QString newPasswordProblem(const QString& password, const QString& confirmation);
// The box of one stage's fields; `layout` receives its column (no margins, the card's spacing).
QWidget* makeStageBox(QVBoxLayout*& layout);
// The outlined button of a Google sign-in, with the Google logo.
BusyButton* makeGoogleButton(const QString& text);
// The field of a one-time code: centred, large bold characters spaced apart, at most `length`
// characters. It asks for a numeric keyboard but filters nothing.
Field makeCodeField(const QString& label, const QString& objectName, int length);

QLabel* makeTitle(const QString& text);
// The screen's picture at 80 × 80, or `fallbackIcon` drawn at 60 in the primary colour.
QLabel* makeHeaderPicture(const QString& fileName, const QString& fallbackIcon);
// A line with "أو" in its middle.
QWidget* makeOrDivider();
// The Google logo at 24 × 24, or the sign-in symbol.
QIcon googleIcon();

// Notices at the bottom of the window.
QColor deepOrange();
void notice(QWidget* where, const QString& text, MessageTone tone, int durationMs);
void noticeDeepOrange(QWidget* where, const QString& text, int durationMs);


// Inserts the default school (no student access prefix) and yields its id. An owner has one school:
// when another part of the application created it first, the existing school's id is read instead.
QCoro::Task<QString> insertDefaultSchool(const SchoolRepository* school, QString userId);

// Starts a Google sign-in: asks for the provider's authorisation address (PKCE, the redirect address of
// this application), opens it in the browser and tells the callback router that a flow is pending.
// Throws when the address cannot be made or the browser cannot be opened.
QCoro::Task<void> startGoogleSignIn(SignInInputs services);

}  // namespace auth_ui
