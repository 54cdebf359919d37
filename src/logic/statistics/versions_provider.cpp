#include "logic/statistics/versions_provider.h"

#include "platform/backend_error.h"
#include "platform/transport_failure.h"
#include "utils/arabic_count.h"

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
    bool unanswered = false;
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
        unanswered = transportfailure::isUnanswered(e);
    }
    if (self)
        safeNotifyListeners();
    co_return unanswered ? RestoreOutcome::Unanswered : RestoreOutcome::Failed;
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

namespace {

QString periods(long long n, arabiccount::Case grammaticalCase = arabiccount::Case::Subject)
{
    return arabiccount::count(n, arabiccount::lesson(), grammaticalCase);
}

// Why the copy's periods are left out, one phrase per reason: "حصتان لأن …".
QString leftOutReasons(const SnapshotLeftOut& left)
{
    QStringList why;
    if (left.lessonGone > 0)
        why << periods(left.lessonGone) + QStringLiteral(" لأن حصتها في الخطة حُذفت");
    if (left.outsideWeek > 0)
        why << periods(left.outsideWeek) + QStringLiteral(" لأن مكانها خارج أيام الدوام أو حصص اليوم الآن");
    if (left.overCount > 0)
        why << periods(left.overCount) + QStringLiteral(" لأنها تزيد على عدد حصص دروسها في الخطة الآن");
    if (!left.besideLocked.isEmpty())
        why << periods(left.besideLocked.size()) +
                   QStringLiteral(" لأن في خانتها حصة مقفلة تشغل معلمها أو أحد فصولها أو قاعتها");
    if (!left.inTakenCells.isEmpty())
        why << periods(left.inTakenCells.size()) +
                   QStringLiteral(" لأن في خانتها حصة أخرى من النسخة تشغل معلمها أو أحد فصولها كما هي الدروس الآن");
    return why.join(QStringLiteral("، و"));
}

QString lessonLabel(const LessonNames& lesson, const VersionsProvider::NameFormat& name)
{
    QString text = name(lesson.subject.isEmpty() ? QStringLiteral("?") : lesson.subject);
    QStringList who;
    for (const QString& teacher : {lesson.teacher, lesson.partner})
        if (!teacher.isEmpty())
            who << name(teacher);
    for (const QString& c : lesson.classes)
        who << name(c);
    if (!who.isEmpty())
        text += QStringLiteral(" (") + who.join(QStringLiteral("، ")) + QLatin1Char(')');
    return text;
}

// One line per period left out where another lesson keeps its cell: its cell, its lesson, and the lesson there
// (a kept locked period, then another period of the copy).
QString besideLockedLines(const SnapshotLeftOut& left, const VersionsProvider::NameFormat& name)
{
    constexpr int shown = 8;
    QString text;
    int n = 0;
    for (const bool locked : {true, false}) {
        const QList<SnapshotPeriodBesideLocked>& rows = locked ? left.besideLocked : left.inTakenCells;
        for (int i = 0; i < rows.size() && n < shown; ++i, ++n) {
            const SnapshotPeriodBesideLocked& r = rows.at(i);
            const QString day =
                r.dayName.isEmpty() ? QStringLiteral("اليوم ") + QString::number(r.dayIndex + 1) : r.dayName;
            QString why;
            switch (r.why) {
            case SnapshotPeriodBesideLocked::Why::Teacher: why = QStringLiteral("للمعلم نفسه"); break;
            case SnapshotPeriodBesideLocked::Why::Class: why = QStringLiteral("للفصل نفسه"); break;
            case SnapshotPeriodBesideLocked::Why::Room: why = QStringLiteral("ملأت القاعة"); break;
            }
            text += QStringLiteral("\n• ") + day + QStringLiteral(" - الحصة ") + QString::number(r.periodIndex + 1) +
                    QStringLiteral(": ") + lessonLabel(r.lesson, name) +
                    (locked ? QStringLiteral(" — في الخانة حصة مقفلة 🔒 ")
                            : QStringLiteral(" — في الخانة حصة من النسخة ")) +
                    why + QStringLiteral(": ") + lessonLabel(r.holder, name);
        }
    }
    const int all = int(left.besideLocked.size() + left.inTakenCells.size());
    if (all > shown)
        text += QStringLiteral("\n• و") + periods(all - shown) + QStringLiteral(" أخرى");
    return text;
}

}  // namespace

VersionsProvider::RestoreReport VersionsProvider::restoreReport(const SnapshotRestore& restored, const NameFormat& name)
{
    RestoreReport report;
    if (restored.leftOut() == 0) {
        report.text = QStringLiteral("✅ تم استرجاع النسخة بنجاح");
        if (restored.roomsCleared > 0)
            report.text += QStringLiteral("، و") + periods(restored.roomsCleared) +
                           QStringLiteral(" منها بلا قاعة لأن قاعتها حُذفت");
        return report;
    }
    const QString reasons = leftOutReasons(restored.left);
    const int back = restored.restored + restored.keptLocked;
    if (back == 0) {
        report.failed = true;
        report.text = QStringLiteral("❌ لم يُسترجع شيء من النسخة: لم تُسترجع ") + periods(restored.leftOut()) +
                      QStringLiteral("، ") + reasons;
    } else {
        report.partial = true;
        report.text = QStringLiteral("⚠️ استُرجعت ") + periods(back) + QStringLiteral(" من النسخة، ولم تُسترجع ") +
                      periods(restored.leftOut()) + QStringLiteral(": ") + reasons;
        if (restored.roomsCleared > 0)
            report.text += QStringLiteral("؛ و") + periods(restored.roomsCleared) +
                           QStringLiteral(" بلا قاعة لأن قاعتها حُذفت");
    }
    report.text += besideLockedLines(restored.left, name);
    return report;
}

QString VersionsProvider::restoreQuestion(const std::optional<SnapshotRestoreScope>& scope, const NameFormat& name)
{
    QString text = QStringLiteral("هل أنت متأكد من استرجاع هذه النسخة؟ سيتم استبدال الجدول الحالي.");
    if (!scope) {
        text += QStringLiteral("\nتعذّرت قراءة الجدول المحفوظ الآن، فلا يُعرف هنا ما لن يُسترجع من النسخة؛ تقوله الرسالة بعد "
                               "الاسترجاع.");
    } else if (scope->left.total() > 0) {
        text += QStringLiteral("\nلن تُسترجع ") + periods(scope->left.total()) + QStringLiteral(" من النسخة: ") +
                leftOutReasons(scope->left) + QStringLiteral(".") + besideLockedLines(scope->left, name);
    }
    return text;
}

QString VersionsProvider::restoreOverQuestion(const std::optional<SnapshotRestoreScope>& scope, const NameFormat& name)
{
    // The stored timetable's size in brackets: "(5 حصص في الجدول)", "(لا حصص فيه)".
    const auto storedSize = [](int value) -> QString {
        if (value == 0)
            return QStringLiteral("(لا حصص فيه)");
        return QStringLiteral("(") + periods(value) + QStringLiteral(" في الجدول)");
    };
    const auto object = [](int value) { return periods(value, arabiccount::Case::Object); };
    QString text = QStringLiteral("تغيّر الجدول من جهاز آخر منذ عرض النسخ، ولو استُرجعت النسخة الآن لضاع ما حُفظ هناك.\n");
    if (!scope) {
        text += QStringLiteral("تعذّرت قراءة الجدول المحفوظ الآن، فلا يُعرف ما يستبدله «الاسترجاع فوقه»؛ استرجع النسخة مرة "
                               "أخرى لتُعاد قراءته.\n");
        text += QStringLiteral("«إعادة التحميل» تعرض القائمة من جديد دون استرجاع. «إلغاء» يُبقي الجدول كما هو.");
        return text;
    }
    if (scope->differing() == 0 && scope->left.total() > 0) {
        // Nothing of the stored timetable changes, but the copy does not all come back: not "the same".
        text += QStringLiteral("«الاسترجاع فوقه» لا يغيّر من الجدول المحفوظ الآن ") + storedSize(scope->storedPeriods) +
                QStringLiteral(" شيئاً.\n");
    } else if (scope->differing() == 0) {
        text += QStringLiteral("لا يختلف الجدول المحفوظ الآن ") + storedSize(scope->storedPeriods) +
                QStringLiteral(" عمّا تضعه النسخة؛ «الاسترجاع فوقه» لا يغيّر منه شيئاً.\n");
    } else {
        QStringList parts;
        if (scope->removed > 0)
            parts << QStringLiteral("يحذف ") + object(scope->removed);
        if (scope->added > 0)
            parts << QStringLiteral("يضيف ") + object(scope->added);
        if (scope->changed > 0)
            parts << QStringLiteral("يغيّر قاعة أو قفل ") + object(scope->changed);
        text += QStringLiteral("«الاسترجاع فوقه» يستبدل من الجدول المحفوظ الآن ") + storedSize(scope->storedPeriods) +
                QStringLiteral(" ما يختلف عن النسخة: ") + periods(scope->differing()) +
                QStringLiteral(" في الجدول من ") + object(scope->lessons) + QStringLiteral(" في الخطة؛ ") +
                parts.join(QStringLiteral(" و")) + QStringLiteral(".\n");
    }
    if (scope->left.total() > 0)
        text += QStringLiteral("ولا تُسترجع ") + periods(scope->left.total()) + QStringLiteral(" من النسخة: ") +
                leftOutReasons(scope->left) + QStringLiteral(".") + besideLockedLines(scope->left, name) +
                QStringLiteral("\n");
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
