/*
 * Helpers shared by the benchmarks: install routes Qt messages through a handler that counts each
 * line of the tavro.backend.http category and hides it, measure zeroes that count, runs a callable
 * and answers its requests and elapsed milliseconds, and option reads the argument after a flag.
 */
#pragma once

#include "run_task.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QStringList>

#include <cstring>

namespace bench {

// Counts the requests the backend client sends, through its debug lines, which it hides from the terminal.
class RequestCounter {
public:
    void install() {
        s_previous = qInstallMessageHandler(&RequestCounter::handle);
        QLoggingCategory::setFilterRules(QStringLiteral("tavro.backend.http.debug=true"));
    }
    static void reset() { s_requests = 0; }
    static int requests() { return s_requests; }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (context.category && std::strcmp(context.category, "tavro.backend.http") == 0) {
            ++s_requests;
            return;
        }
        // Other messages go to the handler installed before, except those of the default category,
        // which are dropped.
        if (s_previous && (!context.category || std::strcmp(context.category, "default") != 0))
            s_previous(type, context, message);
    }
    static inline int s_requests = 0;
    static inline QtMessageHandler s_previous = nullptr;
};

struct Measure {
    int requests = 0;
    qint64 ms = 0;
};

// Runs `f` and tells its requests and wall time.
template <class F>
Measure measure(F&& f) {
    RequestCounter::reset();
    QElapsedTimer timer;
    timer.start();
    f();
    return Measure{RequestCounter::requests(), timer.elapsed()};
}

inline QString option(const QStringList& args, const QString& name, const QString& fallback = {}) {
    const qsizetype i = args.indexOf(name);
    // A flag that is absent, or given last with no value after it, answers the fallback.
    return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : fallback;
}

}  // namespace bench
