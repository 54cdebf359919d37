#pragma once

#include "ui/signin/auth_screen_common.h"
#include "utils/json.h"

#include <QCoroTask>

#include <QString>

class AuthClient;
class SchoolRepository;

// What the sign-in, recovery and sign-up screens do once an account has a session: an owner goes to
// the home shell of their school, which is created first when there is none.
//
// The host connects homeShellRequested(id) → replace the screen by the home shell for school `id`.
class OwnerAuthScreen : public auth_ui::AuthScreenFrame {
    Q_OBJECT
signals:
    void homeShellRequested(const QString& schoolId);

protected:
    OwnerAuthScreen(Backdrop backdrop, SignInInputs services, QWidget* parent);

    // Inserts the new owner's school and yields its id; when another part of the application created
    // it first, that school's id. Throws on failure.
    virtual QCoro::Task<QString> _insertOwnerSchool(const SchoolRepository* school, QString userId);
    // Creates the signed-in user's school and asks for its home shell (while the screen is shown); a
    // failure is shown.
    QCoro::Task<void> _createDefaultSchoolAndNavigate();
    // After a password sign-in of `user`: an account of the teacher app only is signed out again with a
    // notice; an owner goes to their school (created when there is none). The requests are made even
    // when `screen` has gone or is hidden; only the notices and the navigation wait for it. Throws when
    // a request fails.
    static QCoro::Task<void> _routeSignedInUser(OwnerAuthScreen* screen, AuthClient* auth,
                                                const SchoolRepository* school, Json user);

    SignInInputs m_services;
};
