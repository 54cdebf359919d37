#include "data/services/lessons_repository.h"

#include "platform/backend_client.h"

#include <algorithm>
#include <string_view>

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

namespace {

// The columns an edit of a lesson writes; display order, version and required room type stay as stored.
const char* const editedColumns[] = {"subject_id",        "teacher_id",         "class_ids",
                                     "is_merged_classes", "periods_count",      "duration",
                                     "specific_room_id",  "partner_teacher_id", "partner_lesson_indices"};

QString answerText(const Json& row, const char* key) {
    return json::textOf(json::member(row, key)).value_or(QString());
}

// The answer of save_plan_lessons and update_lessons_periods.
PlanSaveAnswer planSaveAnswerOf(const Json& answer) {
    PlanSaveAnswer result;
    const QString status = answerText(answer, "status");
    if (status == QLatin1String("stale"))
        result.status = PlanSaveAnswer::Status::Stale;
    else if (status == QLatin1String("confirm"))
        result.status = PlanSaveAnswer::Status::Confirm;
    else if (status != QLatin1String("saved"))
        throw std::runtime_error("Unexpected answer of a study-plan save");
    const Json& lessons = json::member(answer, "lessons");
    if (lessons.is_array())
        for (const Json& row : lessons)
            result.lessons.append(Lesson::fromJson(row));
    const Json& conflicts = json::member(answer, "conflicts");
    if (conflicts.is_array()) {
        for (const Json& c : conflicts) {
            LessonFieldConflict conflict;
            conflict.lessonId = answerText(c, "lesson_id");
            conflict.field = answerText(c, "field");
            if (conflict.field.isEmpty())
                conflict.field = QStringLiteral("periods_count");
            conflict.loaded = json::member(c, "loaded");
            conflict.stored = json::member(c, "stored");
            conflict.wanted = json::member(c, "wanted");
            conflict.subjectName = answerText(c, "subject_name");
            conflict.classNames = answerText(c, "class_names");
            result.conflicts.append(conflict);
        }
    }
    const Json& removals = json::member(answer, status == QLatin1String("confirm") ? "removals" : "removed");
    if (removals.is_array())
        for (const Json& row : removals)
            result.removals.append(PlanSlotRemoval::fromJson(row));
    return result;
}

Json agreedJson(const std::optional<QStringList>& agreed) {
    if (!agreed)
        return nullptr;
    Json ids = Json::array();
    for (const QString& id : *agreed)
        ids.push_back(id.toStdString());
    return ids;
}

}  // namespace

PlanSlotRemoval PlanSlotRemoval::fromJson(const Json& row) {
    PlanSlotRemoval r;
    r.slotId = answerText(row, "slot_id");
    r.lessonId = answerText(row, "lesson_id");
    r.scheduleVersion = static_cast<int>(json::intOf(json::member(row, "schedule_version")).value_or(1));
    r.dayIndex = static_cast<int>(json::intOf(json::member(row, "day_index")).value_or(0));
    r.periodIndex = static_cast<int>(json::intOf(json::member(row, "period_index")).value_or(0));
    r.dayName = answerText(row, "day_name");
    r.clash = answerText(row, "reason") == QLatin1String("clash");
    r.className = answerText(row, "class_name");
    r.teacherName = answerText(row, "teacher_name");
    r.otherSubjectName = answerText(row, "other_subject_name");
    r.subjectName = answerText(row, "subject_name");
    r.classNames = answerText(row, "class_names");
    const Json& locked = json::member(row, "is_locked");
    r.locked = locked.is_boolean() && locked.get<bool>();
    return r;
}

LessonChange LessonsRepository::changeOf(const Lesson& loaded, const Lesson& edited, bool keepStoredPartnerIndices) {
    const Json before = _lessonRowForWrite(loaded);
    const Json after = _lessonRowForWrite(edited);
    LessonChange change;
    change.id = edited.id;
    for (const char* column : editedColumns) {
        if (keepStoredPartnerIndices && std::string_view(column) == "partner_lesson_indices")
            continue;
        if (before.at(column) != after.at(column)) {
            change.changes[column] = after.at(column);
            change.loaded[column] = before.at(column);
        }
    }
    return change;
}

LessonChange LessonsRepository::overwriteOf(const Lesson& lesson, bool keepStoredPartnerIndices) {
    const Json row = _lessonRowForWrite(lesson);
    LessonChange change;
    change.id = lesson.id;
    change.loaded = nullptr;
    for (const char* column : editedColumns) {
        if (keepStoredPartnerIndices && std::string_view(column) == "partner_lesson_indices")
            continue;
        change.changes[column] = row.at(column);
    }
    return change;
}

QCoro::Task<PlanSaveAnswer> LessonsRepository::savePlanLessons(QString schoolId, std::optional<LessonChange> kept,
                                                             QList<Lesson> added,
                                                             std::optional<QStringList> agreedRemovals) const {
    Json keptRow = nullptr;
    Json loaded = nullptr;
    if (kept) {
        keptRow = kept->changes;
        keptRow["id"] = kept->id.toStdString();
        loaded = kept->loaded;
    }
    Json newRows = Json::array();
    for (const Lesson& lesson : added)
        newRows.push_back(_lessonRowForWrite(lesson));
    Json args = Json::object();
    args["p_school_id"] = schoolId.toStdString();
    args["p_kept"] = std::move(keptRow);
    args["p_new"] = std::move(newRows);
    args["p_loaded"] = std::move(loaded);
    args["p_agreed_removals"] = agreedJson(agreedRemovals);
    try {
        const Json answer = co_await m_tables.rpc(QStringLiteral("save_plan_lessons"), args);
        co_return planSaveAnswerOf(answer);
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

QCoro::Task<PlanSaveAnswer> LessonsRepository::updateLessonsPeriods(QString schoolId, QList<PeriodsChange> periods,
                                                                  std::optional<QStringList> agreedRemovals) const {
    Json rows = Json::array();
    for (const PeriodsChange& change : periods) {
        Json row = Json::object();
        row["id"] = change.lessonId.toStdString();
        row["periods_count"] = change.periodsCount;
        if (change.loadedPeriodsCount)
            row["loaded_periods_count"] = *change.loadedPeriodsCount;
        rows.push_back(std::move(row));
    }
    Json args = Json::object();
    args["p_school_id"] = schoolId.toStdString();
    args["p_rows"] = std::move(rows);
    args["p_agreed_removals"] = agreedJson(agreedRemovals);
    const Json answer = co_await m_tables.rpc(QStringLiteral("update_lessons_periods"), args);
    co_return planSaveAnswerOf(answer);
}
