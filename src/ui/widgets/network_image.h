#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

// A picture at an address, scaled to cover its square. Only http and https addresses are fetched, with a
// timeout; while there is no address it shows `placeholderIcon`, and a picture that cannot be loaded
// shows a broken-image icon.
class NetworkImage : public QLabel {
    Q_OBJECT
public:
    explicit NetworkImage(int side, QWidget* parent = nullptr);

    void setPlaceholderIcon(const QString& iconName) { m_placeholder = iconName; }
    void setUrl(const QString& url);
    const QString& url() const { return m_url; }
    // Whether the last address gave a picture (false while loading or after a failure).
    bool hasPicture() const { return m_loaded; }

    static constexpr int kTimeoutMs = 15000;

signals:
    void finished(bool loaded);

private:
    void showIcon(const QString& name);
    void onReply(QNetworkReply* reply);

    int m_side;
    QString m_url;
    QString m_placeholder = QStringLiteral("image");
    bool m_loaded = false;
    QPointer<QNetworkReply> m_reply;
    QNetworkAccessManager* m_manager = nullptr;
};
