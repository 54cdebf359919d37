#include "platform/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {
Clipboard* g_clipboard = nullptr;
}

void Clipboard::setText(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

QString Clipboard::text() const {
    return QGuiApplication::clipboard()->text();
}

Clipboard& Clipboard::current() {
    static Clipboard system;
    return g_clipboard ? *g_clipboard : system;
}

void Clipboard::setCurrent(Clipboard* clipboard) {
    g_clipboard = clipboard;
}
