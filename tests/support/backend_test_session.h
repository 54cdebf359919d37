#pragma once

// What the data and provider tests share: a client holding a fresh owner's session, rows seeded
// straight through the REST interface, a task runner and a counter of the client's requests.

#include "platform/backend_client.h"
#include "platform/preferences.h"
#include "test_backend.h"
#include "test_sql.h"
#include "../support/run_task.h"

#include <QCoroTask>

#include <QEventLoop>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

// The text of the failure a task ends with; empty when it succeeds (whatever it yields).
template <class T>
QString failureOf(QCoro::Task<T> task) {
    try {
        runTask(std::move(task));
    } catch (const BackendError& e) {
        return e.text();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// A new owner with a school, and a client that holds its session as if it had signed in earlier.
class OwnerSession {
public:
    explicit OwnerSession(const TestBackend& backend) : OwnerSession(backend, backend.createOwner()) {}
    // The same for an account made elsewhere (an operator's, say, with its token).
    OwnerSession(const TestBackend& backend, TestOwner account) : backend(backend), owner(std::move(account)) {
        const QString path = m_dir.filePath(QStringLiteral("prefs.json"));
        {
            Preferences seed(path);
            const QByteArray payload = QByteArray::fromBase64(owner.accessToken.section('.', 1, 1).toLatin1(),
                                                              QByteArray::Base64UrlEncoding);
            const long long expiresAt = json::intOf(json::member(json::parse(payload), "exp")).value_or(0);
            const Json session{{"access_token", owner.accessToken.toStdString()},
                               {"token_type", "bearer"},
                               {"expires_in", 3600},
                               {"expires_at", expiresAt},
                               {"refresh_token", "not-used-here"},
                               {"user", {{"id", owner.userId.toStdString()}, {"email", owner.email.toStdString()}}}};
            const QString key =
                QStringLiteral("sb-") + QUrl(backend.url()).host().section('.', 0, 0) + QStringLiteral("-auth-token");
            seed.setString(key, QString::fromUtf8(json::dump(session)));
        }
        m_prefs = std::make_unique<Preferences>(path);
        m_client = std::make_unique<BackendClient>(backend.url(), backend.anonKey(), *m_prefs);
    }

    BackendClient& client() const { return *m_client; }
    const QString& schoolId() const { return owner.schoolId; }

    // --- Rows written and read around the code under test, as this owner (a busy server waited out, as the
    // application waits it out).

    // Inserts a row or an array of rows (school_id added where missing); yields the stored rows.
    Json insert(const QString& table, Json rows) const {
        if (!rows.is_array())
            rows = Json::array({rows});
        for (Json& row : rows)
            if (!row.contains("school_id") && table != QLatin1String("subjects_fixed"))
                row["school_id"] = owner.schoolId.toStdString();
        return expect(backend.requestWhenServed("POST", "/rest/v1/" + table, rows, owner.accessToken,
                                      {{"Prefer", "return=representation"}}),
                      201);
    }
    Json insertOne(const QString& table, Json row) const { return insert(table, std::move(row)).at(0); }

    // GET /rest/v1/<table>?<query> (the school's rows when the query names no school).
    Json select(const QString& table, const QString& query = {}) const {
        QString q = query;
        if (!q.contains(QLatin1String("school_id=")) && table != QLatin1String("subjects_fixed") &&
            table != QLatin1String("schools"))
            q += (q.isEmpty() ? QString() : QStringLiteral("&")) + QStringLiteral("school_id=eq.") + owner.schoolId;
        return expect(backend.requestWhenServed("GET", "/rest/v1/" + table + "?" + q, nullptr, owner.accessToken), 200);
    }

    void patch(const QString& table, const QString& query, const Json& values) const {
        expect(backend.requestWhenServed("PATCH", "/rest/v1/" + table + "?" + query, values, owner.accessToken), 204);
    }

    // The school's week (work_days, periods_count, schedule_versions_config, active_schedule_version: those
    // of `values`) stored under the slots already placed, as a school's data may stand from before: written
    // as the superuser on the settings save's behalf, since a plain update may not move or strand slots.
    void storeWeek(const Json& values) const {
        const TestSql sql(backend);
        sql.value("select set_config('tavro.settings_save', $1, false)", {owner.schoolId});
        const TestSql::Result r = sql.exec(
            "update public.schools s set "
            "work_days = case when $2::jsonb ? 'work_days' "
            "  then array(select json_array_elements_text($2::json -> 'work_days')) else s.work_days end, "
            "periods_count = case when $2::jsonb ? 'periods_count' "
            "  then ($2::json ->> 'periods_count')::int else s.periods_count end, "
            "schedule_versions_config = case when $2::jsonb ? 'schedule_versions_config' "
            "  then $2::json -> 'schedule_versions_config' else s.schedule_versions_config end, "
            "active_schedule_version = case when $2::jsonb ? 'active_schedule_version' "
            "  then ($2::json ->> 'active_schedule_version')::int else s.active_schedule_version end "
            "where s.id = $1",
            {owner.schoolId, QString::fromStdString(values.dump())});
        if (!r.ok())
            throw std::runtime_error("storing the week failed: " + r.message.toStdString());
    }

    // Deletes one row by id (a subject a teacher still names, say: rows may outlive what they name).
    void remove(const QString& table, const QString& id) const {
        expect(backend.requestWhenServed("DELETE", "/rest/v1/" + table + "?id=eq." + id, nullptr, owner.accessToken), 204);
    }

    void setActiveVersion(int version) const {
        patch(QStringLiteral("schools"), QStringLiteral("id=eq.") + owner.schoolId,
              Json{{"active_schedule_version", version}});
    }

    QString subject(const QString& name = QStringLiteral("رياضيات")) const {
        return idOf(insertOne(QStringLiteral("subjects"), Json{{"name", name.toStdString()}}));
    }
    QString teacher(const QString& name, Json extra = Json::object()) const {
        extra["name"] = name.toStdString();
        return idOf(insertOne(QStringLiteral("teachers"), extra));
    }
    QString classroom(const QString& name = QStringLiteral("قاعة 1")) const {
        return idOf(insertOne(QStringLiteral("classrooms"), Json{{"name", name.toStdString()}}));
    }
    QString lesson(const QString& subjectId, int version = 1, Json extra = Json::object()) const {
        extra["subject_id"] = subjectId.toStdString();
        extra["schedule_version"] = version;
        if (!extra.contains("class_ids"))
            extra["class_ids"] = Json::array({"c1"});
        return idOf(insertOne(QStringLiteral("lessons"), extra));
    }
    // `count` slots of the lesson in `version`, on distinct cells of the week (8 periods of the 7 days; beyond
    // 56 slots the cells come round again); yields their ids in insert order.
    // The whole week, seven days of ten periods: a slot lies inside its school's week, and rows past the
    // default one (five days of seven periods) need it.
    void widenWeek() const {
        patch(QStringLiteral("schools"), QStringLiteral("id=eq.") + owner.schoolId,
              Json{{"work_days", Json::array({"الأحد", "الاثنين", "الثلاثاء", "الأربعاء", "الخميس", "الجمعة", "السبت"})},
                   {"periods_count", 10}});
    }

    // `count` slots of the lesson, eight a day over the seven days (past seven of them, in the whole week).
    QStringList addSlots(const QString& lessonId, int version, int count, Json extra = Json::object()) const {
        if (count > 7)
            widenWeek();
        Json rows = Json::array();
        for (int i = 0; i < count; ++i) {
            Json row = extra;
            row["lesson_id"] = lessonId.toStdString();
            row["schedule_version"] = version;
            row["day_index"] = i / 8 % 7;
            row["period_index"] = i % 8;
            rows.push_back(row);
        }
        QStringList ids;
        if (count > 0)
            for (const Json& r : insert(QStringLiteral("schedule_slots"), rows))
                ids << idOf(r);
        return ids;
    }

    static QString idOf(const Json& row) { return QString::fromStdString(row.at("id").get<std::string>()); }

    const TestBackend& backend;
    const TestOwner owner;

private:
    static Json expect(const TestResponse& r, int status) {
        if (r.status != status)
            throw std::runtime_error(("unexpected answer " + QString::number(r.status) + ": " + QString::fromUtf8(r.raw))
                                         .toStdString());
        return r.body;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<Preferences> m_prefs;
    std::unique_ptr<BackendClient> m_client;
};

// The data layer's diagnostic lines, off by default, which tests check with QTest::ignoreMessage.
inline const QString kDiagnosticLogRules = QStringLiteral("tavro.data.debug=true");

// Counts the client's requests ("GET /rest/v1/schedule_slots") through its debug log while it lives.
class RequestCounter {
public:
    RequestCounter() {
        QLoggingCategory::setFilterRules(kDiagnosticLogRules + QStringLiteral("\ntavro.backend.http.debug=true"));
        _lines().clear();
        _previous() = qInstallMessageHandler(&RequestCounter::_handle);
    }
    ~RequestCounter() {
        qInstallMessageHandler(_previous());
        QLoggingCategory::setFilterRules(kDiagnosticLogRules);
    }

    // Requests whose method and path are exactly these.
    int count(const QString& method, const QString& path) const {
        int n = 0;
        for (const QString& line : _lines())
            if (line.startsWith(method + QLatin1Char(' ') + path + QLatin1Char(' ')))
                ++n;
        return n;
    }

private:
    static void _handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (context.category && qstrcmp(context.category, "tavro.backend.http") == 0) {
            _lines() << message;
            return;
        }
        if (_previous())
            _previous()(type, context, message);
    }
    static QStringList& _lines() {
        static QStringList lines;
        return lines;
    }
    static QtMessageHandler& _previous() {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
};
