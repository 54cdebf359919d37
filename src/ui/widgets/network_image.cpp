/*
 * Fetches pictures over http or https into a shared, size-capped cache and shows them cropped to
 * squares. NetworkImageCache::request checks the decoded cache, then remembered failures, then
 * fetches in flight, and only then starts a GET. onReply decodes the reply, shrinks it, stores it
 * and emits finished with the address. Each NetworkImage listens for that signal and, for its own
 * address, calls showState again. showState asks the cache once more and shows a placeholder, a
 * broken icon or the cropped picture. Addresses are trimmed on every path, so the keys of all
 * three sets agree.
 */
#include "ui/widgets/network_image.h"

#include "ui/theme/theme.h"

#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QUrl>

NetworkImageCache::NetworkImageCache(QObject* parent) : QObject(parent) {
    // onReply costs each picture at its decoded size in KiB, so this caps the cache at 96 MiB of
    // pixels. Past that, QCache drops the least recently used pictures.
    m_images.setMaxCost(96 * 1024);  // in KiB of decoded pictures
}

NetworkImageCache::State NetworkImageCache::request(const QString& url) {
    const QString address = url.trimmed();
    if (address.isEmpty())
        return State::None;
    if (m_images.contains(address))
        return State::Loaded;
    // A failed address stays failed for the cache's lifetime and is never fetched again.
    if (m_failed.contains(address))
        return State::Failed;
    if (m_loading.contains(address))
        return State::Loading;
    // A malformed address, or one with another scheme such as file, fails here without touching
    // the network.
    const QUrl parsed(address);
    if (!parsed.isValid() || (parsed.scheme() != QLatin1String("http") && parsed.scheme() != QLatin1String("https"))) {
        m_failed.insert(address);
        return State::Failed;
    }
    if (!m_manager)
        m_manager = new QNetworkAccessManager(this);
    QNetworkRequest request(parsed);
    request.setTransferTimeout(kTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = m_manager->get(request);
    m_loading.insert(address);
    // A picture larger than the cap is no picture: stop reading it.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        // total is -1 while the size is unknown, so then only the bytes received count. An abort
        // ends the reply with an error, which onReply records as a failure.
        if (received > kMaxBytes || total > kMaxBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, address] { onReply(reply, address); });
    return State::Loading;
}

QImage NetworkImageCache::image(const QString& url) const {
    const QImage* image = m_images.object(url.trimmed());
    return image ? *image : QImage();
}

void NetworkImageCache::onReply(QNetworkReply* reply, const QString& url) {
    // deleteLater, since the reply is still emitting finished.
    reply->deleteLater();
    m_loading.remove(url);
    QImage image;
    if (reply->error() == QNetworkReply::NoError)
        image.loadFromData(reply->readAll());
    // This covers both network errors and data that does not decode.
    if (image.isNull()) {
        m_failed.insert(url);
        emit finished(url, false);
        return;
    }
    // Kept no larger than a card or dialog ever draws it.
    if (image.width() > 512 || image.height() > 512)
        image = image.scaled(512, 512, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const int cost = std::max<qsizetype>(1, image.sizeInBytes() / 1024);
    m_images.insert(url, new QImage(std::move(image)), cost);
    emit finished(url, true);
}

QPixmap NetworkImageCache::cover(const QImage& image, int side, qreal devicePixelRatio) {
    const int px = qRound(side * devicePixelRatio);
    if (image.isNull() || px <= 0)
        return {};
    // For example, side 40 at ratio 1.5 gives px 60. A 1024×512 picture scales to 120×60, and the
    // crop starts 30 pixels in.
    const QImage scaled = image.scaled(px, px, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPixmap pm = QPixmap::fromImage(scaled.copy((scaled.width() - px) / 2, (scaled.height() - px) / 2, px, px));
    pm.setDevicePixelRatio(devicePixelRatio);
    return pm;
}

NetworkImage::NetworkImage(NetworkImageCache& cache, int side, QWidget* parent)
    : QLabel(parent), m_cache(cache), m_side(side) {
    setFixedSize(side, side);
    setAlignment(Qt::AlignCenter);
    setStyleSheet(QStringLiteral("QLabel { border: 1px solid %1; border-radius: 8px; background: %2; }")
                      .arg(theme::css(theme::colors::divider()), theme::css(theme::colors::pictureGround())));
    showIcon(m_placeholder);
    connect(&m_cache, &NetworkImageCache::finished, this, [this](const QString& url, bool) {
        // Completions for other addresses are ignored.
        if (url == m_url)
            showState();
    });
}

void NetworkImage::showIcon(const QString& name, int size) {
    if (name.isEmpty()) {
        setPixmap(QPixmap());
        return;
    }
    const int s = size > 0 ? size : m_side / 2;
    setPixmap(theme::icon(name, theme::grey500(), s).pixmap(s, s));
}

void NetworkImage::setUrl(const QString& url) {
    const QString trimmed = url.trimmed();
    // A repeated address is skipped only once loaded. A failed or loading one goes through
    // showState, which never starts a second fetch.
    if (trimmed == m_url && m_loaded)
        return;
    m_url = trimmed;
    m_loaded = false;
    if (m_url.isEmpty()) {
        showIcon(m_placeholder);
        return;
    }
    showState();
}

void NetworkImage::showState() {
    switch (m_cache.request(m_url)) {
    case NetworkImageCache::State::None:
        showIcon(m_placeholder);
        return;
    case NetworkImageCache::State::Loading:
        // The current pixmap stays until the cache's finished signal calls showState again.
        return;
    case NetworkImageCache::State::Failed:
        m_loaded = false;
        showIcon(m_broken, m_brokenSize);
        emit finished(false);
        return;
    case NetworkImageCache::State::Loaded:
        setPixmap(NetworkImageCache::cover(m_cache.image(m_url), m_side, devicePixelRatioF()));
        m_loaded = true;
        emit finished(true);
        return;
    }
}
