/*
 * Lays items out in rows that wrap at the available width. setGeometry and heightForWidth both run
 * doLayout over the same item list: the first places the items, the second only measures them.
 * This way the height a parent asks for matches the placement. Items added to the layout are
 * deleted with it, and clear also deletes their widgets.
 */
#include "ui/widgets/flow_layout.h"

#include <QApplication>
#include <QStyle>
#include <QWidget>

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent), m_spacing(spacing) {
    // Room round the chips for the focus frame, which stands outside the chip the keyboard reached and
    // would be cut at the edges of the chips' own widget.
    const QStyle* style = parent ? parent->style() : QApplication::style();
    const int h = style->pixelMetric(QStyle::PM_FocusFrameHMargin);
    const int v = style->pixelMetric(QStyle::PM_FocusFrameVMargin);
    setContentsMargins(h, v, h, v);
}

FlowLayout::~FlowLayout() {
    // takeAt(0) removes from the front and returns null once the list is empty, which ends the
    // loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

void FlowLayout::clear() {
    while (QLayoutItem* item = takeAt(0)) {
        // Each widget is deleted along with its item; invalidate afterwards makes the parent ask
        // for a new size.
        delete item->widget();
        delete item;
    }
    invalidate();
}

// The minimum is the widest and the tallest single item plus the margins: any one item must fit on
// a row, and wrapping puts the rest below.
QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    doLayout(rect, false);
}

int FlowLayout::doLayout(const QRect& rect, bool testOnly) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    const QWidget* owner = parentWidget();
    const Qt::LayoutDirection dir = owner ? owner->layoutDirection() : Qt::LeftToRight;
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    for (QLayoutItem* item : m_items) {
        // A hidden widget takes neither a slot nor the spacing after it.
        if (item->widget() && item->widget()->isHidden())
            continue;
        const QSize hint = item->sizeHint();
        // Wraps when the item would pass the right edge, but never before the first item of a row
        // (lineHeight still 0), so an item wider than the area sits alone. Example: area 0..99,
        // spacing 6, two items 60 wide; the second starts at 66, and 66+60 > 100 sends it to the
        // next row.
        if (x + hint.width() > area.right() + 1 && lineHeight > 0) {
            x = area.x();
            y += lineHeight + m_spacing;
            lineHeight = 0;
        }
        if (!testOnly)
            item->setGeometry(QStyle::visualRect(dir, area, QRect(QPoint(x, y), hint)));
        x += hint.width() + m_spacing;
        lineHeight = std::max(lineHeight, hint.height());
    }
    const QMargins m = contentsMargins();
    // Height measured from rect's top: the last row's bottom plus the bottom margin, since the top
    // margin is already inside y. With no visible items this is the two margins alone.
    return y + lineHeight - rect.y() + m.bottom();
}
