#include "logic/providers/order_writes.h"

#include <QCoroSignal>
#include <QHash>

#include <exception>

OrderWrites::OrderWrites() : m_turn(std::make_shared<OrderWriteTurn>()) {}

OrderWrites OrderWrites::of(const QString& table) {
    static QHash<QString, OrderWrites> queues;
    const auto it = queues.constFind(table);
    if (it != queues.constEnd())
        return *it;
    const OrderWrites queue;
    queues.insert(table, queue);
    return queue;
}

QCoro::Task<bool> OrderWrites::write(TableAccess tables, QString table, QString schoolId,
                                     QList<QPair<QString, int>> orders) const {
    const std::shared_ptr<OrderWriteTurn> turn = m_turn;
    const quint64 ticket = ++turn->asked;
    while (turn->busy)
        co_await qCoro(turn.get(), &OrderWriteTurn::ended);
    if (ticket != turn->asked)
        co_return false;
    turn->busy = true;
    std::exception_ptr failure;
    try {
        co_await tables.setDisplayOrders(table, schoolId, orders);
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    turn->busy = false;
    emit turn->ended();
    if (failure)
        std::rethrow_exception(failure);
    co_return true;
}
