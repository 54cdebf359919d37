#include "data/services/timetable_repository.h"

#include "platform/backend_client.h"

#include <stdexcept>

namespace {

int intMember(const Json& obj, const char* key) {
    return static_cast<int>(json::intOf(json::member(obj, key)).value_or(0));
}

CopyScheduleResult copiedOf(const Json& answer) {
    CopyScheduleResult result;
    result.lessons = intMember(answer, "lessons");
    result.slotCount = intMember(answer, "slots");
    result.slotsLeftOut = intMember(answer, "slots_left_out");
    result.slotsOverCount = intMember(answer, "slots_over_count");
    result.teachers = intMember(answer, "teachers");
    return result;
}

}  // namespace

QCoro::Task<CopyScheduleResult> TimetableRepository::copySchedule(QString schoolId, int sourceVersion,
                                                              int targetVersion) const {
    CopyScheduleResult result;
    try {
        if (sourceVersion < 1 || sourceVersion > 3 || targetVersion < 1 || targetVersion > 3)
            throw std::runtime_error(QStringLiteral("رقم الجدول يجب أن يكون بين 1 و 3").toStdString());
        if (sourceVersion == targetVersion)
            throw std::runtime_error(QStringLiteral("لا يمكن نسخ الجدول إلى نفسه").toStdString());
        Json args = Json::object();
        args["p_school_id"] = schoolId.toStdString();
        args["p_source"] = sourceVersion;
        args["p_target"] = targetVersion;
        const Json answer = co_await m_tables.client().writeOnce(QStringLiteral("copy_schedule_version"), args);
        result = copiedOf(answer);
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error copying schedule: ") + errorText(e));
        throw;
    }
    logDiagnostic(QStringLiteral("تم نسخ الخطة الدراسية (%1 حصة)").arg(result.lessons));
    if (result.slotCount + result.slotsLeftOut + result.slotsOverCount == 0)
        logDiagnostic(QStringLiteral("جدول الحصص المصدر (%1) فارغ").arg(sourceVersion));
    if (result.slotsLeftOut > 0)
        logDiagnostic(QStringLiteral("لم تُنسخ %1 حصة لأن أيامها ليست من أيام دوام الجدول %2")
                          .arg(result.slotsLeftOut)
                          .arg(targetVersion));
    if (result.slotsOverCount > 0)
        logDiagnostic(QStringLiteral("لم تُنسخ %1 حصة لأنها تزيد على عدد حصص دروسها في الخطة").arg(result.slotsOverCount));
    if (result.teachers > 0)
        logDiagnostic(QStringLiteral("تم نسخ إعفاءات وقفل المعلمين (%1 معلم)").arg(result.teachers));
    logDiagnostic(QStringLiteral("تم نسخ الجدول %1 إلى %2 بنجاح (%3 حصة في الجدول، %4 حصة في الخطة)")
                      .arg(sourceVersion)
                      .arg(targetVersion)
                      .arg(result.slotCount + result.slotsLeftOut + result.slotsOverCount)
                      .arg(result.lessons));
    co_return result;
}

QCoro::Task<CopyScheduleCount> TimetableRepository::countScheduleCopy(QString schoolId, int sourceVersion,
                                                                      int targetVersion) const {
    Json args = Json::object();
    args["p_school_id"] = schoolId.toStdString();
    args["p_source"] = sourceVersion;
    args["p_target"] = targetVersion;
    // Read only: the count writes nothing and waits for no save.
    const Json answer = co_await m_tables.rpc(QStringLiteral("count_schedule_copy"), args);
    for (const char* key : {"target_slots", "target_lessons", "slots", "lessons"})
        if (!json::intOf(json::member(answer, key)))
            throw FormatError(std::string("count_schedule_copy: the count has no ") + key);
    CopyScheduleCount count;
    count.targetPeriods = intMember(answer, "target_slots");
    count.targetLessons = intMember(answer, "target_lessons");
    count.copied = copiedOf(answer);
    const Json& active = json::member(answer, "target_active");
    count.targetActive = active.is_boolean() && active.get<bool>();
    co_return count;
}
