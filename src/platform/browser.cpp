#include "platform/browser.h"

#include <QDesktopServices>

bool Browser::isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

bool Browser::open(const QUrl& url) {
    if (!isWebAddress(url))
        return false;
    return openWebAddress(url);
}

bool Browser::openWebAddress(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}
