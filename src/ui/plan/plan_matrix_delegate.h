#pragma once

#include <QStyledItemDelegate>

// Paints one matrix cell: empty (a plus), vacant or taught, with the weekly periods badge.
class PlanMatrixDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {110, 70}; }

    // A class's or subject's name in its own direction (a Latin name stays left to right inside the Arabic
    // screen); a name wider than the box wraps onto a second line where there is room (`mayWrap`), else it
    // is cut. The header views paint their names with it too.
    static void drawName(QPainter* p, const QRect& r, const QString& text, bool mayWrap);

private:
    void paintCell(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const;
};
