#pragma once

#include "data/services/table_access.h"

#include <QCoroTask>

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>

#include <optional>

// The stored timetable statistics.
class StatisticsRepository {
public:
    explicit StatisticsRepository(BackendClient& client) : m_tables(client) {}

    // --- Timetable statistics. Never throw: failures are logged and
    // give null.

    // The newest stored statistics row of the version, or null (none, or a failure).
    QCoro::Task<Json> fetchLatestStatistics(QString schoolId, int scheduleVersion) const;
    // The same, throwing when the read fails (null only when the version has no stored statistics).
    QCoro::Task<Json> fetchLatestStatisticsStrict(QString schoolId, int scheduleVersion) const;
    // Reads the version's slots, the school's teachers and classes and the version's lessons afresh,
    // stores one statistics row and yields its id; null when anything fails (nothing is stored).
    QCoro::Task<std::optional<QString>> calculateAndSaveStatistics(QString schoolId, int scheduleVersion) const;
    // The fifteen computed columns, total_lessons to days_distribution, from the rows as read; a lesson whose
    // classes were all deleted counts in no total.
    static Json _calculateStatistics(const QList<Json>& classes, const QList<Json>& lessons,
                                     const QList<Json>& slotRows, const QList<Json>& teachers);

private:
    TableAccess m_tables;  // the client and the table operations; table and column names stay in here
};
