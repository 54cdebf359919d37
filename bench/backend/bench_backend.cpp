// tavro-backend against plain SQL, same database, same run:
//   insert 20,000 timetable slots in 400-row batches, then read them back with their lesson and subject
//   (select=*,lesson:lessons(*,subject:subjects(*))) in 400-row pages.
// The REST side goes through HTTP as the application does (the answer parsed as JSON); the SQL side runs
// the equivalent statements over libpq on the server's socket, as the database superuser.
//
// With --load: CLIENTS keep-alive clients (default 50) of one account (of SCHOOLS accounts with --schools, client c
// reading as school c % SCHOOLS), each from an address of its own (the school's machines; all from one address
// with --one-address), read one page each, request after request, for SECONDS (default 20); every request must
// be answered (429 past the account's share counts as an answer), none may find its connection closed under
// it; how long each waited for its first page.
//
// With --saves: CLIENTS clients of one school (default 8, one connection each) save version 1 at the same
// moment, ROUNDS times (default 40): each its own timetable, half of them as a manual save and half as a
// generated one. After each round the version must hold exactly one client's timetable, whole.
//
// With --flood: one school's owner sends CLIENTS saves of version 1 at once (default 40, SLOTS rows each,
// default 12,000), while another school reads its one row, request after request, until the last save is
// answered: the other school's worst read (the saves queue on their school's lock, and must not take the
// connections the other school's requests need).
//
// With --limits: the requests of an eight-times school (SLOTS slots a version, default 11,200: forty
// classes of 35 periods, eight times over): the body of a manual save, of a generated save and of a saved
// copy, the time of each, of a version's copy and of the saved copies' list with their data (ten copies),
// and the server's peak memory after the largest body each interface takes.
//
// With --storage: the largest storage answer's memory. A public picture at the upload limit (15 MB) read
// whole, then with a Range header of 2,000 ranges that each ask for the whole file (answered with the file
// once), then by eight such requests at once; the bytes answered and the server's peak memory after each.
//
// With --bounds: what hostile requests cost the server, each on its own: a request line of 64 MB without
// end, header lines of 8 kB without number (64 MB), six such lines at once, a chunked body of 400 MB to a
// path without a route, a report post of 400 MB without a length, 400 MB of zeros deflated (about 400 kB)
// to a public file's path and 60 MB deflated as a report post: the status, the server's peak memory during
// each (started again from its memory in use before it) and its memory once the connections are gone, and
// nginx's peak meanwhile.
//
// With --slow-readers: CLIENTS keyless connections (default 200) from another machine (127.0.0.2) read a
// 3 MB public picture at 1 kB every 2 s, connecting again when cut, for SECONDS (default 30), while another
// school reads its one row and its owner signs in, request after request: their worst time (goal: under a
// second).
//
// With --shares: what a few accounts' many requests cost everyone else. One owner sends 200 large saves
// (SLOTS rows each, default 12,000) at once: how they were answered and the server's peak memory; then four
// owners send 40 such saves each at once while another school reads its one row, request after request:
// that read's median and worst (goal: under a second); then twelve owners send 18 such saves each at once
// (each its full share: six running, twelve waiting) while the other school reads (goal: under a second);
// then four owners send 18 reads each at once of their whole version (each about 29 MB with lessons and
// subjects), read after read for 25 s, while the other school reads (goal: under a second); last, eight
// accounts on four machines each hold four 16 MB bodies open (a byte every 10 s) while another school saves
// three times (goal: stored each time).
// Each school calls from a machine of its own.
//
// With --uploads: one owner sends 60 uploads of 8 MB to one path at once while another school reads its one
// row: how they were answered, the other school's worst read and the server's peak memory.
//
// With --edge: what a stranger's connections from another machine (127.0.0.2) cost a school of this one, each
// for SECONDS (default 30), while another school reads its one row and its owner signs in, each request on a
// connection of its own: their median and worst (goal: under a second), the answers the stranger got and the
// server's and nginx's peak memory. The strangers: 200 connections with the anonymous key sending a 16 MB body
// to a function at 17 kB/s each (connecting again when cut); 200 such bodies sent at once as fast as they go,
// and as many with a token nobody here signed;
// 200 keyless connections sending a path without a route a chunked body whose size lines are padded with
// zeros (a byte of data in every kilobyte sent); 400 connections a quarter each sending their headers a byte
// a second, half a request line, a length with no body, and requests as fast as they are answered; 1,200
// connections that send nothing (the server started under the usual limit of 1,024 open files).
//
// With --sign-in-floods: what strangers flooding the auth interface from many machines cost another machine's
// sign-in, each for SECONDS (default 30): 17 addresses × 64 keyless connections each sending a sign-up's 64 kB
// body but for its last 21 bytes, then a byte every 10 s; then 6, 7 and 20 addresses × 16 connections sending
// wrong passwords as fast as they are answered. Meanwhile another machine (127.0.0.1) signs in with the right
// password, refreshes its token and reads its school's row in turn, each on a connection of its own: each one's
// median, 99th percentile and worst time and how many were refused (goal: none refused, under a second).
//
// With --answers: reads whose whole answer would be large: a HEAD request and a request for one object over
// rows of 56 MB in all, a plain read of them (past the answer's bound), a saved copy of 14 MB (past the
// copies' bound), and eight reads at once of saved copies at that bound: the time, status and server peak
// memory of each.
//
// With --reports: the keyless report page, a stranger's document shaped to cost the most (one row of 1,000
// keys, then 5,000 empty rows) and one of 270 rows of 400-character cells (past what a report may draw), a
// real day of each of the application's three reports, a busy day's cover report (170 rows) and the most
// rows each kind takes (1,000) with long names: the status, time and server memory of each; then 16 machines
// posting 10 reports of 854 rows each at once while another machine signs in: the posts' answers, the
// sign-ins' times and the server's peak memory; then a school's busy day posted ten times while 20 machines
// keep posting large reports (see reportFloodRun).
//
// With --many-files: a school's logo upload while a stranger's account holds FILES small files (default
// 1,000,000, of 68 bytes each, stored straight into the database as if uploaded, its account signed up from
// another address): five uploads alone, then five while two other accounts upload small files as fast as
// they are answered; each upload's time, their median and worst.
//
// Every mode ends with the server's memory and threads, at once and after IDLE seconds without requests
// (--idle, default 30).
//
// usage: bench_backend [--backend PATH] [--slots N]
//                      [--load [--clients N] [--seconds S] [--schools N] [--one-address]]
//                      [--saves [--clients N] [--rounds R]] [--flood [--clients N] [--slots N]]
//                      [--limits [--slots N]] [--storage] [--bounds] [--slow-readers [--clients N] [--seconds S]]
//                      [--shares [--slots N]] [--uploads] [--answers] [--edge [--seconds S]] [--reports]
//                      [--sign-in-floods [--seconds S]] [--many-files [--files N]] [--idle S]

#include <httplib.h>
#include <libpq-fe.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include "loopback_socket.h"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kBatch = 400;

std::string readFile(const fs::path& p)
{
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    std::string t = s.str();
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back())))
        t.pop_back();
    return t;
}

[[noreturn]] void die(const std::string& why)
{
    std::fprintf(stderr, "bench_backend: %s\n", why.c_str());
    std::exit(1);
}

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// The client's connections come from `address` (of 127.0.0.0/8): another machine of the school, as the server
// tells callers apart by their address.
void callFrom(httplib::Client& client, const std::string& address)
{
    client.set_socket_options([address](int fd) {
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, address.c_str(), &from.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
    });
}

// The i-th machine of a range of 127.0.0.0/8 (`first` its first two octets).
std::string machine(const char* first, int i)
{
    return std::string(first) + "." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250);
}

struct Rest {
    httplib::Client client;
    std::string anonKey;
    std::string token;

    Rest(const std::string& url, std::string anon) : client(url), anonKey(std::move(anon))
    {
        client.set_keep_alive(true);
        client.set_read_timeout(120);
    }

    httplib::Headers headers(const std::string& prefer = {}) const
    {
        httplib::Headers h = {{"apikey", anonKey}, {"Authorization", "Bearer " + (token.empty() ? anonKey : token)}};
        if (!prefer.empty())
            h.emplace("Prefer", prefer);
        return h;
    }

    Json post(const std::string& path, const std::string& body, const std::string& prefer = "return=representation")
    {
        auto r = client.Post(path, headers(prefer), body, "application/json");
        if (!r || r->status >= 300)
            die("POST " + path + " failed: " + (r ? std::to_string(r->status) + " " + r->body : "no answer"));
        return r->body.empty() ? Json() : Json::parse(r->body);
    }

    std::string get(const std::string& path)
    {
        auto r = client.Get(path, headers());
        if (!r || r->status != 200)
            die("GET " + path + " failed: " + (r ? std::to_string(r->status) + " " + r->body : "no answer"));
        return r->body;
    }
};

struct Sql {
    PGconn* conn;

    explicit Sql(const std::string& info) : conn(PQconnectdb(info.c_str()))
    {
        if (PQstatus(conn) != CONNECTION_OK)
            die(std::string("cannot connect: ") + PQerrorMessage(conn));
    }
    ~Sql() { PQfinish(conn); }

    PGresult* exec(const std::string& sql, const std::vector<std::string>& params = {})
    {
        std::vector<const char*> values;
        for (const auto& p : params)
            values.push_back(p.c_str());
        // Without parameters, as a simple query: a DO block may then commit as it goes.
        PGresult* r = values.empty() ? PQexec(conn, sql.c_str())
                                     : PQexecParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                                    values.data(), nullptr, nullptr, 0);
        const auto st = PQresultStatus(r);
        if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK)
            die(std::string("SQL failed: ") + PQresultErrorMessage(r));
        return r;
    }
};

// Lessons and a subject for one school; returns the lesson ids.
std::vector<std::string> makePlan(Rest& rest, const std::string& school)
{
    const Json subject = rest.post("/rest/v1/subjects", Json{{"school_id", school}, {"name", "رياضيات"}}.dump())[0];
    Json lessons = Json::array();
    for (int i = 0; i < 40; ++i)
        lessons.push_back({{"school_id", school}, {"subject_id", subject["id"]}, {"class_ids", {"c" + std::to_string(i)}},
                           {"periods_count", 5}, {"duration", 1}, {"schedule_version", 1}});
    std::vector<std::string> ids;
    for (const auto& l : rest.post("/rest/v1/lessons", lessons.dump()))
        ids.push_back(l["id"]);
    return ids;
}

Json slotRows(const std::string& school, const std::vector<std::string>& lessons, int from, int count)
{
    Json rows = Json::array();
    for (int i = from; i < from + count; ++i)
        rows.push_back({{"school_id", school}, {"lesson_id", lessons[static_cast<size_t>(i) % lessons.size()]},
                        {"day_index", i % 5}, {"period_index", (i / 5) % 8}, {"assigned_room_id", nullptr},
                        {"schedule_version", 1}, {"is_locked", false}});
    return rows;
}

struct Result {
    double insertSeconds = 0;
    double readSeconds = 0;
    double parseSeconds = 0;  // REST: the client's JSON parse, part of readSeconds
    long long rowsRead = 0;
};

Result viaRest(Rest& rest, const std::string& school, const std::vector<std::string>& lessons, int total)
{
    Result res;
    auto t0 = Clock::now();
    for (int from = 0; from < total; from += kBatch)
        rest.post("/rest/v1/schedule_slots", slotRows(school, lessons, from, std::min(kBatch, total - from)).dump(),
                  "return=minimal");
    res.insertSeconds = seconds(t0);
    return res;
}

void readViaRest(Rest& rest, const std::string& school, Result& res)
{
    res.rowsRead = 0;
    res.parseSeconds = 0;
    const auto t0 = Clock::now();
    for (int offset = 0;; offset += kBatch) {
        const std::string body = rest.get("/rest/v1/schedule_slots?select=*,lesson:lessons(*,subject:subjects(*))"
                                          "&school_id=eq." + school + "&schedule_version=eq.1&offset=" +
                                          std::to_string(offset) + "&limit=" + std::to_string(kBatch));
        const auto parseStart = Clock::now();
        const Json page = Json::parse(body);
        res.parseSeconds += seconds(parseStart);
        res.rowsRead += static_cast<long long>(page.size());
        if (page.size() < static_cast<size_t>(kBatch))
            break;
    }
    res.readSeconds = seconds(t0);
}

Result viaSql(Sql& sql, const std::string& school, const std::vector<std::string>& lessons, int total)
{
    Result res;
    auto t0 = Clock::now();
    for (int from = 0; from < total; from += kBatch) {
        const int count = std::min(kBatch, total - from);
        std::string stmt = "insert into public.schedule_slots (school_id, lesson_id, day_index, period_index, "
                           "assigned_room_id, schedule_version, is_locked) values ";
        std::vector<std::string> params;
        for (int i = from; i < from + count; ++i) {
            const int n = static_cast<int>(params.size());
            stmt += (i == from ? "" : ", ") + std::string("($") + std::to_string(n + 1) + "::uuid, $" +
                    std::to_string(n + 2) + "::uuid, $" + std::to_string(n + 3) + "::int, $" + std::to_string(n + 4) +
                    "::int, null, 1, false)";
            params.push_back(school);
            params.push_back(lessons[static_cast<size_t>(i) % lessons.size()]);
            params.push_back(std::to_string(i % 5));
            params.push_back(std::to_string((i / 5) % 8));
        }
        PQclear(sql.exec(stmt, params));
    }
    res.insertSeconds = seconds(t0);
    return res;
}

void readViaSql(Sql& sql, const std::string& school, Result& res)
{
    res.rowsRead = 0;
    const auto t0 = Clock::now();
    for (int offset = 0;; offset += kBatch) {
        PGresult* r = sql.exec("select s.*, l.*, sub.* from public.schedule_slots s "
                               "left join public.lessons l on l.id = s.lesson_id "
                               "left join public.subjects sub on sub.id = l.subject_id "
                               "where s.school_id = $1 and s.schedule_version = 1 offset $2 limit $3",
                               {school, std::to_string(offset), std::to_string(kBatch)});
        const int rows = PQntuples(r);
        size_t bytes = 0;  // touch every value, as a reader would
        for (int row = 0; row < rows; ++row)
            for (int col = 0; col < PQnfields(r); ++col)
                bytes += std::strlen(PQgetvalue(r, row, col));
        (void)bytes;
        res.rowsRead += rows;
        PQclear(r);
        if (rows < kBatch)
            break;
    }
    res.readSeconds = seconds(t0);
}

// The load run: each client one keep-alive connection, a page read after another; the failures by kind.
// Client c reads as school c % schools; each client calls from a machine of its own, or all from one address
// (the schools' machines behind one router).
struct LoadSchool {
    std::string token;
    std::string school;
};

int loadRun(const std::string& url, const std::string& anonKey, const std::vector<LoadSchool>& schools, int clients,
            int seconds, bool oneAddress)
{
    std::atomic<long long> answered{0}, refused{0};
    std::atomic<bool> stop{false};
    std::mutex failuresMutex;
    std::map<std::string, long long> failures;
    std::vector<double> firstAnswers(static_cast<size_t>(clients), -1);
    std::vector<std::thread> threads;
    const auto begun = Clock::now();
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            const LoadSchool& reader = schools[static_cast<size_t>(c) % schools.size()];
            const std::string path =
                "/rest/v1/lessons?select=id,periods_count&school_id=eq." + reader.school + "&limit=5";
            httplib::Client client(url);
            callFrom(client, oneAddress ? std::string("127.1.0.1") : machine("127.1", c));
            client.set_keep_alive(true);
            client.set_read_timeout(60);
            const httplib::Headers headers = {{"apikey", anonKey}, {"Authorization", "Bearer " + reader.token}};
            while (!stop.load()) {
                auto r = client.Get(path, headers);
                if (r && r->status == 200) {
                    if (firstAnswers[static_cast<size_t>(c)] < 0)
                        firstAnswers[static_cast<size_t>(c)] = std::chrono::duration<double>(Clock::now() - begun).count();
                    ++answered;
                    continue;
                }
                if (r && r->status == 429) {  // past the caller's share: an answer, to try again after
                    ++refused;
                    continue;
                }
                std::lock_guard lock(failuresMutex);
                ++failures[r ? "status " + std::to_string(r->status) : httplib::to_string(r.error())];
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
    for (auto& t : threads)
        t.join();
    long long failed = 0;
    for (const auto& [kind, count] : failures)
        failed += count;
    std::printf("%d keep-alive clients of %zu account(s), %s, for %d s: %lld requests answered, %lld refused (429), "
                "%lld not answered\n",
                clients, schools.size(), oneAddress ? "all from one address" : "each from a machine of its own",
                seconds, answered.load(), refused.load(), failed);
    for (const auto& [kind, count] : failures)
        std::printf("  %lld: %s\n", count, kind.c_str());
    std::vector<double> first;
    for (double t : firstAnswers)
        if (t >= 0)
            first.push_back(t);
    std::sort(first.begin(), first.end());
    std::printf("  first answers: %zu of %d clients, median %.0f ms, worst %.0f ms, %ld after a second\n", first.size(),
                clients, first.empty() ? 0.0 : first[first.size() / 2] * 1000, first.empty() ? 0.0 : first.back() * 1000,
                static_cast<long>(std::count_if(first.begin(), first.end(), [](double t) { return t > 1.0; })));
    std::printf("every request answered: %s\n", failed == 0 ? "ok" : "NO");
    return failed == 0 ? 0 : 1;
}

// The concurrent-save run. Client c places the k-th block of every lesson on day (k + c) % 5, period
// (k + c) % 10: no two clients' timetables are alike, so the stored rows tell whose they are.
int savesRun(const std::string& url, const std::string& anonKey, const std::string& token, const std::string& school,
             const std::vector<std::string>& lessons, Sql& sql, int clients, int rounds)
{
    clients = std::min(clients, 10);
    std::vector<std::multiset<std::string>> expected(static_cast<size_t>(clients));
    std::vector<std::string> bodies(static_cast<size_t>(clients));
    for (int c = 0; c < clients; ++c) {
        Json rows = Json::array();
        for (int k = 0; k < 5; ++k)
            for (const auto& lesson : lessons) {
                const int day = (k + c) % 5, period = (k + c) % 10;
                rows.push_back({{"lesson_id", lesson}, {"day_index", day}, {"period_index", period}});
                expected[static_cast<size_t>(c)].insert(lesson + "/" + std::to_string(day) + "/" +
                                                        std::to_string(period));
            }
        bodies[static_cast<size_t>(c)] =
            Json{{"p_school_id", school}, {"p_schedule_version", 1}, {"p_rows", rows}, {"p_allow_empty", true}}.dump();
    }
    std::barrier start(clients);
    std::vector<int> statuses(static_cast<size_t>(clients));
    std::vector<double> took(static_cast<size_t>(clients));
    int whole = 0;
    std::map<std::string, int> outcomes;
    double slowest = 0;
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c)
            threads.emplace_back([&, c] {
                httplib::Client client(url);
                client.set_read_timeout(120);
                const httplib::Headers headers = {{"apikey", anonKey}, {"Authorization", "Bearer " + token}};
                const std::string path =
                    c % 2 == 0 ? "/rest/v1/rpc/replace_schedule_slots" : "/rest/v1/rpc/save_generated_schedule";
                start.arrive_and_wait();
                const auto t0 = Clock::now();
                auto r = client.Post(path, headers, bodies[static_cast<size_t>(c)], "application/json");
                took[static_cast<size_t>(c)] = seconds(t0);
                statuses[static_cast<size_t>(c)] = r ? r->status : 0;
            });
        for (auto& t : threads)
            t.join();
        std::multiset<std::string> stored;
        PGresult* r = sql.exec("select lesson_id || '/' || day_index || '/' || period_index from public.schedule_slots "
                               "where school_id = $1 and schedule_version = 1",
                               {school});
        for (int i = 0; i < PQntuples(r); ++i)
            stored.insert(PQgetvalue(r, i, 0));
        PQclear(r);
        int owners = 0;
        for (const auto& e : expected)
            owners += e == stored ? 1 : 0;
        const bool allAnswered = std::all_of(statuses.begin(), statuses.end(), [](int s) { return s == 200; });
        slowest = std::max(slowest, *std::max_element(took.begin(), took.end()));
        if (owners == 1 && allAnswered) {
            ++whole;
        } else {
            std::string why = owners == 1 ? "one client's rows, but a save was not answered 200"
                                          : std::to_string(stored.size()) + " rows, no one client's timetable";
            ++outcomes[why];
        }
    }
    std::printf("%d clients of one school saving version 1 at once (%zu slots each, manual and generated saves), "
                "%d rounds:\n",
                clients, expected.front().size(), rounds);
    std::printf("  rounds that ended with exactly one client's timetable stored whole: %d of %d\n", whole, rounds);
    for (const auto& [why, count] : outcomes)
        std::printf("  %d rounds: %s\n", count, why.c_str());
    std::printf("  slowest save: %.2f s\n", slowest);
    std::printf("one winner every round: %s\n", whole == rounds ? "ok" : "NO");
    return whole == rounds ? 0 : 1;
}

// The flood run: `clients` manual saves of one school at once, each writing `rows` slots (alternately two
// timetables, so that every save rewrites the version), and a reader of another school meanwhile.
int floodRun(const std::string& url, const std::string& anonKey, const std::string& token, const std::string& school,
             const std::vector<std::string>& lessons, const std::string& otherToken, const std::string& otherSchool,
             int clients, int rows)
{
    std::string bodies[2];
    for (int variant = 0; variant < 2; ++variant) {
        Json slots = Json::array();
        for (int i = 0; i < rows; ++i)
            slots.push_back({{"lesson_id", lessons[static_cast<size_t>(i) % lessons.size()]}, {"day_index", i % 5},
                             {"period_index", (i / 5 + variant) % 10}, {"assigned_room_id", nullptr},
                             {"is_locked", false}});
        bodies[variant] =
            Json{{"p_school_id", school}, {"p_schedule_version", 1}, {"p_rows", slots}, {"p_allow_empty", true}}.dump();
    }
    std::atomic<int> saving{clients};
    std::vector<int> statuses(static_cast<size_t>(clients));
    std::vector<double> took(static_cast<size_t>(clients));
    std::barrier start(clients + 1);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            httplib::Client client(url);
            client.set_read_timeout(300);
            const httplib::Headers headers = {{"apikey", anonKey}, {"Authorization", "Bearer " + token}};
            start.arrive_and_wait();
            const auto t0 = Clock::now();
            auto r = client.Post("/rest/v1/rpc/replace_schedule_slots", headers, bodies[c % 2], "application/json");
            took[static_cast<size_t>(c)] = seconds(t0);
            statuses[static_cast<size_t>(c)] = r ? r->status : 0;
            --saving;
        });
    httplib::Client reader(url);
    reader.set_keep_alive(true);
    reader.set_read_timeout(300);
    const httplib::Headers headers = {{"apikey", anonKey}, {"Authorization", "Bearer " + otherToken}};
    const std::string path = "/rest/v1/schools?select=id&id=eq." + otherSchool;
    // The read alone first, for comparison.
    double alone = 1e9;
    for (int i = 0; i < 20; ++i) {
        const auto t0 = Clock::now();
        auto r = reader.Get(path, headers);
        if (!r || r->status != 200)
            die("the other school's read failed");
        alone = std::min(alone, seconds(t0));
    }
    start.arrive_and_wait();
    const auto begun = Clock::now();
    std::vector<double> reads;
    int failedReads = 0;
    while (saving.load() > 0) {
        const auto t0 = Clock::now();
        auto r = reader.Get(path, headers);
        reads.push_back(seconds(t0));
        failedReads += !r || r->status != 200;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double all = seconds(begun);
    for (auto& t : threads)
        t.join();
    std::sort(reads.begin(), reads.end());
    std::map<int, int> byStatus;
    for (int s : statuses)
        ++byStatus[s];
    std::printf("%d saves of one school at once (%d slots each), another school reading its row meanwhile:\n", clients,
                rows);
    std::printf("  saves answered in %.1f s (slowest %.1f s):", all, *std::max_element(took.begin(), took.end()));
    for (const auto& [status, count] : byStatus)
        std::printf(" %d× status %d", count, status);
    std::printf("\n  the other school's read: alone %.0f ms; during the saves %zu reads, median %.0f ms, worst %.0f ms"
                "%s\n",
                alone * 1000, reads.size(), reads.empty() ? 0.0 : reads[reads.size() / 2] * 1000,
                reads.empty() ? 0.0 : reads.back() * 1000, failedReads ? " (some failed)" : "");
    const bool ok = !reads.empty() && reads.back() < 1.0 && failedReads == 0;
    std::printf("the other school's worst read under 1 s: %s\n", ok ? "ok" : "NO");
    return ok ? 0 : 1;
}

long peakKb(pid_t pid, const char* field = "VmHWM:")
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

// The server's nginx processes: its master (DIR/edge/nginx.pid) and workers.
std::vector<pid_t> edgePids(const fs::path& dir)
{
    const long master = std::atol(readFile(dir / "edge" / "nginx.pid").c_str());
    if (master <= 0)
        return {};
    std::vector<pid_t> pids = {static_cast<pid_t>(master)};
    std::istringstream children(
        readFile(fs::path("/proc") / std::to_string(master) / "task" / std::to_string(master) / "children"));
    for (long child; children >> child;)
        pids.push_back(static_cast<pid_t>(child));
    return pids;
}

// nginx's memory in kB: `field` of its processes summed.
long edgeKb(const fs::path& dir, const char* field = "VmHWM:")
{
    long total = 0;
    for (pid_t pid : edgePids(dir))
        total += std::max(0L, peakKb(pid, field));
    return total;
}

// nginx's peak memory from now on.
void resetEdgePeak(const fs::path& dir)
{
    for (pid_t pid : edgePids(dir))
        std::ofstream(("/proc/" + std::to_string(pid) + "/clear_refs").c_str()) << "5";
}

int limitsRun(Rest& rest, const std::string& school, pid_t server, int total)
{
    // A week of seven days of ten periods; lessons enough that every row is a cell of its own.
    rest.post("/rest/v1/rpc/save_school_settings",
              Json{{"p_school_id", school},
                   {"p_settings", {{"work_days", {"الأحد", "الاثنين", "الثلاثاء", "الأربعاء", "الخميس", "الجمعة", "السبت"}},
                                   {"periods_count", 10}}}}
                  .dump(),
              "");
    const Json subject = rest.post("/rest/v1/subjects", Json{{"school_id", school}, {"name", "رياضيات"}}.dump())[0];
    const int lessonCount = (total + 69) / 70;
    Json lessons = Json::array();
    for (int i = 0; i < lessonCount; ++i)
        lessons.push_back({{"school_id", school}, {"subject_id", subject["id"]}, {"class_ids", {"c" + std::to_string(i)}},
                           {"periods_count", 35}, {"duration", 1}, {"schedule_version", 1}});
    std::vector<std::string> ids;
    for (const auto& l : rest.post("/rest/v1/lessons", lessons.dump()))
        ids.push_back(l["id"]);
    Json manual = Json::array(), generated = Json::array();
    for (int i = 0; i < total; ++i) {
        const std::string& lesson = ids[static_cast<size_t>(i / 70)];
        const int day = i % 7, period = (i / 7) % 10;
        // As the application writes them: the manual save with the loaded id (a uuid) and a room.
        manual.push_back({{"id", "6f1c1c3e-0000-4000-8000-" + std::string(12 - std::to_string(i).size(), '0') +
                                     std::to_string(i)},
                          {"lesson_id", lesson}, {"day_index", day}, {"period_index", period},
                          {"assigned_room_id", nullptr}, {"is_locked", false}});
        generated.push_back({{"lesson_id", lesson}, {"day_index", day}, {"period_index", period},
                             {"assigned_room_id", nullptr}});
    }
    const std::string manualBody =
        Json{{"p_school_id", school}, {"p_schedule_version", 1}, {"p_rows", manual}, {"p_allow_empty", true}}.dump();
    const std::string generatedBody = Json{{"p_school_id", school}, {"p_schedule_version", 1}, {"p_rows", generated},
                                           {"p_locked_ids", nullptr}, {"p_allow_empty", true}}
                                          .dump();
    std::printf("%d slots a version (%d lessons), server peak memory at start %ld kB\n", total, lessonCount,
                peakKb(server));
    const auto timed = [&](const char* what, const std::string& path, const std::string& body) {
        const auto t0 = Clock::now();
        auto r = rest.client.Post(path, rest.headers("return=minimal"), body, "application/json");
        const double took = seconds(t0);
        std::printf("  %-44s body %8.2f MB  %6.2f s  status %d\n", what, body.size() / 1048576.0, took,
                    r ? r->status : 0);
        return took;
    };
    timed("manual save (replace_schedule_slots)", "/rest/v1/rpc/replace_schedule_slots", manualBody);
    timed("manual save again, nothing changed", "/rest/v1/rpc/replace_schedule_slots", manualBody);
    timed("generated save (save_generated_schedule)", "/rest/v1/rpc/save_generated_schedule", generatedBody);
    timed("copy's question, version 1 onto 2", "/rest/v1/rpc/count_schedule_copy",
          Json{{"p_school_id", school}, {"p_source", 1}, {"p_target", 2}}.dump());
    timed("copy of version 1 onto 2", "/rest/v1/rpc/copy_schedule_version",
          Json{{"p_school_id", school}, {"p_source", 1}, {"p_target", 2}}.dump());
    // A saved copy holds the version's rows as read back (every column).
    const std::string stored = rest.get("/rest/v1/schedule_slots?select=*&school_id=eq." + school +
                                        "&schedule_version=eq.1&limit=100000");
    const std::string snapshotBody = R"({"school_id":")" + school +
                                     R"(","name":"نسخة","schedule_version":1,"is_backup":false,"metadata":{},)"
                                     R"("snapshot_data":)" + stored + "}";
    std::printf("  %-44s %6.2f MB of the answers' bound, 32 MB\n", "a version's slots read whole",
                stored.size() / 1048576.0);
    std::printf("  %-44s %6.2f MB of the copies' bound, 8 MB\n", "a saved copy's data", stored.size() / 1048576.0);
    for (int i = 0; i < 10; ++i)
        timed(i == 0 ? "saved copy (insert into schedule_snapshots)" : "  another saved copy",
              "/rest/v1/schedule_snapshots", snapshotBody);
    auto t0 = Clock::now();
    auto list = rest.client.Get("/rest/v1/schedule_snapshots?select=*&school_id=eq." + school + "&order=created_at.desc",
                                rest.headers());
    std::printf("  %-44s answer %6.2f MB  %6.2f s  status %d\n", "saved copies' list with data (10)",
                list ? list->body.size() / 1048576.0 : 0.0, seconds(t0), list ? list->status : 0);
    t0 = Clock::now();
    auto listed = rest.client.Get("/rest/v1/schedule_snapshots?select=id,school_id,name,description,schedule_version,"
                                  "created_by,is_backup,metadata,created_at&school_id=eq." + school +
                                      "&order=created_at.desc",
                                  rest.headers());
    std::printf("  %-44s answer %6.2f MB  %6.2f s  status %d\n", "saved copies' list as the application reads it",
                listed ? listed->body.size() / 1048576.0 : 0.0, seconds(t0), listed ? listed->status : 0);
    list = rest.client.Get("/rest/v1/schedule_snapshots?select=id&school_id=eq." + school + "&order=created_at.desc",
                           rest.headers());
    t0 = Clock::now();
    timed("restore of a saved copy", "/rest/v1/rpc/restore_schedule_snapshot",
          Json{{"p_school_id", school},
               {"p_snapshot_id", Json::parse(list->body).at(0)["id"]}}
              .dump());
    std::printf("server peak memory after these: %ld kB\n", peakKb(server));

    // The largest bodies the interfaces take, one each: real rows to the REST interface, and a body of many
    // small values (the costliest kind to parse) just under the limit.
    const size_t restLimit = 16u << 20;
    std::string rows = "[";
    size_t n = 0;
    while (rows.size() + 200 < restLimit - 200) {
        const std::string& lesson = ids[n % ids.size()];
        rows += (n ? "," : "") + Json{{"lesson_id", lesson}, {"day_index", static_cast<int>(n % 7)},
                                      {"period_index", static_cast<int>((n / 7) % 10)}, {"assigned_room_id", nullptr},
                                      {"is_locked", false}}
                                     .dump();
        ++n;
    }
    rows += "]";
    const std::string bigSave = "{\"p_school_id\":\"" + school + "\",\"p_schedule_version\":3,\"p_rows\":" + rows + "}";
    timed("a save of a body at the limit (16 MB)", "/rest/v1/rpc/replace_schedule_slots", bigSave);
    std::printf("server peak memory after it: %ld kB\n", peakKb(server));
    std::string tiny = "{\"p_school_id\":\"" + school + "\",\"p_schedule_version\":3,\"p_rows\":[";
    while (tiny.size() < restLimit - 16)
        tiny += "[],";
    tiny.back() = ']';
    tiny += "}";
    timed("a body of empty arrays at the limit", "/rest/v1/rpc/replace_schedule_slots", tiny);
    std::printf("server peak memory after it: %ld kB\n", peakKb(server));
    std::string over = tiny;
    over.insert(over.size() - 2, std::string(1 << 20, ' '));
    timed("a body over the limit", "/rest/v1/rpc/replace_schedule_slots", over);
    std::string signup = "{\"email\":\"big@example.test\",\"password\":\"bench-password\",\"data\":{\"a\":\"";
    signup += std::string(60 << 10, 'x') + "\"}}";
    const std::string token = rest.token;
    rest.token.clear();
    timed("sign-up at the auth limit (64 kB)", "/auth/v1/signup", signup);
    rest.token = token;
    std::printf("server peak memory at the end: %ld kB\n", peakKb(server));
    return 0;
}

// Stores a picture of `size` bytes (a PNG signature, then counting) as `name` among the school's files, with
// the owner's token.
void uploadPicture(Rest& rest, const std::string& school, const std::string& name, size_t size)
{
    std::string picture = "\x89PNG\r\n\x1a\n";
    while (picture.size() < size)
        picture += std::to_string(picture.size()) + ",";
    picture.resize(size);
    const std::string path = "/storage/v1/object/school-assets/schools/" + school + "/" + name;
    auto up = rest.client.Post(path, rest.headers(), picture, "image/png");
    if (!up || up->status != 200)
        die("upload failed: " + (up ? std::to_string(up->status) + " " + up->body : "no answer"));
}

int storageRun(Rest& rest, const std::string& url, const std::string& school, pid_t server)
{
    const size_t size = 15u << 20;
    uploadPicture(rest, school, "big.png", size);
    std::string ranges = "bytes=0-";
    for (int i = 1; i < 2000; ++i)
        ranges += ",0-";
    // One read without a key, as a stranger's: the bytes answered and how long it took.
    const auto read = [&](const std::string& range) {
        httplib::Client client(url);
        client.set_read_timeout(300);
        httplib::Headers headers;
        if (!range.empty())
            headers.emplace("Range", range);
        size_t bytes = 0;
        auto r = client.Get("/storage/v1/object/public/school-assets/schools/" + school + "/big.png", headers,
                            [&](const char*, size_t n) {
                                bytes += n;
                                return true;
                            });
        return std::make_pair(r ? r->status : 0, bytes);
    };
    // The peak so far is the upload's: start it again from the memory now in use.
    std::ofstream(("/proc/" + std::to_string(server) + "/clear_refs").c_str()) << "5";
    std::printf("a public picture of %.1f MB; server peak memory before reading it %ld kB\n", size / 1048576.0,
                peakKb(server));
    auto t0 = Clock::now();
    auto [status, bytes] = read("");
    std::printf("  %-44s status %d  answer %8.2f MB  %6.2f s  server peak %ld kB\n", "whole file", status,
                bytes / 1048576.0, seconds(t0), peakKb(server));
    t0 = Clock::now();
    std::tie(status, bytes) = read(ranges);
    std::printf("  %-44s status %d  answer %8.2f MB  %6.2f s  server peak %ld kB\n", "2,000 ranges of the whole file",
                status, bytes / 1048576.0, seconds(t0), peakKb(server));
    t0 = Clock::now();
    std::vector<std::thread> readers;
    std::atomic<size_t> total{0};
    std::atomic<int> wrong{0};
    for (int i = 0; i < 8; ++i)
        readers.emplace_back([&] {
            const auto [s, n] = read(ranges);
            total += n;
            wrong += s != 200 || n != size;
        });
    for (auto& r : readers)
        r.join();
    std::printf("  %-44s %d wrong  answers %8.2f MB  %6.2f s  server peak %ld kB\n", "the same, eight at once",
                wrong.load(), total / 1048576.0, seconds(t0), peakKb(server));
    const bool bounded = wrong == 0;
    std::printf("every answer the file once: %s\n", bounded ? "ok" : "NO");
    return bounded ? 0 : 1;
}

// A day's report of `rows` rows of the application's kind: names as a school's are (a teacher's four names, a
// subject's and a class's long names with `longNames`), days, periods and dates as the application writes them.
std::string realReport(const std::string& kind, const std::vector<std::string>& keys, int rows, bool longNames)
{
    const std::vector<std::string> first = {"عبد الرحمن", "محمد", "عبد العزيز", "فيصل", "سلطان", "إبراهيم", "عبد الله"};
    const std::vector<std::string> family = {"العتيبي", "القحطاني", "الغامدي", "الدوسري", "الشمري", "الزهراني"};
    const std::vector<std::string> subjects = {"التربية الإسلامية والقرآن الكريم", "الرياضيات", "اللغة العربية وآدابها",
                                               "العلوم الطبيعية", "المهارات الرقمية والحاسب الآلي"};
    const std::vector<std::string> days = {"الأحد", "الاثنين", "الثلاثاء", "الأربعاء", "الخميس"};
    Json document = {{"header", {{"school_name", "مدرسة الأمير سلطان بن عبد العزيز المتوسطة والثانوية"},
                                 {"district_name", "الإدارة العامة للتعليم بمنطقة الرياض"},
                                 {"state_logo_url", ""}, {"school_logo_url", ""},
                                 {"principal_name", "عبد الرحمن بن محمد القحطاني"},
                                 {"vice_principal_name", "فيصل بن عبد الله الغامدي"},
                                 {"print_date", "2026-03-08"}}},
                     {kind, Json::array()}};
    for (int i = 0; i < rows; ++i) {
        Json row = Json::object();
        const auto name = [&](int k) {
            std::string n = first[size_t(i + k) % first.size()] + " بن " + first[size_t(i + 3 * k + 1) % first.size()];
            if (longNames)
                n += " بن " + first[size_t(i + k + 2) % first.size()];
            return n + " " + family[size_t(i + k) % family.size()];
        };
        for (const std::string& key : keys) {
            if (key.find("teacher_name") != std::string::npos)
                row[key] = name(key.rfind("second", 0) == 0 || key.rfind("absent", 0) == 0 ? 1 : 0);
            else if (key.find("specialization") != std::string::npos || key.find("subject") != std::string::npos)
                row[key] = subjects[size_t(i) % subjects.size()];
            else if (key.find("period") != std::string::npos)
                row[key] = key == "affected_periods" ? "الحصة " + std::to_string(i % 7 + 1) : std::to_string(i % 7 + 1);
            else if (key.find("class") != std::string::npos)
                row[key] = longNames ? "الصف الثاني المتوسط - شعبة " + std::to_string(i % 9 + 1) : "2م" + std::to_string(i % 9 + 1);
            else if (key.find("day") != std::string::npos)
                row[key] = days[size_t(i) % days.size()];
            else if (key.find("date") != std::string::npos)
                row[key] = "2026-03-08";
            else if (key == "absence_type")
                row[key] = i % 2 ? "كامل" : "جزئي";
            else if (key == "reason")
                row[key] = longNames ? "إجازة مرضية بتقرير طبي معتمد" : "مرض";
            else
                row[key] = i % 4 ? "مؤكد" : "مخطط";
        }
        document[kind].push_back(std::move(row));
    }
    return document.dump();
}

// Swaps whose every cell holds what a cell shows at most (400 characters): a page a row, past what a report
// may draw at 270 rows (1.4 MB, within the page's body bound).
std::string fullCellsReport(size_t rows)
{
    Json document = {{"header", {{"print_date", "2026-03-08"}}}, {"swaps", Json::array()}};
    std::string cell;
    while (cell.size() < 400)
        cell += "abcd ";
    cell.resize(400);
    for (size_t i = 0; i < rows; ++i) {
        Json row = Json::object();
        for (const char* key : {"first_teacher_name", "first_day", "first_period", "first_class_name",
                                "first_subject_name", "second_teacher_name", "second_day", "second_period",
                                "second_class_name", "second_subject_name", "date", "reason", "status"})
            row[key] = cell;
        document["swaps"].push_back(row);
    }
    return document.dump();
}

// The report page (keyless, as the application posts): a stranger's document shaped to cost the most (one
// row of 1,000 keys, then 5,000 empty rows), then a real day of each kind, as many rows as the keyless body
// takes; the time, status and server peak memory of each (started again from the memory in use).
int reportsRun(const std::string& url, pid_t server)
{
    const auto post = [&](const char* what, const std::string& action, const std::string& body) {
        httplib::Client client(url);
        client.set_read_timeout(300);
        std::ofstream(("/proc/" + std::to_string(server) + "/clear_refs").c_str()) << "5";
        const long before = peakKb(server, "VmRSS:");
        const auto t0 = Clock::now();
        auto r = client.Post("/absencesreport.aspx?schoolId=6f1c1c3e-0000-4000-8000-000000000001&action=" + action,
                             body, "application/json; charset=utf-8");
        const double took = seconds(t0);
        std::printf("  %-40s body %6.1f kB  status %d  answer %7.1f kB  %7.3f s  server %ld kB, peak %ld kB\n", what,
                    body.size() / 1024.0, r ? r->status : 0, r ? r->body.size() / 1024.0 : 0.0, took, before,
                    peakKb(server));
        return r ? r->status : 0;
    };
    const auto shaped = [](size_t keys, size_t empty) {
        std::string body = R"({"header":{"print_date":"2026-03-08"},"substitutes":[{)";
        for (size_t k = 0; k < keys; ++k)
            body += (k ? "," : "") + ("\"k" + std::to_string(k) + "\":\"v\"");
        body += "}";
        for (size_t i = 0; i < empty; ++i)
            body += ",{}";
        return body + "]}";
    };
    std::printf("the report page, keyless:\n");
    const int refused = post("1,000 keys, then 5,000 empty rows", "substitutes", shaped(1000, 5000));
    post("1,000 keys, then 3,500 empty rows", "substitutes", shaped(1000, 3500));
    const int overDrawn = post("270 rows of cells of 400 characters", "swaps", fullCellsReport(270));
    // A real day: the application's rows, Arabic names, as many as a keyless body holds.
    const std::map<std::string, std::vector<std::string>> kinds = {
        {"absences", {"teacher_name", "teacher_specialization", "absence_date", "absence_type", "affected_periods",
                      "reason", "status"}},
        {"substitutes", {"substitute_teacher_name", "substitute_teacher_specialization", "absent_teacher_name", "day",
                         "period", "class_name", "subject_name", "date", "status"}},
        {"swaps", {"first_teacher_name", "first_day", "first_period", "first_class_name", "first_subject_name",
                   "second_teacher_name", "second_day", "second_period", "second_class_name", "second_subject_name",
                   "date", "reason", "status"}},
    };
    int failed = 0;
    for (const auto& [kind, keys] : kinds) {
        Json rows = Json::array();
        Json document = {{"header", {{"school_name", "مدرسة الفلاح"}, {"print_date", "2026-03-08"}}}, {kind, rows}};
        for (int i = 0;; ++i) {
            Json row = Json::object();
            for (const std::string& key : keys)
                row[key] = key.find("period") != std::string::npos ? std::to_string(i % 8 + 1)
                                                                    : "أحمد العتيبي " + std::to_string(i);
            document[kind].push_back(row);
            if (document.dump().size() > (62u << 10)) {
                document[kind].erase(document[kind].size() - 1);
                break;
            }
        }
        const std::string what = "a real day: " + std::to_string(document[kind].size()) + " " + kind + " rows";
        failed += post(what.c_str(), kind, document.dump()) != 200;
    }
    // A busy day's cover report with realistic names, and the most rows a report takes (1,000) with long names
    // in each kind's columns.
    for (const auto& [what, kind, rowCount, longNames] :
         {std::tuple{"a busy day: 170 substitutes rows", std::string("substitutes"), 170, false},
          std::tuple{"the largest: 1,000 absences rows", std::string("absences"), 1000, true},
          std::tuple{"the largest: 1,000 substitutes rows", std::string("substitutes"), 1000, true},
          std::tuple{"the largest: 1,000 swaps rows", std::string("swaps"), 1000, true}}) {
        const std::string document = realReport(kind, kinds.at(kind), rowCount, longNames);
        failed += post(what, kind, document) != 200;
    }
    const bool ok = refused >= 400 && refused < 500 && overDrawn == 413 && failed == 0;
    std::printf("the stranger's document refused and every real day drawn: %s\n", ok ? "ok" : "NO");
    return ok ? 0 : 1;
}

int portOf(const std::string& url)
{
    return std::atoi(url.substr(url.rfind(':') + 1).c_str());
}

// Sends `head`, then `total` bytes made by `piece` (called with the offset, giving the next piece), and
// reads the answer; stops sending when the server no longer takes them. The answer's status (0: none).
int sendHostile(int fd, const std::string& head, size_t total, const std::function<std::string(size_t)>& piece,
                bool endSending = true)
{
    bool open = ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size());
    for (size_t sent = 0; open && sent < total;) {
        const std::string p = piece(sent);
        for (size_t at = 0; open && at < p.size();) {
            const ssize_t n = ::send(fd, p.data() + at, p.size() - at, MSG_NOSIGNAL);
            open = n > 0;
            at += n > 0 ? static_cast<size_t>(n) : 0;
        }
        sent += p.size();
    }
    if (endSending)
        ::shutdown(fd, SHUT_WR);
    std::string answer;
    char buf[4096];
    for (ssize_t n; answer.find("\r\n\r\n") == std::string::npos && (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
        answer.append(buf, static_cast<size_t>(n));
    return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(answer.c_str() + 9) : 0;
}

// `size` zero bytes deflated (a zlib stream), made a megabyte at a time.
std::string deflatedZeros(size_t size)
{
    z_stream z{};
    deflateInit(&z, 9);
    const std::string zeros(1 << 20, '\0');
    std::string out;
    char buf[65536];
    for (size_t done = 0; done <= size;) {
        const size_t n = std::min(zeros.size(), size - done);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        z.avail_in = static_cast<uInt>(n);
        done += n;
        const int flush = done >= size ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = reinterpret_cast<Bytef*>(buf);
            z.avail_out = sizeof buf;
            deflate(&z, flush);
            out.append(buf, sizeof buf - z.avail_out);
        } while (z.avail_out == 0);
        if (flush == Z_FINISH)
            break;
    }
    deflateEnd(&z);
    return out;
}

// What each hostile request costs the server (see --bounds above).
int boundsRun(const std::string& url, const std::string& anonKey, const std::string& school, pid_t server,
              const fs::path& dir)
{
    const int port = portOf(url);
    const std::string host = "Host: 127.0.0.1\r\n";
    const std::string megabyte(1 << 20, 'a');
    const auto filler = [&](size_t) { return megabyte; };
    std::string headerLines;
    for (int i = 0; i < 128; ++i)
        headerLines += "X-Filler-" + std::to_string(i) + ": " + std::string(8000, 'h') + "\r\n";
    const auto chunk = "100000\r\n" + megabyte + "\r\n";
    const std::string deflated400 = deflatedZeros(400u << 20);
    const std::string reportJson = R"({"header":{"print_date":"2026-01-01"},"absences":[)";
    std::string reportRows;
    for (int i = 0; reportRows.size() < (60u << 20); ++i)
        reportRows += R"({"teacher_name":"معلم","period":1},)";
    std::string reportDeflated;
    {
        std::string doc = reportJson + reportRows + "{}]}";
        uLongf n = compressBound(doc.size());
        reportDeflated.resize(n);
        compress2(reinterpret_cast<Bytef*>(reportDeflated.data()), &n, reinterpret_cast<const Bytef*>(doc.data()),
                  doc.size(), 9);
        reportDeflated.resize(n);
    }
    const std::string report = "POST /absencesreport.aspx?schoolId=" + school + "&action=absences HTTP/1.1\r\n" + host;
    struct Attack {
        const char* what;
        int connections;
        std::function<int(int)> run;  // on a fresh connection: the status
    };
    const std::vector<Attack> attacks = {
        {"request line of 64 MB without end", 1,
         [&](int fd) { return sendHostile(fd, "GET /", 64u << 20, filler); }},
        {"header lines of 8 kB, 64 MB in all", 1,
         [&](int fd) {
             return sendHostile(fd, "GET /ready HTTP/1.1\r\n" + host, 64u << 20, [&](size_t) { return headerLines; });
         }},
        {"six request lines of 64 MB at once", 6,
         [&](int fd) { return sendHostile(fd, "GET /", 64u << 20, filler); }},
        {"chunked body of 400 MB, no route", 1,
         [&](int fd) {
             return sendHostile(fd, "POST /no-such-path HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n",
                                400u << 20, [&](size_t) { return chunk; });
         }},
        {"report post of 400 MB without a length", 1,
         [&](int fd) {
             return sendHostile(fd, report + "Content-Type: application/json\r\n\r\n" + reportJson, 400u << 20,
                                [&](size_t) { return reportRows.substr(0, 1 << 20); });
         }},
        {"400 MB deflated to a public file's path", 1,
         [&](int fd) {
             return sendHostile(fd,
                                "POST /storage/v1/object/public/school-assets/x.png HTTP/1.1\r\n" + host +
                                    "Content-Encoding: deflate\r\nContent-Length: " +
                                    std::to_string(deflated400.size()) + "\r\n\r\n" + deflated400,
                                0, filler);
         }},
        {"60 MB deflated as a report post", 1,
         [&](int fd) {
             return sendHostile(fd,
                                report + "Content-Type: application/json\r\nContent-Encoding: deflate\r\n"
                                         "Content-Length: " + std::to_string(reportDeflated.size()) + "\r\n\r\n" +
                                    reportDeflated,
                                0, filler);
         }},
    };
    (void)anonKey;
    std::printf("server memory at start: %ld kB (nginx %ld kB)\n", peakKb(server, "VmRSS:"), edgeKb(dir, "VmRSS:"));
    bool bounded = true;
    for (const Attack& a : attacks) {
        std::ofstream(("/proc/" + std::to_string(server) + "/clear_refs").c_str()) << "5";
        resetEdgePeak(dir);
        const long before = peakKb(server, "VmRSS:");
        const auto t0 = Clock::now();
        std::vector<int> statuses(static_cast<size_t>(a.connections));
        std::vector<std::thread> threads;
        for (int c = 0; c < a.connections; ++c)
            threads.emplace_back([&, c] {
                const int fd = connectLoopback(port);
                statuses[static_cast<size_t>(c)] = fd < 0 ? -1 : a.run(fd);
                if (fd >= 0)
                    ::close(fd);
            });
        for (auto& t : threads)
            t.join();
        const double took = seconds(t0);
        std::this_thread::sleep_for(std::chrono::seconds(3));  // the server closes what it lingers on
        const long peak = peakKb(server);
        std::string shown;
        for (int st : statuses)
            shown += (shown.empty() ? "" : ",") + std::to_string(st);
        std::printf("  %-40s status %-12s %5.1f s  server %ld kB before, peak %ld kB (+%ld), after %ld kB; nginx peak "
                    "%ld kB\n", a.what, shown.c_str(), took, before, peak, peak - before, peakKb(server, "VmRSS:"),
                    edgeKb(dir));
        bounded = bounded && peak - before < (32 << 10);
    }
    std::printf("every hostile request cost the server under 32 MB: %s\n", bounded ? "ok" : "NO");
    return bounded ? 0 : 1;
}

// The server's peak memory from now on: the peak so far is forgotten.
void resetPeak(pid_t server)
{
    std::ofstream(("/proc/" + std::to_string(server) + "/clear_refs").c_str()) << "5";
}

struct Account {
    std::string token;
    std::string school;
    std::vector<std::string> lessons;
};

// The other school's one-row read, request after request on one connection, while `busy` answers true:
// the times of the reads and how many failed.
struct Reads {
    std::vector<double> seconds;
    int failed = 0;
    std::string line(const char* what = "reads") const
    {
        std::vector<double> sorted = seconds;
        std::sort(sorted.begin(), sorted.end());
        char text[200];
        std::snprintf(text, sizeof text, "%zu %s, median %.0f ms, p99 %.0f ms, worst %.0f ms%s", sorted.size(), what,
                      sorted.empty() ? 0.0 : sorted[sorted.size() / 2] * 1000,
                      sorted.empty() ? 0.0 : sorted[sorted.size() * 99 / 100] * 1000,
                      sorted.empty() ? 0.0 : sorted.back() * 1000, failed ? " (some failed)" : "");
        return text;
    }
    bool underOneSecond() const
    {
        return !seconds.empty() && failed == 0 && *std::max_element(seconds.begin(), seconds.end()) < 1.0;
    }
};

Reads readWhile(const std::string& url, const std::string& anonKey, const Account& other,
                const std::function<bool()>& busy)
{
    httplib::Client reader(url);
    reader.set_keep_alive(true);
    reader.set_read_timeout(300);
    const httplib::Headers headers = {{"apikey", anonKey}, {"Authorization", "Bearer " + other.token}};
    const std::string path = "/rest/v1/schools?select=id&id=eq." + other.school;
    Reads reads;
    while (busy()) {
        const auto t0 = Clock::now();
        auto r = reader.Get(path, headers);
        reads.seconds.push_back(seconds(t0));
        reads.failed += !r || r->status != 200;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return reads;
}

std::string statusLine(const std::vector<int>& statuses)
{
    std::map<int, int> byStatus;
    for (int s : statuses)
        ++byStatus[s];
    std::string line;
    for (const auto& [status, count] : byStatus)
        line += " " + std::to_string(count) + "× " + (status ? "status " + std::to_string(status) : "no answer");
    return line;
}

std::string saveBody(const Account& a, int rows, int variant)
{
    Json slots = Json::array();
    for (int i = 0; i < rows; ++i)
        slots.push_back({{"lesson_id", a.lessons[static_cast<size_t>(i) % a.lessons.size()]}, {"day_index", i % 5},
                         {"period_index", (i / 5 + variant) % 10}, {"assigned_room_id", nullptr},
                         {"is_locked", false}});
    return Json{{"p_school_id", a.school}, {"p_schedule_version", 1}, {"p_rows", slots}, {"p_allow_empty", true}}
        .dump();
}

// `count` saves of each account at once (`saving` counts those not answered yet); the statuses, in the order
// of the accounts, once all are answered.
std::vector<int> saveAtOnce(const std::string& url, const std::string& anonKey, const std::vector<Account>& accounts,
                            int count, int rows, std::atomic<int>& saving)
{
    std::vector<std::string> bodies;
    for (const auto& a : accounts)
        for (int variant = 0; variant < 2; ++variant)
            bodies.push_back(saveBody(a, rows, variant));
    const size_t total = accounts.size() * static_cast<size_t>(count);
    std::vector<int> statuses(total);
    saving = static_cast<int>(total);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < total; ++i)
        threads.emplace_back([&, i] {
            const size_t account = i / static_cast<size_t>(count);
            httplib::Client client(url);
            callFrom(client, machine("127.2", static_cast<int>(account)));
            client.set_read_timeout(300);
            const httplib::Headers headers = {{"apikey", anonKey},
                                              {"Authorization", "Bearer " + accounts[account].token}};
            auto r = client.Post("/rest/v1/rpc/replace_schedule_slots", headers, bodies[account * 2 + i % 2],
                                 "application/json");
            statuses[i] = r ? r->status : 0;
            --saving;
        });
    for (auto& t : threads)
        t.join();
    return statuses;
}

// Each account's `count` clients read its whole version 1 with lessons and subjects (the editors' largest
// read), read after read, until `until`; the statuses of every read, and how many bytes one answer held.
std::vector<int> readAtOnce(const std::string& url, const std::string& anonKey, const std::vector<Account>& accounts,
                            int count, Clock::time_point until, size_t& answerBytes)
{
    std::mutex mutex;
    std::vector<int> statuses;
    std::vector<std::thread> threads;
    for (size_t i = 0; i < accounts.size() * static_cast<size_t>(count); ++i)
        threads.emplace_back([&, i] {
            const Account& a = accounts[i / static_cast<size_t>(count)];
            httplib::Client client(url);
            callFrom(client, machine("127.3", static_cast<int>(i / static_cast<size_t>(count))));
            client.set_read_timeout(300);
            const httplib::Headers headers = {{"apikey", anonKey}, {"Authorization", "Bearer " + a.token}};
            const std::string path = "/rest/v1/schedule_slots?select=*,lesson:lessons(*,subject:subjects(*))"
                                     "&school_id=eq." + a.school + "&schedule_version=eq.1&order=id";
            while (Clock::now() < until) {
                auto r = client.Get(path, headers);
                {
                    std::lock_guard lock(mutex);
                    statuses.push_back(r ? r->status : 0);
                    if (r && r->status == 200)
                        answerBytes = r->body.size();
                }
                // A refusal is waited out as the application does.
                if (r && r->status == 429)
                    std::this_thread::sleep_for(std::chrono::seconds(std::atoi(r->get_header_value("Retry-After").c_str())));
            }
        });
    for (auto& t : threads)
        t.join();
    return statuses;
}

int sharesRun(const std::string& url, const std::string& anonKey, const std::vector<Account>& owners,
              const Account& other, pid_t server, int rows)
{
    std::printf("large saves (%d slots, %.1f MB each)\n", rows, saveBody(owners[0], rows, 0).size() / 1048576.0);
    // One owner's 200 saves at once.
    resetPeak(server);
    const long before = peakKb(server, "VmRSS:");
    std::atomic<int> saving{0};
    const std::vector<int> statuses = saveAtOnce(url, anonKey, {owners[0]}, 200, rows, saving);
    std::printf("  one owner's 200 saves at once:%s; server memory %ld kB before, peak %ld kB (+%ld MB)\n",
                statusLine(statuses).c_str(), before, peakKb(server), (peakKb(server) - before) / 1024);
    // Four owners' 40 saves each at once, another school reading meanwhile.
    resetPeak(server);
    const auto begun = Clock::now();
    std::vector<int> four;
    saving = 1;
    const std::vector<Account> firstFour(owners.begin(), owners.begin() + 4);
    std::thread sender([&] { four = saveAtOnce(url, anonKey, firstFour, 40, rows, saving); });
    const Reads reads = readWhile(url, anonKey, other, [&] { return saving.load() > 0 || seconds(begun) < 1; });
    sender.join();
    std::printf("  four owners' 40 saves each at once (%.1f s):%s; server peak %ld kB\n", seconds(begun),
                statusLine(four).c_str(), peakKb(server));
    std::printf("  the other school's read meanwhile: %s\n", reads.line().c_str());
    // Twelve owners, each at its full share.
    resetPeak(server);
    const auto begunAll = Clock::now();
    std::vector<int> twelve;
    saving = 1;
    std::thread all([&] { twelve = saveAtOnce(url, anonKey, owners, 18, rows, saving); });
    const Reads readsAll = readWhile(url, anonKey, other, [&] { return saving.load() > 0 || seconds(begunAll) < 1; });
    all.join();
    std::printf("  twelve owners' 18 saves each at once (%.1f s):%s; server peak %ld kB\n", seconds(begunAll),
                statusLine(twelve).c_str(), peakKb(server));
    std::printf("  the other school's read meanwhile: %s\n", readsAll.line().c_str());
    // Four owners (free accounts would do) each reading their whole timetable with its full share, 18 at
    // once, for 25 s: together they would hold every database connection.
    resetPeak(server);
    const auto readsBegun = Clock::now();
    std::vector<int> reading;
    size_t answerBytes = 0;
    std::atomic<bool> flooding{true};
    std::thread readers([&] {
        reading = readAtOnce(url, anonKey, firstFour, 18, readsBegun + std::chrono::seconds(25), answerBytes);
        flooding = false;
    });
    const Reads readsFlood = readWhile(url, anonKey, other, [&] { return flooding.load(); });
    readers.join();
    std::printf("  four owners' 18 reads each at once of their whole version (%.1f MB) for 25 s (%.1f s):%s; "
                "server peak %ld kB\n",
                answerBytes / 1048576.0, seconds(readsBegun), statusLine(reading).c_str(), peakKb(server));
    std::printf("  the other school's read meanwhile: %s\n", readsFlood.line().c_str());
    // Eight accounts on four machines (two each) each hold four 16 MB bodies open, a byte every 10 s: the
    // places nginx keeps for bodies written to files; meanwhile another school saves, three times.
    std::vector<int> slow;
    std::vector<std::string> slowSources;
    for (int k = 0; k < 8; ++k)
        for (int n = 0; n < 4; ++n) {
            slowSources.push_back("127.4.0." + std::to_string(1 + k / 2));
            const int fd = connectLoopback(portOf(url), {.timeoutMs = 20000, .source = slowSources.back().c_str()});
            if (fd < 0)
                continue;
            const std::string head = "POST /rest/v1/rpc/replace_schedule_slots HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " +
                                     anonKey + "\r\nAuthorization: Bearer " + owners[static_cast<size_t>(4 + k)].token +
                                     "\r\nContent-Type: application/json\r\nContent-Length: 16000000\r\n\r\n{";
            ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
            slow.push_back(fd);
        }
    std::atomic<bool> trickling{true};
    std::thread trickler([&] {
        for (int tick = 0; trickling; ++tick) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (tick % 100 == 99)
                for (int fd : slow)
                    ::send(fd, " ", 1, MSG_NOSIGNAL);
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(2));
    int slowHeld = 0;
    for (int fd : slow) {
        pollfd answered{fd, POLLIN, 0};
        slowHeld += ::poll(&answered, 1, 0) == 0;  // a refusal is answered at once
    }
    std::vector<int> saved;
    for (int i = 0; i < 3; ++i) {
        httplib::Client client(url);
        callFrom(client, "127.5.0.1");
        client.set_read_timeout(120);
        const httplib::Headers headers = {{"apikey", anonKey}, {"Authorization", "Bearer " + owners[0].token}};
        auto r = client.Post("/rest/v1/rpc/replace_schedule_slots", headers, saveBody(owners[0], rows, i % 2),
                             "application/json");
        saved.push_back(r ? r->status : 0);
    }
    trickling = false;
    trickler.join();
    for (int fd : slow)
        ::close(fd);
    std::printf("  eight accounts on four machines holding four 16 MB bodies each open (a byte every 10 s): %d of %zu "
                "held; another school's save of %d rows, three times:%s\n",
                slowHeld, slow.size(), rows, statusLine(saved).c_str());
    const bool savedAll = std::count(saved.begin(), saved.end(), 200) == 3;
    const bool ok = reads.underOneSecond() && readsAll.underOneSecond() && readsFlood.underOneSecond() && savedAll;
    std::printf("the other school's worst read under 1 s, its saves stored: %s\n", ok ? "ok" : "NO");
    return ok ? 0 : 1;
}

int uploadsRun(const std::string& url, const std::string& anonKey, const Account& owner, const Account& other,
               pid_t server)
{
    std::string picture = "\x89PNG\r\n\x1a\n";
    picture.resize(8u << 20, 'p');
    const std::string path = "/storage/v1/object/school-assets/schools/" + owner.school + "/big.png";
    resetPeak(server);
    const long before = peakKb(server, "VmRSS:");
    std::atomic<int> uploading{60};
    std::vector<int> statuses(60);
    std::vector<std::thread> threads;
    const auto begun = Clock::now();
    for (int i = 0; i < 60; ++i)
        threads.emplace_back([&, i] {
            httplib::Client client(url);
            client.set_read_timeout(300);
            client.set_write_timeout(300);
            const httplib::Headers headers = {{"apikey", anonKey}, {"Authorization", "Bearer " + owner.token}};
            auto r = client.Put(path, headers, picture, "image/png");
            statuses[static_cast<size_t>(i)] = r ? r->status : 0;
            --uploading;
        });
    const Reads reads = readWhile(url, anonKey, other, [&] { return uploading.load() > 0; });
    for (auto& t : threads)
        t.join();
    std::printf("60 uploads of 8 MB to one path by one owner at once (%.1f s):%s\n", seconds(begun),
                statusLine(statuses).c_str());
    std::printf("  server memory %ld kB before, peak %ld kB (+%ld MB)\n", before, peakKb(server),
                (peakKb(server) - before) / 1024);
    std::printf("  the other school's read meanwhile: %s\n", reads.line().c_str());
    std::printf("the other school's worst read under 1 s: %s\n", reads.underOneSecond() ? "ok" : "NO");
    return reads.underOneSecond() ? 0 : 1;
}

// The times of a school's logo uploads, alone and while two accounts upload small files (see above).
int manyFilesRun(const std::string& url, const std::string& anonKey, const Account& logoOwner,
                 const std::vector<Account>& uploaders, const std::string& strangerSchool, Sql& sql, int files)
{
    const auto stored = Clock::now();
    sql.exec("update auth.users set signup_address = '10.0.0.1' from public.schools s "
             "where s.id = $1::uuid and auth.users.id = s.owner_id",
             {strangerSchool});
    // A hundred files a transaction, as uploads come a few at a time (the totals kept with the rows are
    // written once for each).
    sql.exec("do $b$ declare k int; begin for k in 0 .. " + std::to_string(std::max(1, files / 100)) +
             " - 1 loop insert into storage.objects (bucket_id, name, owner, metadata) "
             "select 'school-assets', 'schools/' || s.id || '/f' || (k * 100 + n) || '.png', s.owner_id, "
             "'{\"mimetype\": \"image/png\", \"size\": 68}'::jsonb "
             "from public.schools s, generate_series(1, 100) n where s.id = '" + strangerSchool +
             "'; commit; end loop; end $b$");
    sql.exec("analyze storage.objects");
    std::printf("%d files of 68 bytes stored for a stranger's account in %.1f s\n", std::max(1, files / 100) * 100,
                seconds(stored));

    std::string logo = "\x89PNG\r\n\x1a\n";
    logo.resize(20000, 'p');
    int named = 0;
    const auto uploadLogo = [&] {
        httplib::Client client(url);
        client.set_read_timeout(120);
        const httplib::Headers headers = {{"apikey", anonKey}, {"Authorization", "Bearer " + logoOwner.token}};
        const auto t0 = Clock::now();
        auto r = client.Post("/storage/v1/object/school-assets/schools/" + logoOwner.school + "/school_logo_" +
                                 std::to_string(++named) + ".png",
                             headers, logo, "image/png");
        const double took = seconds(t0);
        if (!r || r->status != 200)
            std::printf("  logo upload failed: %s\n", r ? (std::to_string(r->status) + " " + r->body).c_str() : "no answer");
        return took;
    };
    const auto report = [](const char* what, std::vector<double> times) {
        std::sort(times.begin(), times.end());
        std::printf("%s: median %.3f s, worst %.3f s (", what, times[times.size() / 2], times.back());
        for (size_t i = 0; i < times.size(); ++i)
            std::printf("%s%.3f", i ? " " : "", times[i]);
        std::printf(")\n");
    };
    std::vector<double> alone;
    for (int i = 0; i < 5; ++i)
        alone.push_back(uploadLogo());
    report("a school's logo upload, alone", alone);

    std::atomic<bool> stop{false};
    std::atomic<int> smallStored{0}, smallRefused{0};
    std::vector<std::thread> threads;
    std::string small = "\x89PNG\r\n\x1a\n";
    small.resize(68, 'p');
    for (size_t u = 0; u < uploaders.size(); ++u)
        threads.emplace_back([&, u] {
            httplib::Client client(url);
            client.set_keep_alive(true);
            client.set_read_timeout(120);
            const httplib::Headers headers = {{"apikey", anonKey}, {"Authorization", "Bearer " + uploaders[u].token}};
            for (int n = 0; !stop; ++n) {
                auto r = client.Post("/storage/v1/object/school-assets/schools/" + uploaders[u].school + "/s" +
                                         std::to_string(n) + ".png",
                                     headers, small, "image/png");
                (r && r->status == 200 ? smallStored : smallRefused)++;
            }
        });
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::vector<double> busy;
    for (int i = 0; i < 5; ++i)
        busy.push_back(uploadLogo());
    stop = true;
    for (auto& t : threads)
        t.join();
    report("a school's logo upload, while two accounts upload small files", busy);
    std::printf("  the two accounts' small files meanwhile: %d stored, %d refused\n", smallStored.load(),
                smallRefused.load());
    return 0;
}

int answersRun(Rest& rest, const std::string& url, const std::string& school, pid_t server)
{
    // 56 rows of a megabyte: 56 MB of answer for a read of them all.
    const std::string notes(1 << 20, 'n');
    for (int batch = 0; batch < 4; ++batch) {
        Json rows = Json::array();
        for (int i = 0; i < 14; ++i)
            rows.push_back({{"school_id", school}, {"name", "t" + std::to_string(batch * 14 + i)}, {"notes", notes}});
        rest.post("/rest/v1/teachers", rows.dump(), "return=minimal");
    }
    const std::string read = "/rest/v1/teachers?select=name,notes&school_id=eq." + school;
    const auto timed = [&](const char* what, const std::string& method, const httplib::Headers& extra) {
        httplib::Headers headers = rest.headers();
        headers.insert(extra.begin(), extra.end());
        resetPeak(server);
        const long before = peakKb(server, "VmRSS:");
        const auto t0 = Clock::now();
        auto r = method == "HEAD" ? rest.client.Head(read, headers) : rest.client.Get(read, headers);
        std::printf("  %-48s status %d  answer %7.2f MB  %6.2f s  server peak +%ld MB\n", what, r ? r->status : 0,
                    r ? r->body.size() / 1048576.0 : 0.0, seconds(t0), (peakKb(server) - before) / 1024);
    };
    std::printf("56 rows of 1 MB each (56 MB in all):\n");
    timed("HEAD", "HEAD", {});
    timed("HEAD, count=exact", "HEAD", {{"Prefer", "count=exact"}});
    timed("one object (Accept: vnd.pgrst.object+json)", "GET", {{"Accept", "application/vnd.pgrst.object+json"}});
    timed("all of them (past the answer's bound)", "GET", {});

    // Saved copies as large as the bound lets them be, eight read at once.
    const Json slot = {{"id", "6f1c1c3e-0000-4000-8000-000000000000"}, {"school_id", school},
                       {"lesson_id", "6f1c1c3e-0000-4000-8000-000000000001"}, {"day_index", 0}, {"period_index", 0},
                       {"assigned_room_id", nullptr}, {"schedule_version", 1}, {"is_locked", false},
                       {"created_at", "2026-01-01T00:00:00+00:00"}};
    const std::string one = slot.dump();
    std::string data = "[";
    while (data.size() + one.size() + 2 < (8u << 20))
        data += (data.size() > 1 ? "," : "") + one;
    data += "]";
    {
        std::string big = "[";
        while (big.size() + one.size() + 2 < (14u << 20))
            big += (big.size() > 1 ? "," : "") + one;
        big += "]";
        auto r = rest.client.Post("/rest/v1/schedule_snapshots", rest.headers("return=minimal"),
                                  R"({"school_id":")" + school + R"(","name":"نسخة","schedule_version":1,)"
                                  R"("is_backup":false,"metadata":{},"snapshot_data":)" + big + "}",
                                  "application/json");
        std::printf("a saved copy of 14 MB: status %d\n", r ? r->status : 0);
    }
    std::vector<std::string> ids;
    for (int i = 0; i < 8; ++i)
        ids.push_back(rest.post("/rest/v1/schedule_snapshots",
                                R"({"school_id":")" + school + R"(","name":"نسخة","schedule_version":1,)"
                                R"("is_backup":false,"metadata":{},"snapshot_data":)" + data + "}",
                                "return=representation")[0]["id"]);
    resetPeak(server);
    const long before = peakKb(server, "VmRSS:");
    const auto t0 = Clock::now();
    std::atomic<size_t> bytes{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (const auto& id : ids)
        readers.emplace_back([&, id] {
            httplib::Client client(url);
            client.set_read_timeout(300);
            auto r = client.Get("/rest/v1/schedule_snapshots?select=*&id=eq." + id, rest.headers());
            bytes += r ? r->body.size() : 0;
            wrong += !r || r->status != 200;
        });
    for (auto& r : readers)
        r.join();
    std::printf("eight saved copies of %.1f MB (the bound: 8 MB) read at once: %d failed, %.1f MB answered, %.2f s, "
                "server peak +%ld MB\n",
                data.size() / 1048576.0, wrong.load(), bytes / 1048576.0, seconds(t0), (peakKb(server) - before) / 1024);
    return wrong == 0 ? 0 : 1;
}

// The other school's one-row read and its owner's sign-in, in turn while `busy` answers true, each on a
// connection of its own (a stranger's connections must leave room for new ones).
struct Watch {
    Reads reads;
    Reads signIns;
};

Watch watchWhile(const std::string& url, const std::string& anonKey, const Account& other, const std::string& email,
                 const std::function<bool()>& busy)
{
    httplib::Client client(url);
    client.set_keep_alive(false);
    client.set_read_timeout(60);  // a request not answered in a minute counts as failed
    const httplib::Headers headers = {{"apikey", anonKey}, {"Authorization", "Bearer " + other.token}};
    const std::string path = "/rest/v1/schools?select=id&id=eq." + other.school;
    const std::string signIn = Json{{"email", email}, {"password", "bench-password"}}.dump();
    Watch watch;
    while (busy()) {
        auto t0 = Clock::now();
        auto r = client.Get(path, headers);
        watch.reads.seconds.push_back(seconds(t0));
        watch.reads.failed += !r || r->status != 200;
        t0 = Clock::now();
        r = client.Post("/auth/v1/token?grant_type=password", {{"apikey", anonKey}}, signIn, "application/json");
        watch.signIns.seconds.push_back(seconds(t0));
        watch.signIns.failed += !r || r->status != 200;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return watch;
}

// Waits up to `ms` for the connection to be readable; true when it is (an answer, or its end).
bool readable(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

// The status of the answer that has begun on the connection, read for at most `ms` (0: cut without an answer,
// -1: nothing came).
int answerStatus(int fd, int ms = 2000)
{
    std::string answer;
    char buf[4096];
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (answer.size() < 12 && Clock::now() < until) {
        if (!readable(fd, 100))
            continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return answer.empty() ? 0 : std::atoi(answer.c_str() + 9);
        answer.append(buf, static_cast<size_t>(n));
    }
    if (answer.empty())
        return -1;
    return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(answer.c_str() + 9) : 0;
}

// A stranger's connections from another machine, each talking on a fresh connection and connecting again a
// second after its talk ends, until stopped. A talk returns what its connection came to: an answer's status,
// 0 when cut without one, -1 when still open at the end.
class Strangers {
public:
    using Talk = std::function<int(int fd, const std::atomic<bool>& stop)>;

    void start(int port, int connections, const std::function<Talk(int)>& talkOf)
    {
        for (int c = 0; c < connections; ++c)
            m_threads.emplace_back([this, port, talk = talkOf(c)] {
                while (!m_stop) {
                    const int fd = connectLoopback(port, {.timeoutMs = 2000, .source = "127.0.0.2"});
                    const int outcome = fd < 0 ? -2 : talk(fd, m_stop);
                    if (fd >= 0)
                        ::close(fd);
                    {
                        std::lock_guard lock(m_mutex);
                        ++m_outcomes[outcome];
                    }
                    for (int i = 0; i < 10 && !m_stop; ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            });
    }

    void stop()
    {
        m_stop = true;
        for (auto& t : m_threads)
            t.join();
        m_threads.clear();
    }

    std::string outcomes() const
    {
        std::string line;
        for (const auto& [outcome, count] : m_outcomes)
            line += " " + std::to_string(count) + "× " +
                    (outcome == -2   ? "not connected"
                     : outcome == -1 ? "still open at the end"
                     : outcome == 0  ? "cut without an answer"
                                     : "status " + std::to_string(outcome));
        return line;
    }

private:
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::map<int, int> m_outcomes;
    std::vector<std::thread> m_threads;
};

// Sends `piece` every second until the server answers or closes, or `stop`: what the connection came to.
int trickle(int fd, const std::atomic<bool>& stop, const std::string& piece)
{
    while (!stop) {
        if (readable(fd, 0))
            return answerStatus(fd);
        // A server that no longer reads leaves the send waiting for room: that is the server's choice.
        ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        for (int i = 0; i < 10 && !stop; ++i)
            if (readable(fd, 100))
                return answerStatus(fd);
    }
    return -1;
}

// Waits for the server to answer or close, or `stop`.
int waitOut(int fd, const std::atomic<bool>& stop)
{
    while (!stop)
        if (readable(fd, 100))
            return answerStatus(fd);
    return -1;
}

// Slow readers of a public picture against another school's read and its owner's sign-in (see --slow-readers).
int slowReadersRun(Rest& rest, const std::string& url, const std::string& school, const Account& other,
                   const std::string& otherEmail, pid_t server, const fs::path& dir, int clients, int runSeconds)
{
    const int port = portOf(url);
    const size_t size = 3u << 20;
    uploadPicture(rest, school, "slow.png", size);
    const std::string get = "GET /storage/v1/object/public/school-assets/schools/" + school +
                            "/slow.png HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    int calls = 0;
    const Watch alone = watchWhile(url, rest.anonKey, other, otherEmail, [&] { return calls++ == 0; });

    // The readers, from another machine (127.0.0.2): one thread, each connection taking 1 kB every 2 s,
    // connecting again when cut.
    std::atomic<bool> stop{false};
    std::atomic<long long> cut{0}, bytes{0};
    std::thread readers([&] {
        std::vector<int> fds(static_cast<size_t>(clients), -1);
        const auto open = [&](int& fd) {
            fd = connectLoopback(port, {.source = "127.0.0.2", .receiveBuffer = 4096});
            if (fd >= 0)
                ::send(fd, get.data(), get.size(), MSG_NOSIGNAL);
        };
        for (int& fd : fds)
            open(fd);
        while (!stop) {
            for (int& fd : fds) {
                char buf[1024];
                const ssize_t n = fd < 0 ? 0 : ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n > 0) {
                    bytes += n;
                    continue;
                }
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                    continue;
                ++cut;
                if (fd >= 0)
                    ::close(fd);
                open(fd);
            }
            for (int i = 0; i < 20 && !stop; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    });
    std::this_thread::sleep_for(std::chrono::seconds(2));  // every reader's answer has begun
    const auto until = Clock::now() + std::chrono::seconds(runSeconds);
    const Watch watch = watchWhile(url, rest.anonKey, other, otherEmail, [&] { return Clock::now() < until; });
    const long rss = peakKb(server, "VmRSS:");
    const long edgeRss = edgeKb(dir, "VmRSS:");
    stop = true;
    readers.join();
    std::printf("%d keyless readers of a %.0f MB public picture at 1 kB every 2 s for %d s (%lld cut and connected "
                "again, %.1f MB read); server memory %ld kB, nginx %ld kB\n",
                clients, size / 1048576.0, runSeconds, cut.load(), bytes.load() / 1048576.0, rss, edgeRss);
    std::printf("  the other school's one-row read: alone %s; meanwhile %s\n", alone.reads.line().c_str(),
                watch.reads.line().c_str());
    std::printf("  its owner's sign-in: alone %s; meanwhile %s\n", alone.signIns.line("sign-ins").c_str(),
                watch.signIns.line("sign-ins").c_str());
    const bool ok = watch.reads.underOneSecond() && watch.signIns.underOneSecond();
    std::printf("the other school's worst read and sign-in under 1 s: %s\n", ok ? "ok" : "NO");
    return ok ? 0 : 1;
}

// Refusals of one kind of request, and the times of those answered (see --sign-in-floods).
struct Tally {
    std::vector<double> seconds;  // of the answers 200
    int sent = 0;
    int refused = 0;  // 429 or 503
    int failed = 0;   // anything else but 200
    void add(Clock::time_point t0, const httplib::Result& r)
    {
        ++sent;
        if (r && r->status == 200)
            seconds.push_back(::seconds(t0));
        else if (r && (r->status == 429 || r->status == 503))
            ++refused;
        else
            ++failed;
    }
    std::string line(const char* what) const
    {
        std::vector<double> sorted = seconds;
        std::sort(sorted.begin(), sorted.end());
        const auto at = [&](double q) {
            return sorted.empty() ? 0.0 : sorted[std::min(sorted.size() - 1, size_t(q * double(sorted.size())))] * 1000;
        };
        char text[240];
        std::snprintf(text, sizeof text, "%d %s, %d refused, %d failed; answered in p50 %.0f ms, p99 %.0f ms, worst %.0f ms",
                      sent, what, refused, failed, at(0.5), at(0.99), sorted.empty() ? 0.0 : sorted.back() * 1000);
        return text;
    }
    bool good() const
    {
        return !seconds.empty() && refused == 0 && failed == 0 && *std::max_element(seconds.begin(), seconds.end()) < 1.0;
    }
};

// Strangers on 16 machines post 10 reports each at once (854 rows of a day's absences, 63 kB, each) while
// another machine signs in, request after request: how the posts were answered, the sign-ins' times and the
// server's peak memory while they last. Then a school's busy day posted again and again while strangers on 20
// machines keep posting large reports: how the school's posts were answered, and in what time.
int reportFloodRun(const std::string& url, const std::string& anonKey, const std::string& email, pid_t server,
                   const fs::path& dir)
{
    Json document = {{"header", {{"school_name", "مدرسة الفلاح"}, {"print_date", "2026-03-08"}}},
                     {"absences", Json::array()}};
    for (int i = 0; i < 854; ++i)
        document["absences"].push_back({{"teacher_name", "أحمد العتيبي " + std::to_string(i)}, {"status", "مؤكد"}});
    const std::string body = document.dump();
    const std::string request = "POST /absencesreport.aspx?schoolId=6f1c1c3e-0000-4000-8000-000000000002&action=absences "
                                "HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json; charset=utf-8\r\n"
                                "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    const int port = portOf(url);
    std::ofstream(("/proc/" + std::to_string(server) + "/clear_refs").c_str()) << "5";
    const long before = peakKb(server, "VmRSS:");
    std::mutex mutex;
    std::map<int, std::vector<double>> answers;  // by status (0: none)
    std::atomic<int> left{16 * 10};
    std::vector<std::thread> strangers;
    const auto t0 = Clock::now();
    for (int a = 0; a < 16; ++a)
        for (int k = 0; k < 10; ++k)
            strangers.emplace_back([&, a] {
                const std::string source = "127.0.1." + std::to_string(a + 1);
                const auto start = Clock::now();
                const auto got = exchangeLoopback(port, request, {.timeoutMs = 300000, .source = source.c_str()});
                const int status = got && got->rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(got->c_str() + 9) : 0;
                {
                    std::lock_guard lock(mutex);
                    answers[status].push_back(seconds(start));
                }
                --left;
            });
    httplib::Client client(url);
    client.set_keep_alive(false);
    client.set_read_timeout(60);
    const std::string signIn = Json{{"email", email}, {"password", "bench-password"}}.dump();
    Tally signIns;
    while (left > 0) {
        const auto s0 = Clock::now();
        signIns.add(s0, client.Post("/auth/v1/token?grant_type=password", {{"apikey", anonKey}}, signIn, "application/json"));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (std::thread& t : strangers)
        t.join();
    std::printf("16 machines x 10 posts at once of an %zu-row report (%.1f kB), over in %.1f s; server %ld kB before, "
                "peak %ld kB\n", document["absences"].size(), body.size() / 1024.0, seconds(t0), before, peakKb(server));
    for (auto& [status, times] : answers) {
        std::sort(times.begin(), times.end());
        std::printf("  status %d: %zu posts, p50 %.2f s, worst %.2f s\n", status, times.size(), times[times.size() / 2],
                    times.back());
    }
    std::printf("  another machine's sign-in meanwhile: %s\n", signIns.line("sign-ins").c_str());

    // A school's busy day (170 cover rows) posted ten times, one after another as the application sends
    // them, while strangers on 20 machines keep posting: each machine the largest report of the application
    // (1,000 swaps with long names) one at a time, then one just under what a report may draw (slow to draw)
    // one at a time, then three at once of one past what a report may draw. The server's memory a few
    // seconds after each.
    const auto post = [&](const std::string& source, const std::string& action, const std::string& document) {
        const std::string head = "POST /absencesreport.aspx?schoolId=6f1c1c3e-0000-4000-8000-00000000000" +
                                 std::string(action == "substitutes" ? "4" : "5") + "&action=" + action +
                                 " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json; charset=utf-8\r\n"
                                 "Content-Length: " + std::to_string(document.size()) + "\r\nConnection: close\r\n\r\n";
        const auto got = exchangeLoopback(port, head + document, {.timeoutMs = 120000, .source = source.c_str()});
        return got && got->rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(got->c_str() + 9) : 0;
    };
    const std::vector<std::string> swapKeys = {"first_teacher_name", "first_day", "first_period", "first_class_name",
                                               "first_subject_name", "second_teacher_name", "second_day",
                                               "second_period", "second_class_name", "second_subject_name", "date",
                                               "reason", "status"};
    const std::string busyDay = realReport("substitutes",
                                           {"substitute_teacher_name", "substitute_teacher_specialization",
                                            "absent_teacher_name", "day", "period", "class_name", "subject_name", "date",
                                            "status"},
                                           170, false);
    bool schoolServed = true;
    for (const auto& [what, document, atOnce] :
         {std::tuple{"the largest report, one at a time", realReport("swaps", swapKeys, 1000, true), 1},
          std::tuple{"a report just under the drawing bound (150 rows of 400-character cells), one at a time",
                     fullCellsReport(150), 1},
          std::tuple{"a report past the drawing bound, three at once", fullCellsReport(270), 3}}) {
        std::ofstream(("/proc/" + std::to_string(server) + "/clear_refs").c_str()) << "5";
        std::atomic<bool> done{false};
        std::atomic<int> posted{0};
        std::map<int, int> strangerStatuses;
        std::vector<std::thread> flood;
        for (int a = 0; a < 20; ++a)
            for (int k = 0; k < atOnce; ++k)
                flood.emplace_back([&, a, document = document] {
                    while (!done) {
                        const int status = post("127.0.3." + std::to_string(a + 1), "swaps", document);
                        ++posted;
                        std::lock_guard lock(mutex);
                        ++strangerStatuses[status];
                    }
                });
        while (posted < 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::map<int, std::vector<double>> school;
        for (int i = 0; i < 10; ++i) {
            const auto s0 = Clock::now();
            const int status = post("127.0.3.200", "substitutes", busyDay);
            school[status].push_back(seconds(s0));
        }
        done = true;
        for (std::thread& t : flood)
            t.join();
        std::printf("a school's busy day posted 10 times while 20 machines post %s: server peak %ld kB\n", what,
                    peakKb(server));
        for (auto& [status, times] : school) {
            std::sort(times.begin(), times.end());
            std::printf("  the school: status %d: %zu posts, p50 %.2f s, worst %.2f s\n", status, times.size(),
                        times[times.size() / 2], times.back());
        }
        std::string strangers;
        for (const auto& [status, count] : strangerStatuses)
            strangers += " " + std::to_string(count) + " × " + std::to_string(status);
        std::printf("  the strangers' posts:%s\n", strangers.c_str());
        std::this_thread::sleep_for(std::chrono::seconds(3));
        std::printf("  server 3 s after: %ld kB\n", peakKb(server, "VmRSS:"));
        schoolServed = schoolServed && school.size() == 1 && school.count(200);
    }

    // Keyless report bodies held open: 20 machines × 64 posts declaring 1.5 MB, 200 kB of each sent. nginx
    // writes such bodies to files; what it holds of them is bounded.
    const size_t declared = 1536u << 10;
    const std::string heldHead = "POST /absencesreport.aspx?schoolId=6f1c1c3e-0000-4000-8000-000000000003&action=absences "
                                 "HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json; charset=utf-8\r\n"
                                 "Content-Length: " + std::to_string(declared) + "\r\nConnection: close\r\n\r\n" +
                                 std::string(200u << 10, ' ');
    std::vector<int> held;
    for (int a = 1; a <= 20; ++a)
        for (int c = 0; c < 64; ++c) {
            const std::string source = "127.0.2." + std::to_string(a);
            const int fd = connectLoopback(port, {.timeoutMs = 5000, .source = source.c_str()});
            if (fd < 0)
                continue;
            ::send(fd, heldHead.data(), heldHead.size(), MSG_NOSIGNAL);
            held.push_back(fd);
        }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    int refused = 0, files = 0;
    for (int fd : held)
        refused += readable(fd, 0);
    for (pid_t pid : edgePids(dir)) {
        std::error_code ec;
        for (const auto& fd : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "fd", ec))
            files += fs::read_symlink(fd.path(), ec).string().find("/edge/body/") != std::string::npos;
    }
    std::printf("20 machines x 64 keyless report bodies of 1.5 MB held open: %zu sent, %d refused at once, %d held "
                "in files by nginx (bound 32)\n", held.size(), refused, files);
    for (int fd : held)
        ::close(fd);
    return signIns.refused == 0 && signIns.failed == 0 && files <= 32 && schoolServed ? 0 : 1;
}

int signInFloodsRun(const std::string& url, const std::string& anonKey, const Account& other, const std::string& email,
                    int runSeconds)
{
    const int port = portOf(url);
    bool ok = true;
    httplib::Client client(url);
    client.set_keep_alive(false);
    client.set_read_timeout(60);
    const std::string signIn = Json{{"email", email}, {"password", "bench-password"}}.dump();
    const httplib::Headers anon = {{"apikey", anonKey}};
    std::string refresh;  // the newest refresh token of the other machine's session
    const auto keep = [&](const httplib::Result& r) {
        if (r && r->status == 200)
            refresh = Json::parse(r->body).value("refresh_token", refresh);
    };
    keep(client.Post("/auth/v1/token?grant_type=password", anon, signIn, "application/json"));
    // The other machine's sign-in, token refresh and read in turn while `busy` answers true.
    const auto watch = [&](const std::string& what, const std::function<bool()>& busy) {
        const httplib::Headers reader = {{"apikey", anonKey}, {"Authorization", "Bearer " + other.token}};
        const std::string path = "/rest/v1/schools?select=id&id=eq." + other.school;
        Tally signIns, refreshes, reads;
        while (busy()) {
            auto t0 = Clock::now();
            auto r = client.Post("/auth/v1/token?grant_type=password", anon, signIn, "application/json");
            signIns.add(t0, r);
            keep(r);
            if (!refresh.empty()) {
                t0 = Clock::now();
                r = client.Post("/auth/v1/token?grant_type=refresh_token", anon,
                                Json{{"refresh_token", refresh}}.dump(), "application/json");
                refreshes.add(t0, r);
                keep(r);
            }
            t0 = Clock::now();
            reads.add(t0, client.Get(path, reader));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::printf("%s:\n  another machine's sign-in: %s\n  its token refresh: %s\n  its school's read: %s\n",
                    what.c_str(), signIns.line("sign-ins").c_str(), refreshes.line("refreshes").c_str(),
                    reads.line("reads").c_str());
        ok = ok && signIns.good() && refreshes.good() && reads.good();
    };
    const auto source = [](int machine, int a) { return "127.0." + std::to_string(machine) + "." + std::to_string(a); };

    {
        // Slow bodies: every connection opened, sent but for its last 21 bytes, then a byte every 10 s.
        const std::string body(65536, ' ');
        const std::string head = "POST /auth/v1/signup HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + anonKey +
                                 "\r\nContent-Type: application/json\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n";
        std::vector<int> fds;
        int notConnected = 0;
        for (int a = 1; a <= 17; ++a)
            for (int c = 0; c < 64; ++c) {
                const int fd = connectLoopback(port, {.timeoutMs = 5000, .source = source(7, a).c_str()});
                if (fd < 0) {
                    ++notConnected;
                    continue;
                }
                const std::string sent = head + body.substr(0, body.size() - 21);
                ::send(fd, sent.data(), sent.size(), MSG_NOSIGNAL);
                fds.push_back(fd);
            }
        std::this_thread::sleep_for(std::chrono::seconds(2));
        std::atomic<bool> stop{false};
        std::thread trickler([&] {
            while (!stop) {
                for (int i = 0; i < 100 && !stop; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                for (int fd : fds)
                    ::send(fd, " ", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            }
        });
        const auto until = Clock::now() + std::chrono::seconds(runSeconds);
        watch("17 addresses × 64 keyless sign-up bodies held 21 bytes short, a byte every 10 s",
              [&] { return Clock::now() < until; });
        stop = true;
        trickler.join();
        std::map<int, int> outcomes;
        for (int fd : fds) {
            ++outcomes[readable(fd, 0) ? answerStatus(fd, 100) : -1];
            ::close(fd);
        }
        std::string line;
        for (const auto& [outcome, count] : outcomes)
            line += " " + std::to_string(count) + "× " +
                    (outcome == -1 ? "held to the end" : outcome == 0 ? "cut" : "status " + std::to_string(outcome));
        std::printf("  the strangers' connections:%s%s\n", line.c_str(),
                    notConnected ? (" " + std::to_string(notConnected) + "× not connected").c_str() : "");
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }

    for (const int addresses : {6, 7, 20}) {
        std::atomic<bool> stop{false};
        std::mutex mutex;
        std::map<int, int> statuses;
        std::vector<std::thread> flood;
        for (int a = 1; a <= addresses; ++a)
            for (int c = 0; c < 16; ++c)
                flood.emplace_back([&, a, c] {
                    const std::string from = source(8, a);
                    for (int n = 0; !stop; ++n) {
                        const std::string body = Json{{"email", "guess-" + std::to_string(a) + "-" + std::to_string(c) +
                                                                    "-" + std::to_string(n) + "@example.test"},
                                                      {"password", "wrong-password"}}
                                                     .dump();
                        const std::string request = "POST /auth/v1/token?grant_type=password HTTP/1.1\r\nHost: "
                                                    "127.0.0.1\r\napikey: " + anonKey +
                                                    "\r\nContent-Type: application/json\r\nContent-Length: " +
                                                    std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
                        const auto answer = exchangeLoopback(port, request, {.timeoutMs = 60000, .source = from.c_str()});
                        const int status = answer && answer->rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(answer->c_str() + 9) : 0;
                        std::lock_guard lock(mutex);
                        ++statuses[status];
                    }
                });
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const auto until = Clock::now() + std::chrono::seconds(runSeconds);
        watch(std::to_string(addresses) + " addresses × 16 connections sending wrong passwords",
              [&] { return Clock::now() < until; });
        stop = true;
        for (auto& t : flood)
            t.join();
        std::string line;
        for (const auto& [status, count] : statuses)
            line += " " + std::to_string(count) + "× " + (status ? "status " + std::to_string(status) : "no answer");
        std::printf("  the strangers' answers:%s\n", line.c_str());
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    std::printf("another machine's sign-ins, refreshes and reads never refused, each under 1 s: %s\n", ok ? "ok" : "NO");
    return ok ? 0 : 1;
}

int edgeRun(const std::string& url, const std::string& anonKey, const Account& other, const std::string& email,
            pid_t server, const fs::path& dir, int runSeconds)
{
    const int port = portOf(url);
    const std::string host = "Host: 127.0.0.1\r\n";
    const std::string anonymous = "apikey: " + anonKey + "\r\nAuthorization: Bearer " + anonKey + "\r\n";
    const std::string function = "POST /rest/v1/rpc/replace_schedule_slots HTTP/1.1\r\n" + host +
                                 "Content-Type: application/json\r\n";
    const std::string bigBodyHead = function + anonymous + "Content-Length: 16000000\r\n\r\n";
    bool ok = true;
    const auto report = [&](const std::string& what, const std::string& strangers, const Watch& watch, long before) {
        std::printf("%s:\n  the stranger's connections:%s\n", what.c_str(), strangers.c_str());
        std::printf("  the other school's read: %s\n  its owner's sign-in: %s\n", watch.reads.line().c_str(),
                    watch.signIns.line("sign-ins").c_str());
        std::printf("  server memory %ld kB before, peak %ld kB; nginx peak %ld kB\n", before, peakKb(server),
                    edgeKb(dir));
        ok = ok && watch.reads.underOneSecond() && watch.signIns.underOneSecond();
    };
    const auto attack = [&](const char* what, int connections, const std::function<Strangers::Talk(int)>& talkOf) {
        resetPeak(server);
        resetEdgePeak(dir);
        const long before = peakKb(server, "VmRSS:");
        Strangers strangers;
        strangers.start(port, connections, talkOf);
        std::this_thread::sleep_for(std::chrono::seconds(2));  // every stranger has begun
        const auto until = Clock::now() + std::chrono::seconds(runSeconds);
        const Watch watch = watchWhile(url, anonKey, other, email, [&] { return Clock::now() < until; });
        strangers.stop();
        report(what, strangers.outcomes(), watch, before);
        std::this_thread::sleep_for(std::chrono::seconds(2));  // the server lets go of them
    };

    const std::string slowPiece(17 << 10, ' ');
    attack("200 anonymous bodies of 16 MB to a function at 17 kB/s each", 200, [&](int) -> Strangers::Talk {
        return [&](int fd, const std::atomic<bool>& stop) {
            ::send(fd, bigBodyHead.data(), bigBodyHead.size(), MSG_NOSIGNAL);
            return trickle(fd, stop, slowPiece);
        };
    });

    // Every body whole, as fast as the server takes it: how much of them it holds at once; with the anonymous
    // key, and with a token nobody here signed.
    const std::string forged = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJyb2xlIjoiYXV0aGVudGljYXRlZCJ9.Zm9yZ2Vk";
    const std::string body(16000000, ' ');
    for (const auto& [what, head] :
         {std::pair<const char*, std::string>{"anonymous", bigBodyHead},
          {"with a token nobody signed", function + "apikey: " + anonKey + "\r\nAuthorization: Bearer " + forged +
                                             "\r\nContent-Length: 16000000\r\n\r\n"}}) {
        resetPeak(server);
        resetEdgePeak(dir);
        const long before = peakKb(server, "VmRSS:");
        std::vector<int> statuses(200);
        std::vector<std::thread> threads;
        const auto t0 = Clock::now();
        for (size_t i = 0; i < statuses.size(); ++i)
            threads.emplace_back([&, i] {
                const int fd = connectLoopback(port, {.timeoutMs = 120000, .source = "127.0.0.2"});
                statuses[i] = fd < 0 ? -2 : sendHostile(fd, head + body, 0, nullptr, false);
                if (fd >= 0)
                    ::close(fd);
            });
        for (auto& t : threads)
            t.join();
        std::printf("200 bodies of 16 MB to a function at once, %s (%.1f s):%s\n", what, seconds(t0),
                    statusLine(statuses).c_str());
        std::printf("  server memory %ld kB before, peak %ld kB (+%ld MB); nginx peak %ld kB\n", before, peakKb(server),
                    (peakKb(server) - before) / 1024, edgeKb(dir));
    }

    // 20 kB a second, a byte of it data: "000…0001\r\nx\r\n".
    std::string padded;
    while (padded.size() < (20 << 10))
        padded += std::string(1000, '0') + "1\r\nx\r\n";
    const std::string chunkedHead = "POST /no-such-path HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n";
    attack("200 keyless chunked bodies padded with zeros to a path without a route, 20 kB/s each", 200, [&](int) -> Strangers::Talk {
        return [&](int fd, const std::atomic<bool>& stop) {
            ::send(fd, chunkedHead.data(), chunkedHead.size(), MSG_NOSIGNAL);
            return trickle(fd, stop, padded);
        };
    });

    const std::string read = "GET /rest/v1/schools?select=id HTTP/1.1\r\n" + host + anonymous;
    attack("400 connections: slow headers, half a request line, a length without a body, fast requests", 400,
           [&](int c) -> Strangers::Talk {
               switch (c % 4) {
               case 0:
                   return [&](int fd, const std::atomic<bool>& stop) {
                       const std::string head = read + "X-Slow: ";
                       ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
                       return trickle(fd, stop, "a");
                   };
               case 1:
                   return [&](int fd, const std::atomic<bool>& stop) {
                       ::send(fd, "GET /rest/v1/sch", 16, MSG_NOSIGNAL);
                       return waitOut(fd, stop);
                   };
               case 2:
                   return [&](int fd, const std::atomic<bool>& stop) {
                       const std::string head = function + anonymous + "Content-Length: 1000\r\n\r\n";
                       ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
                       return waitOut(fd, stop);
                   };
               default:
                   return [&](int, const std::atomic<bool>& stop) {
                       httplib::Client client(url);
                       callFrom(client, "127.0.0.2");
                       client.set_keep_alive(true);
                       client.set_read_timeout(60);
                       const httplib::Headers headers = {{"apikey", anonKey}, {"Authorization", "Bearer " + anonKey}};
                       int status = -1;
                       while (!stop && status != 0) {
                           auto r = client.Get("/rest/v1/schools?select=id", headers);
                           status = r ? r->status : 0;
                           if (status == 429 || status == 503)
                               break;
                       }
                       return stop ? -1 : status;
                   };
               }
           });

    {
        // The server under the usual limit of open files (set by main), 1,200 connections open and idle,
        // connected again when cut.
        resetPeak(server);
        resetEdgePeak(dir);
        const long before = peakKb(server, "VmRSS:");
        std::vector<int> fds(1200, -1);
        std::atomic<bool> stop{false};
        long long cut = 0, notConnected = 0;
        std::thread keeper([&] {
            while (!stop) {
                for (int& fd : fds) {
                    if (fd >= 0 && readable(fd, 0)) {
                        ::close(fd);
                        fd = -1;
                        ++cut;
                    }
                    if (fd < 0 && !stop) {
                        fd = connectLoopback(port, {.timeoutMs = 2000, .source = "127.0.0.2"});
                        notConnected += fd < 0;
                    }
                }
                for (int i = 0; i < 10 && !stop; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const auto until = Clock::now() + std::chrono::seconds(runSeconds);
        const Watch watch = watchWhile(url, anonKey, other, email, [&] { return Clock::now() < until; });
        stop = true;
        keeper.join();
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
        report("1,200 idle connections, the server's open files limited to 1,024",
               " " + std::to_string(cut) + " cut and connected again, " + std::to_string(notConnected) +
                   " connections not made",
               watch, before);
    }
    std::printf("the other school's worst read and sign-in under 1 s throughout: %s\n", ok ? "ok" : "NO");
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string backend = TAVRO_BACKEND_BIN;
    int total = 20000;
    bool load = false;
    bool saves = false;
    bool limits = false;
    bool flood = false;
    bool storage = false;
    bool bounds = false;
    bool slowReaders = false;
    bool shares = false;
    bool uploads = false;
    bool answers = false;
    bool edge = false;
    bool reports = false;
    int idleSeconds = 30;
    bool signInFloods = false;
    int rounds = 40;
    int clients = 0;
    int loadSeconds = 0;
    int loadSchools = 1;
    bool oneAddress = false;
    bool manyFiles = false;
    int storedFiles = 1000000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--backend") == 0 && i + 1 < argc)
            backend = argv[++i];
        else if (std::strcmp(argv[i], "--slots") == 0 && i + 1 < argc)
            total = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--load") == 0)
            load = true;
        else if (std::strcmp(argv[i], "--saves") == 0)
            saves = true;
        else if (std::strcmp(argv[i], "--flood") == 0)
            flood = true;
        else if (std::strcmp(argv[i], "--limits") == 0)
            limits = true;
        else if (std::strcmp(argv[i], "--storage") == 0)
            storage = true;
        else if (std::strcmp(argv[i], "--bounds") == 0)
            bounds = true;
        else if (std::strcmp(argv[i], "--slow-readers") == 0)
            slowReaders = true;
        else if (std::strcmp(argv[i], "--shares") == 0)
            shares = true;
        else if (std::strcmp(argv[i], "--uploads") == 0)
            uploads = true;
        else if (std::strcmp(argv[i], "--answers") == 0)
            answers = true;
        else if (std::strcmp(argv[i], "--edge") == 0)
            edge = true;
        else if (std::strcmp(argv[i], "--reports") == 0)
            reports = true;
        else if (std::strcmp(argv[i], "--idle") == 0 && i + 1 < argc)
            idleSeconds = std::max(0, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--sign-in-floods") == 0)
            signInFloods = true;
        else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--clients") == 0 && i + 1 < argc)
            clients = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            loadSeconds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--schools") == 0 && i + 1 < argc)
            loadSchools = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--one-address") == 0)
            oneAddress = true;
        else if (std::strcmp(argv[i], "--many-files") == 0)
            manyFiles = true;
        else if (std::strcmp(argv[i], "--files") == 0 && i + 1 < argc)
            storedFiles = std::max(1, std::atoi(argv[++i]));
        else
            die("usage: bench_backend [--backend PATH] [--slots N] [--load [--clients N] [--seconds S] [--schools N] [--one-address]] "
                "[--saves [--clients N] [--rounds R]] [--flood [--clients N] [--slots N]] [--limits [--slots N]] [--storage] "
                "[--bounds] [--slow-readers [--clients N] [--seconds S]] [--shares [--slots N]] [--uploads] "
                "[--answers] [--edge [--seconds S]] [--reports] [--sign-in-floods [--seconds S]] "
                "[--many-files [--files N]] [--idle S]");
    }
    if (clients == 0)
        clients = saves ? 8 : flood ? 40 : slowReaders ? 200 : 50;
    if (loadSeconds == 0)
        loadSeconds = slowReaders || edge || signInFloods ? 30 : 20;
    signal(SIGPIPE, SIG_IGN);  // a refused request's connection may close under its body
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as it comes, however long the run
    // The benchmark's own connections may be many; the server gets the usual limit (below).
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    const rlim_t usualFiles = std::min<rlim_t>(1024, files.rlim_max);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);

    char pattern[] = "/tmp/tavro-bench-backend-XXXXXX";
    if (!mkdtemp(pattern))
        die("mkdtemp failed");
    const fs::path dir = pattern;
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string log = (dir / "server.log").string();
        freopen(log.c_str(), "w", stdout);
        freopen(log.c_str(), "a", stderr);
        rlimit usual{};
        ::getrlimit(RLIMIT_NOFILE, &usual);
        usual.rlim_cur = usualFiles;
        ::setrlimit(RLIMIT_NOFILE, &usual);
        execl(backend.c_str(), backend.c_str(), "serve", "--data", dir.c_str(), "--port", "0", "--test-endpoints",
              "--report-pages", static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto stop = [&] {
        // What stays once the run is over: the server's memory and threads at once and after it has been
        // idle a while (freed memory goes back to the system, idle workers end).
        std::printf("server at the end: %ld kB, %ld threads (peak %ld kB)\n", peakKb(pid, "VmRSS:"),
                    peakKb(pid, "Threads:"), peakKb(pid));
        std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
        std::printf("server idle %d s later: %ld kB, %ld threads\n", idleSeconds, peakKb(pid, "VmRSS:"),
                    peakKb(pid, "Threads:"));
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        fs::remove_all(dir);
    };
    std::string url;
    for (int i = 0; i < 600 && url.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        url = readFile(dir / "endpoint");
    }
    if (url.empty()) {
        stop();
        die("tavro-backend did not start");
    }

    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::printf("server at start: %ld kB, %ld threads\n", peakKb(pid, "VmRSS:"), peakKb(pid, "Threads:"));
    Rest rest(url, readFile(dir / "anon_key"));
    const auto owner = [&](const std::string& email) {
        // The server confirms addresses itself (its default): sign-up answers with a session.
        const Json s = rest.post("/auth/v1/signup", Json{{"email", email}, {"password", "bench-password"}}.dump(), "");
        rest.token = s["access_token"];
        // Ten periods a day: the slot rows below use eight, the save run ten.
        const Json school = rest.post("/rest/v1/schools", Json{{"name", "bench"}, {"owner_id", s["user"]["id"]},
                                                               {"periods_count", 10}}
                                                              .dump())[0];
        return school["id"].get<std::string>();
    };
    const std::string restSchool = owner("bench-rest@example.test");
    if (reports) {
        int status = reportsRun(url, pid);
        status |= reportFloodRun(url, rest.anonKey, "bench-rest@example.test", pid, dir);
        stop();
        return status;
    }
    if (bounds) {
        const int status = boundsRun(url, rest.anonKey, restSchool, pid, dir);
        stop();
        return status;
    }
    if (edge) {
        const std::string otherSchool = owner("bench-other@example.test");
        const int status = edgeRun(url, rest.anonKey, {rest.token, otherSchool, {}}, "bench-other@example.test", pid,
                                   dir, loadSeconds);
        stop();
        return status;
    }
    if (signInFloods) {
        const std::string otherSchool = owner("bench-other@example.test");
        const int status = signInFloodsRun(url, rest.anonKey, {rest.token, otherSchool, {}}, "bench-other@example.test",
                                           loadSeconds);
        stop();
        return status;
    }
    if (slowReaders) {
        const std::string readersToken = rest.token;
        const std::string otherSchool = owner("bench-other@example.test");
        const Account other{rest.token, otherSchool, {}};
        rest.token = readersToken;
        const int status =
            slowReadersRun(rest, url, restSchool, other, "bench-other@example.test", pid, dir, clients, loadSeconds);
        stop();
        return status;
    }
    if (manyFiles) {
        const Account logoOwner{rest.token, restSchool, {}};
        std::vector<Account> uploaders;
        for (int i = 0; i < 2; ++i) {
            const std::string school = owner("bench-uploader" + std::to_string(i) + "@example.test");
            uploaders.push_back({rest.token, school, {}});
        }
        const std::string strangerSchool = owner("bench-stranger@example.test");
        Sql sql("host=" + (dir / "pg").string() + " dbname=postgres user=postgres");
        const int status = manyFilesRun(url, rest.anonKey, logoOwner, uploaders, strangerSchool, sql, storedFiles);
        stop();
        return status;
    }
    const std::vector<std::string> restLessons = makePlan(rest, restSchool);
    if (load) {
        std::vector<LoadSchool> readers{{rest.token, restSchool}};
        for (int i = 1; i < loadSchools; ++i) {
            const std::string school = owner("bench-load" + std::to_string(i) + "@example.test");
            makePlan(rest, school);
            readers.push_back({rest.token, school});
        }
        const int status = loadRun(url, rest.anonKey, readers, clients, loadSeconds, oneAddress);
        stop();
        return status;
    }
    if (storage) {
        const int status = storageRun(rest, url, restSchool, pid);
        stop();
        return status;
    }
    if (answers) {
        const int status = answersRun(rest, url, restSchool, pid);
        stop();
        return status;
    }
    if (shares || uploads) {
        std::vector<Account> owners{{rest.token, restSchool, restLessons}};
        for (int i = 1; i < (shares ? 12 : 1); ++i) {
            const std::string school = owner("bench-owner" + std::to_string(i) + "@example.test");
            owners.push_back({rest.token, school, makePlan(rest, school)});
        }
        const std::string otherSchool = owner("bench-other@example.test");
        const Account other{rest.token, otherSchool, {}};
        const int status = shares ? sharesRun(url, rest.anonKey, owners, other, pid, total == 20000 ? 12000 : total)
                                  : uploadsRun(url, rest.anonKey, owners[0], other, pid);
        stop();
        return status;
    }
    if (limits) {
        const int status = limitsRun(rest, restSchool, pid, total == 20000 ? 11200 : total);
        stop();
        return status;
    }
    if (flood) {
        const std::string floodToken = rest.token;
        const std::string otherSchool = owner("bench-other@example.test");
        const int status = floodRun(url, rest.anonKey, floodToken, restSchool, restLessons, rest.token, otherSchool,
                                    clients, total == 20000 ? 12000 : total);
        stop();
        return status;
    }
    if (saves) {
        Sql sql("host=" + (dir / "pg").string() + " dbname=postgres user=postgres");
        const int status = savesRun(url, rest.anonKey, rest.token, restSchool, restLessons, sql, clients, rounds);
        stop();
        return status;
    }
    Result viaHttp = viaRest(rest, restSchool, restLessons, total);
    const std::string restToken = rest.token;

    const std::string sqlSchool = owner("bench-sql@example.test");
    const std::vector<std::string> sqlLessons = makePlan(rest, sqlSchool);
    Sql sql("host=" + (dir / "pg").string() + " dbname=postgres user=postgres");
    Result plain = viaSql(sql, sqlSchool, sqlLessons, total);
    // The reads alternate and the best of five counts: the machine may be busy with other work.
    rest.token = restToken;
    Result bestRest, bestSql;
    bestRest.readSeconds = bestSql.readSeconds = 1e9;
    for (int round = 0; round < 5; ++round) {
        Result r = viaHttp, q = plain;
        readViaRest(rest, restSchool, r);
        readViaSql(sql, sqlSchool, q);
        if (r.readSeconds < bestRest.readSeconds)
            bestRest = r;
        if (q.readSeconds < bestSql.readSeconds)
            bestSql = q;
    }
    viaHttp = bestRest;
    plain = bestSql;
    stop();

    if (viaHttp.rowsRead != total || plain.rowsRead != total)
        die("read " + std::to_string(viaHttp.rowsRead) + " / " + std::to_string(plain.rowsRead) + " rows, expected " +
            std::to_string(total));
    const auto line = [&](const char* what, double restSeconds, double sqlSeconds) {
        std::printf("%-40s REST %9.0f rows/s   SQL %9.0f rows/s   REST/SQL time %.2fx\n", what, total / restSeconds,
                    total / sqlSeconds, restSeconds / sqlSeconds);
    };
    std::printf("%d timetable slots, %d rows a request\n", total, kBatch);
    line("insert (batches)", viaHttp.insertSeconds, plain.insertSeconds);
    line("embedded read (pages, lesson+subject)", viaHttp.readSeconds, plain.readSeconds);
    std::printf("  (of the REST read, the client's JSON parse took %.0f%%)\n",
                100.0 * viaHttp.parseSeconds / viaHttp.readSeconds);
    const double ratio = viaHttp.readSeconds / plain.readSeconds;
    std::printf("embedded paged read: REST within %.2fx of plain SQL (goal: 2x) %s\n", ratio,
                ratio <= 2.0 ? "ok" : "OVER GOAL");
    return 0;
}
