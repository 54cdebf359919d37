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
    // A placed block whose class names had to be shortened tells them whole in its tooltip.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The class names' font: the display font, bold, at `pixelSize`.
    static QFont classFont(int pixelSize);
    // The largest and the smallest size the class names are drawn at: below the smallest they would no
    // longer be read, so a name that does not fit there is shortened at its end instead.
    static constexpr int kClassMaxPixels = 14;
    static constexpr int kClassMinPixels = 8;

    // How a block's class names stand in `area`: each name whole on its line at the largest size where all
    // of them fit; else broken at its blanks ("Grade 11" over "(Sci.)") at the largest size where that
    // fits; failing both, at the smallest size, one line each, shortened at its end ("Grade 1…") and the
    // names that find no line left out.
    struct ClassNames {
        int pixelSize = kClassMaxPixels;
        QString text;  // the lines to draw, each isolated
        bool shortened = false;
    };
    ClassNames fitClassNames(const QStringList& names, QSize area) const;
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
    // A week block's subject title: bold, 13 px.
    static QFont titleFont();
    // Where a block's class names go inside the cell `r`, below its title when it has one, and below the
    // band of the top corners' badges when it has one (`topBadges`).
    static QRect classArea(const QRect& r, const QString& title, int lines, bool topBadges = false);

    // The fitted names by text and area: measuring each size step is the paint's main cost.
    mutable QHash<QString, ClassNames> m_fitCache;
};
