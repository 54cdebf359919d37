#pragma once

#include "data/services/table_access.h"
#include "logic/providers/change_notifier.h"

#include <QCoroTask>

#include <QObject>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

// One run of a provider's load. Callers that arrive while it runs wait for its end instead of
// returning with a list that is still empty or stale.
class LoadRun : public QObject {
    Q_OBJECT
public:
    explicit LoadRun(QString key) : key(std::move(key)) {}

    const QString key;         // the school the load is for ("" when it belongs to no school)
    bool done = false;
    bool kept = false;         // its result was stored (no reset or school change came in between)
    std::exception_ptr error;  // its failure, if any

signals:
    void finished();
};

// The base of the app-wide providers: the change notification and the shared load. Each provider holds
// copies of the repositories it reads and writes through (a copy is one pointer). A coroutine copies the
// repository it awaits into its frame, never awaits a function of a temporary one: GCC 12 keeps a
// temporary of a co_await expression on the caller's stack and destroys it after the stack is gone. A
// provider never fetches by itself; screens ask it to.
class Provider : public ChangeNotifier {
    Q_OBJECT
public:
    explicit Provider(QObject* parent = nullptr) : ChangeNotifier(parent) {}

    // True while a load runs.
    bool isLoading() const { return m_run != nullptr; }

protected:
    // Waits while a load runs. Yields true when a load for `key` has just ended with its result kept:
    // the caller is served by it (and gets its failure when `rethrow`). Yields false when the caller
    // must load itself.
    QCoro::Task<bool> _joinRunningLoad(QString key, bool rethrow);
    std::shared_ptr<LoadRun> _beginLoad(const QString& key);
    // True while `run` is the provider's load: no reset or school change has happened since it began,
    // so its result may be stored.
    bool _isCurrent(const std::shared_ptr<LoadRun>& run) const { return m_run == run; }
    void _endLoad(const std::shared_ptr<LoadRun>& run, std::exception_ptr error);
    // Forgets the running load: its result will be dropped when it ends; its waiters are still released.
    void _dropRunningLoad() { m_run.reset(); }

private:
    std::shared_ptr<LoadRun> m_run;
};

// A provider of one school's lists.
class SchoolProvider : public Provider {
    Q_OBJECT
public:
    using Provider::Provider;

    std::optional<QString> currentSchoolId() const { return m_schoolId; }

    // Forgets the school and its lists, and notifies.
    void reset();

protected:
    // Called by every fetch before it reads: another school (or none before) empties the lists at
    // once, without a notification.
    void _ensureSchool(const QString& schoolId);
    // Empties the lists, ends the loading state (a load still running will not store its result) and
    // notifies when `notify`.
    void _resetState(bool notify = true);
    virtual void _clearLists() = 0;
    // Whether a write for `schoolId` may be mirrored into the lists.
    bool _holdsSchool(const QString& schoolId) const { return m_schoolId == schoolId; }

    // What differs between the providers' loads of a school's lists.
    struct LoadPolicy {
        bool notifyAtStart = false;         // listeners see the emptied lists of a new school at once
        bool notifyOnFailure = true;        // false: only a load that succeeds notifies
        const char* failureLine = nullptr;  // start of the diagnostic line of a failure; none when null
    };
    // The load every school provider runs: a load of the same school already running is awaited (its
    // failure reaches a strict caller); another school empties the lists first; _readLists reads and
    // stores; a failure is logged and recorded; listeners are notified as the policy says; a strict
    // caller gets the failure, the others only the lists as they stand.
    // A provider that loads through it overrides _loadPolicy and _readLists; one with a load of another
    // shape keeps its own run.
    QCoro::Task<> _load(QString schoolId, bool strict);
    virtual LoadPolicy _loadPolicy() const { return {}; }
    // What _readLists yields: a failure that left the lists stored (recorded and given to a strict
    // caller, not logged), or none.
    struct ListsRead {
        std::exception_ptr failure;
    };
    // Reads the school's lists and stores them while `run` is current (_isCurrent).
    virtual QCoro::Task<ListsRead> _readLists(QString schoolId, bool strict, std::shared_ptr<LoadRun> run);

    std::optional<QString> m_schoolId;
};
