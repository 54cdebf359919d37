#pragma once

#include "utils/json.h"

#include <QCoroTask>

#include <QByteArray>
#include <QString>

class BackendClient;

// File storage under /storage/v1.
class StorageClient {
public:
    explicit StorageClient(BackendClient* client) : m_client(client) {}

    // Uploads bytes to bucket/path with the session's token; with upsert an existing object is
    // replaced, otherwise it is refused (409). Yields the service's answer ({"Key": …}).
    // A path with empty, "." or ".." segments is refused before anything is sent.
    QCoro::Task<Json> upload(QString bucket, QString path, QByteArray data,
                             QString contentType = QStringLiteral("application/octet-stream"), bool upsert = false);

    // The public address of an object of a public bucket.
    QString publicUrl(const QString& bucket, const QString& path) const;

private:
    BackendClient* m_client;
};
