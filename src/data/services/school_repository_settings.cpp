#include "data/services/school_repository.h"

#include "platform/backend_client.h"

namespace {

int intMember(const Json& obj, const char* key, int fallback) {
    return static_cast<int>(json::intOf(json::member(obj, key)).value_or(fallback));
}

QString positionsText(const QList<int>& positions) {
    QStringList parts;
    for (int p : positions)
        parts << QString::number(p);
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

}  // namespace

QCoro::Task<SchoolSettingsSaveResult> SchoolRepository::saveSchoolSettings(QString schoolId, Json settings,
                                                                          bool cleanActiveVersion, Json expected,
                                                                          bool keepTimetable, bool dryRun) const {
    Json args = Json::object();
    args["p_school_id"] = schoolId.toStdString();
    args["p_settings"] = std::move(settings);
    args["p_clean_active_version"] = cleanActiveVersion;
    args["p_expected"] = std::move(expected);
    args["p_keep_timetable"] = keepTimetable;
    args["p_dry_run"] = dryRun;
    Json answer;
    try {
        answer = co_await m_tables.rpc(QStringLiteral("save_school_settings"), args);
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error saving school settings: ") + errorText(e));
        throw;
    }

    SchoolSettingsSaveResult result;
    result.activeScheduleVersion = intMember(answer, "active_schedule_version", 1);
    result.periodsCount = intMember(answer, "periods_count", 7);
    result.periodsRemoved = intMember(answer, "periods_removed", 0);
    const Json& days = json::member(answer, "days");
    if (days.is_array())
        for (const Json& d : days) {
            SchoolSettingsSaveResult::DayChange change;
            change.scheduleVersion = intMember(d, "schedule_version", 1);
            change.removed = intMember(d, "removed", 0);
            change.moved = intMember(d, "moved", 0);
            const Json& positions = json::member(d, "removed_positions");
            if (positions.is_array())
                for (const Json& p : positions)
                    if (const auto i = json::intOf(p))
                        change.removedPositions.append(static_cast<int>(*i));
            result.days.append(change);
        }

    if (dryRun)
        co_return result;
    if (cleanActiveVersion)
        logDiagnostic(QStringLiteral("تم حذف الحصص الزائدة (period_index >= %1) من الجدول %2")
                          .arg(result.periodsCount)
                          .arg(result.activeScheduleVersion));
    for (const SchoolSettingsSaveResult::DayChange& change : result.days) {
        if (!change.removedPositions.isEmpty())
            logDiagnostic(QStringLiteral("تم حذف الحصص في الأيام المحذوفة: ") + positionsText(change.removedPositions) +
                          QStringLiteral(" من الجدول ") + QString::number(change.scheduleVersion));
        if (change.moved > 0)
            logDiagnostic(QStringLiteral("تم نقل %1 حصة إلى أماكن أيامها الجديدة في الجدول %2")
                              .arg(change.moved)
                              .arg(change.scheduleVersion));
    }
    co_return result;
}
