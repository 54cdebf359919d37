#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

// Pictures by address, so that a grid of cards and its dialogs fetch each picture once: the application
// makes one at start-up (AppRoot) and hands it to what shows pictures. Only http and https addresses are
// fetched, with a timeout and a size cap; a failure is remembered for the address (every upload makes a new
// address, so nothing goes stale).
class NetworkImageCache : public QObject {
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 15000;
    static constexpr qint64 kMaxBytes = 10 * 1024 * 1024;

    enum class State { None, Loading, Loaded, Failed };

    explicit NetworkImageCache(QObject* parent = nullptr);

    // The state of the address; starts the fetch when it has not been asked for yet.
    State request(const QString& url);
    // The picture of a loaded address (a null image otherwise).
    QImage image(const QString& url) const;

    // The picture scaled to cover a square of `side` device-independent pixels and cropped to it.
    static QPixmap cover(const QImage& image, int side, qreal devicePixelRatio);

signals:
    void finished(const QString& url, bool loaded);

private:
    void onReply(QNetworkReply* reply, const QString& url);

    QNetworkAccessManager* m_manager = nullptr;
    QCache<QString, QImage> m_images;
    QSet<QString> m_failed;
    QSet<QString> m_loading;
};

// A picture at an address, fetched through `cache` and scaled to cover its square. While there is no
// address it shows `placeholderIcon`, and a picture that cannot be loaded shows a broken-image icon.
class NetworkImage : public QLabel {
    Q_OBJECT
public:
    NetworkImage(NetworkImageCache& cache, int side, QWidget* parent = nullptr);

    void setPlaceholderIcon(const QString& iconName) { m_placeholder = iconName; }
    // The icon shown when the picture cannot be loaded (empty: nothing) and its size (0: half the side).
    void setBrokenIcon(const QString& iconName, int size = 0) {
        m_broken = iconName;
        m_brokenSize = size;
    }
    void setUrl(const QString& url);
    const QString& url() const { return m_url; }
    // Whether the last address gave a picture (false while loading or after a failure).
    bool hasPicture() const { return m_loaded; }

    static constexpr int kTimeoutMs = NetworkImageCache::kTimeoutMs;

signals:
    void finished(bool loaded);

private:
    void showIcon(const QString& name, int size = 0);
    void showState();

    NetworkImageCache& m_cache;
    int m_side;
    QString m_url;
    QString m_placeholder = QStringLiteral("image");
    QString m_broken = QStringLiteral("broken_image");
    int m_brokenSize = 0;
    bool m_loaded = false;
};
