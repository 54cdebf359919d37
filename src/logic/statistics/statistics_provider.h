#pragma once

#include "data/models/schedule_statistics.h"
#include "data/services/statistics_repository.h"
#include "logic/providers/provider.h"

#include <optional>

// The newest stored statistics of one school and schedule version, for the statistics screen.
class StatisticsProvider : public SchoolProvider {
    Q_OBJECT
public:
    explicit StatisticsProvider(const StatisticsRepository& repository, QObject* parent = nullptr);

    const std::optional<ScheduleStatistics>& statistics() const { return m_statistics; }
    // True while the latest read or calculation runs.
    bool isLoading() const { return m_loading; }
    // Why the last read failed; none once one succeeded. The statistics held are not this read's then, and
    // a screen says the read failed rather than "no statistics".
    const std::optional<QString>& failure() const { return m_failure; }

    // Reads the newest stored row of the version. When reads overlap, the one asked for last decides
    // what is held; a stored row that cannot be read keeps the held statistics only when they are of
    // the same version.
    QCoro::Task<> fetchLatestStatistics(QString schoolId, int scheduleVersion);
    // Calculates and stores the version's statistics, then reads them back (unless something else was
    // asked for meanwhile). False when nothing was stored.
    QCoro::Task<bool> calculateAndSaveStatistics(QString schoolId, int scheduleVersion);

protected:
    void _clearLists() override;

private:
    // A new request for `schoolId`: earlier ones drop their results; listeners see the loading state.
    quint64 _begin(const QString& schoolId);
    void _finish(quint64 request);
    const StatisticsRepository m_repository;
    std::optional<ScheduleStatistics> m_statistics;
    std::optional<QString> m_failure;
    bool m_loading = false;
    quint64 m_request = 0;  // the latest request; older ones drop their results
};
