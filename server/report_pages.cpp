#include "report_pages.h"

#include "bidi_text.h"

#include "caller_turns.h"
#include "http_server.h"
#include "json_limits.h"
#include "log.h"
#include "print_page.h"
#include "report_pdf.h"

#include <httplib.h>

#include <openssl/rand.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <stdexcept>

namespace reportpages {

namespace {

struct ScriptedAnswer {
    std::string type;
    size_t size = 0;
    std::string text;
    int status = 200;
};

using Clock = std::chrono::steady_clock;

// A posted report: the PDF made of it.
struct Report {
    std::string id;
    std::string caller;  // the client address that posted it
    std::string school;
    std::string action;
    std::string pdf;
    size_t bytes = 0;  // what it holds, about
    Clock::time_point at;
};

// A drawn post's document, as the test route lists it (test runs only): of one address, school and kind the
// last few, as the store keeps them, whatever room the store has (the tests of a shared server post more
// than it keeps for ten minutes).
struct Posted {
    std::string caller;
    std::string school;
    std::string action;
    std::string document;  // as JSON text: a parsed document holds several times its text's size
};
constexpr size_t kPostedAtMost = 2000;

// The reports kept, oldest first. A report is read back only by its own random address, so that a school's
// id (in every print link and picture address) opens nothing. Anyone may post here (the report page takes no
// key) and may name any school: what a caller keeps is counted by its client address, the last few of each
// school and kind. A report stays at least kKeptAtLeast whatever anyone posts: past the bounds of all
// reports, room for a new one comes only from reports older than that (the address keeping the most of them
// loses its oldest first) or from the posting address's reports of the same school and kind past the last
// few; when that is not room enough, the new report is answered but not kept. Strangers flooding the page
// push out no fresh report, a school's own neither (a school's machines behind one router are one address,
// and the report it opened a moment ago stays readable while it posts the next).
struct State {
    std::mutex mutex;
    std::map<std::string, std::deque<ScriptedAnswer>> scripted;  // by school (test runs only)
    std::deque<Report> reports;
    size_t bytes = 0;
    std::deque<Posted> posted;     // test runs only
    Clock::duration shifted{0};    // test runs: how far the store's clock was moved on
    bool held = false;             // test runs: posts hold their drawing turn until released
    std::condition_variable released;

    Clock::time_point now() const { return Clock::now() + shifted; }

    void record(Posted p)
    {
        const auto same = [&](const Posted& k) {
            return k.caller == p.caller && k.school == p.school && k.action == p.action;
        };
        size_t sameKind = static_cast<size_t>(std::count_if(posted.begin(), posted.end(), same)) + 1;
        for (auto it = posted.begin(); sameKind > kKeptPerSchoolAndKind && it != posted.end();) {
            if (same(*it)) {
                it = posted.erase(it);
                --sameKind;
            } else {
                ++it;
            }
        }
        posted.push_back(std::move(p));
        while (posted.size() > kPostedAtMost)
            posted.pop_front();
    }

    // Keeps `r` when there is room for it (see above); false when it is not kept.
    bool add(Report r)
    {
        const Clock::time_point old = r.at - kKeptAtLeast;
        const auto same = [&](const Report& k) {
            return k.caller == r.caller && k.school == r.school && k.action == r.action;
        };
        // Room comes from reports older than kKeptAtLeast, whoever posted them, and from the address's own
        // reports of this school and kind past the last few, which `r` pushes out: never from the address's
        // other fresh reports (a school's machines post one report after another, and open each).
        size_t pushedOut = static_cast<size_t>(std::count_if(reports.begin(), reports.end(), same)) + 1;
        pushedOut = pushedOut > kKeptPerSchoolAndKind ? pushedOut - kKeptPerSchoolAndKind : 0;
        size_t freeBytes = 0, freeReports = 0;
        for (const Report& k : reports) {
            const bool goes = pushedOut > 0 && same(k);
            if (goes)
                --pushedOut;
            if (goes || k.at <= old) {
                freeBytes += k.bytes;
                ++freeReports;
            }
        }
        if (bytes - freeBytes + r.bytes > kKeptBytes || reports.size() - freeReports + 1 > kKeptReports)
            return false;
        // Its keys, apart: an erase inside the deque moves the reports after it.
        const std::string caller = r.caller, school = r.school, action = r.action;
        const auto sameKept = [&](const Report& k) {
            return k.caller == caller && k.school == school && k.action == action;
        };
        bytes += r.bytes;
        reports.push_back(std::move(r));
        size_t sameKind = static_cast<size_t>(std::count_if(reports.begin(), reports.end(), sameKept));
        for (auto it = reports.begin(); sameKind > kKeptPerSchoolAndKind;) {
            if (sameKept(*it)) {
                bytes -= it->bytes;
                it = reports.erase(it);
                --sameKind;
            } else {
                ++it;
            }
        }
        // The rest of the room from the old reports: the address keeping the most of them loses its oldest.
        while (bytes > kKeptBytes || reports.size() > kKeptReports) {
            const auto last = std::prev(reports.end());
            std::map<std::string, size_t> held;
            for (auto it = reports.begin(); it != last; ++it)
                if (it->at <= old)
                    held[it->caller] += it->bytes;
            if (held.empty())  // not reached: the room was counted above
                break;
            const auto most = std::max_element(held.begin(), held.end(),
                                               [](const auto& a, const auto& b) { return a.second < b.second; });
            const auto gone = std::find_if(reports.begin(), last,
                                           [&](const Report& k) { return k.at <= old && k.caller == most->first; });
            bytes -= gone->bytes;
            reports.erase(gone);
        }
        return true;
    }
};

State& state() {
    static State s;
    return s;
}

// Reports are drawn a few at once over the whole server, in turn by client address, the last turn only for
// an address drawing none; the rest wait, their bodies still at the edge, then are asked to come back. An
// address with none waiting always waits its turn: an address's keyless requests are bounded already. Each
// post charges its address its body's size as it is given a place, drawn or not, and what it laid out once
// drawn, so that an address posting large reports waits behind one drawing a school's day, even while its
// own posts still wait or were turned away.
CallerTurns& drawingTurns() {
    static CallerTurns turns(CallerTurns::Limits{.running = kDrawnAtOnce,
                                                 .runningPerCaller = 1,
                                                 .waitingPerCaller = 2,
                                                 .waitingAll = 16,
                                                 .maxWait = std::chrono::seconds(20),
                                                 .spare = 1});
    return turns;
}

// The drawing (in laid-out bytes) past which what it freed is given back at once.
constexpr size_t kGiveBackAfter = 1u << 20;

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

// The heading of a column: the application's row keys in Arabic; any other key as it is.
std::string columnTitle(const std::string& key) {
    static const std::map<std::string, std::string> titles = {
        {"teacher_name", "اسم المعلم"},
        {"teacher_specialization", "التخصص"},
        {"absence_date", "تاريخ الغياب"},
        {"absence_type", "نوع الغياب"},
        {"affected_periods", "الحصص المتأثرة"},
        {"reason", "السبب"},
        {"status", "الحالة"},
        {"substitute_teacher_name", "المعلم البديل"},
        {"substitute_teacher_specialization", "تخصص البديل"},
        {"absent_teacher_name", "المعلم الغائب"},
        {"day", "اليوم"},
        {"period", "الحصة"},
        {"class_name", "الفصل"},
        {"subject_name", "المادة"},
        {"date", "التاريخ"},
        {"first_teacher_name", "المعلم الأول"},
        {"first_day", "اليوم الأول"},
        {"first_period", "الحصة الأولى"},
        {"first_class_name", "الفصل الأول"},
        {"first_subject_name", "المادة الأولى"},
        {"second_teacher_name", "المعلم الثاني"},
        {"second_day", "اليوم الثاني"},
        {"second_period", "الحصة الثانية"},
        {"second_class_name", "الفصل الثاني"},
        {"second_subject_name", "المادة الثانية"},
    };
    const auto found = titles.find(key);
    return found == titles.end() ? key : found->second;
}

std::string textOf(const Json& value) {
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_null())
        return {};
    return value.dump();
}

// The columns of each report, in the order the application writes its rows' keys.
const std::vector<std::string>& columnsOf(const std::string& action) {
    static const std::vector<std::string> absences = {"teacher_name",     "teacher_specialization", "absence_date",
                                                      "absence_type",     "affected_periods",       "reason",
                                                      "status"};
    static const std::vector<std::string> substitutes = {
        "substitute_teacher_name", "substitute_teacher_specialization", "absent_teacher_name", "day", "period",
        "class_name", "subject_name", "date", "status"};
    static const std::vector<std::string> swaps = {
        "first_teacher_name",  "first_day",  "first_period",  "first_class_name",  "first_subject_name",
        "second_teacher_name", "second_day", "second_period", "second_class_name", "second_subject_name",
        "date",                "reason",     "status"};
    return action == "absences" ? absences : action == "substitutes" ? substitutes : swaps;
}

// Why a parsed document cannot be drawn (its status and message), or nothing when it can: its rows are
// objects, at most kMaxRows of them, each of at most kMaxRowValues values.
std::optional<std::pair<int, std::string>> documentRefusal(const Json& rows) {
    if (rows.size() > kMaxRows)
        return std::make_pair(413, "a report holds at most " + std::to_string(kMaxRows) + " rows");
    for (const Json& row : rows) {
        if (!row.is_object())
            return std::make_pair(400, std::string("each row is an object of the report's values"));
        if (row.size() > kMaxRowValues)
            return std::make_pair(413, "a row holds at most " + std::to_string(kMaxRowValues) + " values");
    }
    return std::nullopt;
}

// The PDF of a posted document: the school and the date over a table of the rows in the columns of their
// report (a value under any other key is not shown) after the row's number, the signatures under it; nothing
// when its layout passes what one report may take (then nothing is drawn).
std::optional<std::string> reportPdf(const std::string& action, const Json& document, reportpdf::Extent& laid) {
    const Json& header = document["header"];
    const auto field = [&](const char* key) { return header.contains(key) ? textOf(header[key]) : std::string(); };
    reportpdf::Table table;
    for (const char* key : {"school_name", "district_name"})
        if (const std::string value = field(key); !value.empty())
            table.schoolLines.push_back(value);
    table.dateLines.push_back("التاريخ: " + bidi::isolated(field("print_date")));
    table.title = reportTitle(action);
    const std::vector<std::string>& keys = columnsOf(action);
    table.columns.push_back("م");
    for (const std::string& key : keys)
        table.columns.push_back(columnTitle(key));
    for (const Json& row : document[action]) {
        std::vector<std::string> cells{std::to_string(table.rows.size() + 1)};
        for (const std::string& key : keys)
            cells.push_back(row.contains(key) ? textOf(row[key]) : std::string());
        table.rows.push_back(std::move(cells));
    }
    table.empty = "لا توجد بيانات لهذا اليوم";
    if (const std::string principal = field("principal_name"); !principal.empty())
        table.closing.push_back("مدير المدرسة: " + bidi::isolated(principal));
    if (const std::string vice = field("vice_principal_name"); !vice.empty())
        table.closing.push_back("وكيل المدرسة: " + bidi::isolated(vice));
    return reportpdf::makeTablePdf(table, reportpdf::Extent{kMostPages, kMostBytes}, &laid);
}

}  // namespace

void addRoutes(httplib::Server& server, Backend& backend) {
    // The body is read only once the report's turn has come: waiting posts hold none of it here.
    server.Post("/absencesreport.aspx", [&backend](const httplib::Request& req, httplib::Response& res,
                                                   const httplib::ContentReader& content) {
        // A refusal before the body is read reads it off first: the edge is still sending it, and a connection
        // closed under it would reach the client as the edge's 502, not this answer.
        const auto discardBody = [&] { content([](const char*, size_t) { return true; }); };
        // A school's id in any case is that school: its reports are kept and counted together.
        std::string school = req.get_param_value("schoolId");
        std::transform(school.begin(), school.end(), school.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        const std::string action = req.get_param_value("action");
        if (!isUuid(school) || (action != "absences" && action != "substitutes" && action != "swaps")) {
            discardBody();
            answerJson(res, 400, {{"error", "schoolId and action (absences, substitutes, swaps) are required"}});
            return;
        }
        // A body of no declared length (the edge declares it) counts as the largest.
        const std::string length = req.get_header_value("Content-Length");
        const double admitted = length.empty() ? double(HttpServer::kReportBodyLimit)
                                               : std::min(std::strtod(length.c_str(), nullptr),
                                                          double(HttpServer::kReportBodyLimit));
        std::optional<CallerTurns::Turn> turn = drawingTurns().take(req.remote_addr, {}, admitted);
        if (!turn) {
            discardBody();
            res.set_header("Retry-After", "5");
            answerJson(res, 503, {{"error", "other reports are being drawn; try again shortly"}});
            return;
        }
        {
            // Test runs: a drawing that takes as long as the test wants.
            State& s = state();
            std::unique_lock lock(s.mutex);
            s.released.wait_for(lock, std::chrono::minutes(1), [&] { return !s.held; });
        }
        // Once a large drawing is over (its body, document and layout freed before this runs), what it freed
        // goes back to the system: the worker's arena would keep it until the server is quiet, and a flood of
        // large reports from many addresses, drawn one after another, is never quiet.
        reportpdf::Extent laid;
        const struct GiveBack {
            const reportpdf::Extent& laid;
            ~GiveBack()
            {
                if (laid.bytes >= kGiveBackAfter)
                    malloc_trim(0);
            }
        } giveBack{laid};
        std::string body;
        bool tooLarge = false;
        content([&](const char* data, size_t length) {
            tooLarge = tooLarge || body.size() + length > HttpServer::kReportBodyLimit;
            if (!tooLarge)
                body.append(data, length);
            return true;  // read to its end (see discardBody)
        });
        if (tooLarge) {
            answerJson(res, 413, {{"error", "a report's body holds at most " + std::to_string(HttpServer::kReportBodyLimit) +
                                                " bytes"}});
            return;
        }
        Json document;
        try {
            if (!jsonTooDeep(body))
                document = Json::parse(body);
        } catch (const Json::exception&) {
        }
        if (!document.is_object() || !document.contains("header") || !document["header"].is_object() ||
            !document.contains(action) || !document[action].is_array()) {
            answerJson(res, 400, {{"error", "the body must be {header, " + action + ": [rows]}"}});
            return;
        }
        if (const auto refusal = documentRefusal(document[action])) {
            answerJson(res, refusal->first, {{"error", refusal->second}});
            return;
        }
        const std::optional<std::string> drawn = reportPdf(action, document, laid);
        // The address's drawing work: what was laid out (and drawn), refused or not.
        turn->charge(double(laid.bytes));
        if (!drawn) {
            answerJson(res, 413, {{"error", "a report takes at most " + std::to_string(kMostPages) + " pages and " +
                                                std::to_string(kMostBytes >> 20) + " MB"}});
            return;
        }
        const std::string& pdf = *drawn;
        const std::string id = newReportId();
        // Where the report is kept, as a path: read against the address the client posted to, whatever
        // address this server listens on.
        const std::string path = "/reports/" + id;
        const std::string address = backend.baseUrl + path;
        State& s = state();
        std::lock_guard lock(s.mutex);
        Report report{id, req.remote_addr, school, action, pdf, 0, s.now()};
        report.bytes = sizeof report + report.pdf.size();
        const bool kept = s.add(std::move(report));
        if (backend.testEndpoints)
            s.record({req.remote_addr, school, action, document.dump()});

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
            // The PDF itself; where it is kept, should the caller want to open it again.
            res.status = 200;
            if (kept)
                res.set_header("Content-Location", path);
            res.set_content(next.size > 0 ? reportpdf::makePdf({reportTitle(action)}, next.size) : pdf, "application/pdf");
        }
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
    printpage::addRoutes(server, backend);
}

void addTestRoutes(httplib::Server& server, Backend&) {
    server.Post("/test/v1/report-page", [](const httplib::Request& req, httplib::Response& res) {
        Json body;
        try {
            body = Json::parse(req.body);
        } catch (const Json::exception&) {
        }
        std::string school = body.is_object() ? body.value("school_id", "") : "";
        std::transform(school.begin(), school.end(), school.begin(), [](unsigned char c) { return char(std::tolower(c)); });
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
    // {advance_seconds}: moves the store's clock on (its reports grow older); {held: true|false}: posts hold
    // their drawing turn, once it comes, until released. GET: the drawing turns running and waiting.
    server.Post("/test/v1/report-page/state", [](const httplib::Request& req, httplib::Response& res) {
        const Json body = Json::parse(req.body, nullptr, false);
        State& s = state();
        {
            std::lock_guard lock(s.mutex);
            if (body.is_object() && body.contains("advance_seconds") && body["advance_seconds"].is_number_integer())
                s.shifted += std::chrono::seconds(body["advance_seconds"].get<int>());
            if (body.is_object() && body.contains("held") && body["held"].is_boolean())
                s.held = body["held"].get<bool>();
        }
        s.released.notify_all();
        answerJson(res, 200, Json::object());
    });
    server.Get("/test/v1/report-page/state", [](const httplib::Request&, httplib::Response& res) {
        answerJson(res, 200, {{"running", drawingTurns().running()}, {"waiting", drawingTurns().waiting()}});
    });
    server.Get("/test/v1/report-page", [](const httplib::Request& req, httplib::Response& res) {
        State& s = state();
        std::lock_guard lock(s.mutex);
        Json posted = Json::array();
        for (const Posted& r : s.posted)
            if (r.school == req.get_param_value("school_id"))
                posted.push_back(Json{{"action", r.action}, {"document", Json::parse(r.document)}});
        answerJson(res, 200, posted);
    });
}

}  // namespace reportpages
