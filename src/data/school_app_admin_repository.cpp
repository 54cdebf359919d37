#include "data/school_app_admin_repository.h"

#include "platform/backend_client.h"

#include <QDateTime>

#include <stdexcept>

namespace {

const QString kFunction = QStringLiteral("manage-school-app-admin");

class ClientSession : public AdminSessionSource {
public:
    explicit ClientSession(BackendClient& client) : m_client(client) {}
    Json currentSession() const override { return m_client.auth().currentSession(); }
    QCoro::Task<Json> refreshSession() override {
        auto result = co_await m_client.auth().refreshSession();
        co_return result;
    }

private:
    BackendClient& m_client;
};

QString textField(const Json& row, const char* key) {
    return json::textOf(json::member(row, key)).value_or(QString());
}

}  // namespace

qint64 AdminSessionSource::nowSeconds() const { return QDateTime::currentSecsSinceEpoch(); }

SchoolAppAdminRow SchoolAppAdminRow::fromJson(const Json& row) {
    SchoolAppAdminRow r;
    r.id = textField(row, "id");
    r.fullName = textField(row, "full_name");
    r.username = textField(row, "username");
    if (const auto role = json::textOf(json::member(row, "role")))
        r.role = *role;
    const QDateTime created = QDateTime::fromString(textField(row, "created_at"), Qt::ISODateWithMs);
    r.createdAt = created.isValid() ? created.toLocalTime() : QDateTime::currentDateTime();
    return r;
}

QString SchoolAppAdminRow::roleLabelAr() const {
    return role == QLatin1String("manager") ? QStringLiteral("مدير") : QStringLiteral("مدير مساعد");
}

SchoolAppAdminRepository::SchoolAppAdminRepository(BackendClient& client, AdminSessionSource* session)
    : m_client(client) {
    // A given source belongs to the caller, which keeps it alive; the client's own is shared with the calls.
    if (session)
        m_session = std::shared_ptr<AdminSessionSource>(session, [](AdminSessionSource*) {});
    else
        m_session = std::make_shared<ClientSession>(client);
}

SchoolAppAdminRepository::~SchoolAppAdminRepository() = default;

QCoro::Task<QList<SchoolAppAdminRow>> SchoolAppAdminRepository::listForSchool(QString schoolId) const {
    const Json rows = co_await m_client.from(QStringLiteral("school_app_admins"))
                          .select(QStringLiteral("id, school_id, full_name, username, role, created_at"))
                          .eq(QStringLiteral("school_id"), schoolId)
                          .order(QStringLiteral("created_at"), SortOrder::Descending);
    QList<SchoolAppAdminRow> result;
    if (rows.is_array())
        for (const Json& row : rows)
            result.append(SchoolAppAdminRow::fromJson(row));
    co_return result;
}

Json SchoolAppAdminRepository::createBody(const QString& schoolId, const QString& fullName, const QString& username,
                                          const QString& password, const QString& role) {
    Json body = Json::object();
    body["action"] = "create";
    body["school_id"] = json::toStd(schoolId);
    body["full_name"] = json::toStd(fullName);
    body["username"] = json::toStd(username);
    body["password"] = json::toStd(password);
    body["role"] = json::toStd(role);
    return body;
}

Json SchoolAppAdminRepository::updateBody(const QString& schoolId, const QString& id, const QString& fullName,
                                          const QString& role, const std::optional<QString>& password) {
    Json body = Json::object();
    body["action"] = "update";
    body["school_id"] = json::toStd(schoolId);
    body["id"] = json::toStd(id);
    const QString name = fullName.trimmed();
    if (!name.isEmpty())
        body["full_name"] = json::toStd(name);
    if (!role.isEmpty())
        body["role"] = json::toStd(role);
    if (password && !password->isEmpty())
        body["password"] = json::toStd(*password);
    return body;
}

Json SchoolAppAdminRepository::deleteBody(const QString& schoolId, const QString& id) {
    Json body = Json::object();
    body["action"] = "delete";
    body["school_id"] = json::toStd(schoolId);
    body["id"] = json::toStd(id);
    return body;
}

QString SchoolAppAdminRepository::refusalText(int status, const Json& body) {
    if (body.is_object()) {
        const QString error = json::textOf(json::member(body, "error")).value_or(QString());
        if (!error.isEmpty())
            return error;
    }
    return QStringLiteral("فشل الطلب (رمز %1)").arg(status);
}

QCoro::Task<void> SchoolAppAdminRepository::create(QString schoolId, QString fullName, QString username,
                                                   QString password, QString role) const {
    Json body = createBody(schoolId, fullName, username, password, role);
    BackendClient& client = m_client;
    std::shared_ptr<AdminSessionSource> session = m_session;
    co_await _call(client, std::move(session), std::move(body));
}

QCoro::Task<void> SchoolAppAdminRepository::update(QString schoolId, QString id, QString fullName, QString role,
                                                   std::optional<QString> password) const {
    Json body = updateBody(schoolId, id, fullName, role, password);
    BackendClient& client = m_client;
    std::shared_ptr<AdminSessionSource> session = m_session;
    co_await _call(client, std::move(session), std::move(body));
}

QCoro::Task<void> SchoolAppAdminRepository::remove(QString schoolId, QString id) const {
    Json body = deleteBody(schoolId, id);
    BackendClient& client = m_client;
    std::shared_ptr<AdminSessionSource> session = m_session;
    co_await _call(client, std::move(session), std::move(body));
}

QCoro::Task<QMap<QString, QString>> SchoolAppAdminRepository::_bearerAuthHeaders() const {
    std::shared_ptr<AdminSessionSource> source = m_session;
    const QMap<QString, QString> headers = co_await _headersFrom(std::move(source));
    co_return headers;
}

QCoro::Task<QMap<QString, QString>> SchoolAppAdminRepository::_headersFrom(std::shared_ptr<AdminSessionSource> source) {
    Json session = source->currentSession();
    if (session.is_object()) {
        const auto expiresAt = json::intOf(json::member(session, "expires_at"));
        if (expiresAt && source->nowSeconds() >= *expiresAt - 90) {
            const Json refreshed = co_await source->refreshSession();
            const Json& inner = json::member(refreshed, "session");
            if (inner.is_object())
                session = inner;
            else if (refreshed.is_object() && refreshed.contains("access_token"))
                session = refreshed;
            else
                session = source->currentSession();
        }
    }
    const QString token = session.is_object() ? json::textOf(json::member(session, "access_token")).value_or(QString())
                                              : QString();
    if (token.isEmpty())
        throw std::runtime_error(kSessionEnded.toStdString());
    QMap<QString, QString> headers;
    headers.insert(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
    co_return headers;
}

QCoro::Task<void> SchoolAppAdminRepository::_call(BackendClient& client, std::shared_ptr<AdminSessionSource> session,
                                                  Json body) {
    const QMap<QString, QString> auth = co_await _headersFrom(std::move(session));
    QList<QPair<QByteArray, QByteArray>> headers;
    for (auto it = auth.begin(); it != auth.end(); ++it)
        headers.append({it.key().toUtf8(), it.value().toUtf8()});
    try {
        co_await client.functions().invoke(kFunction, std::move(body), std::move(headers));
    } catch (const BackendError& e) {
        // No answer at all keeps the transport's own text; a refusal shows the function's words.
        if (e.status() == 0)
            throw;
        throw std::runtime_error(refusalText(e.status(), e.body()).toStdString());
    }
}
