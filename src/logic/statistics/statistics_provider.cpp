/*
 * Holds the newest stored statistics of one school and schedule version, read through a local copy
 * of the repository. Each read or calculation takes a new number from m_request in _begin. Only
 * the task holding the latest number may write statistics, failure or the loading flag; an older
 * task drops its result when it resumes. A reset also advances the counter, so running tasks are
 * cut off the same way.
 */
#include "logic/statistics/statistics_provider.h"

#include <QPointer>

StatisticsProvider::StatisticsProvider(const StatisticsRepository& repository, QObject* parent)
    : SchoolProvider(parent), m_repository(repository) {}

void StatisticsProvider::_clearLists()
{
    m_statistics.reset();
    m_failure.reset();
    m_loading = false;
    // Advancing the counter makes every request still running find itself stale and drop its
    // result.
    ++m_request;
}

quint64 StatisticsProvider::_begin(const QString& schoolId)
{
    _ensureSchool(schoolId);
    const quint64 request = ++m_request;
    m_loading = true;
    safeNotifyListeners();
    return request;
}

void StatisticsProvider::_finish(quint64 request)
{
    // A superseded request leaves the loading flag to the newer one, which clears it when it
    // finishes.
    if (request != m_request)
        return;
    m_loading = false;
    safeNotifyListeners();
}

QCoro::Task<> StatisticsProvider::fetchLatestStatistics(QString schoolId, int scheduleVersion)
{
    const QPointer<StatisticsProvider> self(this);
    // The awaited call runs on this local copy, so it does not go through the provider, which may
    // be destroyed while the call runs.
    const StatisticsRepository repository = m_repository;
    const quint64 request = _begin(schoolId);
    Json row;
    std::optional<QString> failure;
    try {
        row = co_await repository.fetchLatestStatisticsStrict(schoolId, scheduleVersion);
    } catch (const std::exception& e) {
        failure = errorText(e);
        logDiagnostic(QStringLiteral("❌ Error fetching statistics: ") + *failure);
    }
    // The QPointer turns null if the provider was destroyed during the await, so its members must
    // not be touched after that.
    if (!self || request != m_request)
        co_return;  // a later request or a reset took over
    // A successful read sets this to none, so an older failure message disappears.
    m_failure = failure;
    if (failure) {
        // Figures of another version must not be shown under this version's name.
        if (m_statistics && m_statistics->scheduleVersion != scheduleVersion)
            m_statistics.reset();
    } else if (row.is_null()) {
        m_statistics.reset();
    } else {
        try {
            m_statistics = ScheduleStatistics::fromJson(row);
        } catch (const std::exception& e) {
            logDiagnostic(QStringLiteral("Error fetching latest statistics: ") + errorText(e));
            // Figures of another version must not be shown under this version's name.
            if (m_statistics && m_statistics->scheduleVersion != scheduleVersion)
                m_statistics.reset();
        }
    }
    _finish(request);
}

QCoro::Task<bool> StatisticsProvider::calculateAndSaveStatistics(QString schoolId, int scheduleVersion)
{
    const QPointer<StatisticsProvider> self(this);
    const StatisticsRepository repository = m_repository;
    const quint64 request = _begin(schoolId);
    try {
        const std::optional<QString> id = co_await repository.calculateAndSaveStatistics(schoolId, scheduleVersion);
        // The provider is gone, so the task only reports whether a row was stored.
        if (!self)
            co_return id.has_value();
        // Nothing was stored, so the task ends its own request and reads nothing back.
        if (!id) {
            _finish(request);
            co_return false;
        }
        if (request == m_request)
            co_await fetchLatestStatistics(schoolId, scheduleVersion);
        co_return true;
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error calculating statistics: ") + errorText(e));
    }
    // After an exception this request may already be stale; _finish then does nothing.
    if (self)
        _finish(request);
    co_return false;
}
