// The print page's server side without a database: a page is rendered once and served again while its
// fingerprint holds, once for every request asking for it meanwhile, the pages kept stay within their bound,
// and pages beyond the server's few turns wait as long as the renders ahead of them take, then are refused
// with a time to come back. The source is scripted, and a load the test holds
// itself keeps a turn busy, so that nothing depends on the machine's speed.

#include "print_page.h"

#include <QTest>
#include "test_main.h"

#include <condition_variable>
#include <future>
#include <vector>
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

namespace {

const std::string kSchool = "6f9619ff-8b86-4d01-b42d-00c04fc964ff";

std::string schoolId(int i) {
    char id[40];
    std::snprintf(id, sizeof id, "6f9619ff-8b86-4d01-b42d-%012d", i);
    return id;
}

// A school of one teacher whose name is `teacher`, with one lesson placed.
Json schoolData(const std::string& teacher, const std::string& fingerprint) {
    return Json{{"fingerprint", fingerprint},
                {"school", {{"name", "مدرسة"}, {"work_days", {"الأحد"}}, {"periods_count", 1}}},
                {"teachers", {{{"id", "t"}, {"name", teacher}}}},
                {"classes", {{{"id", "c"}, {"name", "1ق2"}}}},
                {"subjects", {{{"id", "s"}, {"name", "العلوم"}, {"color", "#2e7d32"}}}},
                {"lessons", {{{"id", "l"}, {"subject_id", "s"}, {"teacher_id", "t"}, {"class_ids", {"c"}}}}},
                {"slots", {{{"lesson_id", "l"}, {"day", 0}, {"period", 0}}}}};
}

// What the database holds, as the test changes it: each school's teacher and the fingerprint of it.
class Script {
public:
    void set(const std::string& school, const std::string& teacher) {
        std::lock_guard lock(m_mutex);
        m_teachers[school] = teacher;
    }
    // The next load waits until hold's future is made ready.
    std::promise<void>& hold() {
        std::lock_guard lock(m_mutex);
        m_hold.emplace();
        m_held = m_hold->get_future().share();
        return *m_hold;
    }
    // Every load from now on waits until the promise is made ready.
    std::promise<void>& holdEveryLoad() {
        std::lock_guard lock(m_mutex);
        m_holdAll.emplace();
        m_heldAll = m_holdAll->get_future().share();
        return *m_holdAll;
    }
    // Waits (at most 30 s) until `n` loads have begun; the schools loaded, in the order their loads began.
    std::vector<std::string> waitLoads(size_t n) {
        std::unique_lock lock(m_mutex);
        m_loadBegan.wait_for(lock, std::chrono::seconds(30), [&] { return m_loaded.size() >= n; });
        return m_loaded;
    }
    // Each load of `school` takes `cost` (a large school's render, under load).
    void setCost(const std::string& school, std::chrono::milliseconds cost) {
        std::lock_guard lock(m_mutex);
        m_costs[school] = cost;
    }
    std::future<void> loading() {
        std::lock_guard lock(m_mutex);
        m_loading.emplace();
        return m_loading->get_future();
    }
    printpage::PageServer::Source source() {
        return {[this](const std::string& school, int version) {
                    std::lock_guard lock(m_mutex);
                    const auto found = m_teachers.find(school);
                    return found == m_teachers.end() ? std::string() : found->second + "/" + std::to_string(version);
                },
                [this](const std::string& school, int version) -> std::optional<Json> {
                    std::shared_future<void> held;
                    std::string teacher;
                    std::chrono::milliseconds cost{0};
                    {
                        std::lock_guard lock(m_mutex);
                        if (m_loading) {
                            m_loading->set_value();
                            m_loading.reset();
                        }
                        held = std::exchange(m_held, {});
                        if (!held.valid())
                            held = m_heldAll;
                        m_loaded.push_back(school);
                        m_loadBegan.notify_all();
                        const auto found = m_teachers.find(school);
                        if (found == m_teachers.end())
                            return std::nullopt;
                        teacher = found->second;
                        if (const auto found = m_costs.find(school); found != m_costs.end())
                            cost = found->second;
                    }
                    std::this_thread::sleep_for(cost);
                    if (held.valid())
                        held.wait();
                    return schoolData(teacher, teacher + "/" + std::to_string(version));
                }};
    }

private:
    std::mutex m_mutex;
    std::map<std::string, std::string> m_teachers;
    std::map<std::string, std::chrono::milliseconds> m_costs;
    std::optional<std::promise<void>> m_hold, m_loading, m_holdAll;
    std::shared_future<void> m_held, m_heldAll;
    std::vector<std::string> m_loaded;
    std::condition_variable m_loadBegan;
};

// Makes a held load's promise ready once: by hand, or when it goes out of scope (declared after the
// futures of the requests it holds, so that a failed check does not leave them waiting for ever).
class Release {
public:
    explicit Release(std::promise<void>& promise) : m_promise(promise) {}
    ~Release() { (*this)(); }
    void operator()() {
        if (!std::exchange(m_done, true))
            m_promise.set_value();
    }

private:
    std::promise<void>& m_promise;
    bool m_done = false;
};

// Threads asking for pages until the flood ends, at the latest when it goes out of scope.
class Flood {
public:
    ~Flood() { end(); }
    void add(std::function<void()> ask) {
        m_threads.emplace_back([this, ask = std::move(ask)] {
            while (!m_stop) {
                ask();
                ++m_asked;
            }
        });
    }
    int asked() const { return m_asked; }
    void end() {
        m_stop = true;
        for (std::thread& t : m_threads)
            t.join();
        m_threads.clear();
    }

private:
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_asked = 0;
    std::vector<std::thread> m_threads;
};

}  // namespace

class TestPrintPageServer : public QObject {
    Q_OBJECT

private slots:
    void aPageIsRenderedAgainOnlyWhenWhatItShowsChanged() {
        Script script;
        script.set(kSchool, "أحمد");
        printpage::PageServer pages(script.source(), {});
        const auto first = pages.page(kSchool, "1");
        QCOMPARE(first.status, 200);
        QVERIFY(first.html->find("أحمد") != std::string::npos);
        const auto again = pages.page(kSchool, "1");
        QCOMPARE(pages.renders(), size_t(1));
        QCOMPARE(again.html.get(), first.html.get());

        // Another version is another page; a change of what the page shows is rendered anew.
        QCOMPARE(pages.page(kSchool, "2").status, 200);
        QCOMPARE(pages.renders(), size_t(2));
        script.set(kSchool, "خالد");
        const auto changed = pages.page(kSchool, "1");
        QCOMPARE(pages.renders(), size_t(3));
        QVERIFY(changed.html->find("خالد") != std::string::npos);
        QVERIFY(changed.html->find("أحمد") == std::string::npos);
        QCOMPARE(pages.page(kSchool, "1").html.get(), changed.html.get());
        QCOMPARE(pages.renders(), size_t(3));
    }

    // A kept page is the school's whatever case its id's letters are sent in, and one still current goes at
    // once while every render turn is taken by strangers' pages.
    void aKeptPageGoesWithoutARenderTurn() {
        Script script;
        script.set(kSchool, "أحمد");
        for (int i = 1; i <= 2; ++i)
            script.set(schoolId(i), "معلم");
        printpage::PageServer::Limits limits;
        limits.maxWait = std::chrono::milliseconds(1500);
        printpage::PageServer pages(script.source(), limits);
        const auto first = pages.page(kSchool, "1", "10.0.0.9");
        QCOMPARE(first.status, 200);
        std::string upper = kSchool;
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
        QCOMPARE(pages.page(upper, "1", "10.0.1.1").html.get(), first.html.get());
        QCOMPARE(pages.renders(), size_t(1));

        std::promise<void>& release = script.holdEveryLoad();
        auto one = std::async(std::launch::async, [&] { return pages.page(schoolId(1), "1", "10.0.0.1"); });
        auto two = std::async(std::launch::async, [&] { return pages.page(schoolId(2), "1", "10.0.0.2"); });
        QCOMPARE(script.waitLoads(3).size(), size_t(3));  // both render turns are held
        const auto again = pages.page(kSchool, "1", "10.0.0.3");
        QCOMPARE(again.status, 200);
        QCOMPARE(again.html.get(), first.html.get());
        release.set_value();
        QCOMPARE(one.get().status, 200);
        QCOMPARE(two.get().status, 200);
    }

    // Render turns go round by client address: an address holding one leaves the last turn to an address
    // holding none, and its next page waits for its own turn to end.
    void renderTurnsAreSharedByAddress() {
        Script script;
        for (int i = 1; i <= 3; ++i)
            script.set(schoolId(i), "معلم " + std::to_string(i));
        printpage::PageServer::Limits limits;
        limits.maxWait = std::chrono::seconds(30);
        printpage::PageServer pages(script.source(), limits);
        std::promise<void>& release = script.holdEveryLoad();
        auto first = std::async(std::launch::async, [&] { return pages.page(schoolId(1), "1", "10.0.0.1"); });
        QCOMPARE(script.waitLoads(1).size(), size_t(1));
        auto second = std::async(std::launch::async, [&] { return pages.page(schoolId(2), "1", "10.0.0.1"); });
        QTRY_COMPARE_WITH_TIMEOUT(pages.rendersWaiting(), 1, 30000);
        auto other = std::async(std::launch::async, [&] { return pages.page(schoolId(3), "1", "10.0.0.2"); });
        const std::vector<std::string> loads = script.waitLoads(2);
        QCOMPARE(loads, (std::vector<std::string>{schoolId(1), schoolId(3)}));
        QCOMPARE(pages.rendersWaiting(), 1);
        release.set_value();
        QCOMPARE(first.get().status, 200);
        QCOMPARE(second.get().status, 200);
        QCOMPARE(other.get().status, 200);
        QCOMPARE(script.waitLoads(3), (std::vector<std::string>{schoolId(1), schoolId(3), schoolId(2)}));
    }

    // A changed page asked for at once from many addresses, its id's letters in any case, is rendered once:
    // every request waits for that render instead of a turn of its own, so that a full waiting room of
    // render turns refuses none of them.
    void aPageIsRenderedOnceForEveryoneAskingForIt() {
        Script script;
        script.set(kSchool, "أحمد");
        printpage::PageServer::Limits limits;
        limits.atOnce = 1;
        limits.waiting = 2;
        limits.waitingPerCaller = 1;
        limits.maxWait = std::chrono::seconds(30);
        printpage::PageServer pages(script.source(), limits);
        QCOMPARE(pages.page(kSchool, "1", "10.0.0.1").status, 200);
        script.set(kSchool, "خالد");
        std::promise<void>& held = script.holdEveryLoad();
        std::vector<std::future<printpage::PageServer::Answer>> asked;
        Release release(held);
        for (int i = 0; i < 12; ++i) {
            std::string id = kSchool;
            if (i % 2)
                std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return char(std::toupper(c)); });
            asked.push_back(std::async(std::launch::async, [&pages, id, i] {
                return pages.page(id, "1", "10.0.1." + std::to_string(i + 1));
            }));
            if (i == 0)
                QCOMPARE(script.waitLoads(2).size(), size_t(2));
        }
        QTRY_COMPARE_WITH_TIMEOUT(pages.rendersJoined(), size_t(11), 30000);
        QCOMPARE(pages.rendersWaiting(), 0);
        release();
        std::shared_ptr<const std::string> html;
        for (auto& a : asked) {
            const auto answer = a.get();
            QCOMPARE(answer.status, 200);
            QVERIFY(answer.html->find("خالد") != std::string::npos);
            html = html ? html : answer.html;
            QCOMPARE(answer.html.get(), html.get());
        }
        QCOMPARE(pages.renders(), size_t(2));
    }

    // A render's turn is waited for as long as the renders ahead of it take, not a fixed while: with renders
    // taken to last seconds, a page behind one still waits long after the least wait.
    void aRenderTurnIsWaitedForAsLongAsTheRendersAheadTake() {
        Script script;
        script.set(schoolId(1), "أحمد");
        script.set(schoolId(2), "سعيد");
        printpage::PageServer::Limits limits;
        limits.atOnce = 1;
        limits.maxWait = std::chrono::milliseconds(100);
        limits.renderTime = std::chrono::seconds(10);
        printpage::PageServer pages(script.source(), limits);
        std::promise<void>& held = script.hold();
        std::future<void> loading = script.loading();
        std::future<printpage::PageServer::Answer> first, second;
        Release release(held);
        first = std::async(std::launch::async, [&] { return pages.page(schoolId(1), "1", "10.0.0.1"); });
        loading.wait();
        second = std::async(std::launch::async, [&] { return pages.page(schoolId(2), "1", "10.0.0.2"); });
        QTRY_COMPARE_WITH_TIMEOUT(pages.rendersWaiting(), 1, 30000);
        // Ten times the least wait: the request still waits for the render ahead of it.
        QTest::qWait(1000);
        QCOMPARE(pages.rendersWaiting(), 1);
        release();
        QCOMPARE(first.get().status, 200);
        QCOMPARE(second.get().status, 200);
    }

    // A school edits its timetable and opens its print page, again and again, while strangers flood the print
    // page: twenty addresses asking for that school's page with its id's letters in cases of their own and
    // for made-up ids, or six strangers (three requests at once each) re-rendering their own large schools;
    // a render of a large school takes longer than the least wait. Every one of the school's pages is served,
    // and shows its edit.
    void aSchoolsChangedPageIsServedUnderFloods_data() {
        QTest::addColumn<bool>("ownSchools");
        QTest::newRow("changing case and made-up ids from 20 addresses") << false;
        QTest::newRow("strangers re-rendering their own large schools") << true;
    }

    void aSchoolsChangedPageIsServedUnderFloods() {
        QFETCH(bool, ownSchools);
        Script script;
        script.set(kSchool, "معلم 0");
        script.setCost(kSchool, std::chrono::milliseconds(400));
        printpage::PageServer::Limits limits;
        limits.lookWait = std::chrono::seconds(30);  // looks cost next to nothing here, however slow the machine
        limits.maxWait = std::chrono::milliseconds(300);
        limits.renderTime = std::chrono::milliseconds(50);
        printpage::PageServer pages(script.source(), limits);
        Flood flood;
        for (int a = 0; a < (ownSchools ? 6 : 20); ++a)
            for (int k = 0; k < (ownSchools ? 3 : 1); ++k)
                flood.add([&, a, n = unsigned(a * 7 + k)]() mutable {
                    ++n;
                    std::string id = ownSchools ? schoolId(100 + a) : n % 2 ? kSchool : schoolId(int(n % 100000));
                    if (ownSchools) {
                        script.setCost(id, std::chrono::milliseconds(400));
                        script.set(id, "معلم " + std::to_string(n));
                    }
                    for (size_t i = 0; i < id.size(); ++i)
                        if ((n >> (i % 16)) & 1)
                            id[i] = char(std::toupper(static_cast<unsigned char>(id[i])));
                    pages.page(id, "1", "10.0.1." + std::to_string(a + 1));
                });
        QTRY_VERIFY_WITH_TIMEOUT(flood.asked() > 40, 60000);
        std::vector<int> statuses;
        int shown = 0;
        for (int edit = 1; edit <= 8; ++edit) {
            const std::string teacher = "المعلم المعدل " + std::to_string(edit);
            script.set(kSchool, teacher);
            const auto answer = pages.page(kSchool, "1", "10.0.9.9");
            statuses.push_back(answer.status);
            shown += answer.html->find(teacher) != std::string::npos;
        }
        flood.end();
        QCOMPARE(shown, 8);
        QCOMPARE(statuses, std::vector<int>(8, 200));
    }

    // Both render turns are held and twenty addresses each wait with one page, more than the waiting room's
    // eight, none of them with two waiting: a school's changed page from yet another address still gets a
    // place and waits its turn behind them. Every page is served, the school's showing its change.
    void aSchoolsChangedPageWaitsItsTurnBehindManyAddresses() {
        Script script;
        script.set(kSchool, "أحمد");
        for (int i = 1; i <= 22; ++i)
            script.set(schoolId(i), "معلم " + std::to_string(i));
        printpage::PageServer::Limits limits;
        limits.maxWait = std::chrono::seconds(60);
        printpage::PageServer pages(script.source(), limits);
        QCOMPARE(pages.page(kSchool, "1", "10.0.9.9").status, 200);
        script.set(kSchool, "خالد");
        std::promise<void>& held = script.holdEveryLoad();
        std::vector<std::future<printpage::PageServer::Answer>> asked;
        std::future<printpage::PageServer::Answer> own;
        Release release(held);
        for (int i = 1; i <= 22; ++i) {
            asked.push_back(std::async(std::launch::async, [&pages, i] {
                return pages.page(schoolId(i), "1", "10.0.1." + std::to_string(i));
            }));
            if (i == 2)
                QCOMPARE(script.waitLoads(3).size(), size_t(3));  // both turns are taken
        }
        QTRY_COMPARE_WITH_TIMEOUT(pages.rendersWaiting(), 20, 30000);
        own = std::async(std::launch::async, [&pages] { return pages.page(kSchool, "1", "10.0.9.9"); });
        QTRY_COMPARE_WITH_TIMEOUT(pages.rendersWaiting(), 21, 30000);
        release();
        for (auto& a : asked)
            QCOMPARE(a.get().status, 200);
        const auto answer = own.get();
        QCOMPARE(answer.status, 200);
        QVERIFY(answer.html->find("خالد") != std::string::npos);
    }

    void keptPagesStayWithinTheirBound() {
        Script script;
        printpage::PageServer::Limits limits;
        const size_t pageSize = printpage::render(schoolData("معلم 0", "x"), 1).size();
        limits.keptBytes = pageSize * 3 + pageSize / 2;
        limits.keptPages = 16;
        printpage::PageServer pages(script.source(), limits);
        for (int i = 0; i < 10; ++i) {
            script.set(schoolId(i), "معلم " + std::to_string(i));
            QCOMPARE(pages.page(schoolId(i), "1").status, 200);
            QVERIFY2(pages.keptBytes() <= limits.keptBytes, std::to_string(pages.keptBytes()).c_str());
        }
        QCOMPARE(pages.renders(), size_t(10));
        // The last asked for are kept, the first went.
        QCOMPARE(pages.page(schoolId(9), "1").status, 200);
        QCOMPARE(pages.renders(), size_t(10));
        QCOMPARE(pages.page(schoolId(0), "1").status, 200);
        QCOMPARE(pages.renders(), size_t(11));

        // A bound in pages too.
        limits.keptBytes = 1u << 30;
        limits.keptPages = 2;
        printpage::PageServer few(script.source(), limits);
        for (int i = 0; i < 4; ++i)
            few.page(schoolId(i), "1");
        QCOMPARE(few.keptBytes(), 2 * pageSize);
    }

    void pagesBeyondTheTurnsWaitThenComeBackLater() {
        Script script;
        script.set(kSchool, "أحمد");
        script.set(schoolId(1), "سعيد");
        printpage::PageServer::Limits limits;
        limits.atOnce = 1;
        limits.maxWait = std::chrono::milliseconds(200);
        limits.renderTime = std::chrono::milliseconds(50);  // so that the wait behind one render is the least, maxWait
        printpage::PageServer pages(script.source(), limits);
        std::promise<void>& release = script.hold();
        std::future<void> loading = script.loading();
        auto first = std::async(std::launch::async, [&] { return pages.page(kSchool, "1"); });
        loading.wait();  // the only turn is taken by a render that waits for the test

        const auto refused = pages.page(schoolId(1), "1");
        QCOMPARE(refused.status, 503);
        QCOMPARE(refused.retryAfter, 5);
        QVERIFY(refused.html->find("صفحة الطباعة مشغولة") != std::string::npos);

        release.set_value();
        QCOMPARE(first.get().status, 200);
        QCOMPARE(pages.page(schoolId(1), "1").status, 200);
        QCOMPARE(pages.page(kSchool, "1").status, 200);
        QCOMPARE(pages.renders(), size_t(2));
    }

    void whatCannotBeShown_data() {
        QTest::addColumn<QString>("school");
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("heading");
        QTest::newRow("no such school") << QString::fromStdString(schoolId(7)) << "1" << 404 << "المدرسة غير موجودة";
        QTest::newRow("not an id") << "x'--" << "1" << 404 << "المدرسة غير موجودة";
        QTest::newRow("version 0") << QString::fromStdString(kSchool) << "0" << 400 << "رقم النسخة غير صحيح";
        QTest::newRow("version 12") << QString::fromStdString(kSchool) << "12" << 400 << "رقم النسخة غير صحيح";
        QTest::newRow("the database fails") << "fail" << "1" << 503 << "تعذر تجهيز صفحة الطباعة";
    }

    void whatCannotBeShown() {
        QFETCH(QString, school);
        QFETCH(QString, version);
        QFETCH(int, status);
        QFETCH(QString, heading);
        Script script;
        script.set(kSchool, "أحمد");
        printpage::PageServer::Source source = script.source();
        if (school == "fail") {
            school = QString::fromStdString(kSchool);
            source.fingerprint = [](const std::string&, int) -> std::string { throw std::runtime_error("no database"); };
        }
        printpage::PageServer pages(source, {});
        const auto a = pages.page(school.toStdString(), version.toStdString());
        QCOMPARE(a.status, status);
        QCOMPARE(a.retryAfter, 0);
        QVERIFY2(a.html->find("<h1>" + heading.toStdString() + "</h1>") != std::string::npos, a.html->c_str());
        QCOMPARE(pages.renders(), size_t(0));
    }
};

TAVRO_TEST_GUILESS_MAIN(TestPrintPageServer)
#include "test_print_page_server.moc"
