#pragma once

#include <QUrl>

// The system's web browser behind a replaceable interface (tests record instead of opening). The
// application makes one and hands it to what opens addresses.
class Browser {
public:
    virtual ~Browser() = default;
    // Opens the address in the system's browser; false when it is not http or https (nothing else is
    // handed to the desktop: a file:, javascript: or custom-scheme address could run something) or the
    // desktop refused it.
    bool open(const QUrl& url);

    static bool isWebAddress(const QUrl& url);

protected:
    virtual bool openWebAddress(const QUrl& url);
};
