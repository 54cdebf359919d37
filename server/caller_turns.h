#pragma once

#include <algorithm>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

// Turns for work that costs the server most (password hashes, tens of milliseconds of a core each; the
// keyless pages' drawing), taken in turn by caller (a client address): at most `running` at once, one
// caller's at most `runningPerCaller` while another caller waits, and the last `spare` turns only for callers
// holding none. Callers with work waiting go round: each turn goes to the first caller of the round that may
// run, which then goes to the round's end; a caller that had nothing waiting comes in ahead of every caller
// with more than one waiting (behind those with one, in the order they came), so that its work goes next
// however many others have queued, and callers that send one request at a time cannot keep pushing an
// earlier one back. Where turns differ in cost, the taker charges what each one did (Turn::charge) and what
// each request is known to cost as it is given its place (take's `admitted`), and the caller's work of the
// last minutes counts too: a caller that had nothing waiting also comes in ahead of callers charged more,
// whatever they have waiting, so that a caller whose every turn costs twenty of another's waits behind that
// other, even while its own requests still wait or were turned away after their wait.
//
// A caller has at most `waitingPerCaller` waiting and all callers together at most `waitingAll`: a request
// past the caller's own is refused at once, without waiting (the request is answered busy rather than
// parked on one of the server's workers). When everyone's room is full, a request of a caller with none
// waiting (or with two fewer than the caller with the most) takes the place of that caller's newest, which
// is refused, when that caller has at least two waiting: floods from many callers fill the room among
// themselves, and never take a caller's only waiting request. A caller with none waiting always gets a place,
// past `waitingAll` when no queue gives one up: what its requests hold of the server is bounded by each
// caller's own limits (its share of the workers), and however many callers each wait with one, a further
// one waits its turn rather than being turned away.
// A request waits at most `maxWait` for its turn, or what its taker sizes by the requests ahead of it.
class CallerTurns {
public:
    struct Limits {
        int running = 4;
        int runningPerCaller = 2;
        int waitingPerCaller = 16;
        int waitingAll = 80;
        std::chrono::milliseconds maxWait{5000};
        int spare = 0;
    };

    explicit CallerTurns(Limits limits) : m_limits(limits) {}
    CallerTurns(const CallerTurns&) = delete;
    CallerTurns& operator=(const CallerTurns&) = delete;

    // Held while the work runs; its end hands the turn on.
    class Turn {
    public:
        Turn(CallerTurns* owner, std::string caller) : m_owner(owner), m_caller(std::move(caller)) {}
        Turn(Turn&& other) noexcept : m_owner(std::exchange(other.m_owner, nullptr)), m_caller(std::move(other.m_caller))
        {
        }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        Turn& operator=(Turn&&) = delete;
        ~Turn()
        {
            if (m_owner)
                m_owner->release(m_caller);
        }

        // What this turn did (in the taker's unit: bytes drawn, say), counted to its caller's work.
        void charge(double work)
        {
            if (m_owner)
                m_owner->charge(m_caller, work);
        }

    private:
        CallerTurns* m_owner;
        std::string m_caller;
    };

    // A turn for `caller`, or nothing: at once when the caller's waiting room is full, or everyone's, the
    // caller has one waiting already and no longer queue gives up a place; when its place went to another
    // caller's request; when no turn came
    // within maxWait, or within what `waitFor` answers for the requests ahead (waiting or running as this
    // one comes). A request given a place charges its caller `admitted` (what the taker knows of its cost
    // before it runs: the size of a body) once its place is found, whether it then runs or not: a caller
    // whose heavy requests wait, or are turned away after their wait, counts as busy as one whose requests
    // ran.
    std::optional<Turn> take(const std::string& caller,
                             const std::function<std::chrono::milliseconds(int ahead)>& waitFor = {},
                             double admitted = 0)
    {
        std::unique_lock lock(m_mutex);
        Caller& c = m_callers[caller];
        if (static_cast<int>(c.waiting.size()) >= m_limits.waitingPerCaller ||
            (m_waiting >= m_limits.waitingAll && !makeRoomFor(c) && !c.waiting.empty())) {
            forgetIfIdle(caller);
            return std::nullopt;
        }
        Waiter me;
        if (c.waiting.empty()) {
            const auto now = Clock::now();
            const double mine = workOf(caller, now);
            auto at = m_round.begin();
            while (at != m_round.end() && m_callers[*at].waiting.size() == 1 && workOf(*at, now) <= mine)
                ++at;
            m_round.insert(at, caller);
        }
        if (admitted > 0)
            chargeHeld(caller, admitted);
        const std::chrono::milliseconds wait = waitFor ? waitFor(m_waiting + m_running) : m_limits.maxWait;
        c.waiting.push_back(&me);
        ++m_waiting;
        handOut();
        m_handed.wait_for(lock, wait, [&] { return me.go || me.dropped; });
        if (me.dropped) {
            forgetIfIdle(caller);
            return std::nullopt;
        }
        if (!me.go) {
            // Not served in time: it leaves the line (its caller leaves the round with its last request).
            Caller& mine = m_callers[caller];
            mine.waiting.erase(std::find(mine.waiting.begin(), mine.waiting.end(), &me));
            --m_waiting;
            if (mine.waiting.empty())
                m_round.remove(caller);
            forgetIfIdle(caller);
            handOut();
            return std::nullopt;
        }
        return Turn(this, caller);
    }

    // Checks running, and waiting (for tests).
    int running() const
    {
        std::lock_guard lock(m_mutex);
        return m_running;
    }
    int waiting() const
    {
        std::lock_guard lock(m_mutex);
        return m_waiting;
    }

private:
    using Clock = std::chrono::steady_clock;
    // A caller's work counts for about kWorkLasts, less and less.
    static constexpr std::chrono::seconds kWorkLasts{60};

    struct Work {
        double amount = 0;
        Clock::time_point at;
    };
    double workOf(const std::string& caller, Clock::time_point now) const
    {
        const auto found = m_work.find(caller);
        if (found == m_work.end())
            return 0;
        const double age = std::chrono::duration<double>(now - found->second.at) / kWorkLasts;
        return found->second.amount * std::exp(-age);
    }
    void charge(const std::string& caller, double work)
    {
        std::lock_guard lock(m_mutex);
        chargeHeld(caller, work);
    }
    void chargeHeld(const std::string& caller, double work)
    {
        const auto now = Clock::now();
        // Callers whose work no longer counts are forgotten.
        for (auto it = m_work.begin(); it != m_work.end();)
            it = now - it->second.at > 10 * kWorkLasts ? m_work.erase(it) : std::next(it);
        m_work[caller] = Work{workOf(caller, now) + work, now};
    }

    struct Waiter {
        bool go = false;
        bool dropped = false;  // its place went to another caller's request
    };
    struct Caller {
        std::deque<Waiter*> waiting;  // in the order they came
        int running = 0;
    };

    void release(const std::string& caller)
    {
        std::lock_guard lock(m_mutex);
        --m_running;
        --m_callers[caller].running;
        forgetIfIdle(caller);
        handOut();
    }

    void forgetIfIdle(const std::string& caller)
    {
        const auto it = m_callers.find(caller);
        if (it != m_callers.end() && it->second.running == 0 && it->second.waiting.empty())
            m_callers.erase(it);
    }

    // A place in the full room for a check of `c`: the newest request of the caller with the most waiting
    // leaves it, when that caller has two more than `c` (so never a caller's only one).
    bool makeRoomFor(const Caller& c)
    {
        Caller* longest = nullptr;
        std::list<std::string>::iterator longestAt;
        for (auto it = m_round.begin(); it != m_round.end(); ++it) {
            Caller& other = m_callers[*it];
            if (!longest || other.waiting.size() > longest->waiting.size()) {
                longest = &other;
                longestAt = it;
            }
        }
        const size_t mine = c.waiting.size();
        if (!longest || longest == &c || longest->waiting.size() <= mine + 1)
            return false;
        longest->waiting.back()->dropped = true;
        longest->waiting.pop_back();
        --m_waiting;
        if (longest->waiting.empty())
            m_round.erase(longestAt);
        m_handed.notify_all();
        return true;
    }

    // Gives free turns to the callers of the round, in its order.
    void handOut()
    {
        bool handed = false;
        while (m_running < m_limits.running && !m_round.empty()) {
            const bool alone = m_round.size() == 1;
            const bool lastTurns = m_running >= m_limits.running - m_limits.spare;
            auto next = std::find_if(m_round.begin(), m_round.end(), [&](const std::string& name) {
                const int holds = m_callers[name].running;
                if (lastTurns && holds > 0)
                    return false;
                return alone || holds < m_limits.runningPerCaller;
            });
            if (next == m_round.end())
                break;
            Caller& c = m_callers[*next];
            Waiter* w = c.waiting.front();
            c.waiting.pop_front();
            w->go = true;
            ++c.running;
            ++m_running;
            --m_waiting;
            handed = true;
            if (c.waiting.empty())
                m_round.erase(next);
            else
                m_round.splice(m_round.end(), m_round, next);
        }
        if (handed)
            m_handed.notify_all();
    }

    const Limits m_limits;
    mutable std::mutex m_mutex;
    std::condition_variable m_handed;
    std::unordered_map<std::string, Caller> m_callers;  // callers with work running or waiting
    std::list<std::string> m_round;                      // callers with work waiting, the next first
    std::unordered_map<std::string, Work> m_work;        // callers' charged work, of the last minutes
    int m_running = 0;
    int m_waiting = 0;
};
