#include "data/services/timetable_repository.h"
#include "data/services/save_schedule_stats.h"

#include "data/models/schedule_slot.h"
#include "platform/backend_client.h"
#include "utils/schedule_entity_ids.h"

#include <QSet>

#include <algorithm>

namespace {

QString counters(const SaveScheduleStats& s) {
    return QStringLiteral("SaveStats(ver=%1, engine=%2, deletedUnlocked=%3, requestedLocks=%4, "
                          "lockedInDbAfterDelete=%5, skippedEmpty=%6, skippedOccupied=%7, skippedDup=%8, toInsert=%9")
        .arg(s.scheduleVersion)
        .arg(s.engine)
        .arg(s.deletedUnlocked)
        .arg(s.requestedLocks)
        .arg(s.lockedInDbAfterDelete)
        .arg(s.skippedEmpty)
        .arg(s.skippedOccupied)
        .arg(s.skippedDup)
        .arg(s.toInsert) +
           (s.skippedOutsideWeek ? QStringLiteral(", skippedOutsideWeek=%1").arg(s.skippedOutsideWeek) : QString()) +
           (s.skippedMissingLesson ? QStringLiteral(", skippedMissingLesson=%1").arg(s.skippedMissingLesson) : QString());
}

QString errorPart(const SaveScheduleStats& s) {
    return s.error ? QStringLiteral(", ERROR=") + *s.error : QString();
}

int counter(const Json& answer, const char* key) {
    return static_cast<int>(json::intOf(json::member(answer, key)).value_or(0));
}

}  // namespace

QString SaveScheduleStats::describePreInsert() const {
    return counters(*this) + QStringLiteral(", expectedInDb=%1").arg(expected()) + errorPart(*this) + QLatin1Char(')');
}

QString SaveScheduleStats::toString() const {
    return counters(*this) + QStringLiteral(", dbAfter=%1, expected=%2, gap=%3").arg(dbAfter).arg(expected()).arg(gap()) +
           errorPart(*this) + QLatin1Char(')');
}

QCoro::Task<SaveScheduleStats> TimetableRepository::saveGeneratedSchedule(QString schoolId, QList<ScheduleSlot> engineSlots,
                                                                      std::optional<QSet<QString>> lockedIds,
                                                                      int scheduleVersion, bool allowEmpty,
                                                                      std::optional<qint64> basedOnRevision) const {
    SaveScheduleStats stats;
    stats.scheduleVersion = scheduleVersion;
    stats.engine = static_cast<int>(engineSlots.size());
    try {
        // Rows without a lesson are left out here; whether a row's cell is taken by a kept row or by an
        // earlier row is decided by the server, after its deletions, in the same transaction.
        Json rows = Json::array();
        for (const ScheduleSlot& slot : engineSlots) {
            const QString lessonId = normalizeLessonIdForSchedule(slot.lessonId.trimmed());
            if (lessonId.isEmpty()) {
                ++stats.skippedEmpty;
                continue;
            }
            Json row = Json::object();
            row["lesson_id"] = lessonId.toStdString();
            row["day_index"] = slot.dayIndex;
            row["period_index"] = slot.periodIndex;
            row["assigned_room_id"] = TableAccess::_dbUuidOrNull(slot.assignedRoomId);
            rows.push_back(std::move(row));
        }
        Json locked = nullptr;
        if (lockedIds && !lockedIds->isEmpty()) {
            QStringList ids = lockedIds->values();
            ids.sort();  // a stable request body
            locked = Json::array();
            for (const QString& id : ids)
                locked.push_back(id.toStdString());
            stats.requestedLocks = static_cast<int>(lockedIds->size());
        }

        Json args = Json::object();
        args["p_school_id"] = schoolId.toStdString();
        args["p_schedule_version"] = scheduleVersion;
        args["p_rows"] = std::move(rows);
        args["p_locked_ids"] = std::move(locked);
        args["p_allow_empty"] = allowEmpty;
        args["p_expected_revision"] = basedOnRevision ? Json(*basedOnRevision) : Json(nullptr);
        // One transaction on the server: a failure part-way leaves the previous timetable whole.
        const Json answer = co_await m_tables.client().writeOnce(QStringLiteral("save_generated_schedule"), args);

        const int deletedNotInPlan = counter(answer, "deleted_not_in_plan");
        stats.deletedNotInPlan = deletedNotInPlan;
        stats.deletedUnlocked = counter(answer, "deleted_unlocked");
        stats.lockedInDbAfterDelete = counter(answer, "locked_in_db_after_delete");
        stats.skippedOccupied = counter(answer, "skipped_occupied");
        stats.skippedDup = counter(answer, "skipped_dup");
        stats.skippedOutsideWeek = counter(answer, "skipped_outside_week");
        stats.skippedMissingLesson = counter(answer, "skipped_missing_lesson");
        stats.skippedOverCount = counter(answer, "skipped_over_count");
        stats.overCountRows = overCountRowsOf(answer);
        stats.toInsert = counter(answer, "to_insert");
        stats.dbAfter = counter(answer, "db_after");
        stats.revision = json::intOf(json::member(answer, "revision")).value_or(0);
        if (deletedNotInPlan > 0)
            logDiagnostic(QStringLiteral("_deleteScheduleSlotsNotInLessonPlan: حذف %1 خانة غير مرتبطة بخطة الجدول %2")
                              .arg(deletedNotInPlan)
                              .arg(scheduleVersion));
        logDiagnostic(QStringLiteral("saveGeneratedSchedule: pre-insert → ") + stats.describePreInsert());
        logDiagnostic(QStringLiteral("saveGeneratedSchedule: post-insert → ") + stats.toString());
    } catch (const std::exception& e) {
        stats.error = errorText(e);
        logDiagnostic(QStringLiteral("Error saving schedule: ") + *stats.error);
        throw;
    }
    co_return stats;
}

QCoro::Task<QHash<QString, int>> TimetableRepository::fetchRawSlotCountsByLesson(QString schoolId,
                                                                             int scheduleVersion) const {
    const ScheduleSlotRows rows = co_await _pagedSelectScheduleSlots(
        schoolId, scheduleVersion, QStringLiteral("lesson_id, day_index, period_index"));
    QHash<QString, QSet<QString>> cells;
    for (const Json& row : rows) {
        const QString lessonId = normalizeLessonIdForSchedule(json::textOf(json::member(row, "lesson_id")));
        const auto day = json::intOf(json::member(row, "day_index"));
        const auto period = json::intOf(json::member(row, "period_index"));
        if (lessonId.isEmpty() || !day || !period)
            continue;
        cells[lessonId].insert(QString::number(*day) + QLatin1Char('_') + QString::number(*period));
    }
    QHash<QString, int> counts;
    for (auto it = cells.cbegin(); it != cells.cend(); ++it)
        counts.insert(it.key(), static_cast<int>(it.value().size()));
    co_return counts;
}
