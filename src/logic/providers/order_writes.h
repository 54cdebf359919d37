#pragma once

#include "data/services/table_access.h"

#include <QCoroTask>

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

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
// the user left it), the older ones ending unwritten. Copies share one queue.
class OrderWrites {
public:
    OrderWrites();

    // The process's queue of the orders of `table` (one list per table is shown at a time).
    static OrderWrites of(const QString& table);

    // Yields true when these orders were stored, false when a newer order replaced them before their turn.
    // A failed write throws.
    QCoro::Task<bool> write(TableAccess tables, QString table, QString schoolId,
                            QList<QPair<QString, int>> orders) const;

private:
    std::shared_ptr<OrderWriteTurn> m_turn;
};
