#pragma once

#include <QHash>
#include <QStyledItemDelegate>

// Paints a timetable grid's cells from their TimetableCell description (and the master grid's head
// and quota columns): no widget per cell. Shared by the three timetable grids.
class TimetableCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TimetableCellDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The class names' font: the display font, bold, at `pixelSize`.
    static QFont classFont(int pixelSize);
    // Where a placed block's slot-lock badge answers a tap, in the cell's coordinates' frame.
    static QRect slotLockBadgeRect(const QRect& cellRect, bool rtl);
    // Where a head cell's store-filter toggle and row-menu button answer the pointer.
    static QRect headFilterRect(const QRect& cellRect, bool rtl);
    static QRect headMenuRect(const QRect& cellRect, bool rtl);
    // The pale yellow under every cell of the highlighted teacher's row.
    static QColor rowTint() { return QColor(0xFF, 0xFD, 0xE7); }

private:
    void paintCell(QPainter* p, const QRect& r, const QModelIndex& index, bool rtl) const;
    void paintHead(QPainter* p, const QRect& r, const QModelIndex& index, bool rtl) const;
    void paintQuota(QPainter* p, const QRect& r, const QModelIndex& index) const;
    // The class names' fitted pixel size by text and area: measuring each size step is the paint's main cost.
    int fittedClassSize(const QString& text, QSize area) const;

    mutable QHash<QString, int> m_fitCache;
};
