#include "data/services/statistics_repository.h"

#include "data/models/lesson.h"
#include "data/services/timetable_repository.h"

#include "platform/backend_client.h"

#include <QSet>

#include <cmath>

namespace {

const QString statisticsTable = QStringLiteral("schedule_statistics");

long long intOrDefault(const Json& v, long long fallback)
{
    if (v.is_null())
        return fallback;
    return json::intOf(v, true).value_or(fallback);
}

// The weekly periods a lesson row asks for: weekly_lessons when set (0 counts), else
// periods_count × duration (each 1 when null).
long long weeklyPeriods(const Json& lesson)
{
    const Json& weekly = json::member(lesson, "weekly_lessons");
    if (!weekly.is_null())
        return intOrDefault(weekly, 0);
    return intOrDefault(json::member(lesson, "periods_count"), 1) * intOrDefault(json::member(lesson, "duration"), 1);
}

// The text key of an id or index as stored; null counts as "0" for the indexes.
std::string indexKey(const Json& v)
{
    if (v.is_null())
        return "0";
    return json::textOf(v).value_or(QStringLiteral("0")).toStdString();
}

std::optional<std::string> idKey(const Json& v)
{
    if (v.is_null())
        return std::nullopt;
    if (const auto t = json::textOf(v))
        return t->toStdString();
    return std::nullopt;
}

bool listsId(const Json& classIds, const std::string& id)
{
    if (!classIds.is_array())
        return false;
    for (const Json& c : classIds)
        if (c.is_string() && c.get_ref<const std::string&>() == id)
            return true;
    return false;
}

// The class ids a lesson row lists (text entries only; none when class_ids is null).
QStringList classIdsOf(const Json& lesson)
{
    QStringList out;
    const Json& classIds = json::member(lesson, "class_ids");
    if (classIds.is_array())
        for (const Json& c : classIds)
            if (c.is_string())
                out.append(QString::fromStdString(c.get_ref<const std::string&>()));
    return out;
}

// Counts into an ordered document, so keys keep the order of their first occurrence.
void bump(Json& doc, const std::string& key)
{
    if (doc.contains(key))
        doc[key] = doc[key].get<long long>() + 1;
    else
        doc[key] = 1;
}

}  // namespace

Json StatisticsRepository::_calculateStatistics(const QList<Json>& classes, const QList<Json>& lessons,
                                           const QList<Json>& slotRows, const QList<Json>& teachers)
{
    // A lesson whose classes were all deleted is taught to nobody: it is not part of the plan's periods, so
    // not counted as unplaced either.
    QSet<QString> knownClassIds;
    for (const Json& c : classes)
        if (const auto id = idKey(json::member(c, "id")))
            knownClassIds.insert(QString::fromStdString(*id));
    long long totalLessons = 0;
    for (const Json& l : lessons)
        if (!Lesson::namesOnlyDeletedClasses(classIdsOf(l), knownClassIds))
            totalLessons += weeklyPeriods(l);

    QList<const Json*> placed;
    for (const Json& s : slotRows)
        if (!json::member(s, "lesson_id").is_null())
            placed.append(&s);
    const long long assigned = placed.size();
    const long long unassigned = std::clamp(totalLessons - assigned, 0LL, std::max(0LL, totalLessons));

    std::map<std::string, std::string> teacherOfLesson;
    for (const Json& l : lessons) {
        const auto id = idKey(json::member(l, "id"));
        const auto teacher = idKey(json::member(l, "teacher_id"));
        if (id && teacher)
            teacherOfLesson[*id] = *teacher;
    }

    Json teachersStats = Json::object();
    for (const Json& t : teachers) {
        const std::string teacherId = idKey(json::member(t, "id")).value_or(std::string());
        long long actual = 0;
        Json periods = Json::object();
        for (const Json* s : placed) {
            const auto lessonId = idKey(json::member(*s, "lesson_id"));
            const auto it = lessonId ? teacherOfLesson.find(*lessonId) : teacherOfLesson.end();
            if (it == teacherOfLesson.end() || it->second != teacherId)
                continue;
            ++actual;
            bump(periods, indexKey(json::member(*s, "period_index")));
        }
        const long long target = intOrDefault(json::member(t, "target_periods_per_week"), 24);
        const long long percentage =
            target <= 0 ? 0 : static_cast<long long>(std::round(static_cast<double>(actual) / static_cast<double>(target) * 100.0));
        Json entry = Json::object();
        entry["name"] = json::member(t, "name");
        entry["actual_periods"] = actual;
        entry["target_periods"] = target;
        entry["difference"] = actual - target;
        entry["utilization_percentage"] = percentage;
        entry["periods_distribution"] = std::move(periods);
        teachersStats[teacherId] = std::move(entry);
    }

    Json classesStats = Json::object();
    for (const Json& c : classes) {
        const std::string classId = idKey(json::member(c, "id")).value_or(std::string());
        long long planned = 0;
        for (const Json& l : lessons)
            if (listsId(json::member(l, "class_ids"), classId))
                planned += weeklyPeriods(l);
        long long classPlaced = 0;
        for (const Json* s : placed) {
            const Json& lesson = json::member(*s, "lesson");
            if (lesson.is_object() && listsId(json::member(lesson, "class_ids"), classId))
                ++classPlaced;
        }
        Json entry = Json::object();
        entry["name"] = json::member(c, "name");
        entry["total_lessons"] = planned;
        entry["assigned_lessons"] = classPlaced;
        classesStats[classId] = std::move(entry);
    }

    Json rooms = Json::object();
    Json periods = Json::object();
    Json days = Json::object();
    for (const Json* s : placed) {
        if (const auto room = idKey(json::member(*s, "assigned_room_id")))
            bump(rooms, *room);
        bump(periods, indexKey(json::member(*s, "period_index")));
        bump(days, indexKey(json::member(*s, "day_index")));
    }

    Json out = Json::object();
    out["total_lessons"] = totalLessons;
    out["assigned_lessons"] = assigned;
    out["unassigned_lessons"] = unassigned;
    out["total_conflicts"] = 0;
    out["teacher_conflicts"] = 0;
    out["class_conflicts"] = 0;
    out["room_conflicts"] = 0;
    out["total_teachers"] = teachers.size();
    out["teachers_stats"] = std::move(teachersStats);
    out["total_classes"] = classes.size();
    out["classes_stats"] = std::move(classesStats);
    out["total_rooms"] = rooms.size();
    out["rooms_utilization"] = std::move(rooms);
    out["periods_distribution"] = std::move(periods);
    out["days_distribution"] = std::move(days);
    return out;
}

QCoro::Task<Json> StatisticsRepository::fetchLatestStatisticsStrict(QString schoolId, int scheduleVersion) const
{
    auto result = co_await m_tables.from(statisticsTable)
        .select()
        .eq(QStringLiteral("school_id"), schoolId)
        .eq(QStringLiteral("schedule_version"), scheduleVersion)
        .order(QStringLiteral("calculated_at"), SortOrder::Descending, NullsOrder::Last)
        .limit(1)
        .maybeSingle();
    co_return result;
}

QCoro::Task<Json> StatisticsRepository::fetchLatestStatistics(QString schoolId, int scheduleVersion) const
{
    try {
        Json result = co_await fetchLatestStatisticsStrict(schoolId, scheduleVersion);
        co_return result;
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("❌ Error fetching statistics: ") + errorText(e));
    }
    co_return Json(nullptr);
}

QCoro::Task<std::optional<QString>> StatisticsRepository::calculateAndSaveStatistics(QString schoolId,
                                                                                int scheduleVersion) const
{
    try {
        const TimetableRepository timetable(m_tables.client());
        const ScheduleSlotRows slotRows = co_await timetable._pagedSelectScheduleSlots(
            schoolId, scheduleVersion, TimetableRepository::embeddedSlotSelection, TimetableRepository::embeddedSlotPageSize);
        const Json teacherRows = co_await m_tables.from(QStringLiteral("teachers")).select().eq(QStringLiteral("school_id"), schoolId);
        const Json classRows = co_await m_tables.from(QStringLiteral("classes")).select().eq(QStringLiteral("school_id"), schoolId);
        const Json lessonRows = co_await m_tables.from(QStringLiteral("lessons"))
                                    .select()
                                    .eq(QStringLiteral("school_id"), schoolId)
                                    .eq(QStringLiteral("schedule_version"), scheduleVersion);
        const auto listOf = [](const Json& rows) {
            QList<Json> list;
            if (rows.is_array())
                for (const Json& r : rows)
                    list.append(r);
            return list;
        };
        const Json computed = _calculateStatistics(listOf(classRows), listOf(lessonRows), slotRows, listOf(teacherRows));
        Json row = Json::object();
        row["school_id"] = schoolId.toStdString();
        row["schedule_version"] = scheduleVersion;
        row["snapshot_id"] = nullptr;
        for (auto it = computed.begin(); it != computed.end(); ++it)
            row[it.key()] = it.value();
        const Json stored = co_await m_tables._insertReturningRow(statisticsTable, row);
        const QString id = json::textOf(json::member(stored, "id")).value_or(QString());
        logDiagnostic(QStringLiteral("✅ تم حساب وحفظ الإحصائيات"));
        co_return id;
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("❌ Error calculating statistics: ") + errorText(e));
    }
    co_return std::nullopt;
}
