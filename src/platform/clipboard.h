#pragma once

#include <QString>

// The system clipboard behind a replaceable interface: this class is the system's; tests derive their own.
// Screens are handed the one they use.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void setText(const QString& text);
    virtual QString text() const;
};
