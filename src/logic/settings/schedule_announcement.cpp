#include "logic/settings/schedule_announcement.h"

#include <cmath>

namespace {

QString idText(const Json& row, const char* key) {
    return json::textOf(json::member(row, key)).value_or(QString());
}

int numberOf(const Json& answer, const char* key) {
    const Json& v = json::member(answer, key);
    if (v.is_number_integer() || v.is_number_unsigned())
        return static_cast<int>(v.get<long long>());
    if (v.is_number_float())
        return static_cast<int>(std::trunc(v.get<double>()));
    return 0;
}

Json textArray(const QStringList& list) {
    Json out = Json::array();
    for (const QString& s : list)
        out.push_back(s.toStdString());
    return out;
}

}  // namespace

AnnouncementTexts announcementTexts(const QDate& today, const QString& schoolName) {
    // Western digits whatever the locale: the format is built from the numbers themselves.
    const QString date = QStringLiteral("%1/%2/%3")
                             .arg(today.year(), 4, 10, QLatin1Char('0'))
                             .arg(today.month(), 2, 10, QLatin1Char('0'))
                             .arg(today.day(), 2, 10, QLatin1Char('0'));
    const QString trimmed = schoolName.trimmed();
    const QString name = trimmed.isEmpty() ? QStringLiteral("المدرسة") : trimmed;
    const QString tail = QStringLiteral(" الدراسي الجديد بتاريخ ") + date + QStringLiteral(" لمدرستكم ") + name;
    AnnouncementTexts t;
    t.teacherBody = QStringLiteral("تم إصدار الجدول") + tail + QStringLiteral(". يرجى فتح تطبيق المعلم ومراجعة جدولك.");
    t.generalStudentBody =
        QStringLiteral("تم إصدار الجدول") + tail + QStringLiteral(". يرجى فتح تطبيق الطلاب ومراجعة جدولك.");
    t.classTemplate =
        QStringLiteral("تم إصدار جدول الفصل {className}") + tail + QStringLiteral(". يرجى فتح تطبيق الطلاب ومراجعة جدولك.");
    return t;
}

QString classAnnouncementBody(const QString& classTemplate, const QString& className) {
    QString out = classTemplate;
    const qsizetype at = out.indexOf(QStringLiteral("{className}"));
    if (at >= 0)
        out.replace(at, 11, className.isEmpty() ? QStringLiteral("—") : className);
    return out;
}

QString announcementPreview(const AnnouncementTexts& texts, const QString& classPreviewName) {
    return QStringLiteral("المعلم:\n") + texts.teacherBody + QStringLiteral("\n\nالطلاب (عام):\n") +
           texts.generalStudentBody + QStringLiteral("\n\nالطلاب (فصل):\n") +
           classAnnouncementBody(texts.classTemplate, classPreviewName);
}

QStringList announcementTeacherIds(const QList<Json>& teacherRows) {
    QStringList ids;
    for (const Json& row : teacherRows) {
        const QString id = idText(row, "id");
        if (!id.isEmpty() && !ids.contains(id))
            ids.append(id);
    }
    return ids;
}

StudentAudience groupStudentAccounts(const QList<Json>& accountRows) {
    StudentAudience out;
    for (const Json& row : accountRows) {
        const QString id = idText(row, "id");
        if (id.isEmpty())
            continue;
        const QString scope = json::textOf(json::member(row, "scope")).value_or(QStringLiteral("all"));
        const QString classId = idText(row, "class_id");
        if (scope == QLatin1String("all")) {
            out.general.append(id);
        } else if (!classId.isEmpty()) {
            auto it = std::find_if(out.classes.begin(), out.classes.end(),
                                   [&](const auto& group) { return group.first == classId; });
            if (it == out.classes.end())
                out.classes.append({classId, {id}});
            else
                it->second.append(id);
        }
    }
    return out;
}

AnnouncementDelivery readDelivery(const Json& answer) {
    AnnouncementDelivery d;
    if (!answer.is_object())
        return d;
    d.sent = numberOf(answer, "sent");
    d.sentTeachers = numberOf(answer, "sent_teachers");
    d.sentStudents = numberOf(answer, "sent_students");
    return d;
}

Json announcementRequest(const QString& schoolId, const QString& body, const QStringList& teacherIds,
                         const QStringList& studentIds) {
    Json out = Json::object();
    out["school_id"] = schoolId.toStdString();
    out["kind"] = kAnnouncementKind.toStdString();
    out["title"] = kAnnouncementTitle.toStdString();
    out["body"] = body.toStdString();
    out["teacher_ids"] = textArray(teacherIds);
    out["student_ids"] = textArray(studentIds);
    return out;
}

Json announcementLogRow(const QString& schoolId, int scheduleVersion, const QString& body, const QString& scope,
                        const std::optional<QString>& classId, const AnnouncementDelivery& delivery,
                        int requestedTeachers, int requestedStudents, const std::optional<QString>& createdBy) {
    Json row = Json::object();
    row["school_id"] = schoolId.toStdString();
    row["schedule_version"] = scheduleVersion;
    row["title"] = kAnnouncementTitle.toStdString();
    row["message"] = body.toStdString();
    row["kind"] = kAnnouncementKind.toStdString();
    row["target_scope"] = scope.toStdString();
    row["target_class_id"] = classId ? Json(classId->toStdString()) : Json(nullptr);
    row["sent_count"] = delivery.sent;
    row["requested_teachers_count"] = requestedTeachers;
    row["sent_students_count"] = delivery.sentStudents;
    row["requested_students_count"] = requestedStudents;
    row["created_by"] = createdBy ? Json(createdBy->toStdString()) : Json(nullptr);
    return row;
}

QString announcementResultMessage(const AnnouncementDelivery& total, int activeVersion) {
    const QString announced = QStringLiteral(" — الجدول النشط: جدول %1").arg(activeVersion);
    if (total.sent <= 0)
        return QStringLiteral("تم تنفيذ الإرسال، ولم تُسجل أجهزة متاحة حالياً") + announced;
    return QStringLiteral("تم إرسال الإشعار: %1 معلم + %2 طالب").arg(total.sentTeachers).arg(total.sentStudents) + announced;
}
