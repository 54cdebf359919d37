/*
 * Draws floating cards on a transparent widget stacked over its parent: the hover menu, the
 * lesson-info card and carry mode's cursor badge, each held as an optional Card of title, label
 * and rectangle. A show call measures the card from its text, places it near the given position
 * inside the layer and repaints the union of the old and new rectangles; a hide call clears the
 * optional and repaints only the old one. paintEvent draws just the cards whose rectangles meet
 * the dirty area, in the order hover, info, badge, so the badge lies on top. The layer tracks the
 * parent's size and stays raised through an event filter on the parent.
 */
#include "ui/timetable/timetable_overlay_layer.h"

#include "ui/theme/theme.h"
#include "ui/widgets/text_direction.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>

namespace {

// Inner padding of every card; the size functions add 2 * kPad and paintEvent insets by the same
// amount, so text lands where it was measured.
constexpr int kPad = 8;
constexpr int kRadius = 8;
// Icon side; the info card and the badge reserve kIcon + 6 beside their title, the 6 being the gap
// between icon and text.
constexpr int kIcon = 16;
constexpr int kBandGap = 4;  // the white under the hover menu's header band

// The raised look: a soft black shadow a little below the box.
void paintShadow(QPainter* p, const QRect& r) {
    // Three rings from widest to narrowest, each filled with the same faint black, so they stack
    // darker towards the box: the outermost pixel gets one layer, the innermost three. They sit 2
    // px lower and are drawn before the box, whose fill covers their middle. The widest reaches 5
    // px below the box, inside the 6 px margin every update call adds.
    for (int ring = 3; ring >= 1; --ring) {
        QPainterPath path;
        path.addRoundedRect(QRectF(r).translated(0, 2).adjusted(-ring, -ring, ring, ring), kRadius + ring, kRadius + ring);
        p->fillPath(path, QColor(0, 0, 0, 18));
    }
}

QFont boldFont(const QFont& base) {
    QFont f = base;
    f.setBold(true);
    return f;
}

QFont smallFont(const QFont& base) {
    QFont f = base;
    // Never below 6 points: a 9 pt base gives 7.65 pt, while a 6 pt base would give 5.1 and is
    // raised to 6.
    f.setPointSizeF(std::max(6.0, base.pointSizeF() * 0.85));
    return f;
}

// The text's width, wrapped into the card's width.
QRect textBox(const QFont& font, const QString& text, int maxWidth) {
    // The 10000 px height only keeps the box from limiting the wrap, so the result's height is
    // that of all the wrapped lines.
    return QFontMetrics(font).boundingRect(QRect(0, 0, maxWidth, 10000), Qt::TextWordWrap, text);
}

}  // namespace

TimetableOverlayLayer::TimetableOverlayLayer(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("timetableOverlayLayer"));
    // Presses and hovers fall through to the grid beneath, and no background is painted, so only
    // the cards cover it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    if (parent) {
        // Sized to the parent now; the filter keeps it so on each later resize.
        setGeometry(parent->rect());
        parent->installEventFilter(this);
    }
    // Widgets added to the parent later stack above earlier ones; raising here and again on each
    // ChildAdded keeps the cards over them.
    raise();
}

bool TimetableOverlayLayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        else if (event->type() == QEvent::ChildAdded)
            raise();
    }
    // Events are only watched, never consumed, so the parent still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

QRect TimetableOverlayLayer::place(QPoint position, QSize size) const {
    // Example: position (100, 50) and a 120 × 40 card give the corner (110, 60) left to right;
    // right to left the x is 100 - 10 - 120 = -30, which the clamp lifts to 0.
    QPoint corner = position + QPoint(kOffset, kOffset);
    if (isRightToLeft())
        corner.setX(position.x() - kOffset - size.width());  // beside the pointer, towards the reading side
    // Kept inside the layer so that no card is clipped at the window's edges.
    corner.setX(std::clamp(corner.x(), 0, std::max(0, width() - size.width())));
    // The max(0, …) keeps the clamp's range valid when a card is wider or taller than the layer;
    // it is then pinned at 0 and runs past the far edge.
    corner.setY(std::clamp(corner.y(), 0, std::max(0, height() - size.height())));
    return QRect(corner, size);
}

QSize TimetableOverlayLayer::hoverSize(const QString& label) const {
    const QRect text = textBox(boldFont(font()), label, kMaxWidth - 2 * kPad);
    // The extra pixel leaves room for the border stroke and kBandGap for the white strip under the
    // band: a 100 × 20 text box gives a 117 × 40 card.
    return QSize(text.width() + 2 * kPad + 1, text.height() + 2 * kPad + kBandGap);
}

QSize TimetableOverlayLayer::infoSize(const QString& title, const QString& label) const {
    const int inner = kMaxWidth - 2 * kPad;
    // The title wraps beside the icon; the label gets the whole inner width below it.
    const QRect head = textBox(boldFont(font()), title, inner - kIcon - 6);
    const QRect body = textBox(smallFont(font()), label, inner);
    const int w = std::max(head.width() + kIcon + 6, body.width());
    // Height is the taller of title and icon, then the body, then the 4 px gap that paintEvent
    // also leaves between them; width is capped at kMaxWidth.
    return QSize(std::min(kMaxWidth, w + 2 * kPad + 1), std::max(head.height(), kIcon) + body.height() + 2 * kPad + 4);
}

void TimetableOverlayLayer::showHoverMenu(QPoint position, const QString& label) {
    const QRect old = m_hover ? m_hover->rect : QRect();
    m_hover = Card{QString(), label, place(position, hoverSize(label))};
    // Repainting the union clears the old place and draws the new one; the 6 px margin covers the
    // shadow.
    update(old.united(m_hover->rect).adjusted(-6, -6, 6, 6));
}

bool TimetableOverlayLayer::hideHoverMenu() {
    if (!m_hover)
        return false;
    const QRect old = m_hover->rect;
    m_hover.reset();
    update(old.adjusted(-6, -6, 6, 6));
    return true;
}

void TimetableOverlayLayer::showLessonInfo(QPoint position, const QString& subject, const QString& label) {
    const QRect old = m_info ? m_info->rect : QRect();
    m_info = Card{subject, label, place(position, infoSize(subject, label))};
    update(old.united(m_info->rect).adjusted(-6, -6, 6, 6));
}

bool TimetableOverlayLayer::hideLessonInfo() {
    if (!m_info)
        return false;
    const QRect old = m_info->rect;
    m_info.reset();
    update(old.adjusted(-6, -6, 6, 6));
    return true;
}

QSize TimetableOverlayLayer::badgeSize(const QString& line, const QString& conflict) const {
    const QFontMetrics fm(boldFont(font()));
    int w = fm.horizontalAdvance(line);
    int h = std::max(fm.height(), kIcon);
    if (!conflict.isEmpty()) {
        w = std::max(w, QFontMetrics(smallFont(font())).horizontalAdvance(conflict));
        // The conflict line widens the badge if longer and adds a second row 4 px under the first,
        // without wrapping. Example: an 80 px line with an 18 px bold height and no conflict gives
        // 80 + 16 + 6 + 16 + 1 = 119 by 18 + 16 = 34.
        h += 4 + QFontMetrics(smallFont(font())).height();
    }
    return QSize(w + kIcon + 6 + 2 * kPad + 1, h + 2 * kPad);
}

void TimetableOverlayLayer::showCursorBadge(QPoint position, const QString& line,
                                            const std::optional<QString>& conflict) {
    const QRect old = m_badge ? m_badge->rect : QRect();
    // An empty conflict string is stored the same as no conflict, since paintEvent tells them
    // apart only by an empty label.
    const QString c = conflict.value_or(QString());
    QRect r(position + QPoint(15, 15), badgeSize(line, c));
    // Kept inside the layer, so near the end edge it turns to the pointer's other side.
    if (r.right() >= width())
        r.moveRight(std::max(r.width() - 1, position.x() - 15));
    // Example: on a 400 px layer with the pointer at x 350, a 119 px badge would end at 483, so
    // its right edge moves to 335, 15 px before the pointer; the max keeps its left edge at 0 or
    // more. The bottom edge is handled the same way.
    if (r.bottom() >= height())
        r.moveBottom(std::max(r.height() - 1, position.y() - 15));
    m_badge = Card{line, c, r};
    update(old.united(r).adjusted(-6, -6, 6, 6));
}

bool TimetableOverlayLayer::hideCursorBadge() {
    if (!m_badge)
        return false;
    const QRect old = m_badge->rect;
    m_badge.reset();
    update(old.adjusted(-6, -6, 6, 6));
    return true;
}

void TimetableOverlayLayer::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Qt::LayoutDirection dir = layoutDirection();
    // AlignAbsolute keeps AlignRight meaning the right edge even in a right-to-left layout, so the
    // side is chosen here from the direction.
    const int align = Qt::TextWordWrap | Qt::AlignAbsolute | (dir == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    if (m_hover && m_hover->rect.intersects(event->rect())) {
        // A raised white box whose pale orange header band holds the place of the lesson in the way.
        const QRect r = m_hover->rect;
        QPainterPath path;
        // Inset by half a pixel so the 1 px antialiased border falls on whole pixels inside the
        // rectangle.
        path.addRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
        paintShadow(&p, r);
        p.fillPath(path, Qt::white);
        p.save();
        // Clipped to the rounded path so the square band keeps the box's rounded top corners; it
        // stops kBandGap above the bottom, leaving a white strip.
        p.setClipPath(path);
        p.fillRect(QRect(r.left(), r.top(), r.width(), r.height() - kBandGap), QColor(0xFF, 0xE0, 0xB2));
        p.restore();
        p.setPen(theme::grey400());
        p.drawPath(path);
        p.setPen(QColor(0x3E, 0x27, 0x23));
        p.setFont(boldFont(font()));
        // The text area also stops above the white strip, as hoverSize measured it.
        p.drawText(r.adjusted(kPad, kPad, -kPad, -kPad - kBandGap), align, m_hover->label);
    }
    if (m_info && m_info->rect.intersects(event->rect())) {
        // A raised blue box: a book and the subject in bold, the place under it in fainter white.
        const QRect r = m_info->rect;
        QPainterPath path;
        path.addRoundedRect(QRectF(r), kRadius, kRadius);
        paintShadow(&p, r);
        p.fillPath(path, theme::blue800());
        const QRect inner = r.adjusted(kPad, kPad, -kPad, -kPad);
        const QFont bold = boldFont(font());
        // Measured as infoSize measured it, so the body starts where the card's height allowed for
        // it.
        const int headHeight = std::max(textBox(bold, m_info->title, inner.width() - kIcon - 6).height(), kIcon);
        // The icon sits at the reading start: the right edge in right to left, else the left edge.
        const QRect iconRect = dir == Qt::RightToLeft ? QRect(inner.right() - kIcon + 1, inner.top(), kIcon, kIcon)
                                                      : QRect(inner.left(), inner.top(), kIcon, kIcon);
        theme::icon(QStringLiteral("book"), Qt::white, kIcon).paint(&p, iconRect);
        const QRect headText = dir == Qt::RightToLeft
                                   ? QRect(inner.left(), inner.top(), inner.width() - kIcon - 6, headHeight)
                                   : QRect(inner.left() + kIcon + 6, inner.top(), inner.width() - kIcon - 6, headHeight);
        p.setPen(Qt::white);
        p.setFont(bold);
        p.drawText(headText, align, textdir::isolated(m_info->title));  // a Latin subject keeps its order
        p.setPen(QColor(255, 255, 255, 190));
        p.setFont(smallFont(font()));
        p.drawText(QRect(inner.left(), inner.top() + headHeight + 4, inner.width(), inner.height() - headHeight - 4),
                   align, m_info->label);
    }
    if (m_badge && m_badge->rect.intersects(event->rect())) {
        // One icon before the carried lesson: a drag handle, or a warning triangle when something is in
        // the way (then orange, with the conflict line under the lesson).
        const QRect r = m_badge->rect;
        // A conflict is known only from a non-empty label, as showCursorBadge stores it.
        const bool conflict = !m_badge->label.isEmpty();
        QPainterPath path;
        path.addRoundedRect(QRectF(r), kRadius, kRadius);
        paintShadow(&p, r);
        p.fillPath(path, conflict ? theme::orange800() : theme::blue700());
        const QRect inner = r.adjusted(kPad, kPad, -kPad, -kPad);
        const QFont bold = boldFont(font());
        const int lineH = std::max(QFontMetrics(bold).height(), kIcon);
        // The icon is centred vertically in the first row, whose height is the taller of the bold
        // text and the icon.
        const QRect iconRect = dir == Qt::RightToLeft ? QRect(inner.right() - kIcon + 1, inner.top() + (lineH - kIcon) / 2, kIcon, kIcon)
                                                      : QRect(inner.left(), inner.top() + (lineH - kIcon) / 2, kIcon, kIcon);
        theme::icon(conflict ? QStringLiteral("warning") : QStringLiteral("drag_indicator"), Qt::white, kIcon)
            .paint(&p, iconRect);
        const int textAlign = Qt::AlignVCenter | Qt::AlignAbsolute | (dir == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
        const QRect textRect = dir == Qt::RightToLeft ? QRect(inner.left(), inner.top(), inner.width() - kIcon - 6, lineH)
                                                      : QRect(inner.left() + kIcon + 6, inner.top(), inner.width() - kIcon - 6, lineH);
        p.setFont(bold);
        p.setPen(Qt::white);
        p.drawText(textRect, textAlign, m_badge->title);
        if (conflict) {
            const QFont small = smallFont(font());
            p.setFont(small);
            // The conflict line lies under the lesson text, not under the icon, and is one line
            // tall.
            p.drawText(QRect(textRect.left(), inner.top() + lineH + 4, textRect.width(), QFontMetrics(small).height()),
                       textAlign, m_badge->label);
        }
    }
}
