#pragma once

#include <QScrollArea>

class QStackedLayout;

// Where a shell shows its screen. A top-level window takes its content's minimum size as its own, so a
// screen whose wrapped text or list asks for more height than the window has would make the window grow
// past the display and stay that tall. Here such a screen scrolls inside the window instead: the window
// keeps the size the user gave it whatever a screen shows. The screens themselves are laid out to fit;
// this only catches one that does not.
class ScreenHost : public QScrollArea {
    Q_OBJECT
public:
    explicit ScreenHost(QWidget* parent = nullptr);

    // The screens shown, one at a time.
    QStackedLayout* stack() const { return m_stack; }

private:
    QStackedLayout* m_stack = nullptr;
};
