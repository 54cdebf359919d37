/*
 * Runs display-order writes one at a time using a shared OrderWriteTurn. Each call takes a ticket
 * and waits while another write is busy. It runs only if no newer ticket was handed out in the
 * meantime.
 */
#include "logic/providers/order_writes.h"

#include <QCoroSignal>

#include <exception>

OrderWrites::OrderWrites() : m_turn(std::make_shared<OrderWriteTurn>()) {}

QCoro::Task<bool> OrderWrites::write(std::function<QCoro::Task<>()> store) const {
    const std::shared_ptr<OrderWriteTurn> turn = m_turn;
    const quint64 ticket = ++turn->asked;
    while (turn->busy)
        co_await qCoro(turn.get(), &OrderWriteTurn::ended);
    // Say ticket 1 is running while 2 and 3 wait. When 1 ends, 2 sees asked = 3 and yields false,
    // so only 3 runs.
    if (ticket != turn->asked)
        co_return false;
    turn->busy = true;
    std::exception_ptr failure;
    try {
        co_await store();
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    // The busy flag is cleared and ended is emitted even when the store failed, so waiters never
    // hang.
    turn->busy = false;
    emit turn->ended();
    if (failure)
        std::rethrow_exception(failure);
    co_return true;
}
