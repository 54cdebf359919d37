#pragma once

#include "utils/json.h"

#include <QCoroTask>

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class BackendClient;

// One school app admin account (a teacher-app sign-in of the school administration section).
struct SchoolAppAdminRow {
    QString id;
    QString fullName;
    QString username;
    QString role = QStringLiteral("assistant");
    QDateTime createdAt;

    // Missing texts read as "" (role: "assistant"); a missing or unreadable created_at as now.
    static SchoolAppAdminRow fromJson(const Json& row);
    // "مدير" for a manager, "مدير مساعد" for anything else.
    QString roleLabelAr() const;
};

// Where the repository takes the session that authorises its function calls; tests replace it.
class AdminSessionSource {
public:
    virtual ~AdminSessionSource() = default;
    virtual Json currentSession() const = 0;
    virtual QCoro::Task<Json> refreshSession() = 0;  // yields {"session", "user"} or a session
    virtual qint64 nowSeconds() const;
};

// Reads the school's admin accounts and changes them through the manage-school-app-admin function,
// which alone may write them.
class SchoolAppAdminRepository {
public:
    static inline const QString kSessionEnded = QStringLiteral("انتهت الجلسة — أعد تسجيل الدخول من الموقع.");

    // `session` defaults to the client's own authentication state.
    explicit SchoolAppAdminRepository(BackendClient& client, AdminSessionSource* session = nullptr);
    ~SchoolAppAdminRepository();

    // Newest first.
    QCoro::Task<QList<SchoolAppAdminRow>> listForSchool(QString schoolId) const;
    QCoro::Task<void> create(QString schoolId, QString fullName, QString username, QString password,
                             QString role) const;
    QCoro::Task<void> update(QString schoolId, QString id, QString fullName, QString role,
                             std::optional<QString> password) const;
    QCoro::Task<void> remove(QString schoolId, QString id) const;

    // {"Authorization": "Bearer <token>"}; the session is refreshed first when it expires within 90 s.
    QCoro::Task<QMap<QString, QString>> _bearerAuthHeaders() const;

    // The function's bodies, keys in the order the function documents them.
    static Json createBody(const QString& schoolId, const QString& fullName, const QString& username,
                           const QString& password, const QString& role);
    static Json updateBody(const QString& schoolId, const QString& id, const QString& fullName, const QString& role,
                           const std::optional<QString>& password);
    static Json deleteBody(const QString& schoolId, const QString& id);

    // The text of a refused call: the answer's `error`, else "فشل الطلب (رمز <status>)".
    static QString refusalText(int status, const Json& body);

private:
    // The calls outlive the repository when its screen goes during a request: they run on copies of the
    // client and the session source, never on the repository's members after an await.
    static QCoro::Task<QMap<QString, QString>> _headersFrom(std::shared_ptr<AdminSessionSource> session);
    static QCoro::Task<void> _call(BackendClient& client, std::shared_ptr<AdminSessionSource> session, Json body);

    BackendClient& m_client;
    std::shared_ptr<AdminSessionSource> m_session;
};
