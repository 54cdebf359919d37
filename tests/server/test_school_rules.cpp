// What one school's writes may do to others and to its own week, whatever route they take: its saves queue
// without taking the pool from other schools, and wait for the school's lock only so long; a slot never
// stays outside its version's week, raced against a settings save or left by a plain update of the school;
// day names are the week's in every version; a text holding NUL is refused alike by every route.

#include "rest_fixture.h"
#include "test_sql.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>
#include "test_main.h"

#include <memory>
#include <thread>
#include <vector>

namespace test_school_rules {

const Json kWeekDays = Json::array({"الأحد", "الاثنين", "الثلاثاء", "الأربعاء", "الخميس"});

// How many sessions wait, directly or behind another waiter, for a lock that the session `pid` holds.
int waitingOn(const TestSql& watch, const QString& pid)
{
    return watch
        .value("with recursive blocked(pid) as ("
               "  select a.pid from pg_stat_activity a where $1::int = any (pg_blocking_pids(a.pid))"
               "  union"
               "  select a.pid from pg_stat_activity a join blocked b on b.pid = any (pg_blocking_pids(a.pid)))"
               "select count(*) from blocked",
               {pid})
        .toInt();
}

// Waits (twenty seconds at most) until some session waits for a lock of `pid`; true when one did.
bool someoneWaitsOn(const TestSql& watch, const QString& pid)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20000) {
        if (waitingOn(watch, pid) > 0)
            return true;
        QThread::msleep(20);
    }
    return false;
}

// The slots of the school's version at or past `period`.
int slotsFrom(const TestSql& sql, const QString& school, int period)
{
    return sql.value("select count(*) from public.schedule_slots where school_id = $1 and schedule_version = 1 "
                     "and period_index >= $2::int",
                     {school, QString::number(period)})
        .toInt();
}

}  // namespace test_school_rules

using namespace test_school_rules;

class TestSchoolRules : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_b = TestBackend::fromEnv(); }
    void oneSchoolsSavesLeaveThePoolToOthers();
    void aSaveWaitsForTheSchoolsLockOnlySoLong();
    void lessonDeletesTakeTheSchoolsLockFirst_data();
    void lessonDeletesTakeTheSchoolsLockFirst();
    void slotBatchAndSettingsSaveNeverBothLeaveSlotsOutside_data();
    void slotBatchAndSettingsSaveNeverBothLeaveSlotsOutside();
    void everyVersionsWorkDaysAreDayNames();
    void plainUpdatesOfTheSchoolKeepTheWeekRules();
    void textsHoldingANulAreRefusedByEveryRoute();

private:
    TestBackend m_b;
};

// Forty saves of one school queue on its lock (held here from outside, so that none can end): one of them
// waits for it in the database, the others in the server without a connection, as many as the owner's share
// lets wait; the rest are refused at once with 429. Another school's one-row read is answered meanwhile, and
// once the lock is free every save let in is answered.
void TestSchoolRules::oneSchoolsSavesLeaveThePoolToOthers()
{
    const TestOwner busy = m_b.createOwner();
    const TestOwner other = m_b.createOwner();
    const TimetableRows t = makeTimetable(m_b, busy, 0);
    TestSql holder(m_b), watch(m_b);
    holder.actAs(busy);
    const QString holderPid = holder.value("select pg_backend_pid()");
    QVERIFY(holder.exec("begin").ok());
    QVERIFY(holder.exec("select public.tavro_lock_school($1::uuid)", {busy.schoolId}).ok());

    const QUrl url(m_b.url());
    const QByteArray body = QByteArray::fromStdString(
        Json{{"p_school_id", str(busy.schoolId)},
             {"p_schedule_version", 1},
             {"p_rows", Json::array({{{"lesson_id", t.lesson["id"]}, {"day_index", 0}, {"period_index", 0}}})}}
            .dump());
    const QByteArray request = "POST /rest/v1/rpc/replace_schedule_slots HTTP/1.1\r\nHost: " + url.host().toUtf8() +
                               "\r\napikey: " + m_b.anonKey().toUtf8() + "\r\nAuthorization: Bearer " +
                               busy.accessToken.toUtf8() +
                               "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                               QByteArray::number(body.size()) + "\r\n\r\n" + body;
    std::vector<std::unique_ptr<QTcpSocket>> saves;
    for (int i = 0; i < 40; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(url.host(), static_cast<quint16>(url.port()));
        QVERIFY(s->waitForConnected(20000));
        s->write(request);
        QVERIFY(s->waitForBytesWritten(20000));
        saves.push_back(std::move(s));
    }
    // The first save let in waits for the lock; the others reach the server meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(waitingOn(watch, holderPid) >= 1, 30000);
    QThread::msleep(1000);
    QCOMPARE(waitingOn(watch, holderPid), 1);

    const TestResponse read = m_b.request("GET", "/rest/v1/schools?select=id&id=eq." + other.schoolId, nullptr,
                                          other.accessToken);
    QCOMPARE(read.status, 200);
    QCOMPARE(read.body.size(), size_t(1));
    // Six of the owner's requests at once, twelve more waiting: the rest were refused.
    std::vector<QByteArray> answers(saves.size());
    int refused = 0;
    for (size_t i = 0; i < saves.size(); ++i) {
        saves[i]->waitForReadyRead(50);
        answers[i] = saves[i]->readAll();
        if (answers[i].isEmpty())
            continue;
        QVERIFY2(answers[i].startsWith("HTTP/1.1 429") && answers[i].contains("Retry-After: "), answers[i].constData());
        ++refused;
    }
    QCOMPARE(refused, 40 - 6 - 12);
    QCOMPARE(waitingOn(watch, holderPid), 1);

    QVERIFY(holder.exec("rollback").ok());
    for (size_t i = 0; i < saves.size(); ++i) {
        if (!answers[i].isEmpty())
            continue;
        QByteArray& answer = answers[i];
        QElapsedTimer waited;
        waited.start();
        while (!answer.contains("\r\n\r\n") && waited.elapsed() < 60000) {
            saves[i]->waitForReadyRead(200);
            answer += saves[i]->readAll();
        }
        QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.constData());
    }
}

// A save waits for the school's lock as long as a save of another machine may take, and then gives up with
// 55P03 (the application's "another save is running"), in 15 s: with the 5 s it may wait for its caller's
// share, well inside the application's 30 s. The bound is the lock's alone, not the rest of the
// transaction's.
void TestSchoolRules::aSaveWaitsForTheSchoolsLockOnlySoLong()
{
    const TestOwner o = m_b.createOwner();
    const TimetableRows t = makeTimetable(m_b, o, 1);
    TestSql holder(m_b);
    holder.actAs(o);
    QVERIFY(holder.exec("begin").ok());
    QVERIFY(holder.exec("select public.tavro_lock_school($1::uuid)", {o.schoolId}).ok());
    QCOMPARE(holder.value("select current_setting('lock_timeout')"), QString("0"));

    QElapsedTimer waited;
    waited.start();
    const TestResponse save = m_b.request(
        "POST", "/rest/v1/rpc/replace_schedule_slots",
        {{"p_school_id", str(o.schoolId)},
         {"p_schedule_version", 1},
         {"p_rows", Json::array({{{"lesson_id", t.lesson["id"]}, {"day_index", 2}, {"period_index", 2}}})}},
        o.accessToken);
    QVERIFY2(waited.elapsed() >= 14000 && waited.elapsed() < 18000, qPrintable(QString::number(waited.elapsed())));
    QCOMPARE(save.body.value("code", ""), "55P03");
    QCOMPARE(save.status, 500);
    QVERIFY(holder.exec("rollback").ok());
    TestSql sql(m_b);
    QCOMPARE(sql.value("select count(*) from public.schedule_slots where school_id = $1 and day_index = 2",
                       {o.schoolId}),
             QString("0"));
}

void TestSchoolRules::lessonDeletesTakeTheSchoolsLockFirst_data()
{
    QTest::addColumn<QString>("call");  // $1 the school, $2 the lesson
    QTest::addRow("a lesson with its slots") << "select public.delete_lesson($1::uuid, $2::uuid)";
    QTest::addRow("a lesson's slots in one version") << "select public.delete_lesson_slots($1::uuid, 1, $2::uuid)";
}

// A lesson's deletes wait for the school's lock (held here) before they touch a row, as every multi-row write
// of the school does, so that they never meet a save or a generated save in the opposite order; then they
// go through.
void TestSchoolRules::lessonDeletesTakeTheSchoolsLockFirst()
{
    QFETCH(QString, call);
    const TestOwner o = m_b.createOwner();
    const TimetableRows t = makeTimetable(m_b, o, 2);
    const QString lesson = QString::fromStdString(t.lesson["id"].get<std::string>());
    TestSql holder(m_b), watch(m_b);
    holder.actAs(o);
    const QString holderPid = holder.value("select pg_backend_pid()");
    QVERIFY(holder.exec("begin").ok());
    QVERIFY(holder.exec("select public.tavro_lock_school($1::uuid)", {o.schoolId}).ok());

    TestSql::Result deleted;
    std::thread deletion([&] {
        TestSql sql(m_b);
        sql.actAs(o);
        deleted = sql.exec(call, {o.schoolId, lesson});
    });
    const bool waited = someoneWaitsOn(watch, holderPid);
    QVERIFY(holder.exec("rollback").ok());
    deletion.join();
    QVERIFY(waited);
    QVERIFY2(deleted.ok(), qPrintable(deleted.message));
    QCOMPARE(watch.value("select count(*) from public.schedule_slots where lesson_id = $1", {lesson}), QString("0"));
}

void TestSchoolRules::slotBatchAndSettingsSaveNeverBothLeaveSlotsOutside_data()
{
    QTest::addColumn<bool>("batchFirst");
    QTest::addRow("the batch's transaction first") << true;
    QTest::addRow("the settings save's transaction first") << false;
}

// A batch of slots at periods 5 and 6 (the aSc import's REST write) and a settings save that lowers the
// week to five periods and cleans the active version, each on its own connection, the first holding its
// transaction open while the second starts: the second waits for the first, and then either the save
// removes the batch's slots or the batch is refused against the new week. Never are both stored with the
// slots outside the week.
void TestSchoolRules::slotBatchAndSettingsSaveNeverBothLeaveSlotsOutside()
{
    QFETCH(bool, batchFirst);
    const TestOwner o = m_b.createOwner();  // Sunday to Thursday, seven periods
    const TimetableRows t = makeTimetable(m_b, o, 0);
    const std::string lesson = t.lesson["id"];
    Json batch = Json::array();
    for (int day = 0; day < 5; ++day)
        for (int period = 5; period < 7; ++period)
            batch.push_back({{"school_id", str(o.schoolId)}, {"lesson_id", lesson}, {"day_index", day},
                             {"period_index", period}, {"schedule_version", 1}});
    const Json settings = {{"periods_count", 5}, {"work_days", kWeekDays}};

    TestSql first(m_b), watch(m_b);
    first.actAs(o);
    const QString firstPid = first.value("select pg_backend_pid()");
    QVERIFY(first.exec("begin").ok());
    const TestSql::Result held =
        batchFirst ? first.exec("insert into public.schedule_slots (school_id, lesson_id, day_index, period_index, "
                                "schedule_version) select school_id, lesson_id, day_index, period_index, "
                                "schedule_version from json_populate_recordset(null::public.schedule_slots, $1::json)",
                                {QString::fromStdString(batch.dump())})
                   : first.exec("select public.save_school_settings($1::uuid, $2::json, true)",
                                {o.schoolId, QString::fromStdString(settings.dump())});
    QVERIFY2(held.ok(), qPrintable(held.message));

    // The second write goes through HTTP on this thread; the first commits once the second waits for it
    // (or, if it never does, after the wait's limit).
    bool waited = false;
    std::thread committer([&] {
        waited = someoneWaitsOn(watch, firstPid);
        first.exec("commit");
    });
    const TestResponse second =
        batchFirst ? m_b.request("POST", "/rest/v1/rpc/save_school_settings",
                                 {{"p_school_id", str(o.schoolId)}, {"p_settings", settings},
                                  {"p_clean_active_version", true}},
                                 o.accessToken)
                   : m_b.request("POST", "/rest/v1/schedule_slots", batch, o.accessToken);
    committer.join();

    TestSql sql(m_b);
    QCOMPARE(slotsFrom(sql, o.schoolId, 5), 0);
    QVERIFY(waited);
    if (batchFirst) {
        QCOMPARE(second.status, 200);
        QCOMPARE(second.body.value("periods_removed", -1), 10);
    } else {
        QCOMPARE(second.status, 400);
        QCOMPARE(second.body.value("code", ""), "22023");
    }
}

// A version's work days in schedule_versions_config are names of the week's days too: a save naming another
// is refused whole, and the version's slots stay where they are.
void TestSchoolRules::everyVersionsWorkDaysAreDayNames()
{
    const TestOwner o = m_b.createOwner();
    const TimetableRows t = makeTimetable(m_b, o, 0);
    const auto save = [&](const Json& config) {
        return m_b.request("POST", "/rest/v1/rpc/save_school_settings",
                           {{"p_school_id", str(o.schoolId)}, {"p_settings", {{"schedule_versions_config", config}}}},
                           o.accessToken);
    };
    QCOMPARE(save({{"2", {{"work_days", Json::array({"الأحد", "السبت"})}, {"periods_count", 7}}}}).status, 200);
    const TestResponse slot = m_b.request("POST", "/rest/v1/schedule_slots",
                                          {{"school_id", str(o.schoolId)}, {"lesson_id", t.lesson["id"]},
                                           {"day_index", 1}, {"period_index", 0}, {"schedule_version", 2}},
                                          o.accessToken);
    QCOMPARE(slot.status, 201);
    TestSql sql(m_b);
    const QString config = sql.value("select schedule_versions_config::text from public.schools where id = $1",
                                     {o.schoolId});
    for (const Json& days : {Json::array({"الأحد", "Saturday"}), Json(Json::array({"الأحد", nullptr})),
                             Json("السبت")}) {
        const TestResponse r = save({{"2", {{"work_days", days}, {"periods_count", 7}}}});
        QVERIFY2(r.status == 400, r.raw.constData());
        QCOMPARE(r.body.value("code", ""), "22023");
        QVERIFY2(r.raw.contains("version 2"), r.raw.constData());
    }
    QCOMPARE(sql.value("select schedule_versions_config::text from public.schools where id = $1", {o.schoolId}),
             config);
    QCOMPARE(sql.value("select count(*) from public.schedule_slots where school_id = $1 and schedule_version = 2 "
                       "and day_index = 1",
                       {o.schoolId}),
             QString("1"));
}

// A plain update of the school stores no unknown day name, and changes a version's week only where no slot
// is left outside it or moved onto another day; what changes nothing of the kind goes through.
void TestSchoolRules::plainUpdatesOfTheSchoolKeepTheWeekRules()
{
    const TestOwner o = m_b.createOwner();  // Sunday to Thursday, seven periods
    const TimetableRows t = makeTimetable(m_b, o, 0);
    const TestResponse slot = m_b.request("POST", "/rest/v1/schedule_slots",
                                          {{"school_id", str(o.schoolId)}, {"lesson_id", t.lesson["id"]},
                                           {"day_index", 1}, {"period_index", 6}, {"schedule_version", 1}},
                                          o.accessToken);
    QCOMPARE(slot.status, 201);
    TestSql sql(m_b);
    const auto row = [&] {
        return sql.value("select row_to_json(s)::text from public.schools s where id = $1", {o.schoolId});
    };
    const QString before = row();
    const auto patch = [&](const Json& values) {
        return m_b.request("PATCH", "/rest/v1/schools?id=eq." + o.schoolId, values, o.accessToken);
    };
    struct Refused {
        Json values;
        int status;
        const char* code;
    };
    for (const Refused& r : {Refused{{{"work_days", Json::array({"Saturday"})}}, 400, "23514"},
                             Refused{{{"work_days", Json::array({"الأحد", "الاثنين", "Monday"})}}, 400, "23514"},
                             Refused{{{"schedule_versions_config", {{"2", {{"work_days", Json::array({"Saturday"})}}}}}}, 400,
                                     "23514"},
                             Refused{{{"periods_count", 3}}, 403, "42501"},
                             Refused{{{"work_days", Json::array({"الأحد", "الثلاثاء"})}}, 403, "42501"},
                             Refused{{{"work_days", Json::array({"الاثنين", "الأحد"})}}, 403, "42501"},
                             Refused{{{"active_schedule_version", 2},
                                      {"schedule_versions_config", {{"1", {{"periods_count", 2}}}}}},
                                     403, "42501"}}) {
        const TestResponse answer = patch(r.values);
        QVERIFY2(answer.status == r.status, answer.raw.constData());
        QCOMPARE(answer.body.value("code", ""), r.code);
    }
    QCOMPARE(row(), before);

    // More periods, a day added after the others, another version's week: the slot keeps its day and period.
    QCOMPARE(patch({{"periods_count", 10}}).status, 204);
    QCOMPARE(patch({{"work_days", Json::array({"الأحد", "الاثنين", "الثلاثاء", "الأربعاء", "الخميس", "السبت"})}})
                 .status,
             204);
    QCOMPARE(patch({{"schedule_versions_config", {{"3", {{"work_days", Json::array({"الجمعة"})}, {"periods_count", 1}}}}}}).status,
             204);
    QCOMPARE(patch({{"report_style", {{"font", "x"}}}}).status, 204);
}

// PostgreSQL's text holds no NUL: a teacher row holding one, in its name or in a text of its availability
// document, is refused with 22P05 by the teachers' insert function as by a plain REST insert, and nothing is
// stored.
void TestSchoolRules::textsHoldingANulAreRefusedByEveryRoute()
{
    const TestOwner o = m_b.createOwner();
    const std::string nul("a\0b", 3);
    for (const Json& row : {Json{{"school_id", str(o.schoolId)}, {"name", nul}},
                            Json{{"school_id", str(o.schoolId)}, {"name", "ب"},
                                 {"unavailable_slots", {{"0_1", {{"reason", nul}}}}}}}) {
        const TestResponse viaRpc = m_b.request("POST", "/rest/v1/rpc/insert_teacher",
                                                {{"p_school_id", str(o.schoolId)}, {"p_row", row}}, o.accessToken);
        const TestResponse viaRest = m_b.request("POST", "/rest/v1/teachers", row, o.accessToken);
        for (const TestResponse& r : {viaRpc, viaRest}) {
            QVERIFY2(r.status == 400, r.raw.constData());
            QCOMPARE(r.body.value("code", ""), "22P05");
        }
    }
    TestSql sql(m_b);
    QCOMPARE(sql.value("select count(*) from public.teachers where school_id = $1", {o.schoolId}), QString("0"));
}

TAVRO_TEST_GUILESS_MAIN(TestSchoolRules)
#include "test_school_rules.moc"
