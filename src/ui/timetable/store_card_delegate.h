#pragma once

#include <QColor>
#include <QFontMetrics>
#include <QMetaType>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStyledItemDelegate>

// What one store card shows: the small description a store model hands StoreCardDelegate. Each
// timetable screen fills the texts its way (the master store: classes, teacher, "باقي: N").
struct StoreCard {
    QColor color;      // the subject's colour, drawn opaque
    QString title;     // large, bold (the classes)
    QString subtitle;  // one line on a dark strip, elided (the teacher)
    QString footer;    // small and faint (the remaining periods)
    bool dimmed = false;  // nothing left to place: drawn at 50 %, no tap, no drag
    bool framed = false;  // the black frame (the highlighted teacher's cards)
};
Q_DECLARE_METATYPE(StoreCard)

// The role under which store models give their StoreCard.
inline constexpr int StoreCardRole = Qt::UserRole + 40;

// Paints store cards from their StoreCard description, one painter for the master, teacher and class
// timetables' stores. The card's size and the margin around it are the screen's choice.
class StoreCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr QSize kDefaultCardSize{100, 80};
    static constexpr int kDefaultMargin = 5;

    explicit StoreCardDelegate(QObject* parent = nullptr, QSize cardSize = kDefaultCardSize,
                               int margin = kDefaultMargin);

    QSize cardSize() const { return m_cardSize; }
    // Screens whose cards follow the store's width change the size as it changes.
    void setCardSize(QSize size) { m_cardSize = size; }
    int margin() const { return m_margin; }
    // The card being dragged stays in place at 30 %.
    void setDragSource(const QModelIndex& index) { m_dragSource = index; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Draws one card filling `rect` (no margin), for the views and the drag's picture.
    static void paintCard(QPainter* painter, const QRect& rect, const StoreCard& card, const QFont& base,
                          Qt::LayoutDirection direction);
    // The comma-separated class list as the card shows it: one line when it fits `width`, else two broken
    // after a comma, each isolated so that Latin names read as typed.
    static QStringList classLines(const QString& classes, const QFontMetrics& fm, int width);
    // The card scaled by `scale` at `opacity`, for the pointer during a drag.
    QPixmap dragPixmap(const StoreCard& card, qreal scale, qreal opacity, const QFont& base,
                       Qt::LayoutDirection direction, qreal devicePixelRatio) const;

private:
    QSize m_cardSize;
    int m_margin;
    QPersistentModelIndex m_dragSource;
};
