#pragma once

#include "data/models/schedule_snapshot.h"
#include "data/services/timetable_repository.h"
#include "logic/providers/provider.h"

#include <QHash>
#include <QList>

#include <functional>

// The saved copies (snapshots) of one school's timetables, all versions, newest first.
class VersionsProvider : public SchoolProvider {
    Q_OBJECT
public:
    explicit VersionsProvider(const TimetableRepository& repository, QObject* parent = nullptr);

    const QList<ScheduleSnapshot>& snapshots() const { return m_snapshots; }
    // Why the last read of the list failed; none once one succeeded. The list held is then the one read
    // before, and a screen says the read failed rather than "no copies".
    const std::optional<QString>& snapshotsFailure() const { return m_snapshotsFailure; }

    QCoro::Task<> fetchSnapshots(QString schoolId);
    // True after a stored snapshot and a reload of the list.
    QCoro::Task<bool> saveSnapshot(QString schoolId, int scheduleVersion, QString name,
                                   std::optional<QString> description);
    // Whether the last save that failed was refused for the copy's size.
    bool lastSaveTooLarge() const { return m_lastSaveTooLarge; }
    // Restores over whatever the version holds now.
    QCoro::Task<bool> restoreSnapshot(QString snapshotId, QString schoolId);
    // Restores as a save does: against the revision the copy's version had when the list was read, or
    // after this provider's last restore into it, so that a write made since (another machine's save) is
    // not replaced unasked, and a second restore from the same list is not taken for one.
    // Unanswered: sent again under its id and still no answer; whether it ran is not known.
    enum class RestoreOutcome { Restored, Failed, ChangedElsewhere, Unanswered };
    QCoro::Task<RestoreOutcome> restoreSnapshotAsListed(QString snapshotId, QString schoolId);
    // What restoring the copy over the timetable stored now would replace, and what of the copy it would
    // leave out; none when it could not be read.
    QCoro::Task<std::optional<SnapshotRestoreScope>> countRestoreOver(QString snapshotId, QString schoolId);
    // Restores over the stored timetable of `revision` only (the one countRestoreOver counted): a write made
    // after the count answers ChangedElsewhere again.
    QCoro::Task<RestoreOutcome> restoreSnapshotOver(QString snapshotId, QString schoolId, qint64 revision);
    // What the last restore that was stored brought back (and left out).
    const SnapshotRestore& lastRestore() const { return m_lastRestore; }
    // What the user reads after a stored restore: that the copy came back, or how much of it came back and
    // what was left out and why; `failed` is set when the copy held periods and none of them came back.
    struct RestoreReport {
        QString text;
        bool failed = false;
        bool partial = false;
    };
    // How a name stands in these texts (the screen isolates it in its own direction).
    using NameFormat = std::function<QString(const QString&)>;
    // The periods left out are named: each with its cell and the locked lesson holding it, when that is why.
    static RestoreReport restoreReport(const SnapshotRestore& restored, const NameFormat& name);
    // The question before a restore: that it replaces the timetable, and what of the copy it would leave
    // out, as counted (none: the count could not be read).
    static QString restoreQuestion(const std::optional<SnapshotRestoreScope>& scope, const NameFormat& name);
    // The question after a restore that another machine's write refused: what restoring over it replaces,
    // as counted (none: unread, so restoring over it is not offered), and what of the copy it leaves out.
    static QString restoreOverQuestion(const std::optional<SnapshotRestoreScope>& scope, const NameFormat& name);
    // Reloads the list after a success.
    QCoro::Task<bool> deleteSnapshot(QString snapshotId, QString schoolId);

protected:
    void _clearLists() override {
        m_snapshots.clear();
        m_snapshotsFailure.reset();
        m_revisions.clear();
    }

private:
    const TimetableRepository m_repository;  // the snapshots are stored beside the slots
    QList<ScheduleSnapshot> m_snapshots;
    std::optional<QString> m_snapshotsFailure;
    QHash<int, qint64> m_revisions;  // version → its timetable's revision when the list was read
    bool m_lastSaveTooLarge = false;
    SnapshotRestore m_lastRestore;

    // The restore against `basedOn` (none: over whatever is stored); keeps the revision it leaves.
    QCoro::Task<RestoreOutcome> _restore(QString snapshotId, QString schoolId, std::optional<qint64> basedOn);
};
