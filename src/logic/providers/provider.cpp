/*
 * Coordinates each provider's loads through one current LoadRun, keyed by school id. A call to
 * _load joins a running load for the same school instead of starting a second one. _beginLoad
 * replaces m_run, so an older run stops being current, and _isCurrent checks then drop its
 * results. _endLoad records whether the run was kept and its error, then wakes the waiters.
 */
#include "logic/providers/provider.h"

#include <QCoroSignal>
#include <QPointer>

#include <stdexcept>

QCoro::Task<bool> Provider::_joinRunningLoad(QString key, bool rethrow) {
    const QPointer<Provider> self(this);
    // The loop repeats because another run may start while one is awaited. For example, a caller
    // wants school B while A loads: it waits for A, finds m_run cleared, and returns false so that
    // it starts B itself.
    while (m_run) {
        const std::shared_ptr<LoadRun> run = m_run;
        if (!run->done)
            co_await qCoro(run.get(), &LoadRun::finished);
        if (!self)
            co_return true;  // the provider went meanwhile: there is nothing left to load into
        // A finished run that was kept for the same key satisfies the caller. Only a rethrowing
        // caller receives its error.
        if (run->key == key && run->kept) {
            if (rethrow && run->error)
                std::rethrow_exception(run->error);
            co_return true;
        }
        // A load for another school, or one dropped by a reset: wait for whatever runs now, then load.
    }
    co_return false;
}

std::shared_ptr<LoadRun> Provider::_beginLoad(const QString& key) {
    m_run = std::make_shared<LoadRun>(key);
    return m_run;
}

void Provider::_endLoad(const std::shared_ptr<LoadRun>& run, std::exception_ptr error) {
    // Whether the run was kept is recorded before m_run is reset, because waiters check it later.
    run->kept = _isCurrent(run);
    run->error = error;
    run->done = true;
    if (_isCurrent(run))
        m_run.reset();
    emit run->finished();
}

QCoro::Task<> SchoolProvider::_load(QString schoolId, bool strict) {
    const QPointer<SchoolProvider> self(this);
    if (co_await _joinRunningLoad(schoolId, strict))
        co_return;
    // The school switch runs first because it drops any running load, which would otherwise
    // discard the run begun next.
    _ensureSchool(schoolId);
    const std::shared_ptr<LoadRun> run = _beginLoad(schoolId);
    const LoadPolicy policy = _loadPolicy();
    if (policy.notifyAtStart)
        safeNotifyListeners();
    std::exception_ptr failure;
    try {
        const ListsRead read = co_await _readLists(schoolId, strict, run);
        failure = read.failure;
    } catch (const std::exception& e) {
        if (policy.failureLine)
            logDiagnostic(QString::fromUtf8(policy.failureLine) + errorText(e));
        failure = std::current_exception();
    }
    if (!self) {
        // Whoever waits on this load is released; nothing of the provider is touched.
        run->done = true;
        emit run->finished();
        co_return;
    }
    // Currency is read before _endLoad, which clears m_run.
    const bool current = _isCurrent(run);
    _endLoad(run, failure);
    // Only the current run notifies. On failure it notifies only when the policy asks.
    if (current && (!failure || policy.notifyOnFailure))
        safeNotifyListeners();
    // Non-strict loads swallow the failure here; whether it was logged depends on failureLine.
    if (strict && failure)
        std::rethrow_exception(failure);
}

QCoro::Task<SchoolProvider::ListsRead> SchoolProvider::_readLists(QString, bool, std::shared_ptr<LoadRun>) {
    // The co_return makes this a coroutine, so the throw reaches whoever awaits it.
    throw std::logic_error("this provider does not load through SchoolProvider::_load");
    co_return {};
}

// An explicit reset notifies, unlike the silent reset done when a load switches schools.
void SchoolProvider::reset() {
    m_schoolId.reset();
    _resetState(true);
}

void SchoolProvider::_ensureSchool(const QString& schoolId) {
    // For the same school nothing is cleared, so a reload keeps showing the old lists until the
    // read replaces them.
    if (m_schoolId == schoolId)
        return;
    _resetState(false);
    m_schoolId = schoolId;
}

void SchoolProvider::_resetState(bool notify) {
    _clearLists();
    _dropRunningLoad();
    if (notify)
        safeNotifyListeners();
}
