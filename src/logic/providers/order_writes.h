#pragma once

#include <QCoroTask>

#include <QObject>

#include <functional>
#include <memory>

// The shared state of one queue; `ended` is emitted whenever a write ends.
class OrderWriteTurn : public QObject {
    Q_OBJECT
public:
    quint64 asked = 0;  // tickets handed out so far; the newest one is the only one that may still run
    bool busy = false;

signals:
    void ended();
};

// The queue of one card list's display-order writes. Moves made in quick succession each ask for a write;
// sent at once they could land out of order and leave an older order stored. Here one write runs at a time:
// an order asked meanwhile waits, and of the orders waiting only the newest is written (it holds the list as
// the user left it), the older ones ending unwritten. Copies share one queue; each list keeps one queue for
// the process (one list of a kind is shown at a time).
class OrderWrites {
public:
    OrderWrites();

    // Runs `store` (the repository's order write of the list) in its turn. Yields true when it ran, false
    // when a newer order replaced it before its turn. A failed write throws.
    QCoro::Task<bool> write(std::function<QCoro::Task<>()> store) const;

private:
    std::shared_ptr<OrderWriteTurn> m_turn;
};
