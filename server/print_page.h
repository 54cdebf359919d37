#pragma once

#include "backend.h"
#include "caller_turns.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace httplib {
class Server;
}

// The local print page: a school's timetables of one schedule version as one HTML page to print, right to
// left, one timetable a printed page (A4, portrait or landscape as the timetable's type wants): the general
// timetable portrait (one day a page, teachers by periods) and landscape (teachers by every period of the
// week), each class's week, the classes of each day, each department's (subject's) teachers and each
// teacher's week. Each type is drawn in the school's stored report style for it (report_style): the font
// family where the machine has it, else the bundled Arabic fonts; colours, sizes, a coloured table or a
// plain one, the cells' height. Only names are shown, each as typed (bidi::asTyped) in an isolate of its own
// direction. Every text stays inside its cell: a text wider than its cell is set smaller, down to
// kSmallestPt, then wraps at its blanks, never inside a word (a word too wide at that size is set smaller
// still), and the row grows. A table too long for one printed page goes on pages of about equal height (a script of the
// page cuts it, measured as laid out): the title with its first rows, the footer with its last, never a
// page of a title, a footer or a last row or two alone.
//
// Every cell is a <td data-day="<day index>" data-period="<period index>">, in a row <tr data-row="<name>">
// of a <section class="sheet" data-type="<report type>" data-name="<whose timetable>">.
namespace printpage {

constexpr double kSmallestPt = 6;

// What the page is made of, read from the database in one snapshot: {school{...}, teachers, classes,
// subjects, lessons, slots, fingerprint}; none when there is no such school.
std::optional<Json> load(PgConnection& db, const std::string& school, int version);

// A short text that changes whenever anything the page of that school and version shows changes: the
// version's slots (their revision), the school's name, days, periods and styles, and the names, order and
// colours of its teachers, classes, subjects and lessons. Empty when there is no such school.
std::string fingerprint(PgConnection& db, const std::string& school, int version);

std::string render(const Json& data, int version);

// A page of one heading and one line, for a school or version that cannot be shown.
std::string messagePage(const std::string& heading, const std::string& text);

// Where the bundled fonts are read from: $TAVRO_ASSETS/fonts, else ../assets/fonts beside the executable.
// Empty for a name that is not one of the page's fonts.
std::string bundledFont(const std::string& name);

std::string htmlEscape(const std::string& s);

// How wide a line of text is set, in em of a bold Arabic face (the widest of the bundled ones), a little
// over rather than under.
double textWidthEm(const std::string& utf8);

// The pages as the server answers them: rendered a few at once server-wide, on connections of their own,
// and kept while what they show is unchanged, so that strangers asking for a large school's page again and
// again cost a fingerprint each, not a render, and never the sign-ins' connections or workers' time. A
// school's page is kept under its parsed id (the id's letters in any case name one page). A kept page still
// current is served after a look at its fingerprint, never waiting for a render; looks and renders each take
// turns by client address (CallerTurns), the last turns going only to addresses holding none. A page is
// rendered once at a time: every request for a page being rendered waits for that render, whoever asked,
// instead of a turn of its own. A request waits for its render's turn as long as the renders ahead of it
// take (from the time renders take lately), between maxWait and longestWait.
class PageServer {
public:
    struct Limits {
        int atOnce = 2;   // pages rendered at once, each on a connection of its own
        int lookups = 2;  // fingerprints looked at at once (a small query each), each on a connection of its own
        // Renders waiting, over all addresses (and past that, one of each address with none waiting); an
        // address at most waitingPerCaller of them.
        int waiting = 8;
        int waitingPerCaller = 2;
        int lookupsWaiting = 32;  // looks waiting, likewise; an address at most 4 of them
        std::chrono::milliseconds lookWait{3000};  // the most a look waits for its turn
        std::chrono::milliseconds maxWait{3000};   // the least a render's turn is waited for
        std::chrono::milliseconds longestWait{60000};  // the most a request waits for its page
        std::chrono::milliseconds renderTime{1000};    // what a render is taken to take until one is timed
        size_t keptBytes = 48u << 20;  // rendered pages kept, in all
        size_t keptPages = 16;
        // The connections the page reads on: a look's and a render's, each holding one at a time.
        int connections() const { return atOnce + lookups; }
    };
    // Where a page's data comes from: the database in the server, a script in tests. fingerprint() is
    // empty for no such school; load() gives the data with the fingerprint of the same snapshot. Each is
    // given the school's id in lower case.
    struct Source {
        std::function<std::string(const std::string& school, int version)> fingerprint;
        std::function<std::optional<Json>(const std::string& school, int version)> load;
    };
    struct Answer {
        int status = 200;
        std::shared_ptr<const std::string> html;
        int retryAfter = 0;  // seconds, with 503 when too many pages are asked for at once
    };

    PageServer(Source source, Limits limits);
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    // The page of a school (a uuid, else 404) and version ("1".."3", else 400), asked by `caller` (the
    // client's address).
    Answer page(const std::string& school, const std::string& version, const std::string& caller = {});

    size_t renders() const;     // pages rendered so far
    size_t keptBytes() const;   // bytes of the pages kept now
    int rendersWaiting() const { return m_renderTurns.waiting(); }  // requests waiting for a render's turn
    size_t rendersJoined() const;  // requests waiting for a render of their page under way

private:
    struct Kept {
        std::string key, fingerprint;
        std::shared_ptr<const std::string> html;
    };
    std::shared_ptr<const std::string> kept(const std::string& key, const std::string& fingerprint);
    void keep(const std::string& key, const std::string& fingerprint, std::shared_ptr<const std::string> html);

    // A render under way, and once ended what it gave.
    struct Render {
        bool ended = false;
        std::shared_ptr<const std::string> html;  // none when it got no turn, or with `answer`
        std::string fingerprint;
        uint64_t loadedAt = 0;         // m_ticks when its data was read
        std::optional<Answer> answer;  // no such school, or a failure
    };

    Source m_source;
    Limits m_limits;
    CallerTurns m_lookups;
    CallerTurns m_renderTurns;
    std::atomic<int64_t> m_renderMs;  // what a render takes lately, in milliseconds
    mutable std::mutex m_mutex;
    std::condition_variable m_rendered;
    std::map<std::string, std::shared_ptr<Render>> m_rendering;  // by page
    size_t m_joined = 0;
    uint64_t m_ticks = 0;  // counts looks and loads, in the order they were made
    std::list<Kept> m_kept;  // the most recently served first
    size_t m_keptBytes = 0;
    size_t m_renders = 0;
};

// GET /PrintTimetableApp.aspx?schoolId=…&scheduleVersion=… and GET /print/fonts/<file>, the page read
// through backend.printPages.
void addRoutes(httplib::Server& server, Backend& backend);

}  // namespace printpage
