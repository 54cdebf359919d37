#pragma once

#include "utils/json.h"

#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>

struct HttpResponse;

// Whether a refusal's code says the session is no longer known to the server (signed out elsewhere, or
// expired): the way on is to sign in again.
bool isSessionEnded(const QString& code);

// A refused or failed request to the backend's REST, storage or functions interfaces.
// `status` is the HTTP status (0 when no answer arrived: no connection, timeout); `code`,
// `message`, `details` and `hint` are the backend's error fields (`code` is the PostgreSQL
// SQLSTATE such as "23505" or a PostgREST code such as "PGRST116"). `body` keeps the parsed
// answer for interfaces whose error has another shape (a function's `{error}`).
class BackendError : public std::runtime_error {
public:
    BackendError(int status, QString code, QString message, QString details = {}, QString hint = {},
                 Json body = nullptr, int retryAfterSeconds = -1);

    // Builds the error from an error answer's status and body (JSON or plain text), and its Retry-After.
    static BackendError fromResponse(int status, const QByteArray& body, const QString& reasonPhrase = {},
                                     const QByteArray& retryAfter = {});
    static BackendError fromResponse(const HttpResponse& response);

    int status() const { return m_status; }
    const QString& code() const { return m_code; }
    const QString& message() const { return m_message; }
    const QString& details() const { return m_details; }
    const QString& hint() const { return m_hint; }
    const Json& body() const { return m_body; }
    // The seconds the answer's Retry-After asked to wait; -1 when it named none.
    int retryAfterSeconds() const { return m_retryAfter; }

    // The text shown after "…: " in failure messages: one Arabic sentence of what happened and what to do,
    // from the one table of the server's refusals (refusalSentence), followed by the refusal's code; a
    // refusal the table does not know reads as a plain Arabic sentence with its code. The server's own
    // words are serverText().
    QString text() const { return QString::fromUtf8(what()); }
    // The server's own message with its code, details, hint and status, for the debug log and for callers
    // that look for a constraint's name in it.
    QString serverText() const;

    // A timetable save refused because another save (another machine) changed the version's timetable
    // since this one was loaded: the save functions' PT409.
    bool isTimetableChangedElsewhere() const { return m_code == timetableChangedCode; }
    static inline const QString timetableChangedCode = QStringLiteral("PT409");
    // A write against what the writer read refused because another write changed it since (PT412).
    static inline const QString rowChangedCode = QStringLiteral("PT412");
    static bool isRowChangedElsewhere(const std::exception& error);
    // Whether `error` is such a refusal.
    static bool isTimetableChangedElsewhere(const std::exception& error);

private:
    int m_status;
    QString m_code;
    QString m_message;
    QString m_details;
    QString m_hint;
    Json m_body;
    int m_retryAfter;
};

// A refusal or failure of the authentication service. Screens tell it from other failures by its
// type and look at `message` (the service's text) and `errorCode` (e.g. "invalid_credentials",
// "user_already_exists"; empty when the service gave none). Status 0 means no answer arrived; the
// message then names the network failure. What it shows (what(), errorText) is the Arabic sentence of the
// one table of refusals, as a BackendError's is.
class AuthError : public std::runtime_error {
public:
    AuthError(int status, QString errorCode, QString message, int retryAfterSeconds = -1);

    static AuthError fromResponse(int status, const QByteArray& body, const QString& reasonPhrase = {},
                                  const QByteArray& retryAfter = {});
    static AuthError fromResponse(const HttpResponse& response);

    int status() const { return m_status; }
    const QString& errorCode() const { return m_errorCode; }
    const QString& message() const { return m_message; }
    QString text() const { return QString::fromUtf8(what()); }
    int retryAfterSeconds() const { return m_retryAfter; }
    // Whether the service no longer knows the session the request came with (the account signed out on
    // another machine, which ends every session of it): the user signs in again.
    bool isSessionEnded() const { return ::isSessionEnded(m_errorCode); }

private:
    int m_status;
    QString m_errorCode;
    QString m_message;
    int m_retryAfter;
};

// The one table of the server's refusals as the user reads them: the Arabic sentence of a refusal of any
// interface (REST, functions, storage, auth) by its code (and, for a code of several meanings, by the rule
// its message names), or none for a code the table does not know.
std::optional<QString> refusalSentence(int status, const QString& code, const QString& message, int retryAfter = -1);

// What the user reads when the server is busy (429, 503): when to try again, from the answer's Retry-After
// (-1: it named no time).
QString serverBusyText(int retryAfterSeconds);

// The text of a failure as messages and diagnostic lines show it, after "…: ". For a BackendError it
// keeps code, details and hint (callers look for "23505" or a column's name in it); a failure with no
// answer of the server reads as its Arabic connection text; an AuthError reads as the service's message.
QString errorText(const std::exception& error);
// The same for a captured failure; one that is no std::exception reads "خطأ غير معروف".
QString errorText(std::exception_ptr error);
// The server's own words for a refusal (BackendError::serverText, the auth service's message and code);
// errorText for any other failure. For the debug log and for looking up a constraint's name.
QString serverText(const std::exception& error);
QString serverText(std::exception_ptr error);
