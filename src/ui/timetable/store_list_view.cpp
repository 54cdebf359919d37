/*
 * Makes the store's cards respond to taps and drags, and provides the band that takes lessons
 * dropped on the store. StoreListView handles left presses itself. A press remembers an active
 * card, moving past the drag distance emits dragStarted, and releasing on the same card emits
 * cardTapped. runDrag then carries out a drag, marking the card in the shared delegate while it
 * runs. StoreDropArea takes only drags of the grid's lesson MIME type and changes colour while one
 * hovers.
 */
#include "ui/timetable/store_list_view.h"

#include "ui/timetable/store_card_delegate.h"
#include "ui/timetable/timetable_grid_view.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

StoreListView::StoreListView(StoreCardDelegate* delegate, QWidget* parent) : QListView(parent), m_delegate(delegate) {
    setObjectName(QStringLiteral("storeList"));
    // Reparenting makes the view own the delegate, so the delegate is deleted with the view.
    m_delegate->setParent(this);
    setItemDelegate(m_delegate);
    setViewMode(QListView::IconMode);
    // Static after the mode: icon mode would otherwise let cards be moved about and take drops.
    setMovement(QListView::Static);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setSpacing(4);  // with the cards' margins, 8 px between cards
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // QListView's own drag and drop stay off: drags go through dragStarted and runDrag, drops
    // through StoreDropArea.
    setDragEnabled(false);
    setAcceptDrops(false);
    viewport()->setAcceptDrops(false);
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
}

bool StoreListView::isActive(const QModelIndex& index) const {
    return index.isValid() && !index.data(StoreCardRole).value<StoreCard>().dimmed;
}

void StoreListView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QListView::mousePressEvent(event);
    m_pressPos = event->position().toPoint();
    const QModelIndex idx = indexAt(m_pressPos);
    // A press on a dimmed card or on empty space leaves m_pressed invalid, so neither a drag nor a
    // tap follows; skipping the base class means no selection starts.
    m_pressed = isActive(idx) ? QPersistentModelIndex(idx) : QPersistentModelIndex();
    event->accept();
}

void StoreListView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if ((event->buttons() & Qt::LeftButton) && m_pressed.isValid() &&
        (pos - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        const QModelIndex idx = m_pressed;
        // Cleared before the signal, so each press starts at most one drag and the later release
        // cannot count as a tap.
        m_pressed = QPersistentModelIndex();
        emit dragStarted(idx);
        return;
    }
    event->accept();
}

void StoreListView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QListView::mouseReleaseEvent(event);
    const QModelIndex idx = indexAt(event->position().toPoint());
    // A tap needs the release over the very card that was pressed; releasing on another card or
    // off the cards gives nothing.
    const bool tap = m_pressed.isValid() && idx == QModelIndex(m_pressed);
    m_pressed = QPersistentModelIndex();
    if (tap)
        emit cardTapped(idx);
    event->accept();
}

void StoreListView::mouseDoubleClickEvent(QMouseEvent* event) {
    // A quick second tap is one more tap on the card, not an editor's double click.
    mousePressEvent(event);
}

Qt::DropAction StoreListView::runDrag(const QModelIndex& index, QMimeData* mime) {
    const StoreCard card = index.data(StoreCardRole).value<StoreCard>();
    // The drag is parented to the view, and setMimeData hands ownership of `mime` to the drag.
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    constexpr qreal kScale = 1.1;
    drag->setPixmap(m_delegate->dragPixmap(card, kScale, 0.9, font(), layoutDirection(), devicePixelRatioF()));
    drag->setHotSpot(QPoint(0, 80));
    // Only the card's own rect is repainted, so that it shows at 30 % for the whole drag.
    m_delegate->setDragSource(index);
    viewport()->update(visualRect(index));
    QPointer<StoreListView> self(this);
    // exec blocks in a nested event loop until the drop or cancel; the QPointer shows whether the
    // view was destroyed meanwhile, and if so its members are left alone.
    const Qt::DropAction action = drag->exec(Qt::MoveAction);
    if (self) {
        m_delegate->setDragSource(QModelIndex());
        viewport()->update();
    }
    return action;
}

StoreDropArea::StoreDropArea(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("storeBand"));
    setAcceptDrops(true);
    setMouseTracking(true);
}

void StoreDropArea::setDragOver(bool over) {
    // Setting the same state again skips the repaint.
    if (m_dragOver == over)
        return;
    m_dragOver = over;
    update();
}

void StoreDropArea::dragEnterEvent(QDragEnterEvent* event) {
    // Ignoring any other drag makes this band show as no drop target for it.
    if (!event->mimeData()->hasFormat(TimetableGridView::kMimeType))
        return event->ignore();
    setDragOver(true);
    event->acceptProposedAction();
}

void StoreDropArea::dragLeaveEvent(QDragLeaveEvent* event) {
    setDragOver(false);
    event->accept();
}

void StoreDropArea::dropEvent(QDropEvent* event) {
    setDragOver(false);
    // The highlight is cleared before the type check, so a refused drop also ends it.
    if (!event->mimeData()->hasFormat(TimetableGridView::kMimeType))
        return event->ignore();
    event->acceptProposedAction();
    emit dropped(event->mimeData());
}

void StoreDropArea::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter p(this);
    // Fills the whole band, over the frame's painting, with the drag-over colour while a lesson
    // hovers, else with the idle colour.
    p.fillRect(rect(), m_dragOver ? QColor(0xFF, 0xEB, 0xEE) : QColor(0xFA, 0xFA, 0xFA));
}
