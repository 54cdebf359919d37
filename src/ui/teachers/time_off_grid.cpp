/*
 * Paints and edits a teacher's unavailable periods as a right-to-left grid: a row of period
 * numbers, a divider gap, then one row per day with the day names on the right edge. cellRect is
 * the one source of geometry, so painting, click hit-testing and the focus frame all follow it,
 * and changing its layout moves all three together. Clicks and Space share one current cell
 * (m_currentRow, m_currentPeriod) and both go through _toggleSlot, which updates m_unavailable,
 * repaints and passes the whole map to the callback.
 */
#include "ui/teachers/time_off_grid.h"

#include "ui/theme/colors.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kRowHeight = 44;
constexpr int kHeaderHeight = 32;
constexpr int kDividerGap = 6;
constexpr int kCellMargin = 3;

}  // namespace

// A negative period count is clamped to zero, so every loop and size below sees an empty grid
// instead.
TimeOffGrid::TimeOffGrid(int periods, QStringList days, TimeOffMap initial, ChangeCallback onChanged,
                         QWidget* parent)
    : QWidget(parent),
      m_periods(std::max(0, periods)),
      m_days(std::move(days)),
      m_unavailable(std::move(initial)),
      m_onChanged(std::move(onChanged)) {
    setObjectName(QStringLiteral("timeOffGrid"));
    // Only button releases are handled, so move events are not needed.
    setMouseTracking(false);
    // StrongFocus lets both Tab and a click give the grid the focus that the arrow keys and Space
    // need.
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

int TimeOffGrid::dayColumnWidth() const {
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    int widest = 0;
    for (const QString& d : m_days)
        widest = std::max(widest, fm.horizontalAdvance(d));
    // The widest bold day name plus 16 px of padding; with no days the column is still 16 px wide.
    return widest + 16;
}

int TimeOffGrid::rowHeight() const { return kRowHeight; }
int TimeOffGrid::headerHeight() const { return kHeaderHeight; }

QSize TimeOffGrid::sizeHint() const {
    // Prefers 52 px per period. For example, 6 periods, an 80 px day column and 5 days give 392 ×
    // 258 (32 + 6 + 5 × 44).
    return {dayColumnWidth() + m_periods * 52, kHeaderHeight + kDividerGap + int(m_days.size()) * kRowHeight};
}

QSize TimeOffGrid::minimumSizeHint() const {
    return {dayColumnWidth() + m_periods * 28, kHeaderHeight + kDividerGap + int(m_days.size()) * kRowHeight};
}

QRect TimeOffGrid::cellRect(int dayRow, int period) const {
    if (dayRow < 0 || dayRow >= m_days.size() || period < 0 || period >= m_periods)
        return {};
    const int dayW = dayColumnWidth();
    // The cell width is kept as a double and each edge is truncated from period × cellW, so the
    // rounding never adds up. With width 400, dayW 80 and 6 periods, period 0 spans 267..319 and
    // period 1 spans 214..266.
    const double cellW = m_periods > 0 ? double(width() - dayW) / m_periods : 0;
    // Right to left: the day names take the right edge, the first period follows them.
    const int right = width() - dayW - int(period * cellW);
    const int left = width() - dayW - int((period + 1) * cellW);
    const int top = kHeaderHeight + kDividerGap + dayRow * kRowHeight;
    // QRect's two-point form includes both corners, hence the −1. Neighbouring cells then meet
    // without overlapping.
    return QRect(QPoint(left, top), QPoint(right - 1, top + kRowHeight - 1));
}

void TimeOffGrid::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    const int dayW = dayColumnWidth();

    for (int period = 0; period < m_periods; ++period) {
        // The header borrows row 0's horizontal span and replaces its vertical extent with the
        // header band.
        QRect head = cellRect(0, period);
        head.setTop(0);
        head.setHeight(kHeaderHeight);
        p.setPen(QColor(0x33, 0x33, 0x33));
        p.drawText(head, Qt::AlignCenter, QString::number(period + 1));
    }
    p.setPen(QPen(QColor(0xDD, 0xDD, 0xDD), 1));
    // The rule sits in the middle of the gap between the header and the first row.
    p.drawLine(0, kHeaderHeight + kDividerGap / 2, width(), kHeaderHeight + kDividerGap / 2);

    for (int row = 0; row < m_days.size(); ++row) {
        const QString& day = m_days.at(row);
        const QRect nameRect(width() - dayW, kHeaderHeight + kDividerGap + row * kRowHeight, dayW, kRowHeight);
        p.setPen(QColor(0x22, 0x22, 0x22));
        p.setFont(bold);
        p.drawText(nameRect.adjusted(4, 0, -8, 0), Qt::AlignVCenter | Qt::AlignRight, day);
        // A null result means the day has no entry, so all of its cells are drawn as available.
        const QList<int>* marked = m_unavailable.find(day);
        for (int period = 0; period < m_periods; ++period) {
            const QRectF cell = QRectF(cellRect(row, period)).adjusted(kCellMargin, kCellMargin, -kCellMargin,
                                                                        -kCellMargin);
            const bool off = marked && marked->contains(period);
            const QColor line = off ? QColor(0xE5, 0x39, 0x35) : QColor(0x43, 0xA0, 0x47);
            const QColor fill = off ? QColor(0xFF, 0xEB, 0xEE) : QColor(0xE8, 0xF5, 0xE9);
            p.setPen(QPen(line, 2));
            p.setBrush(fill);
            p.drawRoundedRect(cell, 6, 6);
            // The mark's half-size is 22% of the cell's shorter side; a 47 × 38 cell gives about
            // 8.4 px.
            const double s = std::min(cell.width(), cell.height()) * 0.22;
            const QPointF c = cell.center();
            if (off) {
                p.setPen(QPen(line, 2.5, Qt::SolidLine, Qt::RoundCap));
                p.drawLine(QPointF(c.x() - s, c.y() - s), QPointF(c.x() + s, c.y() + s));
                p.drawLine(QPointF(c.x() + s, c.y() - s), QPointF(c.x() - s, c.y() + s));
            } else {
                p.setPen(QPen(QColor(0x1B, 0x5E, 0x20), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                p.setBrush(Qt::NoBrush);
                QPainterPath tick;
                tick.moveTo(c.x() - s, c.y());
                tick.lineTo(c.x() - s * 0.3, c.y() + s * 0.7);
                tick.lineTo(c.x() + s, c.y() - s * 0.7);
                p.drawPath(tick);
            }
        }
    }
    // The current cell, framed in the focus colour round its border while the grid has the focus.
    if (hasFocus() && m_currentRow < m_days.size() && m_currentPeriod < m_periods) {
        p.setPen(QPen(theme::colors::focus(), 2.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(cellRect(m_currentRow, m_currentPeriod)).adjusted(1.5, 1.5, -1.5, -1.5), 8, 8);
    }
}

void TimeOffGrid::keyPressEvent(QKeyEvent* event) {
    // Any modifier other than the keypad one passes the key on, so keypad arrows still move the
    // cell.
    if (event->modifiers() & ~Qt::KeypadModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    int row = m_currentRow, period = m_currentPeriod;
    switch (event->key()) {
    case Qt::Key_Left:  // the periods run right to left
        ++period;
        break;
    case Qt::Key_Right:
        --period;
        break;
    case Qt::Key_Up:
        --row;
        break;
    case Qt::Key_Down:
        ++row;
        break;
    case Qt::Key_Space:
        // With no days or no periods there is no cell to toggle.
        if (m_currentRow < m_days.size() && m_currentPeriod < m_periods)
            _toggleSlot(m_days.at(m_currentRow), m_currentPeriod);
        return;
    default:
        // Enter, Escape and Tab go on to the dialog.
        QWidget::keyPressEvent(event);
        return;
    }
    // Clamping keeps the cell at the edges; with no days the upper bound is max(0, −1) = 0.
    m_currentRow = std::clamp(row, 0, std::max(0, int(m_days.size()) - 1));
    m_currentPeriod = std::clamp(period, 0, std::max(0, m_periods - 1));
    update();
}

void TimeOffGrid::focusInEvent(QFocusEvent* event) {
    // Repaints so the focus frame appears or disappears.
    QWidget::focusInEvent(event);
    update();
}

void TimeOffGrid::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void TimeOffGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // The cells tile with no gaps, so a click on a cell's margin still counts, while clicks on the
    // day column or the header miss every cell.
    const QPoint pos = event->position().toPoint();
    for (int row = 0; row < m_days.size(); ++row)
        for (int period = 0; period < m_periods; ++period)
            if (cellRect(row, period).contains(pos)) {
                m_currentRow = row;
                m_currentPeriod = period;
                _toggleSlot(m_days.at(row), period);
                return;
            }
}

void TimeOffGrid::_toggleSlot(const QString& day, int period) {
    // The repaint comes before the callback, and the callback receives the whole updated map; an
    // empty callback is skipped.
    toggleTimeOffSlot(m_unavailable, day, period);
    update();
    if (m_onChanged)
        m_onChanged(m_unavailable);
}
