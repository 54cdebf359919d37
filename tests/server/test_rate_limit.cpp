// The server's sliding-window counters: limits within a window, and a map that stays bounded whatever keys
// callers send.

#include "rate_limit.h"

#include "test_main.h"

using namespace std::chrono_literals;

class TestRateLimit : public QObject {
    Q_OBJECT

private slots:
    void limitHoldsWithinTheWindow()
    {
        RateLimiter counts(5min);
        const auto t0 = RateLimiter::Clock::now();
        for (int i = 0; i < 3; ++i)
            QVERIFY(counts.allow("a", 3, t0 + i * 1s));
        QVERIFY(!counts.allow("a", 3, t0 + 10s));
        QVERIFY(counts.allow("b", 3, t0 + 10s));  // keys count apart
        // A refused event is not recorded: once the first has left the window, one more goes in.
        QVERIFY(counts.allow("a", 3, t0 + 5min));
        QVERIFY(!counts.allow("a", 3, t0 + 5min));
        counts.takeBack("a");
        QVERIFY(counts.allow("a", 3, t0 + 5min + 1s));
        QVERIFY(counts.allow("a", 0, t0 + 5min + 1s));  // no limit
    }

    // Refused calls under ever new long keys (a flood of made-up addresses): the map keeps to its budget,
    // dropping the keys used longest ago first; a key in use keeps its count.
    void distinctKeysStayWithinTheBudget()
    {
        constexpr size_t kBudget = 256 * 1024;
        RateLimiter counts(1h, kBudget);
        const auto t0 = RateLimiter::Clock::now();
        for (int i = 0; i < 3; ++i)
            QVERIFY(counts.allow("held", 3, t0));
        const std::string padding(250, 'x');
        for (int i = 0; i < 20000; ++i) {
            counts.allow(std::to_string(i) + padding + "@example.test", 3, t0 + 1s);
            if (i % 100 == 0)
                QVERIFY(!counts.allow("held", 3, t0 + 1s));
            QVERIFY2(counts.bytes() <= kBudget, qPrintable(QString::number(counts.bytes())));
        }
        QVERIFY(counts.keys() > 100);
        QVERIFY(counts.keys() < 2000);
        QVERIFY(!counts.allow("held", 3, t0 + 2s));
        // The oldest of the flood are gone (counted afresh); the newest are still there.
        QVERIFY(counts.allow("0" + padding + "@example.test", 1, t0 + 2s));
        QVERIFY(!counts.allow("19999" + padding + "@example.test", 1, t0 + 2s));
    }

    // Keys whose window has passed are forgotten as time moves on, without any budget pressure.
    void passedWindowsAreForgotten()
    {
        RateLimiter counts(5min);
        const auto t0 = RateLimiter::Clock::now();
        for (int i = 0; i < 1000; ++i)
            counts.allow("k" + std::to_string(i), 1, t0);
        QCOMPARE(counts.keys(), size_t(1000));
        counts.allow("later", 1, t0 + 5min);
        QCOMPARE(counts.keys(), size_t(1));
        QVERIFY(counts.bytes() < 1024);
    }
};

TAVRO_TEST_GUILESS_MAIN(TestRateLimit)
#include "test_rate_limit.moc"
