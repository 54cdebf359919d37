#include "data/services/database_service.h"

#include "platform/backend_client.h"

QCoro::Task<School> DatabaseService::fetchSchoolDataStrict(QString schoolId) const {
    const Json row = co_await m_client->from(QStringLiteral("schools")).select().eq(QStringLiteral("id"), schoolId).single();
    co_return School::fromJson(row);
}

QCoro::Task<School> DatabaseService::fetchSchoolData(QString schoolId) const {
    try {
        auto result = co_await fetchSchoolDataStrict(schoolId);
        co_return result;
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error fetching school data: ") + errorText(e));
    }
    co_return School::defaultSchool(schoolId);
}

QCoro::Task<int> DatabaseService::fetchActiveScheduleVersion(QString schoolId) const {
    const Json row = co_await m_client->from(QStringLiteral("schools"))
                         .select(QStringLiteral("active_schedule_version"))
                         .eq(QStringLiteral("id"), schoolId)
                         .single();
    const Json& value = json::member(row, "active_schedule_version");
    const std::optional<long long> version = json::intOf(value);
    if (!version || *version < 1 || *version > 3)
        throw FormatError("schools.active_schedule_version is not a schedule version: " + value.dump());
    co_return static_cast<int>(*version);
}

QCoro::Task<int> DatabaseService::_versionForRead(const QString& schoolId, std::optional<int> version) const {
    if (version)
        co_return *version;
    const School school = co_await fetchSchoolData(schoolId);
    co_return school.activeScheduleVersion;
}

QCoro::Task<int> DatabaseService::_versionForWrite(const QString& schoolId, std::optional<int> version) const {
    if (version)
        co_return *version;
    auto result = co_await fetchActiveScheduleVersion(schoolId);
    co_return result;
}
