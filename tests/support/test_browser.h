#pragma once

#include "platform/browser.h"

#include <QList>
#include <QUrl>

// The browser of a test: records the web addresses it is asked to open instead of opening them; with
// `refuses` it answers as a desktop that refused, recording nothing.
class TestBrowser : public Browser {
public:
    QList<QUrl> opened;
    bool refuses = false;

protected:
    bool openWebAddress(const QUrl& url) override {
        if (refuses)
            return false;
        opened << url;
        return true;
    }
};
