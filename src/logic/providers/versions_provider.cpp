#include "logic/providers/versions_provider.h"

VersionsProvider::VersionsProvider(BackendClient* client, QObject* parent) : SchoolProvider(client, parent) {}

QCoro::Task<> VersionsProvider::fetchSnapshots(QString schoolId)
{
    _ensureSchool(schoolId);
    safeNotifyListeners();
    const QList<Json> rows = co_await _db().fetchScheduleSnapshots(schoolId);
    if (_holdsSchool(schoolId)) {
        try {
            QList<ScheduleSnapshot> snapshots;
            for (const Json& row : rows)
                snapshots.append(ScheduleSnapshot::fromJson(row));
            _snapshots = std::move(snapshots);
        } catch (const std::exception& e) {
            logDiagnostic(QStringLiteral("Error fetching snapshots: ") + errorText(e));
        }
    }
    safeNotifyListeners();
}

QCoro::Task<bool> VersionsProvider::saveSnapshot(QString schoolId, int scheduleVersion, QString name,
                                                 std::optional<QString> description)
{
    try {
        const std::optional<QString> id =
            co_await _db().saveScheduleSnapshot(schoolId, scheduleVersion, name, description);
        if (!id)
            co_return false;
        co_await fetchSnapshots(schoolId);
        co_return true;
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error saving snapshot: ") + errorText(e));
    }
    safeNotifyListeners();
    co_return false;
}

QCoro::Task<bool> VersionsProvider::restoreSnapshot(QString snapshotId, QString schoolId)
{
    try {
        const bool ok = co_await _db().restoreScheduleSnapshot(snapshotId, schoolId);
        if (ok)
            safeNotifyListeners();
        co_return ok;
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error restoring snapshot: ") + errorText(e));
    }
    safeNotifyListeners();
    co_return false;
}

QCoro::Task<bool> VersionsProvider::deleteSnapshot(QString snapshotId, QString schoolId)
{
    try {
        const bool ok = co_await _db().deleteScheduleSnapshot(snapshotId, schoolId);
        if (ok)
            co_await fetchSnapshots(schoolId);
        co_return ok;
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error deleting snapshot: ") + errorText(e));
    }
    safeNotifyListeners();
    co_return false;
}
