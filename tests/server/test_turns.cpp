// The order in which password checks get their turns, and the places a flood of one kind of caller leaves to
// another: driven by turns and places the test holds itself, so that nothing depends on the machine's speed.

#include "caller_share.h"
#include "caller_turns.h"

#include <QTest>
#include "test_main.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Threads that each take a turn, note whose it was and give it back at once.
class Takers {
public:
    explicit Takers(CallerTurns& turns) : m_turns(turns) {}
    ~Takers()
    {
        for (std::thread& t : m_threads)
            t.join();
    }
    void add(const std::string& caller)
    {
        m_threads.emplace_back([this, caller] {
            const auto turn = m_turns.take(caller);
            std::lock_guard lock(m_mutex);
            m_order.push_back(turn ? caller : "refused " + caller);
        });
    }
    void join()
    {
        for (std::thread& t : m_threads)
            t.join();
        m_threads.clear();
    }
    std::vector<std::string> order()
    {
        std::lock_guard lock(m_mutex);
        return m_order;
    }

private:
    CallerTurns& m_turns;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::vector<std::string> m_order;
};

}  // namespace

class TestTurns : public QObject {
    Q_OBJECT

private slots:
    // One check at a time. Two addresses queue ten checks each, then a third address asks once, then a fourth:
    // their checks go next, in the order they came, and the two floods take turns after them, one each.
    void aNewCallersCheckGoesNext()
    {
        CallerTurns turns({.running = 1, .runningPerCaller = 1, .waitingPerCaller = 16, .waitingAll = 80,
                             .maxWait = std::chrono::hours(1)});
        auto held = turns.take("holder");
        QVERIFY(held);
        Takers takers(turns);
        for (int i = 0; i < 10; ++i)
            takers.add("a");
        QTRY_COMPARE(turns.waiting(), 10);
        for (int i = 0; i < 10; ++i)
            takers.add("b");
        QTRY_COMPARE(turns.waiting(), 20);
        takers.add("new");
        QTRY_COMPARE(turns.waiting(), 21);
        takers.add("later");
        QTRY_COMPARE(turns.waiting(), 22);
        held.reset();
        takers.join();
        const std::vector<std::string> order = takers.order();
        QCOMPARE(order.size(), size_t(22));
        QCOMPARE(order[0], std::string("new"));
        QCOMPARE(order[1], std::string("later"));
        for (size_t i = 2; i < order.size(); ++i)
            QCOMPARE(order[i], std::string(i % 2 ? "a" : "b"));
    }

    // Two checks at once, one caller's at most one while another waits: the flood's second check waits for
    // the other caller's, though it came first.
    void aCallerRunsItsShareWhileOthersWait()
    {
        CallerTurns turns({.running = 2, .runningPerCaller = 1, .waitingPerCaller = 16, .waitingAll = 80,
                             .maxWait = std::chrono::hours(1)});
        auto first = turns.take("a");
        auto second = turns.take("a");  // alone: it may use both
        QVERIFY(first && second);
        Takers takers(turns);
        takers.add("a");
        QTRY_COMPARE(turns.waiting(), 1);
        takers.add("b");
        QTRY_COMPARE(turns.waiting(), 2);
        first.reset();  // "a" still runs one: the turn is b's
        QTRY_VERIFY(!takers.order().empty());
        QCOMPARE(takers.order()[0], std::string("b"));
        second.reset();
        takers.join();
        QCOMPARE(takers.order(), (std::vector<std::string>{"b", "a"}));
    }

    // The last turn goes only to a caller holding none: a caller alone with one turn waits for its second,
    // and another caller takes the last turn at once.
    void theLastTurnIsForCallersHoldingNone()
    {
        CallerTurns turns({.running = 2, .runningPerCaller = 2, .waitingPerCaller = 16, .waitingAll = 80,
                           .maxWait = std::chrono::hours(1), .spare = 1});
        auto first = turns.take("a");
        QVERIFY(first);
        Takers takers(turns);
        takers.add("a");
        QTRY_COMPARE(turns.waiting(), 1);
        QCOMPARE(turns.running(), 1);
        auto other = turns.take("b");
        QVERIFY(other);
        QCOMPARE(turns.running(), 2);
        first.reset();
        takers.join();
        QCOMPARE(takers.order(), (std::vector<std::string>{"a"}));
    }

    // A check past its caller's waiting room, or past everyone's from a caller whose queue is nearly as long
    // as the longest, is refused at once (a wait here would be an hour); the checks waiting keep their places.
    void fullWaitingRoomsRefuseAtOnce()
    {
        CallerTurns turns({.running = 1, .runningPerCaller = 1, .waitingPerCaller = 2, .waitingAll = 3,
                             .maxWait = std::chrono::hours(1)});
        auto held = turns.take("holder");
        Takers takers(turns);
        takers.add("a");
        takers.add("a");
        QTRY_COMPARE(turns.waiting(), 2);
        QVERIFY(!turns.take("a"));
        takers.add("b");
        QTRY_COMPARE(turns.waiting(), 3);
        QVERIFY(!turns.take("b"));
        QCOMPARE(turns.waiting(), 3);
        held.reset();
        takers.join();
        QCOMPARE(takers.order().size(), size_t(3));
        for (const std::string& caller : takers.order())
            QVERIFY(caller == "a" || caller == "b");
    }

    // Floods fill everyone's waiting room: a caller with nothing waiting still gets a place, the newest
    // check of the caller with the most waiting leaving it (refused at once), while a caller that already
    // has as many waiting as the longest queue is refused itself. Every check that kept its place is served.
    void aFullRoomMakesPlaceForACallerWithNoneWaiting()
    {
        // Waits end within a minute, so that a failure here does not hang on the threads still waiting.
        CallerTurns turns({.running = 1, .runningPerCaller = 1, .waitingPerCaller = 16, .waitingAll = 4,
                             .maxWait = std::chrono::minutes(1)});
        auto held = turns.take("holder");
        QVERIFY(held);
        Takers takers(turns);
        for (int i = 0; i < 3; ++i)
            takers.add("a");
        QTRY_COMPARE(turns.waiting(), 3);
        takers.add("b");
        QTRY_COMPARE(turns.waiting(), 4);
        takers.add("new");  // a's third check gives up its place
        QTRY_VERIFY(!takers.order().empty());
        QCOMPARE(takers.order(), std::vector<std::string>{"refused a"});
        QCOMPARE(turns.waiting(), 4);
        QVERIFY(!turns.take("b"));  // one waiting to a's two: no place for a second
        takers.add("other");        // a's second gives up its place
        QTRY_COMPARE(takers.order().size(), size_t(2));
        QCOMPARE(turns.waiting(), 4);
        held.reset();
        takers.join();
        std::vector<std::string> order = takers.order();
        QCOMPARE(order.size(), size_t(6));
        // One check each, now: in the order they came with nothing waiting, b ahead of the a that had three.
        QCOMPARE(std::vector<std::string>(order.begin() + 2, order.end()),
                 (std::vector<std::string>{"b", "new", "a", "other"}));
    }

    // A full room of callers with one check waiting each: a caller with none waiting still gets a place, past
    // the room, never another caller's only check's, and waits its turn behind them; a caller that has one
    // waiting already is refused its second. Every check that waited is served, in the order it came.
    void aCallerWithNoneWaitingAlwaysGetsAPlace()
    {
        CallerTurns turns({.running = 1, .runningPerCaller = 1, .waitingPerCaller = 16, .waitingAll = 2,
                           .maxWait = std::chrono::minutes(1)});
        auto held = turns.take("holder");
        QVERIFY(held);
        Takers takers(turns);
        takers.add("a");
        QTRY_COMPARE(turns.waiting(), 1);
        takers.add("b");
        QTRY_COMPARE(turns.waiting(), 2);
        takers.add("new");
        QTRY_COMPARE(turns.waiting(), 3);
        QVERIFY(!turns.take("new"));
        QCOMPARE(turns.waiting(), 3);
        QVERIFY(takers.order().empty());
        held.reset();
        takers.join();
        QCOMPARE(takers.order(), (std::vector<std::string>{"a", "b", "new"}));
    }

    // Turns that cost differently: a caller whose turns did twenty times the work of another's comes in
    // behind callers that did less, though it came first; callers that did none keep their order.
    void aCallersWorkCountsAgainstItsPlace()
    {
        CallerTurns turns({.running = 1, .runningPerCaller = 1, .waitingPerCaller = 16, .waitingAll = 80,
                           .maxWait = std::chrono::minutes(1)});
        for (const auto& [caller, work] : {std::pair{"heavy", 20.0}, std::pair{"light", 1.0}}) {
            auto turn = turns.take(caller);
            QVERIFY(turn);
            turn->charge(work);
        }
        auto held = turns.take("holder");
        QVERIFY(held);
        Takers takers(turns);
        int waiting = 0;
        for (const char* caller : {"heavy", "light", "new", "later"}) {
            takers.add(caller);
            ++waiting;
            QTRY_COMPARE(turns.waiting(), waiting);
        }
        held.reset();
        takers.join();
        QCOMPARE(takers.order(), (std::vector<std::string>{"new", "later", "light", "heavy"}));
    }

    // Places held by keys that have many leave the last ones to keys that have few: a flood from a few keys
    // cannot take a further key's first request's place; once all are taken, every key is refused.
    void sparePlacesGoToKeysWithFew()
    {
        KeyedShare share(16, 16, std::chrono::hours(1));
        share.limitTotals(8, 4, 2, 2);
        std::vector<KeyedShare::Place> held;
        for (int i = 0; i < 6; ++i) {
            auto place = share.enter("flood");
            QVERIFY(place);
            held.push_back(std::move(*place));
        }
        QVERIFY(!share.enter("flood"));
        auto first = share.enter("new");
        QVERIFY(first);
        auto second = share.enter("new");
        QVERIFY(second);
        QVERIFY(!share.enter("other"));
        held.pop_back();
        QVERIFY(!share.enter("flood"));
        QVERIFY(share.enter("other"));
    }
};

TAVRO_TEST_GUILESS_MAIN(TestTurns)
#include "test_turns.moc"
