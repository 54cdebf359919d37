#include "platform/storage_client.h"

#include "platform/backend_client.h"
#include "platform/http_transport.h"

#include <QUrl>

namespace {

// Percent-encodes each segment; refuses segments that would move out of the given place.
QString encodedObjectPath(const QString& bucket, const QString& path) {
    QStringList parts;
    const QStringList segments = (bucket + QLatin1Char('/') + path).split(QLatin1Char('/'));
    for (const QString& s : segments) {
        if (s.isEmpty() || s == QLatin1String(".") || s == QLatin1String(".."))
            throw BackendError(0, QStringLiteral("invalid_path"),
                               QStringLiteral("Invalid storage path: %1/%2").arg(bucket, path));
        parts << QString::fromLatin1(QUrl::toPercentEncoding(s));
    }
    return parts.join(QLatin1Char('/'));
}

}  // namespace

QCoro::Task<Json> StorageClient::upload(QString bucket, QString path, QByteArray data, QString contentType,
                                        bool upsert) {
    const QString objectPath = encodedObjectPath(bucket, path);
    const QString token = co_await m_client->auth().accessTokenForRequest();
    const QUrl url = QUrl(m_client->serviceUrl(QStringLiteral("/storage/v1/object/")).toString() + objectPath);
    HttpTransport::Headers headers{
        {"apikey", m_client->anonKey().toUtf8()},
        {"Authorization", "Bearer " + token.toUtf8()},
        {"Content-Type", contentType.toUtf8()},
        {"Cache-Control", "max-age=3600"},
        {"x-upsert", upsert ? "true" : "false"},
    };
    const HttpResponse response = co_await m_client->transport().send("POST", url, headers, data);
    if (!response.answered())
        throw BackendError(0, QString(), response.networkError);
    if (!response.ok())
        throw BackendError::fromResponse(response);
    try {
        co_return response.body.trimmed().isEmpty() ? Json(nullptr) : json::parse(response.body);
    } catch (const FormatError&) {
        co_return Json(json::toStd(QString::fromUtf8(response.body)));
    }
}

QString StorageClient::publicUrl(const QString& bucket, const QString& path) const {
    return m_client->serviceUrl(QStringLiteral("/storage/v1/object/public/")).toString() +
           encodedObjectPath(bucket, path);
}
