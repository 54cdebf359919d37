#pragma once

#include "utils/json.h"

#include <QCoroTask>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

class BackendClient;

// Server-side functions under /functions/v1, called with a JSON body and the session's token.
class FunctionsClient {
public:
    explicit FunctionsClient(BackendClient* client) : m_client(client) {}

    // Yields the function's JSON answer (a text answer as a JSON string, nothing as null).
    // A non-2xx answer throws BackendError whose body() is the parsed answer and whose message is
    // its `error` (or `message`) text.
    QCoro::Task<Json> invoke(QString name, Json body = Json::object());
    // The same with headers of the caller's (an "Authorization" of its own replaces the session's).
    QCoro::Task<Json> invoke(QString name, Json body, QList<QPair<QByteArray, QByteArray>> headers);

private:
    BackendClient* m_client;
};
