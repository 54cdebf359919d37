#include "data/services/lessons_repository.h"

#include "data/models/row_fields.h"
#include "platform/backend_client.h"

namespace {

const QString lessonsTable = QStringLiteral("lessons");

const QString lessonColumns = QStringLiteral(
    "id, subject_id, teacher_id, class_ids, is_merged_classes, periods_count, duration, weekly_lessons, "
    "required_room_type, specific_room_id, display_order, partner_teacher_id, partner_lesson_indices, "
    "schedule_version");

QList<Lesson> lessonsOf(const QList<Json>& rows) {
    QList<Lesson> lessons;
    lessons.reserve(rows.size());
    for (const Json& row : rows)
        lessons.append(Lesson::fromJson(row));
    return lessons;
}

}  // namespace

Json LessonsRepository::_lessonRowForWrite(const Lesson& lesson) {
    Json row = Json::object();
    row["subject_id"] = lesson.subjectId.toStdString();
    row["teacher_id"] = TableAccess::_dbUuidOrNull(lesson.teacherId);
    row["class_ids"] = rowfields::textList(lesson.classIds);
    row["is_merged_classes"] = lesson.isMergedClasses;
    row["periods_count"] = lesson.periodsCount;
    row["duration"] = lesson.duration;
    row["required_room_type"] = lesson.requiredRoomType.toStdString();
    row["specific_room_id"] = TableAccess::_dbUuidOrNull(lesson.specificRoomId);
    row["display_order"] = lesson.displayOrder;
    row["partner_teacher_id"] = TableAccess::_dbUuidOrNull(lesson.partnerTeacherId);
    // Always written: leaving the key out when it is null would keep a stored list, and an edit could
    // never give the partner every block again.
    Json indices = nullptr;
    if (lesson.partnerLessonIndices) {
        indices = Json::array();
        for (int i : *lesson.partnerLessonIndices)
            indices.push_back(i);
    }
    row["partner_lesson_indices"] = std::move(indices);
    row["schedule_version"] = lesson.scheduleVersion;
    return row;
}

QCoro::Task<QList<Lesson>> LessonsRepository::fetchAllLessonsStrict(QString schoolId,
                                                                  std::optional<int> scheduleVersion) const {
    const int version = co_await m_tables._versionForWrite(schoolId, scheduleVersion);
    const Json rows = co_await m_tables.from(lessonsTable)
                          .select(lessonColumns)
                          .eq(QStringLiteral("school_id"), schoolId)
                          .eq(QStringLiteral("schedule_version"), version);
    co_return lessonsOf(QList<Json>(rows.begin(), rows.end()));
}

QCoro::Task<QList<Lesson>> LessonsRepository::fetchAllLessons(QString schoolId, std::optional<int> scheduleVersion) const {
    try {
        const int version = co_await m_tables._versionForRead(schoolId, scheduleVersion);
        auto result = co_await fetchAllLessonsStrict(schoolId, version);
        co_return result;
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error fetching lessons: ") + errorText(e));
    }
    co_return QList<Lesson>{};
}

QCoro::Task<QList<Lesson>> LessonsRepository::fetchLessonsInDisplayOrder(QString schoolId, int scheduleVersion) const {
    const QList<QPair<QString, int>> version{{QStringLiteral("schedule_version"), scheduleVersion}};
    QList<Json> rows;
    bool ordered = false;
    try {
        rows = co_await m_tables._selectOrdered(lessonsTable, schoolId, QStringLiteral("display_order"), version);
        ordered = true;
    } catch (const std::exception&) {
        // Read again in creation order below; a failure there reaches the caller.
    }
    if (!ordered)
        rows = co_await m_tables._selectOrdered(lessonsTable, schoolId, QStringLiteral("created_at"), version);
    co_return lessonsOf(rows);
}

QCoro::Task<QList<Json>> LessonsRepository::fetchLessonLoadRows(QString schoolId) const {
    const Json rows = co_await m_tables.from(lessonsTable)
                          .select(QStringLiteral("teacher_id, periods_count, duration, partner_teacher_id, "
                                                 "partner_lesson_indices"))
                          .eq(QStringLiteral("school_id"), schoolId);
    co_return QList<Json>(rows.begin(), rows.end());
}

QCoro::Task<Json> LessonsRepository::addLessonStrict(Lesson lesson, QString schoolId,
                                                   std::optional<int> scheduleVersion) const {
    const int version = co_await m_tables._versionForWrite(schoolId, scheduleVersion);
    const Json highest = co_await m_tables.from(lessonsTable)
                             .select(QStringLiteral("display_order"))
                             .eq(QStringLiteral("school_id"), schoolId)
                             .eq(QStringLiteral("schedule_version"), version)
                             .order(QStringLiteral("display_order"), SortOrder::Descending, NullsOrder::Last)
                             .limit(1);
    int order = 0;
    if (highest.is_array() && !highest.empty()) {
        if (const auto top = json::intOf(json::member(highest.front(), "display_order")))
            order = static_cast<int>(*top) + 1;
    }
    Json row = _lessonRowForWrite(lesson);
    // A lesson that comes with an id made by the caller is stored under it, so that the same insert sent
    // again is refused on the key instead of storing the lesson twice.
    if (!lesson.id.isEmpty())
        row["id"] = lesson.id.toStdString();
    row["school_id"] = schoolId.toStdString();
    row["schedule_version"] = version;
    row["display_order"] = order;
    const Json stored = co_await m_tables.from(lessonsTable).insert(row).select().maybeSingle();
    if (!stored.is_object())
        throw std::runtime_error("Failed to add lesson: the backend gave no row back");
    co_return stored;
}

QCoro::Task<Json> LessonsRepository::addLesson(Lesson lesson, QString schoolId, std::optional<int> scheduleVersion) const {
    try {
        auto result = co_await addLessonStrict(std::move(lesson), schoolId, scheduleVersion);
        co_return result;
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error adding lesson: ") + errorText(e));
    }
    co_return Json(nullptr);
}

QCoro::Task<> LessonsRepository::updateLessonStrict(Lesson lesson) const {
    co_await m_tables.updateRowById(lessonsTable, lesson.id, _lessonRowForWrite(lesson));
}

QCoro::Task<bool> LessonsRepository::updateLesson(Lesson lesson) const {
    try {
        co_await updateLessonStrict(std::move(lesson));
        co_return true;
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error updating lesson: ") + errorText(e));
    }
    co_return false;
}

QCoro::Task<> LessonsRepository::deleteLessonStrict(QString lessonId, QString schoolId) const {
    // One transaction that takes the school's lock before the lesson and its slots (in every version), as
    // a generated save or a study-plan delete does: a plain delete of the row locked them in the opposite
    // order, and the database refused one of the two as a deadlock.
    Json args = Json::object();
    args["p_school_id"] = schoolId.toStdString();
    args["p_lesson_id"] = lessonId.toStdString();
    const Json deleted = co_await m_tables.rpc(QStringLiteral("delete_lesson"), args);
    if (!deleted.is_number_integer() || deleted.get<int>() == 0)
        throw RowNotChangedError();
}

QCoro::Task<bool> LessonsRepository::deleteLesson(QString lessonId, QString schoolId) const {
    try {
        co_await deleteLessonStrict(std::move(lessonId), std::move(schoolId));
        co_return true;
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error deleting lesson: ") + errorText(e));
    }
    co_return false;
}

QCoro::Task<> LessonsRepository::setLessonDisplayOrders(QString schoolId, QList<QPair<QString, int>> orders) const {
    co_await m_tables.setDisplayOrders(lessonsTable, std::move(schoolId), std::move(orders));
}
