#pragma once

#include <QString>

// The system clipboard behind a replaceable interface.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void setText(const QString& text);
    virtual QString text() const;

    static Clipboard& current();
    static void setCurrent(Clipboard* clipboard);
};
