#include "data/services/lessons_repository.h"

#include "platform/backend_client.h"

#include <algorithm>

QCoro::Task<QList<QPair<int, int>>> LessonsRepository::fetchSlotsForLesson(QString schoolId, QString lessonId,
                                                                        std::optional<int> scheduleVersion) const {
    const int version = co_await m_tables._versionForWrite(schoolId, scheduleVersion);
    const Json rows = co_await m_tables.from(QStringLiteral("schedule_slots"))
                          .select(QStringLiteral("day_index, period_index"))
                          .eq(QStringLiteral("school_id"), schoolId)
                          .eq(QStringLiteral("lesson_id"), lessonId)
                          .eq(QStringLiteral("schedule_version"), version);
    QList<QPair<int, int>> cells;
    if (rows.is_array()) {
        for (const Json& row : rows) {
            const auto day = json::intOf(json::member(row, "day_index"));
            const auto period = json::intOf(json::member(row, "period_index"));
            if (day && period)
                cells.append(qMakePair(static_cast<int>(*day), static_cast<int>(*period)));
        }
    }
    std::sort(cells.begin(), cells.end());
    co_return cells;
}

QCoro::Task<QList<Lesson>> LessonsRepository::savePlanLessons(QString schoolId, std::optional<Lesson> kept,
                                                            QList<Lesson> added, bool keepStoredPartnerIndices) const {
    Json keptRow = nullptr;
    if (kept) {
        keptRow = _lessonRowForWrite(*kept);
        keptRow["id"] = kept->id.toStdString();
        if (keepStoredPartnerIndices)
            keptRow.erase("partner_lesson_indices");
    }
    Json newRows = Json::array();
    for (const Lesson& lesson : added)
        newRows.push_back(_lessonRowForWrite(lesson));
    Json args = Json::object();
    args["p_school_id"] = schoolId.toStdString();
    args["p_kept"] = std::move(keptRow);
    args["p_new"] = std::move(newRows);
    try {
        const Json answer = co_await m_tables.rpc(QStringLiteral("save_plan_lessons"), args);
        QList<Lesson> stored;
        if (answer.is_array())
            for (const Json& row : answer)
                stored.append(Lesson::fromJson(row));
        co_return stored;
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error saving lessons: ") + errorText(e));
        throw;
    }
}

QCoro::Task<> LessonsRepository::deleteAllLessonsAndSlotsForScheduleVersion(QString schoolId, int scheduleVersion) const {
    try {
        if (scheduleVersion < 1 || scheduleVersion > 3)
            throw std::invalid_argument("رقم الجدول يجب أن يكون بين 1 و 3");
        Json args = Json::object();
        args["p_school_id"] = schoolId.toStdString();
        args["p_schedule_version"] = scheduleVersion;
        // Slots and lessons go together: a failure leaves the plan and its timetable whole.
        co_await m_tables.rpc(QStringLiteral("delete_study_plan"), args);
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("deleteAllLessonsAndSlotsForScheduleVersion: ") + errorText(e));
        throw;
    }
}

QCoro::Task<> LessonsRepository::updateLessonsPeriods(QString schoolId, QList<QPair<QString, int>> periods) const {
    Json rows = Json::array();
    for (const auto& [id, count] : periods) {
        Json row = Json::object();
        row["id"] = id.toStdString();
        row["periods_count"] = count;
        rows.push_back(std::move(row));
    }
    Json args = Json::object();
    args["p_school_id"] = schoolId.toStdString();
    args["p_rows"] = std::move(rows);
    co_await m_tables.rpc(QStringLiteral("update_lessons_periods"), args);
}
