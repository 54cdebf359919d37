/*
 * Implements the card grid: a delegate base that paints each card through paintCard with a state
 * the view computes, and a QListView subclass that sizes the tiles, runs a long-press drag of card
 * ids, draws the drop feedback and moves a keyboard ring over the cards' buttons. A press either
 * notes the button under it or starts the long-press timer; a release over the same button emits
 * buttonClicked, and the timer's timeout starts the drag. While a drag is over the grid,
 * m_hoverTarget and its fade progress (plus, in row mode, the shift of the rows below it) feed
 * paintStateFor and paintEvent. The keyboard's place is a row and a button name, moved by
 * stepKeyButton.
 */
#include "ui/widgets/card_grid_view.h"
#include "ui/theme/theme.h"

#include "utils/responsive_grid.h"
#include "ui/widgets/dialog_keys.h"

#include <QApplication>
#include <QDrag>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QVariantAnimation>

#include <cmath>

namespace {

// The keyboard's ring round a card's button: the colour of the focus frame of the other buttons.
const QColor kFocusRing(0x1E, 0x88, 0xE5);

// The card inside its grid cell: the cell holds the gap to the next card.
QRect cardRect(const QRect& cell, const CardGridView* view) {
    if (!view)
        return cell;
    // The gap is split between the two sides of the cell: with spacing 15, half is 7, so a grid
    // card loses 7 at the top and left and 8 at the bottom and right. A row keeps its full width
    // and loses only the vertical gap.
    const int half = view->numbers().spacing / 2;
    if (view->mode() == CardGridView::Mode::Rows)
        return cell.adjusted(0, half, 0, -(view->numbers().spacing - half));
    return cell.adjusted(half, half, -(view->numbers().spacing - half), -(view->numbers().spacing - half));
}

}  // namespace

// Outside a CardGridView the default state is used, with a faded opacity of 0.3. The card is moved
// down by its row shift. save/restore keeps the opacity from carrying over to the next item.
void CardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* view = qobject_cast<const CardGridView*>(option.widget);
    const CardPaintState state = view ? view->paintStateFor(index) : CardPaintState{};
    painter->save();
    if (state.faded)
        painter->setOpacity(view ? view->numbers().fadedOpacity : 0.3);
    paintCard(painter, cardRect(option.rect, view).translated(0, state.shift), index, state);
    painter->restore();
}

// When button rects overlap, the first one in buttons() order wins.
QString CardDelegate::buttonAt(const QRect& rect, const QModelIndex& index, const QPoint& pos, bool rowMode) const {
    if (!index.isValid())
        return {};
    for (const CardButton& b : buttons(rect, index, rowMode))
        if (b.rect.contains(pos))
            return b.name;
    return {};
}

bool CardDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                             const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const auto* grid = qobject_cast<const CardGridView*>(view);
    // In the view, buttons are hit-tested in cardRectOf, where the card is actually drawn, row
    // shift included.
    const QString button = index.isValid() ? buttonAt(grid ? grid->cardRectOf(index) : option.rect, index, event->pos(),
                                                      grid && grid->mode() == CardGridView::Mode::Rows)
                                           : QString();
    const QString tip = button.isEmpty() ? QString() : buttonToolTip(button);
    // With no tooltip, the old one is hidden, so a tooltip from the previous button does not stay
    // on screen.
    if (tip.isEmpty()) {
        QToolTip::hideText();
        return false;
    }
    QToolTip::showText(event->globalPos(), tip, view);
    return true;
}

QSize CardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // An item's size is the whole grid cell (tile plus spacing), matching the uniform item sizes
    // set below.
    if (const auto* view = qobject_cast<const CardGridView*>(option.widget))
        return view->gridSize();
    return {240, 120};
}

CardGridView::CardGridView(QWidget* parent)
    : QListView(parent), m_longPress(new QTimer(this)), m_hoverFade(new QVariantAnimation(this)) {
    setViewMode(QListView::ListMode);
    // Static movement keeps QListView from moving items itself: the order is changed only by the
    // screen through its model.
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setDragEnabled(false);  // drags start from the long press below, not from QAbstractItemView
    // Drag events arrive at the viewport, so it must accept drops as well as the view.
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);

    m_longPress->setSingleShot(true);
    m_longPress->setInterval(longPressMs);
    connect(m_longPress, &QTimer::timeout, this, &CardGridView::startCardDrag);
    m_hoverFade->setStartValue(0.0);
    m_hoverFade->setEndValue(1.0);
    m_hoverFade->setDuration(200);
    // Each fade step repaints only the hovered card's rect, grown by 4 px and extended down by its
    // shift, so the whole drawn area of a moved row is covered.
    connect(m_hoverFade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_hoverProgress = v.toDouble();
        if (m_hoverTarget.isValid())
            viewport()->update(visualRect(m_hoverTarget).adjusted(-4, -4, 4, 4 + shiftOf(m_hoverTarget)));
    });
    setMode(Mode::Grid);
}

void CardGridView::setNumbers(const Numbers& numbers) {
    m_numbers = numbers;
    // The fade duration and the tile sizes depend on the numbers, so both are updated.
    m_hoverFade->setDuration(numbers.hoverFadeMs);
    relayout();
}

void CardGridView::setMode(Mode mode) {
    m_mode = mode;
    if (mode == Mode::Grid) {
        setFlow(QListView::LeftToRight);
        setWrapping(true);
    } else {
        setFlow(QListView::TopToBottom);
        setWrapping(false);
    }
    relayout();
}

void CardGridView::setCardDelegate(CardDelegate* delegate) {
    m_delegate = delegate;
    setItemDelegate(delegate);
}

QSize CardGridView::tileSize() const {
    return m_tile;
}

void CardGridView::relayout() {
    // Each cell already carries half a gap on its edges, so the margins are padding less that
    // half. Padding 20 with spacing 15 gives an edge of 13, and 13 + 7 puts the first card 20 px
    // from the border.
    const int half = m_numbers.spacing / 2;
    const int edge = std::max(0, m_numbers.padding - half);
    setViewportMargins(edge, edge, edge, edge);
    // The scroll bar's width is always kept aside: it shows only once the cards are in, and a width
    // that changed with it would leave the grid wrapping one card short of its columns.
    const QScrollBar* bar = verticalScrollBar();
    const int scrollBar = bar ? bar->sizeHint().width() : 0;
    const int width = contentsRect().width() - scrollBar;
    if (m_mode == Mode::Grid) {
        // The tile width below is floored and reduced by one: a computed 250.6 becomes 249. It
        // never goes below 1.
        const ResponsiveGridMetrics m = computeResponsiveGrid(m_numbers.maxColumns, width, m_numbers.tileHeight,
                                                              m_numbers.minTileWidth, m_numbers.padding,
                                                              m_numbers.spacing);
        // One pixel under the exact width: a row of cells that fills the viewport to the pixel is
        // wrapped by the list view one card early.
        m_tile = QSize(std::max(1, int(std::floor(m.tileWidth)) - 1), m_numbers.tileHeight);
    } else {
        // In rows, a line is the width less the padding on both sides, at the row height.
        m_tile = QSize(std::max(1, width - 2 * m_numbers.padding), m_numbers.rowHeight);
    }
    // The cell is the tile plus a full gap. It is set only when it changed, to avoid a needless
    // relayout by QListView.
    const QSize cell(m_tile.width() + m_numbers.spacing, m_tile.height() + m_numbers.spacing);
    if (gridSize() != cell)
        setGridSize(cell);
    // A layout is always scheduled, because the viewport margins may have changed even when the
    // cell did not.
    scheduleDelayedItemsLayout();
}

void CardGridView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // The base class handles the resize first, so contentsRect() already has the new width.
    relayout();
}

bool CardGridView::accepts(const QStringList& payload, const QModelIndex& target) const {
    // A drop needs a card and at least one id. A custom rule replaces the default, which refuses a
    // card dropped on itself or on any card the payload carries.
    if (!target.isValid() || payload.isEmpty())
        return false;
    if (m_accept)
        return m_accept(payload, target);
    return !payload.contains(target.data(m_idRole).toString());
}

int CardGridView::shiftOf(const QModelIndex& index) const {
    if (m_mode != Mode::Rows || !m_hoverTarget.isValid() || !index.isValid())
        return 0;
    // Only in rows during a hover: every row at or below the hovered one moves down by
    // dropPlaceHeight (19 with the default spacing of 15), which opens the drop place above the
    // hovered row.
    return index.row() >= m_hoverTarget.row() ? dropPlaceHeight() : 0;
}

QRect CardGridView::cardRectOf(const QModelIndex& index) const {
    return cardRect(visualRect(index), this).translated(0, shiftOf(index));
}

QModelIndex CardGridView::dropIndexAt(const QPoint& pos) const {
    if (m_mode != Mode::Rows || !m_hoverTarget.isValid())
        return indexAt(pos);
    // Pointer positions are mapped to cards as drawn. With the place at y 300 and 19 high, y 310
    // falls in the place and gives the hovered row, while y 330 is looked up at 311 among the
    // unshifted rows.
    const int placeTop = visualRect(m_hoverTarget).top();
    if (pos.y() < placeTop)
        return indexAt(pos);
    if (pos.y() < placeTop + dropPlaceHeight())
        return m_hoverTarget;  // the open place belongs to the row it opened above
    return indexAt(pos - QPoint(0, dropPlaceHeight()));
}

CardPaintState CardGridView::paintStateFor(const QModelIndex& index) const {
    CardPaintState s;
    s.shift = shiftOf(index);
    s.rowMode = m_mode == Mode::Rows;
    s.faded = m_dragSource.isValid() && index == m_dragSource;
    // Only the hovered card gets the fade progress, and only the pressed card gets the held
    // button.
    s.hover = m_hoverTarget.isValid() && index == m_hoverTarget ? m_hoverProgress : 0;
    if (m_pressed.isValid() && index == m_pressed)
        s.pressedButton = m_pressedButton;
    return s;
}

QPixmap CardGridView::ghostPixmap(const QModelIndex& index) const {
    const qreal dpr = devicePixelRatioF();
    // The pixmap is allocated in device pixels and tagged with the ratio, so it draws at tile size
    // and stays sharp on high-DPI screens. The transparent fill lets rounded corners show through,
    // and the view's direction and font make the ghost match the card. Without a delegate the
    // ghost stays blank.
    QPixmap pm(m_tile * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    if (m_delegate) {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setLayoutDirection(layoutDirection());
        p.setFont(font());
        CardPaintState s;
        s.rowMode = m_mode == Mode::Rows;
        s.ghost = true;
        m_delegate->paintCard(&p, QRect(QPoint(0, 0), m_tile), index, s);
    }
    return pm;
}

QStringList CardGridView::idsOf(const QMimeData* mime) {
    if (!mime || !mime->hasFormat(QLatin1String(mimeType)))
        return {};
    // The ids travel newline-joined as UTF-8 under mimeType. Empty lines are dropped; a null or
    // foreign payload gives an empty list.
    return QString::fromUtf8(mime->data(QLatin1String(mimeType))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void CardGridView::cancelPress() {
    m_longPress->stop();
    // The old card is repainted before the press is cleared, so its button is drawn released.
    if (m_pressed.isValid())
        viewport()->update(visualRect(m_pressed));
    m_pressed = QPersistentModelIndex();
    m_pressedButton.clear();
}

void CardGridView::mousePressEvent(QMouseEvent* event) {
    // Any press clears the previous press and the keyboard's button, so the focus ring goes away
    // once the mouse is used. Presses with other mouse buttons only do this clearing.
    cancelPress();
    setKeyButton(-1, 0);
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return;
    m_pressed = index;
    m_pressPos = pos;
    m_pressedButton = m_delegate ? m_delegate->buttonAt(cardRect(visualRect(index), this), index, pos,
                                                        m_mode == Mode::Rows)
                                 : QString();
    // A press on a button waits for the release; a press elsewhere on the card may become a drag
    // after longPressMs.
    if (m_pressedButton.isEmpty())
        m_longPress->start();
    viewport()->update(visualRect(index));
}

void CardGridView::mouseMoveEvent(QMouseEvent* event) {
    // Moving away before the long press ends is no hold: no drag starts.
    if (m_longPress->isActive() &&
        (event->position().toPoint() - m_pressPos).manhattanLength() > QApplication::startDragDistance())
        m_longPress->stop();
    QListView::mouseMoveEvent(event);
}

void CardGridView::mouseReleaseEvent(QMouseEvent* event) {
    m_longPress->stop();
    // Copies are taken first because cancelPress() clears the originals.
    const QPersistentModelIndex pressed = m_pressed;
    const QString button = m_pressedButton;
    cancelPress();
    if (!pressed.isValid() || button.isEmpty() || !m_delegate)
        return;
    const QPoint pos = event->position().toPoint();
    // A click counts only when the release is over the same card and the same button as the press.
    if (indexAt(pos) == pressed &&
        m_delegate->buttonAt(cardRect(visualRect(pressed), this), pressed, pos, m_mode == Mode::Rows) == button)
        emit buttonClicked(button, pressed);
}

void CardGridView::startCardDrag() {
    if (!m_pressed.isValid())
        return;
    const QModelIndex source = m_pressed;
    const QStringList ids = m_payload ? m_payload(source) : QStringList{source.data(m_idRole).toString()};
    // An empty payload starts no drag.
    if (ids.isEmpty())
        return;
    // QDrag::exec runs a nested event loop in which the view may be deleted; the guard stops any
    // member access afterwards.
    QPointer<CardGridView> self(this);
    const QRect rect = cardRect(visualRect(source), this);
    m_dragSource = source;
    viewport()->update(visualRect(source));
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setData(QLatin1String(mimeType), ids.join(QLatin1Char('\n')).toUtf8());
    drag->setMimeData(mime);
    drag->setPixmap(ghostPixmap(source));
    // The hot spot is the press point inside the card, so the ghost stays under the pointer where
    // it was grabbed.
    drag->setHotSpot(m_pressPos - rect.topLeft());
    emit dragStarted(ids);
    // With a runner, the drag is handed to it instead of being executed; the cleanup below runs
    // the same way in both cases.
    if (m_runner)
        m_runner(drag);
    else
        drag->exec(Qt::MoveAction);
    // After the drag, the source card loses its fade, the hover ends and the press is cleared.
    if (!self)
        return;
    if (m_dragSource.isValid())
        viewport()->update(visualRect(m_dragSource));
    m_dragSource = QPersistentModelIndex();
    setHoverTarget(QModelIndex());
    cancelPress();
}

void CardGridView::setHoverTarget(const QModelIndex& index) {
    if (QModelIndex(m_hoverTarget) == index)
        return;
    // The same target again is a no-op, so the fade is not restarted on every move event. In rows
    // the shift moves every card below, so the whole viewport is redrawn.
    if (m_mode == Mode::Rows) {
        // The rows below the drop place move: everything is drawn again.
        m_hoverTarget = index;
        m_hoverFade->stop();
        m_hoverProgress = 0;
        if (index.isValid())
            m_hoverFade->start();
        viewport()->update();
        return;
    }
    // In the grid only the old and new cards are repainted, each grown by 4 px on three sides and
    // 8 px at the top.
    if (m_hoverTarget.isValid())
        viewport()->update(visualRect(m_hoverTarget).adjusted(-4, -8, 4, 4));
    m_hoverTarget = index;
    // Each new target restarts the fade from 0.
    m_hoverFade->stop();
    m_hoverProgress = 0;
    if (index.isValid()) {
        m_hoverFade->start();
        viewport()->update(visualRect(index).adjusted(-4, -8, 4, 4));
    }
}

void CardGridView::dragEnterEvent(QDragEnterEvent* event) {
    // A drag entry without the card mime type is ignored, so the view receives no move or drop
    // events for that drag.
    if (event->mimeData()->hasFormat(QLatin1String(mimeType)))
        event->acceptProposedAction();
    else
        event->ignore();
}

void CardGridView::dragMoveEvent(QDragMoveEvent* event) {
    // The target is worked out again on every move; a refused position clears the hover frame.
    const QStringList ids = idsOf(event->mimeData());
    const QModelIndex target = dropIndexAt(event->position().toPoint());
    if (accepts(ids, target)) {
        setHoverTarget(target);
        event->acceptProposedAction();
    } else {
        setHoverTarget(QModelIndex());
        event->ignore();
    }
}

void CardGridView::dragLeaveEvent(QDragLeaveEvent* event) {
    setHoverTarget(QModelIndex());
    event->accept();
}

void CardGridView::dropEvent(QDropEvent* event) {
    const QStringList ids = idsOf(event->mimeData());
    const QModelIndex target = dropIndexAt(event->position().toPoint());
    // The hover is cleared before the check, so the frame goes whether or not the drop is taken.
    setHoverTarget(QModelIndex());
    if (!accepts(ids, target)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    // The view only reports the drop; the screen changes the order and refreshes the model.
    emit cardsDropped(ids, target);
}

QModelIndex CardGridView::keyButtonIndex() const {
    // m_keyRow is checked against the current row count, so a model that shrank gives an invalid
    // index instead of a stale row.
    return model() && m_keyRow >= 0 && m_keyRow < model()->rowCount() ? model()->index(m_keyRow, 0) : QModelIndex();
}

QRect CardGridView::buttonRect(const QModelIndex& index, const QString& name) const {
    if (!index.isValid())
        return {};
    for (const CardButton& b : buttonsOf(index.row()))
        if (b.name == name)
            return b.rect;
    return {};
}

QList<CardButton> CardGridView::buttonsOf(int row) const {
    if (!m_delegate || !model() || row < 0 || row >= model()->rowCount())
        return {};
    const QModelIndex index = model()->index(row, 0);
    // cardRectOf is used so the rects match the drawn cards, including the row shift.
    return m_delegate->buttons(cardRectOf(index), index, m_mode == Mode::Rows);
}

void CardGridView::setKeyButton(int row, int button) {
    const QList<CardButton> shown = buttonsOf(row);
    const bool valid = button >= 0 && button < shown.size();
    // Clearing when nothing is set returns early and avoids a repaint.
    if (!valid && m_keyRow < 0)
        return;
    m_keyRow = valid ? row : -1;
    m_keyButton = valid ? shown.at(button).name : QString();
    if (valid)
        scrollTo(model()->index(row, 0));
    // The whole viewport is repainted, because the ring's old and new places may be far apart.
    viewport()->update();
}

bool CardGridView::stepKeyButton(bool next) {
    if (!model())
        return false;
    const int rows = model()->rowCount();
    // With no key button, the start is -1 or rowCount, so the search below begins at the first or
    // last card. Inside a card the step moves one button. When the name is not found or the step
    // passes an end, the search moves on to the nearest card that has buttons and lands on its
    // first button (forward) or last button (back). For example, Tab on the last button of card 2
    // goes to card 3's first button, or returns false if no later card has a button.
    int row = keyButtonIndex().isValid() ? m_keyRow : (next ? -1 : rows);
    int button = -1;
    if (row >= 0 && row < rows) {
        const QList<CardButton> shown = buttonsOf(row);
        for (int i = 0; i < shown.size(); ++i)
            if (shown.at(i).name == m_keyButton)
                button = i;
        const int to = button + (next ? 1 : -1);
        if (button >= 0 && to >= 0 && to < shown.size()) {
            setKeyButton(row, to);
            return true;
        }
    }
    // On to the next card that has a button, or back to the previous one.
    for (row += next ? 1 : -1; row >= 0 && row < rows; row += next ? 1 : -1) {
        const int count = int(buttonsOf(row).size());
        if (count > 0) {
            setKeyButton(row, next ? 0 : count - 1);
            return true;
        }
    }
    return false;
}

void CardGridView::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    // Tab enters at the first button and Shift+Tab at the last. A grid with no buttons passes the
    // focus straight on.
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason) {
        const bool next = event->reason() == Qt::TabFocusReason;
        setKeyButton(-1, 0);
        // A grid without a button to press is no stop of its own.
        if (!stepKeyButton(next))
            QListView::focusNextPrevChild(next);
        return;
    }
    // A repaint lets the focus ring appear when the focus arrives another way.
    viewport()->update();
}

void CardGridView::focusOutEvent(QFocusEvent* event) {
    // The ring is drawn only while the view has focus, so the viewport is repainted to remove it.
    QListView::focusOutEvent(event);
    viewport()->update();
}

bool CardGridView::focusNextPrevChild(bool next) {
    // Tab is kept inside the grid while a button remains in that direction. Past the end, the key
    // button is cleared and Qt moves the focus on.
    if (hasFocus() && stepKeyButton(next))
        return true;
    setKeyButton(-1, 0);
    return QListView::focusNextPrevChild(next);
}

void CardGridView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex index = keyButtonIndex();
    if (isPressKey(event) && index.isValid()) {
        // Holding the key emits one click; repeats are still accepted so they do nothing else.
        if (!event->isAutoRepeat())
            emit buttonClicked(m_keyButton, index);
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void CardGridView::paintEvent(QPaintEvent* event) {
    QListView::paintEvent(event);
    // The ring is painted after the base paint, on top of the cards.
    if (hasFocus() && keyButtonIndex().isValid()) {
        for (const CardButton& b : buttonsOf(m_keyRow)) {
            if (b.name != m_keyButton)
                continue;
            QPainter p(viewport());
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(kFocusRing, 2));
            p.setBrush(Qt::NoBrush);
            const QRectF ring = QRectF(b.rect).adjusted(-1, -1, 1, 1);
            // A radius of half the shorter side turns the ring into a pill, or a circle for a
            // square button.
            const qreal radius = std::min(ring.width(), ring.height()) / 2;
            p.drawRoundedRect(ring, radius, radius);
        }
    }
    // In the grid nothing is drawn until the fade has started; in rows the place and its accent
    // line show at once.
    if (!m_hoverTarget.isValid() || (m_mode != Mode::Rows && m_hoverProgress <= 0))
        return;
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const QRect card = cardRectOf(m_hoverTarget);
    if (m_mode == Mode::Rows) {
        // Rows: the place the cards go opens above the hovered row, an accent line in it; the hovered
        // row, moved down under it, has a blue line above its card.
        const int placeTop = visualRect(m_hoverTarget).top();
        // The 4 px accent line is centred in the gap: with spacing 15 it starts 5 + 2 = 7 px below
        // the place's top, inside the 19 px place.
        const int lineTop = placeTop + (m_numbers.spacing - 4) / 2 + 2;
        p.fillRect(QRect(card.left(), lineTop, card.width(), 4), m_accent);
        QColor blue = theme::colors::info();
        blue.setAlphaF(m_hoverProgress);
        // A 5 px blue strip sits just above the moved card, fading in with the hover.
        p.fillRect(QRect(card.left(), card.top() - 5, card.width(), 5), blue);
        return;
    }
    QColor ground(0xE3, 0xF2, 0xFD);
    // The light wash reaches at most 55% alpha at full progress.
    ground.setAlphaF(0.55 * m_hoverProgress);
    QColor frame = theme::colors::info();
    frame.setAlphaF(m_hoverProgress);
    QPainterPath path;
    // The path is inset by half the frame width, so the stroke, which is centred on the path,
    // stays inside the card rect.
    const qreal inset = m_numbers.frameWidth / 2.0;
    path.addRoundedRect(QRectF(card).adjusted(inset, inset, -inset, -inset), m_numbers.frameRadius,
                        m_numbers.frameRadius);
    if (m_numbers.frameGround)
        p.fillPath(path, ground);
    p.setPen(QPen(frame, m_numbers.frameWidth));
    p.drawPath(path);
}
