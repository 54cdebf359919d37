#pragma once

#include <QString>

class AuthCallbackRouter;
class BackendClient;
class Browser;

// What the sign-in, sign-up and recovery screens read.
struct SignInInputs {
    BackendClient* client = nullptr;
    QString loginEmailDomain;                     // appended to a bare user name at sign-in
    QString siteUrl;                              // the target of the sign-up e-mails
    Browser* browser = nullptr;                   // the Google sign-in opens in it
    AuthCallbackRouter* authCallbacks = nullptr;  // told that a browser sign-in has started
};
