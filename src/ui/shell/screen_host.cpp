#include "ui/shell/screen_host.h"

#include <QStackedLayout>

ScreenHost::ScreenHost(QWidget* parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("screenHost"));
    setFrameShape(QFrame::NoFrame);
    // The screen fills the room and keeps at least its own minimum size, scrolling past it.
    setWidgetResizable(true);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("shellContent"));
    m_stack = new QStackedLayout(content);
    setWidget(content);
    // The screens paint their own background, as they did straight in the window.
    viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
}
