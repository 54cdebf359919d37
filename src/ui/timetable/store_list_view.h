#pragma once

#include <QFrame>
#include <QListView>
#include <QPersistentModelIndex>
#include <QPoint>

class QMimeData;
class StoreCardDelegate;

// The store's cards: an icon-mode list that wraps its cards into lines and scrolls vertically,
// painted by StoreCardDelegate. It reports taps and drag starts by card and leaves their meaning to
// the screen; a dimmed card (StoreCard::dimmed) gives neither. Drops are not its business: the band
// around it (StoreDropArea) takes them.
class StoreListView : public QListView {
    Q_OBJECT
public:
    explicit StoreListView(StoreCardDelegate* delegate, QWidget* parent = nullptr);

    StoreCardDelegate* cardDelegate() const { return m_delegate; }
    // True when the card at `index` may be tapped or dragged.
    bool isActive(const QModelIndex& index) const;
    // Runs the drag of a card: the card stays in place at 30 % and the pointer carries a copy 1.1 times
    // as large at 90 %, its left edge at the pointer and its top 80 px above it. Returns when it ends.
    Qt::DropAction runDrag(const QModelIndex& index, QMimeData* mime);

signals:
    void cardTapped(const QModelIndex& index);
    void dragStarted(const QModelIndex& index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    StoreCardDelegate* m_delegate;
    QPersistentModelIndex m_pressed;
    QPoint m_pressPos;
};

// A drop target for timetable lessons (the store band): accepts every lesson drag, turns light red
// while one is over it and reports the drop.
class StoreDropArea : public QFrame {
    Q_OBJECT
public:
    explicit StoreDropArea(QWidget* parent = nullptr);
    bool isDragOver() const { return m_dragOver; }

signals:
    void dropped(const QMimeData* mime);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setDragOver(bool over);
    bool m_dragOver = false;
};
