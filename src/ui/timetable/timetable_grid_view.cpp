/*
 * A table view and its horizontal header for the timetable grids. The header paints each section
 * in one of two styles: dark, showing a period number with an optional timing, or light, where the
 * periods of one day share a day-name band found by scanning back to the nearest section with a
 * day role. The view turns raw mouse input into its own signals. A left press records the index
 * and position, a move past the drag distance hands off to dragStarted, and a release on the same
 * index becomes a head click, a lock-badge tap, or a tap delayed by the double-click interval so
 * that a double click can cancel it. Column widths are reapplied whenever the model, the fixed
 * widths or the least width change. Drops and drag hovers pass on only data of kMimeType, through
 * signals.
 */
#include "ui/timetable/timetable_grid_view.h"

#include "ui/theme/theme.h"
#include "ui/timetable/timetable_cell.h"
#include "ui/timetable/timetable_cell_delegate.h"
#include "ui/widgets/text_direction.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QEasingCurve>
#include <QFontInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QHelpEvent>
#include <QStyleHints>
#include <QToolTip>

TimetableHeaderView::TimetableHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    // The header only displays: its sections cannot be clicked and are never highlighted.
    setSectionsClickable(false);
    setHighlightSections(false);
}

QSize TimetableHeaderView::sizeHint() const {
    QSize s = QHeaderView::sizeHint();
    // The height is forced to kHeaderHeight whatever the font would ask for; the view also fixes
    // the header at that height.
    s.setHeight(TimetableGridView::kHeaderHeight);
    return s;
}

namespace {

// The dark header's fonts: the period's number in bold, its timing a pixel smaller.
std::pair<QFont, QFont> darkSectionFonts(const QFont& base) {
    QFont bold = base;
    bold.setBold(true);
    QFont small = base;
    // A font sized in points reports -1 from pixelSize(). QFontInfo supplies the resolved pixel
    // size, so the subtraction below works. Example: 13 px gives a 12 px timing font, never below
    // 8.
    if (small.pixelSize() <= 0)
        small.setPixelSize(QFontInfo(small).pixelSize());
    small.setPixelSize(std::max(8, small.pixelSize() - 1));
    return {bold, small};
}

}  // namespace

// The width the section needs: the larger of the bold number's width and the isolated timing's
// width plus 6 px. Example: a 10 px number and a 60 px timing need 66.
int TimetableHeaderView::darkSectionWidth(int logicalIndex) const {
    const auto [bold, small] = darkSectionFonts(font());
    const QString number = model()->headerData(logicalIndex, Qt::Horizontal, Qt::DisplayRole).toString();
    const QString timing = model()->headerData(logicalIndex, Qt::Horizontal, TimetableHeaderTimingRole).toString();
    // The timing's line keeps 2 px off each side; a pixel more for the rounding of its advance.
    return std::max(QFontMetrics(bold).horizontalAdvance(number),
                    QFontMetrics(small).horizontalAdvance(textdir::isolated(timing)) + 4 + 2);
}

void TimetableHeaderView::paintDarkSection(QPainter* p, const QRect& rect, int logicalIndex) const {
    p->fillRect(rect, kDark);
    const QString number = model()->headerData(logicalIndex, Qt::Horizontal, Qt::DisplayRole).toString();
    const QString timing = model()->headerData(logicalIndex, Qt::Horizontal, TimetableHeaderTimingRole).toString();
    const auto [bold, small] = darkSectionFonts(font());
    const QFontMetrics bm(bold), sm(small);
    // The number, plus a 2 px gap and the timing line when there is one, are centred as a block in
    // the section's height.
    const int total = bm.height() + (timing.isEmpty() ? 0 : sm.height() + 2);
    const int top = rect.top() + (rect.height() - total) / 2;
    p->setFont(bold);
    p->setPen(Qt::white);
    p->drawText(QRect(rect.left(), top, rect.width(), bm.height()), Qt::AlignCenter, number);
    if (!timing.isEmpty()) {
        // The timing as typed: "07:30 - 08:15" stays in that order inside the right-to-left header.
        p->setFont(small);
        // The timing is drawn in translucent white, dimmer than the number.
        p->setPen(QColor(255, 255, 255, 179));
        const QRect line(rect.left() + 2, top + bm.height() + 2, rect.width() - 4, sm.height());
        p->drawText(line, Qt::AlignCenter, sm.elidedText(textdir::isolated(timing), Qt::ElideRight, line.width()));
    }
    // A faint divider on the section's end side.
    p->setPen(QPen(QColor(255, 255, 255, 40), 1));
    const int x = isRightToLeft() ? rect.left() : rect.right();
    p->drawLine(x, rect.top(), x, rect.bottom());
}

void TimetableHeaderView::paintSection(QPainter* p, const QRect& rect, int logicalIndex) const {
    if (!model())
        return;
    // The dark style replaces the light one entirely; its own save/restore wraps paintDarkSection.
    if (m_dark) {
        p->save();
        paintDarkSection(p, rect, logicalIndex);
        p->restore();
        return;
    }
    p->save();
    const QString text = model()->headerData(logicalIndex, Qt::Horizontal, Qt::DisplayRole).toString();
    QFont f = font();
    f.setBold(true);
    const bool rtl = isRightToLeft();
    // The periods of a day share one band along their top: the day name stands over all of them, where it
    // has the width of the whole day rather than of its first period, and each period's number goes below.
    const int first = dayStartOf(logicalIndex);
    if (first >= 0) {
        const QString day = model()->headerData(first, Qt::Horizontal, TimetableHeaderDayRole).toString();
        const bool dayStart = first == logicalIndex;
        const int band = rect.height() / 2;
        QRect span = rect;
        // The span grows from the day's first section through each following section with an empty
        // day role, and stops at the next day start or at count(). It is the union of their
        // viewport rects, so the day name can be centred over the whole day.
        for (int i = first;
             i < count() && (i == first || model()->headerData(i, Qt::Horizontal, TimetableHeaderDayRole).toString().isEmpty());
             ++i)
            span |= QRect(sectionViewportPosition(i), rect.top(), sectionSize(i), rect.height());
        // The top half is always the day band; the lower half keeps that colour only in the day's
        // first section.
        p->fillRect(QRect(rect.left(), rect.top(), rect.width(), band), kDayBand);
        p->fillRect(QRect(rect.left(), rect.top() + band, rect.width(), rect.height() - band),
                    dayStart ? kDayBand : QColor(0xF7, 0xF8, 0xFA));
        QFont dayFont = f;
        dayFont.setPixelSize(kDayNamePixels);
        // The day font counts down from kDayNamePixels to no smaller than 9 px until the name fits
        // within the span minus 8. It is then elided at the span minus 4.
        while (dayFont.pixelSize() > 9 && QFontMetrics(dayFont).horizontalAdvance(day) > span.width() - 8)
            dayFont.setPixelSize(dayFont.pixelSize() - 1);
        p->save();
        // Each section clips to its own rect, so it draws only its own slice of the day name
        // centred over the span. The slices join into one name across the day.
        p->setClipRect(rect);
        p->setFont(dayFont);
        p->setPen(theme::primary());
        p->drawText(QRect(span.left(), span.top() + 2, span.width(), band), Qt::AlignCenter,
                    QFontMetrics(dayFont).elidedText(day, Qt::ElideRight, span.width() - 4));
        p->restore();
        p->setFont(f);
        p->setPen(Qt::black);
        p->drawText(QRect(rect.left(), rect.top() + band, rect.width(), rect.height() - band), Qt::AlignCenter, text);
        p->setPen(QPen(theme::grey400(), 0.5));
        p->drawLine(rect.bottomLeft(), rect.bottomRight());
        const int end = rtl ? rect.left() : rect.right();
        p->drawLine(end, rect.top() + band, end, rect.bottom());
        if (dayStart) {
            // The heavier line marks the day's start edge, matching the 1.5 px line the cells
            // draw.
            p->setPen(QPen(Qt::black, 1.5));
            const int x = rtl ? rect.right() : rect.left();
            p->drawLine(x, rect.top(), x, rect.bottom());
        }
        p->restore();
        return;
    }
    // Sections before the first day start: a light fill with a bold title.
    p->fillRect(rect, QColor(0xF7, 0xF8, 0xFA));
    // Narrow titles ("النصاب" over the 36 px quota column) shrink to fit rather than lose their ends.
    if (f.pixelSize() <= 0)
        f.setPixelSize(QFontInfo(f).pixelSize());
    // Shrinks down to 7 px at most. The text is drawn with TextDontClip, so a title still too wide
    // at 7 px spills past the section's edges.
    while (f.pixelSize() > 7 && QFontMetrics(f).horizontalAdvance(text) > rect.width() - 4)
        f.setPixelSize(f.pixelSize() - 1);
    p->setFont(f);
    p->setPen(Qt::black);
    p->drawText(rect, Qt::AlignCenter | Qt::TextDontClip, text);
    p->setPen(QPen(theme::grey400(), 0.5));
    p->drawLine(rect.bottomLeft(), rect.bottomRight());
    // The divider on the end side: the right edge left to right, the left edge right to left.
    p->drawLine(rtl ? rect.topLeft() : rect.topRight(), rtl ? rect.bottomLeft() : rect.bottomRight());
    p->restore();
}

int TimetableHeaderView::dayStartOf(int logicalIndex) const {
    // The days' columns follow the leading ones: a section before the first day start belongs to none.
    for (int i = logicalIndex; i >= 0; --i)
        if (!model()->headerData(i, Qt::Horizontal, TimetableHeaderDayRole).toString().isEmpty())
            return i;
    return -1;
}

TimetableGridView::TimetableGridView(QWidget* parent) : QTableView(parent) {
    setObjectName(QStringLiteral("timetableGrid"));
    setHorizontalHeader(new TimetableHeaderView(this));
    horizontalHeader()->setFixedHeight(kHeaderHeight);
    // Rows are fixed at kRowHeight, which scrollToRowAnimated relies on when it multiplies a row
    // by kRowHeight.
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    verticalHeader()->setMinimumSectionSize(kRowHeight);
    setItemDelegate(new TimetableCellDelegate(this));
    setShowGrid(false);
    // No selection, no editing and no keyboard focus: interaction comes only through the mouse
    // handlers and the signals below.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setAcceptDrops(true);
    // Drops have to be enabled on the viewport as well as on the view to reach the drag handlers.
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // With stretching columns filling the width, there is never a horizontal scroll bar.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrap(false);
    m_tapTimer.setSingleShot(true);
    connect(&m_tapTimer, &QTimer::timeout, this, [this] {
        // A pending tap whose row has since been removed is an invalid persistent index and emits
        // nothing. Either way the pending tap is cleared.
        if (m_pendingTap.isValid())
            emit cellTapped(m_pendingTap);
        m_pendingTap = QPersistentModelIndex();
    });
}

void TimetableGridView::setFixedColumns(QList<int> widths) {
    m_fixed = std::move(widths);
    // The first m_fixed.size() columns get these widths; the rest stretch.
    applyColumnWidths();
}

void TimetableGridView::setLeastColumnWidth(int width) {
    m_leastColumn = width;
    applyColumnWidths();
}

void TimetableGridView::setModel(QAbstractItemModel* m) {
    QTableView::setModel(m);
    if (m) {
        // After a reset or an inserted column, the sections go back to the header's default mode,
        // so the widths are applied again.
        connect(m, &QAbstractItemModel::modelReset, this, &TimetableGridView::applyColumnWidths);
        connect(m, &QAbstractItemModel::columnsInserted, this, &TimetableGridView::applyColumnWidths);
    }
    applyColumnWidths();
}

void TimetableGridView::applyColumnWidths() {
    if (!model())
        return;
    QHeaderView* h = horizontalHeader();
    h->setMinimumSectionSize(m_leastColumn);
    // Example: fixed widths [160, 36] with 10 columns keep columns 0 and 1 at 160 and 36 px, while
    // columns 2 to 9 share the remaining width. setMinimumSectionSize applies m_leastColumn to
    // every section.
    for (int c = 0; c < model()->columnCount(); ++c) {
        if (c < m_fixed.size()) {
            h->setSectionResizeMode(c, QHeaderView::Fixed);
            h->resizeSection(c, m_fixed[c]);
        } else {
            h->setSectionResizeMode(c, QHeaderView::Stretch);
        }
    }
}

void TimetableGridView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
}

void TimetableGridView::scrollContentsBy(int dx, int dy) {
    QTableView::scrollContentsBy(dx, dy);
    // scrolled is emitted only when the contents really moved.
    if (dx || dy)
        emit scrolled();
}

void TimetableGridView::scrollToRowAnimated(int row) {
    if (row < 0 || !model() || row >= model()->rowCount())
        return;
    QScrollBar* bar = verticalScrollBar();
    // The target puts the row's centre in the middle of the viewport, clamped to the bar's range.
    // Example, with 40 px rows and a 400 px viewport: row 10 gives 400 - 200 + 20 = 220.
    const int target =
        std::clamp(row * kRowHeight - viewport()->height() / 2 + kRowHeight / 2, bar->minimum(), bar->maximum());
    // Any running scroll is stopped first, so the new animation starts from the bar's current
    // value. The 200 ms OutCubic animation deletes itself when it stops.
    if (m_scroll)
        m_scroll->stop();
    m_scroll = new QPropertyAnimation(bar, "value", this);
    m_scroll->setDuration(200);
    m_scroll->setEasingCurve(QEasingCurve::OutCubic);
    m_scroll->setStartValue(bar->value());
    m_scroll->setEndValue(target);
    m_scroll->start(QAbstractAnimation::DeleteWhenStopped);
}

void TimetableGridView::mousePressEvent(QMouseEvent* event) {
    // Only the left button is handled here. A left press is just recorded and accepted, so
    // QTableView's own press handling (selection, its own drag) does not run for it.
    if (event->button() != Qt::LeftButton)
        return QTableView::mousePressEvent(event);
    m_pressed = indexAt(event->position().toPoint());
    m_pressPos = event->position().toPoint();
    m_dragging = false;
    event->accept();
}

void TimetableGridView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    // A drag starts when the left button is held, the press was on a valid index, the pointer has
    // moved at least startDragDistance, and an isDraggable callback is set and accepts the index.
    if ((event->buttons() & Qt::LeftButton) && m_pressed.isValid() && !m_dragging &&
        (pos - m_pressPos).manhattanLength() >= QApplication::startDragDistance() && isDraggable &&
        isDraggable(m_pressed)) {
        m_dragging = true;
        m_tapTimer.stop();
        m_pendingTap = QPersistentModelIndex();
        // The offset passed is the press point relative to the cell's top-left. Clearing m_pressed
        // afterwards makes the following release do nothing.
        emit dragStarted(m_pressed, m_pressPos - visualRect(m_pressed).topLeft());
        m_pressed = QPersistentModelIndex();
        return;
    }
    const QModelIndex idx = indexAt(pos);
    if (QModelIndex(m_hovered) != idx) {
        m_hovered = idx;
    }
    // cellHovered is emitted on every move, even when the hovered index has not changed.
    emit cellHovered(idx, pos);
    event->accept();
}

void TimetableGridView::mouseReleaseEvent(QMouseEvent* event) {
    // A release of another button, or the release that ends a drag, only resets the drag flag.
    if (event->button() != Qt::LeftButton || m_dragging) {
        m_dragging = false;
        return;
    }
    const QModelIndex idx = indexAt(event->position().toPoint());
    // A tap counts only when the release lands on the same index as the press.
    if (idx.isValid() && idx == QModelIndex(m_pressed)) {
        // Columns before m_headColumns are head cells. The point is passed relative to the cell,
        // the same frame that headFilterRect and headMenuRect use.
        if (idx.column() < m_headColumns) {
            emit headClicked(idx, event->position().toPoint() - visualRect(idx).topLeft());
        } else if (idx.data(TimetableCellRole).value<TimetableCell>().slotLocked &&
                   TimetableCellDelegate::slotLockBadgeRect(visualRect(idx), isRightToLeft())
                       .contains(event->position().toPoint())) {
            // A badge tap cancels any single tap still pending.
            m_tapTimer.stop();
            m_pendingTap = QPersistentModelIndex();
            emit slotLockBadgeTapped(idx);
        } else {
            // A second press within the interval makes it a double tap instead.
            m_pendingTap = idx;
            m_tapTimer.start(QGuiApplication::styleHints()->mouseDoubleClickInterval());
        }
    }
    m_pressed = QPersistentModelIndex();
    event->accept();
}

void TimetableGridView::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex idx = indexAt(event->position().toPoint());
    // A double click cancels the pending single tap and the recorded press. Head columns give no
    // double-tap signal.
    m_tapTimer.stop();
    m_pendingTap = QPersistentModelIndex();
    m_pressed = QPersistentModelIndex();
    if (idx.isValid() && idx.column() >= m_headColumns)
        emit cellDoubleTapped(idx);
    event->accept();
}

void TimetableGridView::leaveEvent(QEvent* event) {
    m_hovered = QPersistentModelIndex();
    // Leaving the widget clears the hover the same way viewportEvent does, so listeners can
    // receive the clearing signals twice.
    emit cellHovered(QModelIndex(), QPoint());
    emit pointerLeft();
    QTableView::leaveEvent(event);
}

bool TimetableGridView::viewportEvent(QEvent* event) {
    // Leaving the cells (for the header row, or out of the grid) is leaving the last hovered cell.
    if (event->type() == QEvent::Leave) {
        m_hovered = QPersistentModelIndex();
        emit cellHovered(QModelIndex(), QPoint());
        emit pointerLeft();
    }
    // The toolTipAt callback gets the position relative to the hovered cell. When it returns empty
    // text, the event goes to QTableView, which asks the delegate's helpEvent.
    if (event->type() == QEvent::ToolTip && toolTipAt) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex idx = indexAt(help->pos());
        const QString text = idx.isValid() ? toolTipAt(idx, help->pos() - visualRect(idx).topLeft()) : QString();
        if (!text.isEmpty()) {
            QToolTip::showText(help->globalPos(), text, viewport());
            return true;
        }
    }
    return QTableView::viewportEvent(event);
}

void TimetableGridView::dragEnterEvent(QDragEnterEvent* event) {
    // Only drags carrying kMimeType data are accepted; anything else is ignored.
    if (event->mimeData()->hasFormat(kMimeType))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TimetableGridView::dragMoveEvent(QDragMoveEvent* event) {
    if (!event->mimeData()->hasFormat(kMimeType))
        return event->ignore();
    const QModelIndex idx = indexAt(event->position().toPoint());
    // Each move reports the index under the pointer, which is invalid outside the cells, together
    // with the drag's data.
    emit dragHovered(idx, event->mimeData());
    event->acceptProposedAction();
}

void TimetableGridView::dragLeaveEvent(QDragLeaveEvent* event) {
    // The end of a drag hover is signalled with an invalid index and null data.
    emit dragHovered(QModelIndex(), nullptr);
    event->accept();
}

void TimetableGridView::dropEvent(QDropEvent* event) {
    if (!event->mimeData()->hasFormat(kMimeType))
        return event->ignore();
    const QModelIndex idx = indexAt(event->position().toPoint());
    // The view changes no model data itself. It emits the target index (invalid when the drop is
    // outside the cells), the data and the viewport position.
    emit dropped(idx, event->mimeData(), event->position().toPoint());
    event->acceptProposedAction();
}
