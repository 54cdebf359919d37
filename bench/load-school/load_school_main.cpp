// tavro-load-school: loads an engine-benchmark instance file into a school of a running tavro-backend,
// so that a realistic school can be opened and generated in the application.
//
//   tavro-load-school INSTANCE.json --url URL --anon-key KEY [--email E --password P] [--new-ids]
//
// Without --email a new owner is signed up (the backend must confirm sign-ups at once, its default)
// and its address and password are printed. The school gets the instance's settings; its teachers,
// subjects, classes, classrooms and lessons (and kept slots) are inserted, the lessons' version
// becoming the active one. The instance's ids are kept, so that a generation with a fixed seed
// repeats the benchmark's; --new-ids gives every row a new id instead (a second copy of a school).
// Teachers' phone numbers and PINs are not loaded: they are unique across all schools.
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QFile>
#include <QUrl>
#include <QUuid>

#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>

using Json = nlohmann::ordered_json;

namespace {

// Holds one HTTP connection to the backend and the key and token that go into every request's
// headers; `call` is the only way the rest of the program talks to it.
class Backend {
public:
    // Only the URL's host and port are used, with port 80 when the URL names none; its scheme and
    // path are not read.
    Backend(const QUrl& url, std::string anonKey)
        : m_client(url.host().toStdString(), url.port(80)), m_anonKey(std::move(anonKey)) {
        // Both timeouts are 120 seconds, so a large batch insert has time to finish before the
        // call gives up.
        m_client.set_read_timeout(120, 0);
        m_client.set_write_timeout(120, 0);
    }

    // Once a non-empty token is set, it replaces the anon key in the Authorization header. An
    // empty token falls back to the anon key.
    void setToken(std::string token) { m_token = std::move(token); }

    // Throws with the backend's answer unless the status is `expected`.
    Json call(const std::string& method, const std::string& path, const Json& body, int expected,
              const httplib::Headers& extra = {}) {
        // The anon key is always sent as `apikey`. The bearer is the user's token when set, else
        // the anon key, which is what the sign-up and sign-in calls run with.
        httplib::Headers headers{{"apikey", m_anonKey},
                                 {"Authorization", "Bearer " + (m_token.empty() ? m_anonKey : m_token)}};
        headers.insert(extra.begin(), extra.end());
        // A null body, as the GET calls pass, sends an empty payload instead of the text "null".
        const std::string payload = body.is_null() ? std::string() : body.dump();
        httplib::Result r{nullptr, httplib::Error::Unknown};
        // Only GET, POST and PATCH send anything. Any other method leaves `r` without a response
        // and ends in the no-answer exception below.
        if (method == "GET")
            r = m_client.Get(path, headers);
        else if (method == "POST")
            r = m_client.Post(path, headers, payload, "application/json");
        else if (method == "PATCH")
            r = m_client.Patch(path, headers, payload, "application/json");
        if (!r)
            throw std::runtime_error(method + " " + path + ": no answer (" + httplib::to_string(r.error()) + ")");
        // Any status other than `expected` throws, with the backend's body in the message. A 200
        // where 201 was expected fails just like a 500.
        if (r->status != expected)
            throw std::runtime_error(method + " " + path + ": " + std::to_string(r->status) + " " + r->body);
        // Calls sent with `return=minimal` and the PATCH answer with an empty body, which becomes
        // a null Json instead of a parse error.
        return r->body.empty() ? Json() : Json::parse(r->body);
    }

private:
    httplib::Client m_client;
    std::string m_anonKey;
    std::string m_token;
};

// Returns an empty string when the key is missing or its value is not a string, such as a number
// or null. Callers then get "" instead of an exception.
std::string text(const Json& row, const char* key) {
    const auto it = row.find(key);
    return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string randomPassword() {
    // Takes the first 20 hex digits of a fresh UUID. The fixed suffix adds an uppercase letter, a
    // lowercase letter, a digit and a symbol, which hex digits alone may lack.
    return QUuid::createUuid().toString(QUuid::Id128).left(20).toStdString() + "Aa1!";
}

// Gives every row of the listed tables a new id and rewrites the references to it.
class IdMap {
public:
    explicit IdMap(bool renew) : m_renew(renew) {}

    // With renewal on, the first sight of an id draws a new UUID and every later call returns that
    // same UUID. For example, "t1" maps to some new id on its first call and again on every call
    // after. With renewal off, or for an empty id, the id is returned unchanged.
    std::string operator()(const std::string& id) {
        if (!m_renew || id.empty())
            return id;
        auto [it, added] = m_ids.try_emplace(id);
        if (added)
            it->second = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        return it->second;
    }
    // A reference: kept when it names no row of the instance.
    Json ref(const Json& value) {
        // Only strings are looked up. Null, numbers and anything else pass through as they are.
        if (!m_renew || !value.is_string())
            return value;
        // `find` never adds an entry, so only ids already seen by `operator()` are rewritten.
        // Every table must therefore go through `assign` before any reference is mapped.
        const auto it = m_ids.find(value.get<std::string>());
        return it == m_ids.end() ? value : Json(it->second);
    }
    // A non-array value, such as a missing list read as null, is returned unchanged. Otherwise
    // each element goes through `ref`.
    Json refs(const Json& values) {
        if (!values.is_array())
            return values;
        Json out = Json::array();
        for (const Json& v : values)
            out.push_back(ref(v));
        return out;
    }
    // Rows without an "id" key keep no id and are not entered into the map.
    void assign(Json& rows) {
        for (Json& row : rows)
            if (row.contains("id"))
                row["id"] = (*this)(text(row, "id"));
    }

private:
    bool m_renew;
    std::map<std::string, std::string> m_ids;
};

// Sends the rows to the table in POSTs of at most 500. For example, 1203 rows go as 500, 500 and
// 203, and an empty table sends nothing. `return=minimal` makes each answer a bodiless 201.
void insertAll(Backend& backend, const std::string& table, const Json& rows) {
    for (std::size_t start = 0; start < rows.size(); start += 500) {
        Json batch = Json::array();
        for (std::size_t i = start; i < std::min(rows.size(), start + 500); ++i)
            batch.push_back(rows[i]);
        backend.call("POST", "/rest/v1/" + table, batch, 201, {{"Prefer", "return=minimal"}});
    }
}

int usage() {
    std::fprintf(stderr, "usage: tavro-load-school INSTANCE.json --url URL --anon-key KEY [--email E --password P] [--new-ids]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The program name is dropped, so every remaining argument is either a flag, its value or the
    // instance path.
    const QStringList args = app.arguments().mid(1);
    QString instancePath, url, anonKey, email, password;
    bool newIds = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        // A flag given as the last argument reads an empty value. For `--url` or `--anon-key`, the
        // check after the loop then rejects it.
        auto next = [&]() { return i + 1 < args.size() ? args.at(++i) : QString(); };
        if (a == QLatin1String("--url"))
            url = next();
        else if (a == QLatin1String("--anon-key"))
            anonKey = next();
        else if (a == QLatin1String("--email"))
            email = next();
        else if (a == QLatin1String("--password"))
            password = next();
        else if (a == QLatin1String("--new-ids"))
            newIds = true;
        else if (!a.startsWith(QLatin1String("--")) && instancePath.isEmpty())
            instancePath = a;
        else
            return usage();
    }
    // The email and the password must be given together or both left out.
    if (instancePath.isEmpty() || url.isEmpty() || anonKey.isEmpty() || email.isEmpty() != password.isEmpty())
        return usage();

    // Every failure below, including file, JSON and HTTP errors, reaches the single catch and
    // makes the exit status 1.
    try {
        QFile file(instancePath);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read " + instancePath.toStdString());
        Json doc = Json::parse(file.readAll().toStdString());
        // "slots" is not among these keys: an instance without kept slots is accepted and loads
        // none.
        for (const char* key : {"school", "teachers", "subjects", "classes", "classrooms", "lessons"})
            if (!doc.contains(key))
                throw std::runtime_error(std::string("the instance has no \"") + key + "\"");

        Backend backend(QUrl(url), anonKey.toStdString());
        Json session;
        if (email.isEmpty()) {
            email = QStringLiteral("school-%1@example.test").arg(QUuid::createUuid().toString(QUuid::Id128).left(10));
            password = QString::fromStdString(randomPassword());
            session = backend.call("POST", "/auth/v1/signup",
                                   Json{{"email", email.toStdString()}, {"password", password.toStdString()}}, 200);
            // A sign-up answer without a token means the account is not usable yet, so the run
            // stops before touching any school.
            if (!session.contains("access_token"))
                throw std::runtime_error("the backend asks to confirm the sign-up; sign up in the application and "
                                         "pass --email and --password");
        } else {
            session = backend.call("POST", "/auth/v1/token?grant_type=password",
                                   Json{{"email", email.toStdString()}, {"password", password.toStdString()}}, 200);
        }
        backend.setToken(text(session, "access_token"));
        // The user id filters the owned schools and becomes the owner of a new school.
        const std::string userId = text(session["user"], "id");

        // The school: the account's own, else a new one; it must not hold a plan yet.
        const Json& source = doc["school"];
        // Only these settings are copied. Any other key of the instance's school is ignored, and a
        // key the instance lacks is left as the backend has it.
        Json settings = Json::object();
        for (const char* key : {"name", "work_days", "periods_count", "periods_timings", "breaks_count", "breaks_timings",
                                "breaks_after_periods", "active_schedule_version", "educational_stage"})
            if (source.contains(key))
                settings[key] = source[key];
        std::string schoolId;
        const Json owned = backend.call("GET", "/rest/v1/schools?select=id&owner_id=eq." + userId, nullptr, 200);
        // When the account owns several schools, the first one returned is used.
        if (!owned.empty()) {
            schoolId = text(owned[0], "id");
            // `limit=1` is enough here: one row shows the table is not empty for this school.
            const Json lessons = backend.call("GET", "/rest/v1/lessons?select=id&limit=1&school_id=eq." + schoolId, nullptr, 200);
            const Json teachers = backend.call("GET", "/rest/v1/teachers?select=id&limit=1&school_id=eq." + schoolId, nullptr, 200);
            if (!lessons.empty() || !teachers.empty())
                throw std::runtime_error("the account's school already has teachers or lessons");
            backend.call("PATCH", "/rest/v1/schools?id=eq." + schoolId, settings, 204);
        } else {
            settings["owner_id"] = userId;
            // `return=representation` makes the answer an array holding the inserted row, which is
            // where the new school's id comes from.
            const Json created = backend.call("POST", "/rest/v1/schools", settings, 201,
                                              {{"Prefer", "return=representation"}});
            schoolId = text(created[0], "id");
        }

        IdMap ids(newIds);
        // All five tables are assigned new ids before any reference is rewritten below, so
        // references across tables find their targets whatever order the tables come in.
        for (const char* table : {"subjects", "teachers", "classes", "classrooms", "lessons"})
            ids.assign(doc[table]);
        // Every row loses its creation time and the listed keys, and is moved to the target
        // school. A row without a display order, or with a null one, gets its index in the file.
        // For example, the fourth row gets 3.
        const auto prepare = [&](Json& rows, std::initializer_list<const char*> drop) {
            for (std::size_t i = 0; i < rows.size(); ++i) {
                Json& row = rows[i];
                for (const char* key : drop)
                    row.erase(key);
                row.erase("created_at");
                row["school_id"] = schoolId;
                // The providers list rows by display order: keep the instance's order.
                if (!row.contains("display_order") || row["display_order"].is_null())
                    row["display_order"] = int(i);
            }
        };
        prepare(doc["subjects"], {});
        prepare(doc["teachers"], {"phone", "login_pin", "pin_hash"});
        for (Json& t : doc["teachers"]) {
            if (t.contains("subjects_id"))
                t["subjects_id"] = ids.ref(t["subjects_id"]);
            for (const char* key : {"subject_ids", "department_head_subject_ids"})
                if (t.contains(key))
                    t[key] = ids.refs(t[key]);
        }
        prepare(doc["classes"], {});
        prepare(doc["classrooms"], {});
        prepare(doc["lessons"], {"weekly_lessons"});
        for (Json& l : doc["lessons"]) {
            for (const char* key : {"subject_id", "teacher_id", "specific_room_id", "partner_teacher_id"})
                if (l.contains(key))
                    l[key] = ids.ref(l[key]);
            // A lesson without class ids gets an empty list instead of no key.
            l["class_ids"] = ids.refs(l.value("class_ids", Json::array()));
        }
        Json slotRows = Json::array();
        // Each slot is rebuilt from the listed keys only. A slot without a lesson id gets null,
        // which `ref` passes through unchanged.
        for (const Json& s : doc.value("slots", Json::array())) {
            Json row = Json::object();
            row["school_id"] = schoolId;
            row["lesson_id"] = ids.ref(s.value("lesson_id", Json()));
            for (const char* key : {"day_index", "period_index", "schedule_version", "is_locked"})
                if (s.contains(key))
                    row[key] = s[key];
            if (s.contains("assigned_room_id"))
                row["assigned_room_id"] = ids.ref(s["assigned_room_id"]);
            slotRows.push_back(row);
        }

        // Subjects, teachers, classes and classrooms go in before the lessons that name them, and
        // the lessons before the slots that name them.
        for (const char* table : {"subjects", "teachers", "classes", "classrooms", "lessons"})
            insertAll(backend, table, doc[table]);
        insertAll(backend, "schedule_slots", slotRows);

        std::printf("school %s loaded into %s\n", source.value("name", std::string()).c_str(), schoolId.c_str());
        std::printf("  %zu teachers, %zu subjects, %zu classes, %zu classrooms, %zu lessons, %zu kept slots\n",
                    doc["teachers"].size(), doc["subjects"].size(), doc["classes"].size(), doc["classrooms"].size(),
                    doc["lessons"].size(), slotRows.size());
        // The credentials are printed in both cases, including ones passed on the command line.
        std::printf("sign in as: %s\npassword:   %s\n", email.toUtf8().constData(), password.toUtf8().constData());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavro-load-school: %s\n", e.what());
        return 1;
    }
    return 0;
}
