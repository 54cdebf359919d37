#include "ui/widgets/focus_order.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLayout>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

#include <algorithm>
#include <tuple>

namespace {

void collectLayout(QLayout* layout, QList<QWidget*>& stops);

bool holdsStops(const QWidget* page) {
    if (!page)
        return false;
    const QList<QWidget*> children = page->findChildren<QWidget*>();
    return std::any_of(children.begin(), children.end(), [](const QWidget* w) {
        return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->isWindow();
    });
}

// Moves `bar` so that the span [start, end) of its page shows, with a margin when there is room, or,
// when the span is longer than the view, so that its start shows unless some of it shows already.
void showSpan(QScrollBar* bar, int start, int end, int view) {
    if (bar->maximum() <= bar->minimum())
        return;
    const int length = end - start;
    if (length > view) {
        if (end <= bar->value() || start >= bar->value() + view)
            bar->setValue(start);
        return;
    }
    const int margin = std::clamp((view - length) / 2, 0, 50);
    if (start - margin < bar->value())
        bar->setValue(start - margin);
    else if (end + margin > bar->value() + view)
        bar->setValue(end + margin - view);
}

// Scrolls `area` so that `control`, inside its page, shows whole. Qt scrolls only when Tab moves the
// focus from a control inside the area to another inside it: focus that comes in from outside (Tab or
// Shift+Tab from the controls round the area, a closed popup or dialog giving it back, a control
// focused by the program) lands out of sight. And Qt's own sideways scrolling counts the horizontal
// bar from the left, while in a right-to-left area it counts from the page's right edge.
void showInArea(QScrollArea* area, QWidget* control) {
    QWidget* page = area->widget();
    if (!page || !page->isAncestorOf(control))
        return;
    const QPoint at = control->mapTo(page, QPoint());
    showSpan(area->verticalScrollBar(), at.y(), at.y() + control->height(), area->viewport()->height());
    const int x = area->isRightToLeft() ? page->width() - (at.x() + control->width()) : at.x();
    showSpan(area->horizontalScrollBar(), x, x + control->width(), area->viewport()->width());
}

class FocusRules : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Wheel && takesWheelOnlyFocused(watched) &&
            !chosenByUser(static_cast<QWidget*>(watched))) {
            // Not this control's turn: Qt hands the ignored wheel on to the page round it, which scrolls.
            event->ignore();
            return true;
        }
        if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && event->spontaneous()) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // The focus a pressed Tab moves is the user's choice; the key's release ends the press.
            if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
                m_tabPressed = event->type() == QEvent::KeyPress;
            return false;
        }
        if (event->type() == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (watched->isWidgetType())
                noteChosen(static_cast<QWidget*>(watched), reason);
            // A click lands on what the user sees: the page stays where it is.
            if (reason != Qt::MouseFocusReason && watched->isWidgetType())
                followInScrollAreas(static_cast<QWidget*>(watched));
            return false;
        }
        if (event->type() != QEvent::Polish)
            return false;
        if (auto* area = qobject_cast<QScrollArea*>(watched); area && holdsStops(area->widget()))
            area->setFocusPolicy(Qt::NoFocus);
        // Qt gives these the focus on a wheel over them, and with it the wheel: a page scrolled past them
        // would change their values.
        if (takesWheelOnlyFocused(watched)) {
            auto* control = static_cast<QWidget*>(watched);
            if (control->focusPolicy() == Qt::WheelFocus)
                control->setFocusPolicy(Qt::StrongFocus);
        }
        return false;
    }

private:
    // The widget the user gave the focus by a click, Tab, Shift+Tab or a shortcut. A form that opens on
    // its first field gives it the focus by program: a wheel over that field, meant for the page, would
    // change its value unseen. A window or popup handing the focus back leaves the choice as it was.
    QPointer<QWidget> m_chosen;
    bool m_tabPressed = false;

    void noteChosen(QWidget* widget, Qt::FocusReason reason) {
        switch (reason) {
        case Qt::MouseFocusReason:
        case Qt::ShortcutFocusReason:
            m_chosen = widget;
            break;
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
            // One press moves the focus once.
            m_chosen = m_tabPressed ? widget : nullptr;
            m_tabPressed = false;
            break;
        case Qt::ActiveWindowFocusReason:
        case Qt::PopupFocusReason:
            break;
        default:
            m_chosen = nullptr;
        }
    }

    bool chosenByUser(const QWidget* control) const {
        return control->hasFocus() && m_chosen && (m_chosen == control || control->isAncestorOf(m_chosen));
    }

    // A spin box (dates and times too) or a combo box: the wheel turns its value.
    static bool takesWheelOnlyFocused(const QObject* watched) {
        return qobject_cast<const QAbstractSpinBox*>(watched) || qobject_cast<const QComboBox*>(watched);
    }

    static void followInScrollAreas(QWidget* control) {
        for (QWidget* w = control->parentWidget(); w && !w->isWindow(); w = w->parentWidget()) {
            auto* area = qobject_cast<QScrollArea*>(w);
            if (!area)
                continue;
            showInArea(area, control);
            // Again once Qt's own scrolling, which follows this event, and a pending layout have run.
            QTimer::singleShot(0, area, [area, target = QPointer<QWidget>(control)] {
                if (target && target->hasFocus())
                    showInArea(area, target);
            });
        }
    }
};

void collectWidget(QWidget* widget, QList<QWidget*>& stops) {
    if (!widget || widget->isWindow())
        return;
    if ((widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus)
        stops << widget;
    // The parts of a compound control keep their own order.
    if (qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
        qobject_cast<QAbstractItemView*>(widget))
        return;
    if (auto* area = qobject_cast<QScrollArea*>(widget)) {
        collectWidget(area->widget(), stops);
        return;
    }
    if (auto* tabs = qobject_cast<QTabWidget*>(widget)) {
        if (auto* bar = tabs->findChild<QTabBar*>(QString(), Qt::FindDirectChildrenOnly))
            collectWidget(bar, stops);
        for (int i = 0; i < tabs->count(); ++i)
            collectWidget(tabs->widget(i), stops);
        return;
    }
    collectLayout(widget->layout(), stops);
}

void collectLayout(QLayout* layout, QList<QWidget*>& stops) {
    if (!layout)
        return;
    // A grid's and a form's items are kept in the order they were added: read them by row, then column.
    QList<std::tuple<int, int, int>> order;
    for (int i = 0; i < layout->count(); ++i) {
        int row = 0, column = i;
        if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
            int rowSpan = 0, columnSpan = 0;
            grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        } else if (auto* form = qobject_cast<QFormLayout*>(layout)) {
            QFormLayout::ItemRole role = QFormLayout::LabelRole;
            form->getItemPosition(i, &row, &role);
            column = int(role);
        }
        order.append({row, column, i});
    }
    std::stable_sort(order.begin(), order.end());
    for (const auto& [row, column, i] : order) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* w = item->widget())
            collectWidget(w, stops);
        else if (QLayout* inner = item->layout())
            collectLayout(inner, stops);
    }
}

}  // namespace

void orderTabsByLayout(QWidget* root) {
    if (!root)
        return;
    QList<QWidget*> stops;
    collectLayout(root->layout(), stops);
    for (int i = 1; i < stops.size(); ++i)
        QWidget::setTabOrder(stops.at(i - 1), stops.at(i));
}

void installFocusRules(QCoreApplication* app) {
    if (!app || app->property("tavroFocusRules").toBool())
        return;
    app->setProperty("tavroFocusRules", true);
    app->installEventFilter(new FocusRules(app));
}
