/*
 * Paints each list row as a rounded card with a round mark at its start edge, a button area at its
 * end edge and the label between them, mirrored when the row is right-to-left, and turns a
 * left-button release over that area into importRequested with the row number. The model's
 * imported role switches both ends together: a filled green tick and the word "تم" when set, a
 * hollow grey ring and a button otherwise. paint and editorEvent inset the row by the same margins
 * and both place the button through buttonRect, so the spot drawn is the spot that answers.
 * m_enabled greys the button and refuses its clicks, but rows are still painted.
 */
#include "ui/asc/asc_item_delegate.h"

#include "ui/asc/asc_items_model.h"
#include "ui/theme/theme.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

// The height is always kRowHeight, whether or not the row has a note; only the width follows the
// view.
QSize AscItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // As wide as the list's viewport now (the option's rect may be an earlier, wider one, from before the
    // vertical scroll bar showed).
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
        return QSize(view->viewport()->width(), kRowHeight);
    return QSize(option.rect.width(), kRowHeight);
}

// Example: in a left-to-right row from x 4 to 500, x = 500 - 12 - 88 = 400; right-to-left, x = 4 +
// 12 = 16. A 46-pixel-high row at top 3 places the 30-pixel button at y = 3 + 8 = 11.
QRect AscItemDelegate::buttonRect(const QRect& row, Qt::LayoutDirection direction) {
    const int w = 88, h = 30;
    const int x = direction == Qt::RightToLeft ? row.left() + 12 : row.right() - 12 - w;
    return QRect(x, row.top() + (row.height() - h) / 2, w, h);
}

void AscItemDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // The same inset as in editorEvent; if the two differ, the button that is clicked is not where
    // it is drawn.
    const QRect r = option.rect.adjusted(4, 3, -4, -3);
    p->setPen(QColor(0xE0, 0xE3, 0xEA));
    p->setBrush(Qt::white);
    p->drawRoundedRect(r, 10, 10);
    const bool rtl = option.direction == Qt::RightToLeft;
    const bool imported = index.data(AscItemsModel::ImportedRole).toBool();

    // The mark at the start of the row.
    const int markSize = 20;
    // A 20-pixel square, 12 pixels in from the start edge (the right edge when right-to-left),
    // centred vertically.
    const QRect mark(rtl ? r.right() - 12 - markSize : r.left() + 12, r.center().y() - markSize / 2, markSize, markSize);
    if (imported) {
        p->setPen(Qt::NoPen);
        p->setBrush(theme::green800());
        p->drawEllipse(mark);
        QPen tick(Qt::white, 2.2);
        p->setPen(tick);
        QPainterPath path;
        // Three points inside the 20-pixel circle make the tick: in at the left, down to near the
        // bottom, up to the top right.
        path.moveTo(mark.left() + 5, mark.center().y());
        path.lineTo(mark.left() + 9, mark.bottom() - 5);
        path.lineTo(mark.right() - 4, mark.top() + 6);
        p->setBrush(Qt::NoBrush);
        p->drawPath(path);
    } else {
        p->setPen(QPen(theme::grey500(), 1.6));
        p->setBrush(Qt::NoBrush);
        // Shrunk by one pixel so that the 1.6-pixel pen stays inside the mark's square.
        p->drawEllipse(mark.adjusted(1, 1, -1, -1));
    }

    // The button, or "تم".
    const QRect button = buttonRect(r, option.direction);
    if (imported) {
        p->setPen(theme::green800());
        QFont f = option.font;
        f.setBold(true);
        p->setFont(f);
        p->drawText(button, Qt::AlignCenter, QStringLiteral("تم"));
    } else {
        p->setPen(Qt::NoPen);
        // The grey button goes with editorEvent ignoring clicks while disabled.
        p->setBrush(m_enabled ? theme::primary() : theme::grey400());
        p->drawRoundedRect(button, 8, 8);
        p->setPen(Qt::white);
        p->setFont(option.font);
        p->drawText(button, Qt::AlignCenter, QStringLiteral("استيراد"));
    }

    // The label between them.
    QRect text = r.adjusted(0, 0, 0, 0);
    // The label spans from 10 pixels past the mark to 12 pixels before the button, measured from
    // whichever edge each one sits on.
    if (rtl)
        text.setCoords(button.right() + 12, r.top(), mark.left() - 10, r.bottom());
    else
        text.setCoords(mark.right() + 10, r.top(), button.left() - 12, r.bottom());
    p->setPen(QColor(0x1A, 0x1C, 0x22));
    p->setFont(option.font);
    // Absolute: a right-to-left painter mirrors a plain right alignment to the left, away from the mark.
    const Qt::Alignment side = Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft);
    const QString note = index.data(AscItemsModel::NoteRole).toString();
    QRect labelRect = text;
    // With a note the card is split at its centre: the label sits at the bottom of the upper half
    // and the note at the top of the lower half, so they meet in the middle.
    if (!note.isEmpty()) {
        // The note under the label, smaller and in the warning colour: what the row's "تم" does not say.
        labelRect.setBottom(r.center().y());
        QRect noteRect = text;
        noteRect.setTop(r.center().y());
        QFont small = option.font;
        // The note is drawn at 85% of the row's font size.
        small.setPointSizeF(option.font.pointSizeF() * 0.85);
        // Saved and restored so that the smaller font and warning pen do not carry over to the
        // label below.
        p->save();
        p->setFont(small);
        p->setPen(theme::colors::warning());
        p->drawText(noteRect, Qt::AlignTop | side,
                    QFontMetrics(small).elidedText(note, Qt::ElideRight, noteRect.width()));
        p->restore();
    }
    // Elided to the label's own width, so a long name ends with an ellipsis instead of running
    // under the button.
    const QString label = option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, labelRect.width());
    p->drawText(labelRect, (note.isEmpty() ? Qt::AlignVCenter : Qt::AlignBottom) | side, label);
    p->restore();
}

bool AscItemDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) {
    // Only the release acts; presses and other events go on to the view.
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QRect r = option.rect.adjusted(4, 3, -4, -3);
    // Needs all four: the left button, the delegate enabled, a row not yet imported, and the
    // release inside the button area.
    if (mouse->button() == Qt::LeftButton && m_enabled && !index.data(AscItemsModel::ImportedRole).toBool() &&
        buttonRect(r, option.direction).contains(mouse->position().toPoint())) {
        emit importRequested(index.row());
        // True marks the event as handled, so the view does not also act on it.
        return true;
    }
    return false;
}
