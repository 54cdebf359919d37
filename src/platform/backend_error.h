#pragma once

#include "utils/json.h"

#include <QString>

#include <stdexcept>

// A refused or failed request to the backend's REST, storage or functions interfaces.
// `status` is the HTTP status (0 when no answer arrived: no connection, timeout); `code`,
// `message`, `details` and `hint` are the backend's error fields (`code` is the PostgreSQL
// SQLSTATE such as "23505" or a PostgREST code such as "PGRST116"). `body` keeps the parsed
// answer for interfaces whose error has another shape (a function's `{error}`).
class BackendError : public std::runtime_error {
public:
    BackendError(int status, QString code, QString message, QString details = {}, QString hint = {},
                 Json body = nullptr);

    // Builds the error from an error answer's status and body (JSON or plain text).
    static BackendError fromResponse(int status, const QByteArray& body, const QString& reasonPhrase = {});

    int status() const { return _status; }
    const QString& code() const { return _code; }
    const QString& message() const { return _message; }
    const QString& details() const { return _details; }
    const QString& hint() const { return _hint; }
    const Json& body() const { return _body; }

    // The text shown after "…: " in failure messages; carries code, details and hint so that
    // callers which look for "23505" or "duplicate" in it find them.
    QString text() const { return QString::fromUtf8(what()); }

private:
    int _status;
    QString _code;
    QString _message;
    QString _details;
    QString _hint;
    Json _body;
};

// A refusal or failure of the authentication service. Screens tell it from other failures by its
// type and look at `message` (the service's text) and `errorCode` (e.g. "invalid_credentials",
// "user_already_exists"; empty when the service gave none). Status 0 means no answer arrived; the
// message then names the network failure.
class AuthError : public std::runtime_error {
public:
    AuthError(int status, QString errorCode, QString message);

    static AuthError fromResponse(int status, const QByteArray& body, const QString& reasonPhrase = {});

    int status() const { return _status; }
    const QString& errorCode() const { return _errorCode; }
    const QString& message() const { return _message; }
    QString text() const { return _message; }

private:
    int _status;
    QString _errorCode;
    QString _message;
};
