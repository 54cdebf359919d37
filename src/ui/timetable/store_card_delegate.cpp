/*
 * Draws the store cards described by the StoreCard each item holds under StoreCardRole. paint and
 * dragPixmap both hand the drawing to paintCard: shadow, rounded body, optional frame, then the
 * title, the subtitle strip and the footer. classLines breaks the comma-separated title, and
 * paintCard shrinks the title font until it fits. The drag source is held as a persistent index,
 * so it stays on its card until setDragSource clears it.
 */
#include "ui/timetable/store_card_delegate.h"

#include "ui/timetable/timetable_cell_delegate.h"
#include "ui/widgets/text_direction.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

StoreCardDelegate::StoreCardDelegate(QObject* parent, QSize cardSize, int margin)
    : QStyledItemDelegate(parent), m_cardSize(cardSize), m_margin(margin) {
    // Registration lets paint test the role's QVariant with canConvert and read it with value.
    qRegisterMetaType<StoreCard>();
}

QSize StoreCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    Q_UNUSED(option);
    Q_UNUSED(index);
    // Every card gets the same hint, the card plus the margin on each side: the default 100×80
    // card with margin 5 takes 110×90.
    return m_cardSize + QSize(2 * m_margin, 2 * m_margin);
}

void StoreCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QVariant v = index.data(StoreCardRole);
    if (!v.canConvert<StoreCard>())
        return QStyledItemDelegate::paint(painter, option, index);
    const StoreCard card = v.value<StoreCard>();
    const QRect r(option.rect.topLeft() + QPoint(m_margin, m_margin), m_cardSize);
    painter->save();
    if (card.dimmed)
        painter->setOpacity(0.5);
    // setOpacity sets an absolute value, so a dragged card is drawn at 30 % even when it is also
    // dimmed.
    if (m_dragSource.isValid() && QModelIndex(m_dragSource) == index)
        painter->setOpacity(0.3);
    paintCard(painter, r, card, option.font, option.direction);
    painter->restore();
}

QStringList StoreCardDelegate::classLines(const QString& classes, const QFontMetrics& fm, int width) {
    const QString whole = textdir::isolated(classes);
    if (fm.horizontalAdvance(whole) <= width)
        return {whole};
    // At most two lines, broken after a comma: the first takes as many whole names as fit (at least one),
    // the second the rest, with an ellipsis only where even two lines cannot hold the list.
    const QStringList names = classes.split(QLatin1Char(','));
    // Starts at one name so the first line is never empty, then adds names while the next longer
    // prefix plus its trailing comma still fits: for "A,B,C" where "A,B," fits and "A,B,C," does
    // not, the lines are "A,B," and "C".
    int taken = 1;
    while (taken < names.size() &&
           fm.horizontalAdvance(textdir::isolated(names.mid(0, taken + 1).join(QLatin1Char(',')) + QLatin1Char(','))) <= width)
        ++taken;
    QString first = names.mid(0, taken).join(QLatin1Char(','));
    if (taken < names.size())
        first += QLatin1Char(',');
    const QString rest = names.mid(taken).join(QLatin1Char(','));
    // A line wider than `width`, such as a single name too long for it, is cut with an ellipsis,
    // and paintCard looks for that ellipsis to shrink the font.
    QStringList lines{fm.elidedText(textdir::isolated(first), Qt::ElideRight, width)};
    if (!rest.isEmpty())
        lines << fm.elidedText(textdir::isolated(rest), Qt::ElideRight, width);
    return lines;
}

void StoreCardDelegate::paintCard(QPainter* p, const QRect& rect, const StoreCard& card, const QFont& base,
                                  Qt::LayoutDirection direction) {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setLayoutDirection(direction);
    // The body stays inside `rect`, with one more pixel kept at the bottom for the shadow shifted
    // 1 px down: a 100×80 rect gives a 99×78 body.
    const QRectF r = QRectF(rect).adjusted(0.5, 0.5, -0.5, -1.5);
    // The light shadow: black at 26 %, blurred over 2 px (rings fading outwards).
    for (int ring = 2; ring >= 0; --ring) {
        QPainterPath shadow;
        shadow.addRoundedRect(r.translated(0, 1).adjusted(-ring, -ring, ring, ring), 6 + ring, 6 + ring);
        // Alpha 66/(ring+1) gives 22, 33 and 66 for rings 2, 1 and 0, and each smaller ring is
        // drawn over the larger, so the shadow darkens towards the card.
        p->fillPath(shadow, QColor(0, 0, 0, 66 / (ring + 1)));
    }
    QPainterPath body;
    body.addRoundedRect(r, 6, 6);
    QColor fill = card.color.isValid() ? card.color : QColor(0xCC, 0xCC, 0xCC);
    fill.setAlpha(255);
    p->fillPath(body, fill);
    if (card.framed) {
        p->setPen(QPen(Qt::black, 3));
        p->drawPath(body);
    }

    // Top to bottom, centred: title, the subtitle on its strip, the footer.
    QFont titleFont = TimetableCellDelegate::classFont(14);
    QFont subFont = base;
    subFont.setPixelSize(9);
    QFont footFont = base;
    footFont.setPixelSize(10);
    const int inner = int(r.width()) - 8;
    // Names isolated: "9.A,9.B" and "J. Smith." read as typed.
    // Two lines first; only a list that two lines cannot hold gives up a little size, never below legible.
    QStringList titleLines = classLines(card.title, QFontMetrics(titleFont), inner);
    // Tries 13, 12 and 11 px only while some line still has an ellipsis (U+2026); if 11 px still
    // elides, that elided layout is what gets drawn.
    for (int px = 13; px >= 11 && titleLines.join(QString()).contains(QChar(0x2026)); --px) {
        titleFont = TimetableCellDelegate::classFont(px);
        titleLines = classLines(card.title, QFontMetrics(titleFont), inner);
    }
    const QString subtitle = textdir::isolated(card.subtitle);
    const QFontMetrics tm(titleFont), sm(subFont), fm(footFont);
    const int titleH = tm.height() * int(titleLines.size()), subH = sm.height() + 2, footH = fm.height();
    const int total = titleH + 2 + subH + 2 + footH;
    // The title lines, the subtitle strip, the footer and their two 2 px gaps are centred as one
    // block in the body's height.
    int y = int(r.top() + (r.height() - total) / 2);
    const int left = int(r.left()) + 4;

    p->setPen(Qt::white);
    p->setFont(titleFont);
    for (const QString& line : titleLines) {
        p->drawText(QRect(left, y, inner, tm.height()), Qt::AlignCenter, line);
        y += tm.height();
    }
    y += 2;
    p->fillRect(QRect(left, y, inner, subH), QColor(0, 0, 0, 31));
    p->setFont(subFont);
    p->drawText(QRect(left + 4, y, inner - 8, subH), Qt::AlignCenter,
                sm.elidedText(subtitle, Qt::ElideRight, inner - 8));
    y += subH + 2;
    p->setPen(QColor(255, 255, 255, 179));
    p->setFont(footFont);
    p->drawText(QRect(left, y, inner, footH), Qt::AlignCenter, card.footer);
    p->restore();
}

QPixmap StoreCardDelegate::dragPixmap(const StoreCard& card, qreal scale, qreal opacity, const QFont& base,
                                      Qt::LayoutDirection direction, qreal dpr) const {
    // The pixmap holds the scaled size times the device ratio: a 100×80 card at 1.1 and ratio 2 is
    // 110×88 logical, 220×176 physical pixels.
    const QSize size(qRound(m_cardSize.width() * scale), qRound(m_cardSize.height() * scale));
    QPixmap pm(size * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setOpacity(opacity);
    // Scaling the painter lets paintCard lay out at the card's own size, so the dragged copy
    // breaks and elides its text as the card in the list does.
    p.scale(scale, scale);
    paintCard(&p, QRect(QPoint(0, 0), m_cardSize), card, base, direction);
    return pm;
}
