#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QListView>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>

// A box of a card: its lines in a tinted frame, the first in bold.
struct RecordCardBox {
    QStringList lines;
    QColor ground;  // the frame's light tone
    QColor ink;     // the first line's colour
};

// One card of the substitution tabs: an avatar in the status colour, a bold title, lines of text, boxes
// side by side (in reading order, a sign between them) and a status chip, with a menu button (or a
// spinner while the card's action runs) at the trailing end.
struct RecordCard {
    QString id;
    QString title;
    QStringList lines;
    QList<RecordCardBox> boxes;
    QString boxJoiner;  // the sign between two boxes (an arrow)
    QStringList linesAfter;  // lines under the boxes
    // A stored text of the record (a reason, a note) under the lines, shown whole after "📝": its lines kept,
    // each in its own direction and wrapped at the card's width (storedtext).
    QString note;
    QString statusText;
    QColor statusColor;
    QString avatarGlyph;  // a short symbol in the avatar
    bool bandAtLeft = false;  // the status band along the left edge rather than along the start
};

// The cards of one tab; the busy state is kept per record id, so a card stays busy when the list is
// rebuilt under it.
class RecordCardModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { CardRole = Qt::UserRole + 1, BusyRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void setCards(QList<RecordCard> cards);
    const QList<RecordCard>& cards() const { return m_cards; }
    void setBusy(const QString& id, bool busy);
    bool isBusy(const QString& id) const { return m_busy.contains(id); }

private:
    QList<RecordCard> m_cards;
    QSet<QString> m_busy;
};

class RecordCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Where the menu button of a card drawn in `rect` sits (at the left in right-to-left).
    static QRect menuRect(const QRect& rect, Qt::LayoutDirection direction);
};

// The list view of cards; a click on a card's menu button, or the menu key or Shift+F10 on the current
// card, asks for its menu. The current card outlives a rebuild of the cards (after a card's action): the
// same record's card, else the one now in its place, else the last, so that the keyboard never loses it.
class RecordCardList : public QListView {
    Q_OBJECT
public:
    explicit RecordCardList(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;

signals:
    void menuRequested(const QString& id, const QPoint& globalPos);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void _rememberCurrent();
    void _restoreCurrent();

    QString m_currentId;  // across a rebuild: the current card's record, and its row
    int m_currentRow = -1;
};
