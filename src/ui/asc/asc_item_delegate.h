#pragma once

#include <QStyledItemDelegate>

// Paints a row (mark, label, "استيراد" or "تم") and turns a press on the button into importRequested.
class AscItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int kRowHeight = 52;  // room for a note under the label

    void setEnabled(bool enabled) { m_enabled = enabled; }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    static QRect buttonRect(const QRect& row, Qt::LayoutDirection direction);

signals:
    void importRequested(int row);

private:
    bool m_enabled = true;
};
