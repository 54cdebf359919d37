#pragma once

#include "ui/widgets/card_grid_view.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

// Drops the card at `from` onto the card at `to` as a drag arriving over the grid would.
inline void dropCard(CardGridView* view, int from, int to) {
    view->doItemsLayout();
    QMimeData mime;
    mime.setData(CardGridView::mimeType, view->model()->index(from, 0).data(Qt::UserRole).toString().toUtf8());
    const QPoint at = view->visualRect(view->model()->index(to, 0)).center();
    QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(view->viewport(), &enter);
    QDragMoveEvent move(at, Qt::MoveAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(view->viewport(), &move);
    QDropEvent drop(QPointF(at), Qt::MoveAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(view->viewport(), &drop);
}
