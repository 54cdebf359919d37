#include "report_pages.h"

#include "json_limits.h"
#include "report_pdf.h"

#include <httplib.h>

#include <openssl/rand.h>

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <stdexcept>

namespace reportpages {

namespace {

struct ScriptedAnswer {
    std::string type;
    size_t size = 0;
    std::string text;
    int status = 200;
};

// A posted report: its document (what the test route lists) and the PDF made of it.
struct Report {
    std::string id;
    std::string school;
    std::string action;
    std::string document;  // as JSON text: a parsed document holds several times its text's size
    size_t rows = 0;
    std::string pdf;
    size_t bytes = 0;  // what it holds, about
};

// The reports kept, oldest first. A school's reports of a day are opened one after another, so only the
// last few of each school and kind are kept, and of all of them only so many schools and bytes: anyone
// may post here (the report page takes no key).
struct State {
    std::mutex mutex;
    std::map<std::string, std::deque<ScriptedAnswer>> scripted;  // by school (test runs only)
    std::deque<Report> reports;
    size_t bytes = 0;

    void add(Report r)
    {
        bytes += r.bytes;
        reports.push_back(std::move(r));
        const Report& added = reports.back();
        size_t sameKind = 0;
        for (const Report& k : reports)
            sameKind += k.school == added.school && k.action == added.action;
        for (auto it = reports.begin(); sameKind > kKeptPerSchoolAndKind;) {
            if (it->school == added.school && it->action == added.action) {
                bytes -= it->bytes;
                it = reports.erase(it);
                --sameKind;
            } else {
                ++it;
            }
        }
        while (bytes > kKeptBytes || schools() > kKeptSchools) {
            bytes -= reports.front().bytes;
            reports.pop_front();
        }
    }

    size_t schools() const
    {
        std::set<std::string> seen;
        for (const Report& r : reports)
            seen.insert(r.school);
        return seen.size();
    }

    // The newest report of the school (and kind, when given), or none.
    const Report* last(const std::string& school, const std::string& action) const
    {
        for (auto it = reports.rbegin(); it != reports.rend(); ++it)
            if (it->school == school && (action.empty() || it->action == action))
                return &*it;
        return nullptr;
    }
};

State& state() {
    static State s;
    return s;
}

// A report's name: 128 random bits in hexadecimal, so that nobody finds another school's reports.
std::string newReportId() {
    unsigned char bits[16];
    if (RAND_bytes(bits, sizeof bits) != 1)
        throw std::runtime_error("no random bytes for a report id");
    static const char* hex = "0123456789abcdef";
    std::string id;
    for (unsigned char b : bits) {
        id += hex[b >> 4];
        id += hex[b & 15];
    }
    return id;
}

bool isUuid(const std::string& s) {
    static const std::regex uuid("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$");
    return std::regex_match(s, uuid);
}

void answerJson(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json; charset=utf-8");
}

std::string base64(const std::string& in) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
        out += table[v >> 18 & 63];
        out += table[v >> 12 & 63];
        out += table[v >> 6 & 63];
        out += table[v & 63];
    }
    if (i < in.size()) {
        unsigned v = (unsigned char)in[i] << 16;
        if (i + 1 < in.size())
            v |= (unsigned char)in[i + 1] << 8;
        out += table[v >> 18 & 63];
        out += table[v >> 12 & 63];
        out += i + 1 < in.size() ? table[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

// The heading of a report of `action` (absences, substitutes, swaps), as the substitutions screen names its tabs.
std::string reportTitle(const std::string& action) {
    if (action == "absences")
        return "تقرير غياب المعلمين";
    if (action == "substitutes")
        return "تقرير الاحتياط";
    return "تقرير تبديل الحصص";
}

std::string htmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace

void addRoutes(httplib::Server& server, Backend& backend) {
    server.Post("/absencesreport.aspx", [&backend](const httplib::Request& req, httplib::Response& res) {
        const std::string school = req.get_param_value("schoolId");
        const std::string action = req.get_param_value("action");
        if (!isUuid(school) || (action != "absences" && action != "substitutes" && action != "swaps")) {
            answerJson(res, 400, {{"error", "schoolId and action (absences, substitutes, swaps) are required"}});
            return;
        }
        Json document;
        try {
            if (!jsonTooDeep(req.body))
                document = Json::parse(req.body);
        } catch (const Json::exception&) {
        }
        if (!document.is_object() || !document.contains("header") || !document["header"].is_object() ||
            !document.contains(action) || !document[action].is_array()) {
            answerJson(res, 400, {{"error", "the body must be {header, " + action + ": [rows]}"}});
            return;
        }
        const Json& printDate = document["header"]["print_date"];
        const std::string date = printDate.is_string() ? printDate.get<std::string>() : std::string();
        const std::string pdf = reportpdf::makePdf({reportTitle(action), "التاريخ: " + date,
                                                    "عدد الصفوف: " + std::to_string(document[action].size())});
        const std::string id = newReportId();
        const std::string address = backend.baseUrl + "/reports/" + id;
        State& s = state();
        std::lock_guard lock(s.mutex);
        Report report{id, school, action, document.dump(), document[action].size(), pdf, 0};
        report.bytes = sizeof report + report.document.size() + report.pdf.size();
        s.add(std::move(report));

        ScriptedAnswer next{"pdf", 0, {}, 200};
        if (const auto queue = s.scripted.find(school); queue != s.scripted.end()) {
            next = queue->second.front();
            queue->second.pop_front();
            if (queue->second.empty())
                s.scripted.erase(queue);
        }
        if (next.type == "status") {
            answerJson(res, next.status, {{"error", "scripted failure"}});
        } else if (next.type == "json_url") {
            answerJson(res, 200, {{"url", next.text.empty() ? address : next.text}});
        } else if (next.type == "json") {
            answerJson(res, 200, {{"ok", true}});
        } else if (next.type == "text") {
            res.status = 200;
            res.set_content(next.text.empty() ? address : next.text, "text/plain; charset=utf-8");
        } else if (next.type == "empty") {
            res.status = 200;
            res.set_content("", "text/plain");
        } else {
            res.status = 200;
            res.set_content(next.size > 0 ? reportpdf::makePdf({reportTitle(action)}, next.size) : pdf, "application/pdf");
        }
    });
    // A POST address fetched with a GET (a large PDF handed over by address): the school's last report of
    // that kind.
    server.Get("/absencesreport.aspx", [](const httplib::Request& req, httplib::Response& res) {
        State& s = state();
        std::lock_guard lock(s.mutex);
        const Report* last = s.last(req.get_param_value("schoolId"), req.get_param_value("action"));
        if (!last) {
            answerJson(res, 404, {{"error", "no report"}});
            return;
        }
        res.status = 200;
        res.set_content(reportpdf::makePdf({reportTitle(last->action), "عدد الصفوف: " + std::to_string(last->rows)}),
                        "application/pdf");
    });
    server.Get(R"(/reports/([0-9a-f]{32}))", [](const httplib::Request& req, httplib::Response& res) {
        State& s = state();
        std::lock_guard lock(s.mutex);
        const auto found = std::find_if(s.reports.begin(), s.reports.end(),
                                        [&](const Report& r) { return r.id == req.matches[1]; });
        if (found == s.reports.end()) {
            answerJson(res, 404, {{"error", "no such report"}});
            return;
        }
        res.status = 200;
        if (req.get_param_value("as") == "base64")
            res.set_content(base64(found->pdf), "text/plain");
        else
            res.set_content(found->pdf, "application/pdf");
    });
    server.Get("/PrintTimetableApp.aspx", [](const httplib::Request& req, httplib::Response& res) {
        const std::string school = req.get_param_value("schoolId");
        const std::string version = req.get_param_value("scheduleVersion");
        res.status = 200;
        res.set_content("<!doctype html><html lang=\"ar\" dir=\"rtl\"><meta charset=\"utf-8\"><title>طباعة الجدول</title>"
                        "<body><h1>طباعة الجدول</h1><p>المدرسة: " + htmlEscape(school) + "</p><p>النسخة: " +
                            htmlEscape(version) + "</p></body></html>",
                        "text/html; charset=utf-8");
    });
}

void addTestRoutes(httplib::Server& server, Backend&) {
    server.Post("/test/v1/report-page", [](const httplib::Request& req, httplib::Response& res) {
        Json body;
        try {
            body = Json::parse(req.body);
        } catch (const Json::exception&) {
        }
        const std::string school = body.is_object() ? body.value("school_id", "") : "";
        if (!isUuid(school) || !body.contains("answers") || !body["answers"].is_array()) {
            answerJson(res, 400, {{"error", "{school_id, answers: [...]} is required"}});
            return;
        }
        std::deque<ScriptedAnswer> answers;
        for (const Json& a : body["answers"]) {
            ScriptedAnswer s;
            s.type = a.value("type", "pdf");
            s.size = a.value("size", 0);
            s.text = a.value("text", "");
            s.status = a.value("status", 500);
            answers.push_back(s);
        }
        State& st = state();
        std::lock_guard lock(st.mutex);
        if (answers.empty())
            st.scripted.erase(school);
        else
            st.scripted[school] = std::move(answers);
        answerJson(res, 200, Json::object());
    });
    server.Get("/test/v1/report-page", [](const httplib::Request& req, httplib::Response& res) {
        State& s = state();
        std::lock_guard lock(s.mutex);
        Json posted = Json::array();
        for (const Report& r : s.reports)
            if (r.school == req.get_param_value("school_id"))
                posted.push_back(Json{{"action", r.action}, {"document", Json::parse(r.document)}});
        answerJson(res, 200, posted);
    });
}

}  // namespace reportpages
