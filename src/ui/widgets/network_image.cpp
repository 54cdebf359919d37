#include "ui/widgets/network_image.h"

#include "ui/theme/theme.h"

#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QUrl>

NetworkImage::NetworkImage(int side, QWidget* parent) : QLabel(parent), m_side(side) {
    setFixedSize(side, side);
    setAlignment(Qt::AlignCenter);
    setStyleSheet(QStringLiteral("QLabel { border: 1px solid #E0E0E0; border-radius: 8px; background: #FAFAFA; }"));
    showIcon(m_placeholder);
}

void NetworkImage::showIcon(const QString& name) {
    const int s = m_side / 2;
    setPixmap(theme::icon(name, QColor(0x9E, 0x9E, 0x9E), s).pixmap(s, s));
}

void NetworkImage::setUrl(const QString& url) {
    const QString trimmed = url.trimmed();
    if (trimmed == m_url && (m_loaded || m_reply))
        return;
    m_url = trimmed;
    m_loaded = false;
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
    if (m_url.isEmpty()) {
        showIcon(m_placeholder);
        return;
    }
    const QUrl address(m_url);
    if (!address.isValid() || (address.scheme() != QLatin1String("http") && address.scheme() != QLatin1String("https"))) {
        showIcon(QStringLiteral("broken_image"));
        emit finished(false);
        return;
    }
    if (!m_manager)
        m_manager = new QNetworkAccessManager(this);
    QNetworkRequest request(address);
    request.setTransferTimeout(kTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = m_manager->get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onReply(reply); });
}

void NetworkImage::onReply(QNetworkReply* reply) {
    reply->deleteLater();
    if (reply != m_reply)
        return;
    m_reply = nullptr;
    QImage image;
    if (reply->error() == QNetworkReply::NoError)
        image.loadFromData(reply->readAll());
    if (image.isNull()) {
        showIcon(QStringLiteral("broken_image"));
        emit finished(false);
        return;
    }
    // Cover the square: scale to fill, then crop the middle.
    const qreal dpr = devicePixelRatioF();
    const int side = qRound(m_side * dpr);
    const QImage scaled = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPixmap pm = QPixmap::fromImage(scaled.copy((scaled.width() - side) / 2, (scaled.height() - side) / 2, side, side));
    pm.setDevicePixelRatio(dpr);
    setPixmap(pm);
    m_loaded = true;
    emit finished(true);
}
