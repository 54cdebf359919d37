#include "data/services/timetable_repository.h"

#include "platform/auth_client.h"
#include "platform/backend_client.h"
#include "platform/backend_error.h"

namespace {

const QString snapshotsTable = QStringLiteral("schedule_snapshots");

LessonNames lessonNamesOf(const Json& names)
{
    LessonNames out;
    out.subject = json::textOr(names, "subject");
    out.teacher = json::textOr(names, "teacher");
    out.partner = json::textOr(names, "partner");
    if (const Json& classes = json::member(names, "classes"); classes.is_array())
        for (const Json& c : classes)
            if (c.is_string())
                out.classes << QString::fromStdString(c.get<std::string>());
    return out;
}

// What a restore's answer (or its count) says it leaves out of the copy.
SnapshotLeftOut leftOutOf(const Json& answer)
{
    const auto count = [&](const char* key) { return int(json::intOf(json::member(answer, key)).value_or(0)); };
    SnapshotLeftOut left;
    left.lessonGone = count("skipped_missing_lesson");
    left.outsideWeek = count("skipped_invalid");
    left.overCount = count("skipped_over_count");
    const auto periodsOf = [&](const char* key, QList<SnapshotPeriodBesideLocked>& into) {
        const Json& rows = json::member(answer, key);
        if (!rows.is_array())
            return;
        for (const Json& r : rows) {
            SnapshotPeriodBesideLocked p;
            p.lesson = lessonNamesOf(json::member(r, "lesson"));
            p.holder = lessonNamesOf(json::member(r, "holder"));
            p.dayName = json::textOr(r, "day");
            p.dayIndex = int(json::intOf(json::member(r, "day_index")).value_or(0));
            p.periodIndex = int(json::intOf(json::member(r, "period_index")).value_or(0));
            const QString why = json::textOr(r, "why");
            p.why = why == QLatin1String("room")    ? SnapshotPeriodBesideLocked::Why::Room
                    : why == QLatin1String("class") ? SnapshotPeriodBesideLocked::Why::Class
                                                    : SnapshotPeriodBesideLocked::Why::Teacher;
            into.append(p);
        }
    };
    periodsOf("beside_locked", left.besideLocked);
    periodsOf("taken_cells", left.inTakenCells);
    return left;
}

}  // namespace

QCoro::Task<QList<Json>> TimetableRepository::fetchScheduleSnapshotsStrict(QString schoolId) const
{
    QList<Json> out;
    const Json rows = co_await m_tables.from(snapshotsTable)
                          .select(QStringLiteral("id,school_id,name,description,schedule_version,created_by,"
                                                 "is_backup,metadata,created_at"))
                          .eq(QStringLiteral("school_id"), schoolId)
                          .order(QStringLiteral("created_at"), SortOrder::Descending, NullsOrder::Last);
    if (rows.is_array())
        for (const Json& r : rows)
            out.append(r);
    co_return out;
}

QCoro::Task<QList<Json>> TimetableRepository::fetchScheduleSnapshots(QString schoolId) const
{
    QList<Json> out;
    try {
        out = co_await fetchScheduleSnapshotsStrict(schoolId);
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("❌ Error fetching schedule snapshots: ") + errorText(e));
        out.clear();
    }
    co_return out;
}

QCoro::Task<std::optional<QString>> TimetableRepository::saveScheduleSnapshot(QString schoolId, int scheduleVersion,
                                                                          QString name,
                                                                          std::optional<QString> description,
                                                                          bool* tooLarge) const
{
    if (tooLarge)
        *tooLarge = false;
    try {
        const ScheduleSlotRows slotRows = co_await _pagedSelectScheduleSlots(schoolId, scheduleVersion, QStringLiteral("*"), 1000);
        Json data = Json::array();
        long long assigned = 0;
        for (const Json& s : slotRows) {
            if (!json::member(s, "lesson_id").is_null())
                ++assigned;
            data.push_back(s);
        }
        Json metadata = Json::object();
        metadata["total_slots"] = slotRows.size();
        metadata["assigned_slots"] = assigned;
        metadata["unassigned_slots"] = static_cast<long long>(slotRows.size()) - assigned;

        const Json user = m_tables.client().auth().currentUser();
        const Json& userId = json::member(user, "id");

        Json row = Json::object();
        row["school_id"] = schoolId.toStdString();
        row["name"] = name.toStdString();
        row["description"] = description ? Json(description->toStdString()) : Json(nullptr);
        row["schedule_version"] = scheduleVersion;
        row["snapshot_data"] = std::move(data);
        row["created_by"] = userId.is_string() ? userId : Json(nullptr);
        row["is_backup"] = false;
        row["metadata"] = std::move(metadata);
        const Json stored = co_await m_tables._insertReturningRow(snapshotsTable, row);
        const QString id = json::textOf(json::member(stored, "id")).value_or(QString());
        logDiagnostic(QStringLiteral("✅ تم حفظ النسخة: ") + id);
        co_return id;
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("❌ Error saving schedule snapshot: ") + errorText(e));
        const auto* refusal = dynamic_cast<const BackendError*>(&e);
        if (tooLarge && refusal && refusal->code() == QLatin1String("23514") &&
            refusal->message().contains(QLatin1String("schedule_snapshots_data_size")))
            *tooLarge = true;
    }
    co_return std::nullopt;
}

QCoro::Task<bool> TimetableRepository::restoreScheduleSnapshot(QString snapshotId, QString schoolId) const
{
    try {
        co_await restoreScheduleSnapshotStrict(std::move(snapshotId), std::move(schoolId), std::nullopt);
        co_return true;
    } catch (const std::exception&) {
        // logged by the strict call
    }
    co_return false;
}

QCoro::Task<SnapshotRestore> TimetableRepository::restoreScheduleSnapshotStrict(QString snapshotId, QString schoolId,
                                                                              std::optional<qint64> basedOnRevision) const
{
    SnapshotRestore restored;
    try {
        // The check of the snapshot, the delete of the unlocked slotRows and the insert of the copies run
        // in one transaction on the server: a bad snapshot or a refused row leaves the timetable as it was.
        Json args = Json::object();
        args["p_school_id"] = schoolId.toStdString();
        args["p_snapshot_id"] = snapshotId.toStdString();
        args["p_expected_revision"] = basedOnRevision ? Json(*basedOnRevision) : Json(nullptr);
        const Json answer = co_await m_tables.client().writeOnce(QStringLiteral("restore_schedule_snapshot"), args);
        const auto count = [&](const char* key) { return json::intOf(json::member(answer, key)).value_or(0); };
        logDiagnostic(QStringLiteral("✅ تم استرجاع النسخة بنجاح (%1 حصة)").arg(count("inserted"))
                      + QStringLiteral(" — kept locked: %1, lesson gone: %2, beside a locked period: %3, room cleared: %4")
                            .arg(count("skipped_locked"))
                            .arg(count("skipped_missing_lesson"))
                            .arg(count("skipped_beside_locked"))
                            .arg(count("rooms_cleared"))
                      + QStringLiteral(" — rows kept: %1, deleted: %2, inserted: %3, updated: %4")
                            .arg(count("rows_kept"))
                            .arg(count("rows_deleted"))
                            .arg(count("rows_inserted"))
                            .arg(count("rows_updated")));
        const std::optional<long long> version = json::intOf(json::member(answer, "schedule_version"));
        const std::optional<long long> revision = json::intOf(json::member(answer, "revision"));
        if (!version || !revision)
            throw FormatError("restore_schedule_snapshot: the answer has no version or revision");
        restored.scheduleVersion = int(*version);
        restored.revision = *revision;
        restored.restored = int(count("inserted"));
        restored.keptLocked = int(count("skipped_locked"));
        restored.left = leftOutOf(answer);
        restored.roomsCleared = int(count("rooms_cleared"));
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("❌ Error restoring schedule snapshot: ") + errorText(e));
        throw;
    }
    co_return restored;
}

QCoro::Task<SnapshotRestoreScope> TimetableRepository::countSnapshotRestore(QString snapshotId, QString schoolId) const
{
    Json args = Json::object();
    args["p_school_id"] = schoolId.toStdString();
    args["p_snapshot_id"] = snapshotId.toStdString();
    args["p_expected_revision"] = nullptr;
    args["p_count_only"] = true;
    const Json answer = co_await m_tables.rpc(QStringLiteral("restore_schedule_snapshot"), args);
    const auto number = [&](const char* key) {
        const std::optional<long long> value = json::intOf(json::member(answer, key));
        if (!value)
            throw FormatError(std::string("restore_schedule_snapshot: the count has no ") + key);
        return *value;
    };
    SnapshotRestoreScope scope;
    scope.scheduleVersion = int(number("schedule_version"));
    scope.revision = number("revision");
    scope.storedPeriods = int(number("stored_periods"));
    scope.removed = int(number("removed"));
    scope.added = int(number("added"));
    scope.changed = int(number("changed"));
    scope.lessons = int(number("lessons"));
    scope.left = leftOutOf(answer);
    co_return scope;
}

QCoro::Task<bool> TimetableRepository::deleteScheduleSnapshot(QString snapshotId, QString schoolId) const
{
    try {
        co_await m_tables.from(snapshotsTable)
            .remove()
            .eq(QStringLiteral("id"), snapshotId)
            .eq(QStringLiteral("school_id"), schoolId);
        logDiagnostic(QStringLiteral("✅ تم حذف النسخة"));
        co_return true;
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("❌ Error deleting schedule snapshot: ") + errorText(e));
    }
    co_return false;
}
