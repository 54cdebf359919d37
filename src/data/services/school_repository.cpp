#include "data/services/school_repository.h"

#include "platform/backend_client.h"

#include <QRegularExpression>

QCoro::Task<Json> SchoolRepository::fetchSchoolRowStrict(QString schoolId) const {
    const Json row = co_await m_tables.from(QStringLiteral("schools")).select().eq(QStringLiteral("id"), schoolId).single();
    co_return row;
}

QCoro::Task<School> SchoolRepository::fetchSchoolDataStrict(QString schoolId) const {
    const Json row = co_await fetchSchoolRowStrict(schoolId);
    co_return School::fromJson(row);
}

QCoro::Task<School> SchoolRepository::fetchSchoolData(QString schoolId) const {
    try {
        auto result = co_await fetchSchoolDataStrict(schoolId);
        co_return result;
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error fetching school data: ") + errorText(e));
    }
    co_return School::defaultSchool(schoolId);
}

QCoro::Task<Json> SchoolRepository::fetchActiveScheduleVersionValue(QString schoolId) const {
    const Json row = co_await m_tables.from(QStringLiteral("schools"))
                         .select(QStringLiteral("active_schedule_version"))
                         .eq(QStringLiteral("id"), schoolId)
                         .single();
    co_return json::member(row, "active_schedule_version");
}

QCoro::Task<int> SchoolRepository::fetchActiveScheduleVersion(QString schoolId) const {
    const Json value = co_await fetchActiveScheduleVersionValue(schoolId);
    const std::optional<long long> version = json::intOf(value);
    if (!version || *version < 1 || *version > 3)
        throw FormatError("schools.active_schedule_version is not a schedule version: " + value.dump());
    co_return static_cast<int>(*version);
}

QCoro::Task<Json> SchoolRepository::fetchWorkDaysValue(QString schoolId) const {
    FilterBuilder query = m_tables.from(QStringLiteral("schools")).select(QStringLiteral("work_days"));
    query.eq(QStringLiteral("id"), schoolId).maybeSingle();
    const Json row = co_await query;
    co_return row.is_null() ? Json(nullptr) : json::member(row, "work_days");
}

QCoro::Task<bool> SchoolRepository::updateSchoolRow(QString schoolId, Json values) const {
    const Json rows =
        co_await m_tables.from(QStringLiteral("schools")).update(values).eq(QStringLiteral("id"), schoolId).select(QStringLiteral("id"));
    co_return rows.is_array() && !rows.empty();
}

QCoro::Task<Json> SchoolRepository::fetchReportStyle(QString schoolId) const {
    FilterBuilder query = m_tables.from(QStringLiteral("schools")).select(QStringLiteral("report_style"));
    query.eq(QStringLiteral("id"), schoolId).maybeSingle();
    const Json row = co_await query;
    co_return row.is_null() ? Json(nullptr) : json::member(row, "report_style");
}

QCoro::Task<CheckedRowWrite> SchoolRepository::updateReportStyleChecked(QString schoolId, Json loaded,
                                                                        Json document) const {
    const Json expected = rowOf("report_style", std::move(loaded));
    const Json values = rowOf("report_style", std::move(document));
    const CheckedRowWrite written = co_await m_tables.updateRowChecked(QStringLiteral("schools"), schoolId, schoolId,
                                                                       expected, values);
    co_return written;
}

QCoro::Task<QString> SchoolRepository::fetchSchoolName(QString schoolId) const {
    const Json row = co_await m_tables.from(QStringLiteral("schools"))
                         .select(QStringLiteral("name"))
                         .eq(QStringLiteral("id"), schoolId)
                         .maybeSingle();
    co_return json::textOr(row, "name");
}

QCoro::Task<QString> SchoolRepository::uploadPublicFile(QString bucket, QString objectPath, QByteArray bytes,
                                                       QString contentType) const {
    StorageClient& storage = m_tables.client().storage();
    co_await storage.upload(bucket, objectPath, bytes, contentType);
    co_return storage.publicUrl(bucket, objectPath);
}

// --- The owner's school

Json SchoolRepository::defaultSchoolRow(const QString& ownerId, const QString& prefix) {
    Json row = Json::object();
    row["name"] = "مدرسة جديدة";
    row["principal_name"] = "";
    row["owner_id"] = json::toStd(ownerId);
    if (!prefix.isEmpty())
        row["student_access_prefix"] = json::toStd(prefix);
    row["work_days"] = Json::array({"الأحد", "الاثنين", "الثلاثاء", "الأربعاء", "الخميس"});
    return row;
}

QCoro::Task<QString> SchoolRepository::findOwnerSchoolId(QString ownerId) const {
    // The query is a named local: GCC 12 mishandles builder temporaries inside a co_await expression.
    FilterBuilder query = m_tables.from(QStringLiteral("schools")).select(QStringLiteral("id"));
    query.eq(QStringLiteral("owner_id"), ownerId).limit(1).maybeSingle();
    const Json row = co_await query;
    if (!row.is_object())
        co_return QString();
    co_return json::textOf(json::member(row, "id")).value_or(QString());
}

QCoro::Task<QString> SchoolRepository::insertDefaultSchool(QString ownerId, QString prefix) const {
    const Json school = defaultSchoolRow(ownerId, prefix);
    // After a sign-up the sign-up screen and the gate both make the owner's school: the second insert
    // takes nothing on the owner's key instead of failing in the database (an error in its log at every
    // sign-up), and the school there is is read back.
    FilterBuilder query = m_tables.from(QStringLiteral("schools")).upsert(school, QStringLiteral("owner_id"), true);
    query.select(QStringLiteral("id")).maybeSingle();
    const Json row = co_await query;
    if (row.is_object())
        co_return json::textOf(json::member(row, "id")).value_or(QString());
    QString existing = co_await findOwnerSchoolId(ownerId);
    co_return existing;
}

// --- The school's announcement

QCoro::Task<QString> SchoolRepository::fetchClassNameWithActiveAccount(QString schoolId) const {
    const Json account = co_await m_tables.from(QStringLiteral("student_view_accounts"))
                             .select(QStringLiteral("class_id"))
                             .eq(QStringLiteral("school_id"), schoolId)
                             .eq(QStringLiteral("scope"), QStringLiteral("class"))
                             .eq(QStringLiteral("is_active"), true)
                             .limit(1)
                             .maybeSingle();
    const QString classId = json::textOr(account, "class_id");
    if (classId.isEmpty())
        co_return QString();
    const Json cls = co_await m_tables.from(QStringLiteral("classes"))
                         .select(QStringLiteral("name"))
                         .eq(QStringLiteral("id"), classId)
                         .maybeSingle();
    co_return json::textOr(cls, "name");
}

QCoro::Task<QList<Json>> SchoolRepository::fetchTeacherIdRows(QString schoolId) const {
    const Json rows = co_await m_tables.from(QStringLiteral("teachers"))
                          .select(QStringLiteral("id"))
                          .eq(QStringLiteral("school_id"), schoolId)
                          .order(QStringLiteral("created_at"))
                          .order(QStringLiteral("id"));
    co_return QList<Json>(rows.begin(), rows.end());
}

QCoro::Task<QList<Json>> SchoolRepository::fetchActiveStudentAccounts(QString schoolId) const {
    const Json rows = co_await m_tables.from(QStringLiteral("student_view_accounts"))
                          .select(QStringLiteral("id, scope, class_id"))
                          .eq(QStringLiteral("school_id"), schoolId)
                          .eq(QStringLiteral("is_active"), true)
                          .order(QStringLiteral("created_at"))
                          .order(QStringLiteral("id"));
    co_return QList<Json>(rows.begin(), rows.end());
}

QCoro::Task<QList<Json>> SchoolRepository::fetchIdNameRows(QString table, QString schoolId, QStringList ids) const {
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    QStringList wanted;
    for (const QString& id : ids)
        if (!wanted.contains(id) && uuid.match(id).hasMatch())
            wanted << id;
    if (wanted.isEmpty())
        co_return QList<Json>{};
    const Json rows = co_await m_tables.from(table)
                          .select(QStringLiteral("id, name"))
                          .eq(QStringLiteral("school_id"), schoolId)
                          .in(QStringLiteral("id"), wanted);
    co_return QList<Json>(rows.begin(), rows.end());
}

QCoro::Task<Json> SchoolRepository::notifySubstitutionFcm(Json request) const {
    auto answer = co_await m_tables.client().functions().invoke(QStringLiteral("notify-substitution-fcm"), request);
    co_return answer;
}

QCoro::Task<> SchoolRepository::insertScheduleNotificationLog(Json row) const {
    // Under an id made now, so that a send again after a lost answer logs the announcement once.
    co_await m_tables._insertOnce(QStringLiteral("schedule_notification_logs"), std::move(row));
}
