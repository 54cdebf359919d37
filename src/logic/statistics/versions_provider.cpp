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
    QList<Json> rows;
    std::optional<QString> failure;
    try {
        rows = co_await repository.fetchScheduleSnapshotsStrict(schoolId);
    } catch (const std::exception& e) {
        failure = errorText(e);
        logDiagnostic(QStringLiteral("❌ Error fetching schedule snapshots: ") + *failure);
    }
    if (!self)
        co_return;
    if (_holdsSchool(schoolId) && failure) {
        m_snapshotsFailure = failure;
    } else if (_holdsSchool(schoolId)) {
        m_snapshotsFailure.reset();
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

QCoro::Task<VersionsProvider::RestoreOutcome> VersionsProvider::_restore(QString snapshotId, QString schoolId,
                                                                       std::optional<qint64> basedOn)
{
    const QPointer<VersionsProvider> self(this);
    const TimetableRepository repository = m_repository;
    try {
        const SnapshotRestore restored = co_await repository.restoreScheduleSnapshotStrict(snapshotId, schoolId, basedOn);
        if (self) {
            m_lastRestore = restored;
            // The timetable is at the restore's revision now: the next restore from this list is based on
            // it, not on the revision read with the list.
            if (_holdsSchool(schoolId))
                m_revisions.insert(restored.scheduleVersion, restored.revision);
            safeNotifyListeners();
        }
        co_return RestoreOutcome::Restored;
    } catch (const std::exception& e) {
        if (basedOn && BackendError::isTimetableChangedElsewhere(e))
            co_return RestoreOutcome::ChangedElsewhere;
        logDiagnostic(QStringLiteral("Error restoring snapshot: ") + errorText(e));
    }
    if (self)
        safeNotifyListeners();
    co_return RestoreOutcome::Failed;
}

QCoro::Task<bool> VersionsProvider::restoreSnapshot(QString snapshotId, QString schoolId)
{
    const RestoreOutcome outcome = co_await _restore(std::move(snapshotId), std::move(schoolId), std::nullopt);
    co_return outcome == RestoreOutcome::Restored;
}

QCoro::Task<VersionsProvider::RestoreOutcome> VersionsProvider::restoreSnapshotAsListed(QString snapshotId,
                                                                                      QString schoolId)
{
    std::optional<qint64> basedOn;
    for (const ScheduleSnapshot& snapshot : m_snapshots)
        if (snapshot.id == snapshotId && m_revisions.contains(snapshot.scheduleVersion))
            basedOn = m_revisions.value(snapshot.scheduleVersion);
    if (!basedOn) {
        logDiagnostic(QStringLiteral("Error restoring snapshot: the copy's version was not read with the list"));
        safeNotifyListeners();
        co_return RestoreOutcome::Failed;
    }
    const RestoreOutcome outcome = co_await _restore(std::move(snapshotId), std::move(schoolId), basedOn);
    co_return outcome;
}

QCoro::Task<std::optional<SnapshotRestoreScope>> VersionsProvider::countRestoreOver(QString snapshotId, QString schoolId)
{
    const TimetableRepository repository = m_repository;
    try {
        const SnapshotRestoreScope scope = co_await repository.countSnapshotRestore(snapshotId, schoolId);
        co_return scope;
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error counting a snapshot's restore: ") + errorText(e));
    }
    co_return std::nullopt;
}

QCoro::Task<VersionsProvider::RestoreOutcome> VersionsProvider::restoreSnapshotOver(QString snapshotId, QString schoolId,
                                                                                  qint64 revision)
{
    const RestoreOutcome outcome = co_await _restore(std::move(snapshotId), std::move(schoolId), revision);
    co_return outcome;
}

VersionsProvider::RestoreReport VersionsProvider::restoreReport(const SnapshotRestore& restored)
{
    const auto n = [](int value) { return QString::number(value); };
    RestoreReport report;
    if (restored.leftOut() == 0) {
        report.text = QStringLiteral("✅ تم استرجاع النسخة بنجاح");
        if (restored.roomsCleared > 0)
            report.text += QStringLiteral("، و") + n(restored.roomsCleared) +
                           QStringLiteral(" حصة منها بلا قاعة لأن قاعتها حُذفت");
        return report;
    }
    QStringList why;
    if (restored.leftOutLessonGone > 0)
        why << n(restored.leftOutLessonGone) + QStringLiteral(" لأن حصتها في الخطة حُذفت");
    if (restored.leftOutOutsideWeek > 0)
        why << n(restored.leftOutOutsideWeek) + QStringLiteral(" لأن مكانها خارج أيام الدوام أو حصص اليوم الآن");
    if (restored.leftOutOverCount > 0)
        why << n(restored.leftOutOverCount) + QStringLiteral(" لأنها تزيد على عدد حصص دروسها في الخطة الآن");
    const QString reasons = why.join(QStringLiteral("، و"));
    const int back = restored.restored + restored.keptLocked;
    if (back == 0) {
        report.failed = true;
        report.text = QStringLiteral("❌ لم يُسترجع شيء من النسخة: لم تُسترجع ") + n(restored.leftOut()) +
                      QStringLiteral(" حصة، ") + reasons;
        return report;
    }
    report.partial = true;
    report.text = QStringLiteral("⚠️ استُرجعت ") + n(back) + QStringLiteral(" حصة من النسخة، ولم تُسترجع ") +
                  n(restored.leftOut()) + QStringLiteral(": ") + reasons;
    if (restored.roomsCleared > 0)
        report.text += QStringLiteral("؛ و") + n(restored.roomsCleared) + QStringLiteral(" حصة بلا قاعة لأن قاعتها حُذفت");
    return report;
}

QString VersionsProvider::restoreOverQuestion(const std::optional<SnapshotRestoreScope>& scope)
{
    const auto n = [](int value) { return QString::number(value); };
    QString text = QStringLiteral("تغيّر الجدول من جهاز آخر منذ عرض النسخ، ولو استُرجعت النسخة الآن لضاع ما حُفظ هناك.\n");
    if (!scope) {
        text += QStringLiteral("تعذّرت قراءة الجدول المحفوظ الآن، فلا يُعرف ما يستبدله «الاسترجاع فوقه»؛ استرجع النسخة مرة "
                               "أخرى لتُعاد قراءته.\n");
        text += QStringLiteral("«إعادة التحميل» تعرض القائمة من جديد دون استرجاع. «إلغاء» يُبقي الجدول كما هو.");
        return text;
    }
    if (scope->differing() == 0) {
        text += QStringLiteral("لا يختلف الجدول المحفوظ الآن (") + n(scope->storedPeriods) +
                QStringLiteral(" حصة في الجدول) عمّا تضعه النسخة؛ «الاسترجاع فوقه» لا يغيّر منه شيئاً.\n");
    } else {
        QStringList parts;
        if (scope->removed > 0)
            parts << QStringLiteral("يحذف ") + n(scope->removed);
        if (scope->added > 0)
            parts << QStringLiteral("يضيف ") + n(scope->added);
        if (scope->changed > 0)
            parts << QStringLiteral("يغيّر قاعة أو قفل ") + n(scope->changed);
        text += QStringLiteral("«الاسترجاع فوقه» يستبدل من الجدول المحفوظ الآن (") + n(scope->storedPeriods) +
                QStringLiteral(" حصة في الجدول) ما يختلف عن النسخة: ") + n(scope->differing()) +
                QStringLiteral(" حصة في الجدول من ") + n(scope->lessons) + QStringLiteral(" حصة في الخطة؛ ") +
                parts.join(QStringLiteral(" و")) + QStringLiteral(".\n");
    }
    text += QStringLiteral("«إعادة التحميل» تعرض القائمة من جديد دون استرجاع، و«الاسترجاع فوقه» يضع النسخة مكان ما "
                           "حُفظ من الجهاز الآخر. «إلغاء» يُبقي الجدول كما هو.");
    return text;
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
