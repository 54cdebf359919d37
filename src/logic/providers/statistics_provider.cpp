/*
 * Holds one school's latest schedule statistics and a loading flag, and numbers each fetch or
 * calculation with a request counter so that only the newest one stores its row and clears the
 * flag. Clearing the lists also bumps the counter, so a read still in flight across a reset or
 * school change drops its row. Both coroutines copy the database service before awaiting and check
 * through a QPointer that the provider still lives.
 */
#include "logic/providers/statistics_provider.h"

#include <QPointer>

StatisticsProvider::StatisticsProvider(BackendClient* client, QObject* parent) : SchoolProvider(client, parent) {}

void StatisticsProvider::_clearLists()
{
    _statistics.reset();
    _loading = false;
    ++_request;
}

void StatisticsProvider::_finish(quint64 request)
{
    // A finish of an outdated request leaves the flag and the notification to the newer request.
    if (request != _request)
        return;
    _loading = false;
    safeNotifyListeners();
}

QCoro::Task<> StatisticsProvider::fetchLatestStatistics(QString schoolId, int scheduleVersion)
{
    const QPointer<StatisticsProvider> self(this);
    const DatabaseService db = _db();
    _ensureSchool(schoolId);
    const quint64 request = ++_request;
    _loading = true;
    safeNotifyListeners();
    const Json row = co_await db.fetchLatestStatistics(schoolId, scheduleVersion);
    if (!self || request != _request)
        co_return;  // a later request or a reset took over
    // A null row means no statistics exist for that version, so the held figures are cleared
    // rather than kept.
    if (row.is_null()) {
        _statistics.reset();
    } else {
        try {
            _statistics = ScheduleStatistics::fromJson(row);
        } catch (const std::exception& e) {
            logDiagnostic(QStringLiteral("Error fetching latest statistics: ") + errorText(e));
            // Figures of another version must not be shown under this version's name.
            if (_statistics && _statistics->scheduleVersion != scheduleVersion)
                _statistics.reset();
        }
    }
    _finish(request);
}

QCoro::Task<bool> StatisticsProvider::calculateAndSaveStatistics(QString schoolId, int scheduleVersion)
{
    const QPointer<StatisticsProvider> self(this);
    const DatabaseService db = _db();
    _ensureSchool(schoolId);
    const quint64 request = ++_request;
    _loading = true;
    safeNotifyListeners();
    try {
        const std::optional<QString> id = co_await db.calculateAndSaveStatistics(schoolId, scheduleVersion);
        // With the provider gone, the outcome still reaches the caller and nothing of the provider
        // is touched.
        if (!self)
            co_return id.has_value();
        if (!id) {
            _finish(request);
            co_return false;
        }
        // The nested fetch takes a new request number and its own _finish clears the flag. When a
        // later request already took over, nothing is fetched and that request's finish is left to
        // clear it.
        if (request == _request)
            co_await fetchLatestStatistics(schoolId, scheduleVersion);
        co_return true;
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error calculating statistics: ") + errorText(e));
    }
    // A failure can arrive after the provider is gone, so _finish is only called while self lives.
    if (self)
        _finish(request);
    co_return false;
}
