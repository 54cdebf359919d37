#pragma once

#include "data/models/ordered_map.h"
#include "utils/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The settings record of one school: one row of `schools`. A plain value, built once from a row.
struct School {
    QString id{};
    QString name{};
    std::optional<QString> logoUrl{};
    std::optional<QString> stateLogoUrl{};
    QString principalName{};
    QString vicePrincipalName{};
    QString districtName{};
    QString educationalStage = QStringLiteral("ثانوي");
    QStringList workDays = defaultWorkDays();  // Arabic weekday names; slot day_index counts from 0 here
    int periodsCount = 7;
    QString brandingColor = QStringLiteral("#0056b3");
    OrderedMap<QString, QString> periodsTimings{};
    int breaksCount = 0;
    OrderedMap<QString, QString> breaksTimings{};
    QList<int> breaksAfterPeriods{};
    int activeScheduleVersion = 1;  // 1 to 3: the version used when an operation is given none
    bool showTeacherScheduleInApp = true;
    std::optional<Json> scheduleVersionsConfig{};  // an object keyed "1" to "3", carried but never written

    // Sunday to Thursday.
    static const QStringList& defaultWorkDays();

    // What a failed read of the school row yields: the given id and every other field at its default.
    static School defaultSchool(const QString& id);

    // Throws FormatError when `id` or `name` is missing or not text, or another column has a wrong type.
    static School fromJson(const Json& row);
    // The row for an update; never carries `id` or `schedule_versions_config`.
    Json toJson() const;

    bool operator==(const School&) const = default;
};
