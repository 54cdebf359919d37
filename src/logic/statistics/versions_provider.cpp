#include "logic/statistics/versions_provider.h"

#include "platform/backend_error.h"

#include <QPointer>

VersionsProvider::VersionsProvider(const TimetableRepository& repository, QObject* parent)
    : SchoolProvider(parent), m_repository(repository) {}

QCoro::Task<> VersionsProvider::fetchSnapshots(QString schoolId)
{
    const QPointer<VersionsProvider> self(this);
    const TimetableRepository repository = m_repository;
    _ensureSchool(schoolId);
    safeNotifyListeners();
    // The revisions first: a copy restored against them replaces nothing written after the list was read.
    QHash<int, qint64> revisions;
    for (int version = 1; version <= 3; ++version) {
        try {
            revisions.insert(version, co_await repository.fetchScheduleRevision(schoolId, version));
        } catch (const std::exception& e) {
            logDiagnostic(QStringLiteral("Error fetching the timetable's revision: ") + errorText(e));
        }
        if (!self)
            co_return;
    }
    const QList<Json> rows = co_await repository.fetchScheduleSnapshots(schoolId);
    if (!self)
        co_return;
    if (_holdsSchool(schoolId)) {
        m_revisions = std::move(revisions);
        try {
            QList<ScheduleSnapshot> snapshots;
            for (const Json& row : rows)
                snapshots.append(ScheduleSnapshot::fromJson(row));
            m_snapshots = std::move(snapshots);
        } catch (const std::exception& e) {
            logDiagnostic(QStringLiteral("Error fetching snapshots: ") + errorText(e));
        }
    }
    safeNotifyListeners();
}

QCoro::Task<bool> VersionsProvider::saveSnapshot(QString schoolId, int scheduleVersion, QString name,
                                                 std::optional<QString> description)
{
    const QPointer<VersionsProvider> self(this);
    const TimetableRepository repository = m_repository;
    try {
        bool tooLarge = false;
        const std::optional<QString> id =
            co_await repository.saveScheduleSnapshot(schoolId, scheduleVersion, name, description, &tooLarge);
        if (!self)
            co_return id.has_value();
        m_lastSaveTooLarge = tooLarge;
        if (!id)
            co_return false;
        co_await fetchSnapshots(schoolId);
        co_return true;
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error saving snapshot: ") + errorText(e));
    }
    if (self)
        safeNotifyListeners();
    co_return false;
}

QCoro::Task<bool> VersionsProvider::restoreSnapshot(QString snapshotId, QString schoolId)
{
    const QPointer<VersionsProvider> self(this);
    const TimetableRepository repository = m_repository;
    try {
        const bool ok = co_await repository.restoreScheduleSnapshot(snapshotId, schoolId);
        if (ok && self)
            safeNotifyListeners();
        co_return ok;
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error restoring snapshot: ") + errorText(e));
    }
    if (self)
        safeNotifyListeners();
    co_return false;
}

QCoro::Task<VersionsProvider::RestoreOutcome> VersionsProvider::restoreSnapshotAsListed(QString snapshotId,
                                                                                      QString schoolId)
{
    const QPointer<VersionsProvider> self(this);
    const TimetableRepository repository = m_repository;
    std::optional<qint64> basedOn;
    for (const ScheduleSnapshot& snapshot : m_snapshots)
        if (snapshot.id == snapshotId && m_revisions.contains(snapshot.scheduleVersion))
            basedOn = m_revisions.value(snapshot.scheduleVersion);
    try {
        if (!basedOn)
            throw std::runtime_error("the copy's version was not read with the list");
        co_await repository.restoreScheduleSnapshotStrict(snapshotId, schoolId, basedOn);
        if (self)
            safeNotifyListeners();
        co_return RestoreOutcome::Restored;
    } catch (const std::exception& e) {
        if (BackendError::isTimetableChangedElsewhere(e))
            co_return RestoreOutcome::ChangedElsewhere;
        logDiagnostic(QStringLiteral("Error restoring snapshot: ") + errorText(e));
    }
    if (self)
        safeNotifyListeners();
    co_return RestoreOutcome::Failed;
}

QCoro::Task<bool> VersionsProvider::deleteSnapshot(QString snapshotId, QString schoolId)
{
    const QPointer<VersionsProvider> self(this);
    const TimetableRepository repository = m_repository;
    try {
        const bool ok = co_await repository.deleteScheduleSnapshot(snapshotId, schoolId);
        if (ok && self)
            co_await fetchSnapshots(schoolId);
        co_return ok;
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error deleting snapshot: ") + errorText(e));
    }
    if (self)
        safeNotifyListeners();
    co_return false;
}
