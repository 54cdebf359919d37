#include "platform/browser.h"

#include <QDesktopServices>

namespace {
Browser* g_browser = nullptr;
}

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

Browser& Browser::current() {
    static Browser system;
    return g_browser ? *g_browser : system;
}

void Browser::setCurrent(Browser* browser) {
    g_browser = browser;
}
