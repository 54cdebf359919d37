#pragma once

#include <QString>

class AuthCallbackRouter;
class AuthClient;
class Browser;
class SchoolRepository;

// What the sign-in, sign-up and recovery screens read.
struct SignInInputs {
    AuthClient* auth = nullptr;                // the sign-in, sign-up and recovery requests
    const SchoolRepository* school = nullptr;  // the signed-in owner's school: looked up, created
    QString loginEmailDomain;                     // appended to a bare user name at sign-in
    QString siteUrl;                              // the target of the sign-up e-mails
    Browser* browser = nullptr;                   // the Google sign-in opens in it
    AuthCallbackRouter* authCallbacks = nullptr;  // told that a browser sign-in has started
};
