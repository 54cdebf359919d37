#include "ui/widgets/content_height.h"

#include <QEvent>
#include <QLayout>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

class ContentHeight : public QObject {
public:
    explicit ContentHeight(QWidget* window) : QObject(window), m_window(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The layout has taken the new content by the time the request reaches the window's filters.
        if (watched == m_window && event->type() == QEvent::LayoutRequest)
            fit();
        return false;
    }

private:
    void fit() {
        QLayout* layout = m_window->layout();
        if (!layout || !layout->hasHeightForWidth() || !m_window->isVisible())
            return;
        const int needed = layout->totalHeightForWidth(m_window->width());
        if (m_window->minimumHeight() != needed)
            m_window->setMinimumHeight(needed);
        if (m_window->height() != needed)
            m_window->resize(m_window->width(), needed);
        keepOnScreen();
    }

    // A window grows downwards from where it was placed for its first content: a window that now reaches
    // past the bottom of its screen moves up, so that its last lines and its buttons stay in sight.
    void keepOnScreen() {
        const QScreen* screen = m_window->screen();
        if (!m_window->isWindow() || !screen)
            return;
        const QRect room = screen->availableGeometry();
        const QRect frame = m_window->frameGeometry();
        if (const int over = frame.bottom() - room.bottom(); over > 0)
            m_window->move(frame.x(), std::max(room.top(), frame.y() - over));
    }

    QWidget* m_window;
};

}  // namespace

void followContentHeight(QWidget* window) {
    if (window)
        window->installEventFilter(new ContentHeight(window));
}
