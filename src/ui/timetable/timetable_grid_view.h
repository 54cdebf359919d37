#pragma once

#include <QHeaderView>
#include <QPoint>
#include <QPointer>
#include <QTableView>
#include <QTimer>

class QMimeData;
class QPropertyAnimation;

// The grid's header row, 40 px: the period number in every cell under a band that carries the day's name
// across all its periods (the first period shaded, with the heavier day-start line), the head and quota
// titles. The teacher
// and class weeks draw it dark: the number in white bold, the period's timing under it in
// translucent white.
class TimetableHeaderView : public QHeaderView {
    Q_OBJECT
public:
    static inline const QColor kDark{0x2E, 0x3B, 0x55};
    static inline const QColor kDayBand{0xE3, 0xE8, 0xF0};
    static constexpr int kDayNamePixels = 12;

    explicit TimetableHeaderView(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    void setDark(bool dark) { m_dark = dark; viewport()->update(); }
    bool isDark() const { return m_dark; }
    // The width a dark section needs to show its number and its timing whole.
    int darkSectionWidth(int logicalIndex) const;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    void paintDarkSection(QPainter* painter, const QRect& rect, int logicalIndex) const;
    // The first period of the day that `logicalIndex` belongs to, or -1 for the leading columns.
    int dayStartOf(int logicalIndex) const;
    bool m_dark = false;
};

// The one timetable grid of the three editors: a table view with fixed 60 px rows, right to left,
// painting only what is visible through TimetableCellDelegate. It reports gestures and drags by cell
// and leaves their meaning to the screen: a tap is told from a double tap by the platform's
// double-click interval; a press on a cell that the screen calls draggable starts a drag once the
// pointer moved the drag distance.
class TimetableGridView : public QTableView {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 60;
    static constexpr int kHeaderHeight = 40;
    static inline const QString kMimeType = QStringLiteral("application/x-tavro-lesson");

    explicit TimetableGridView(QWidget* parent = nullptr);

    // Fixed widths of the leading columns (the master grid: head 164, quota 36); the rest stretch.
    void setFixedColumns(QList<int> widths);
    // The narrowest a stretching column may be (8 unless set): the columns share the grid's width down to
    // it, and past it the grid scrolls.
    void setLeastColumnWidth(int width);
    void setModel(QAbstractItemModel* model) override;

    // Scrolls the row's middle to the viewport's middle in 200 ms, easing out.
    void scrollToRowAnimated(int row);
    // How many leading columns are row heads (a tap there is a head click, no double tap); 1 unless set.
    void setHeadColumnCount(int count) { m_headColumns = count; }
    // Which cells may start a drag.
    std::function<bool(const QModelIndex&)> isDraggable;
    // A hint by where the pointer rests inside a cell (its controls); empty falls back to the model's.
    std::function<QString(const QModelIndex&, QPoint cellPos)> toolTipAt;

signals:
    void cellTapped(const QModelIndex& index);
    void cellDoubleTapped(const QModelIndex& index);
    // A tap on the slot-lock badge of a locked block (it goes to the badge, not to the cell).
    void slotLockBadgeTapped(const QModelIndex& index);
    void dragStarted(const QModelIndex& index, QPoint hotSpot);
    void cellHovered(const QModelIndex& index, QPoint viewportPos);  // invalid index off the cells and when leaving
    void pointerLeft();  // the pointer left the cells' viewport
    void dragHovered(const QModelIndex& index, const QMimeData* mime);  // invalid index when leaving
    void dropped(const QModelIndex& index, const QMimeData* mime, QPoint viewportPos);
    void headClicked(const QModelIndex& index, QPoint cellPos);
    // The cells moved under the pointer: a scroll along either axis, by bar, wheel or keyboard.
    void scrolled();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void applyColumnWidths();

    QList<int> m_fixed;
    int m_leastColumn = 8;
    int m_headColumns = 1;
    QPersistentModelIndex m_pressed;
    QPoint m_pressPos;
    bool m_dragging = false;
    QTimer m_tapTimer;
    QPersistentModelIndex m_pendingTap;
    QPersistentModelIndex m_hovered;
    QPointer<QPropertyAnimation> m_scroll;
};
