// Writes through /rest/v1 against the shared tavro-backend: inserts (one row, arrays, order kept), return
// preferences, updates, upserts, deletes, constraint errors and database functions.

#include "rest_fixture.h"
#include "test_sql.h"

#include <QElapsedTimer>
#include <QUuid>
#include <QThread>
#include "test_main.h"

#include <set>
#include <thread>

class TestRestWrite : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void bulkInsertReturnsRowsInOrderSent();
    void insertAnswersPerPreference();
    void bodyWithUnknownColumnNamesIt();
    void arrayWithDifferentKeysIsRefused();
    void generatedColumnIsNotWritable();
    void duplicatePhoneIsRefusedAcrossSchools_data();
    void duplicatePhoneIsRefusedAcrossSchools();
    void upsertOnConflictKeyKeepsOneRow();
    void updateChangesOnlyFilteredRows();
    void deleteReturnsDeletedRows();
    void writesWithoutFilterAreRefused_data();
    void writesWithoutFilterAreRefused();
    void referencedClassroomCannotBeDeleted();
    void nullAndEmptyArraysStayDistinct();
    void singleObjectWriteOfSeveralRowsRollsBack();
    void rpcCallsAFunction();
    void lessonAndSlotRangesAreRefused_data();
    void lessonAndSlotRangesAreRefused();
    void concurrentSavesOfOneVersionNeverMerge_data();
    void concurrentSavesOfOneVersionNeverMerge();
    void savesCheckTheTimetableRevision();
    void slotsOutsideTheWeekAreRefused();
    void generatedSaveAndRestoreLeaveOutSlotsOutsideTheWeek();
    void generatedSaveLeavesOutALessonDeletedMeanwhile();
    void manualSaveLeavesOutLessonsTheSchoolDoesNotHold();
    void manualSaveLeavesOutPeriodsPastTheWeeklyCount();
    void unknownWorkDaysAreRefused();
    void missingRowsAnswerAsMissing();
    void restoreLeavesLockedCellsAlone();
    void slotPairsKeepToTheirSchoolAndVersion();
    void documentsHoldingANulAreStored();
    void boundsOfTheWeekAndOfNamesAreHeld_data();
    void boundsOfTheWeekAndOfNamesAreHeld();
    void writesUnderAnIdRunOnce();

private:
    TestBackend m_b;
    TestOwner m_owner;
};

void TestRestWrite::initTestCase()
{
    m_b = TestBackend::fromEnv();
    m_owner = m_b.createOwner();
}

void TestRestWrite::bulkInsertReturnsRowsInOrderSent()
{
    const TestOwner o = m_b.createOwner();
    const TimetableRows t = makeTimetable(m_b, o, 0);
    const TestResponse week = m_b.request(
        "POST", "/rest/v1/rpc/save_school_settings",
        {{"p_school_id", str(o.schoolId)},
         {"p_settings", {{"work_days", Json::array({"الأحد", "الاثنين", "الثلاثاء", "الأربعاء", "الخميس", "الجمعة", "السبت"})},
                         {"periods_count", 10}}}},
        o.accessToken);
    QCOMPARE(week.status, 200);
    Json rows = Json::array();
    // A scrambled order, so that neither id nor insertion by value could explain the answer's order.
    // Every cell of the week once (7 days of 10 periods), in an order that 37 steps through.
    for (int i = 0; i < 70; ++i)
        rows.push_back({{"school_id", str(o.schoolId)}, {"lesson_id", t.lesson["id"]}, {"day_index", (i * 37) % 70 / 10},
                        {"period_index", (i * 37) % 10}, {"schedule_version", 1}, {"is_locked", i % 2 == 0}});
    const Json inserted = insertRows(m_b, o, "schedule_slots", rows);
    QCOMPARE(inserted.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        QCOMPARE(inserted[i]["day_index"], rows[i]["day_index"]);
        QCOMPARE(inserted[i]["period_index"], rows[i]["period_index"]);
        QCOMPARE(inserted[i]["is_locked"], rows[i]["is_locked"]);
    }
}

void TestRestWrite::insertAnswersPerPreference()
{
    const Json row = {{"school_id", str(m_owner.schoolId)}, {"name", "فصل"}};
    const TestResponse minimal = m_b.request("POST", "/rest/v1/classes", row, m_owner.accessToken);
    QCOMPARE(minimal.status, 201);
    QVERIFY(minimal.raw.isEmpty());

    TestHeaders single = kRepresentation;
    single += kSingleObject;
    const TestResponse object = m_b.request("POST", "/rest/v1/classes", row, m_owner.accessToken, single);
    QCOMPARE(object.status, 201);
    QVERIFY(object.body.is_object());
    QCOMPARE(object.body["name"].get<std::string>(), std::string("فصل"));
    QVERIFY(object.body["id"].is_string());

    const TestResponse selected =
        m_b.request("POST", "/rest/v1/classes?select=name", Json::array({row}), m_owner.accessToken, kRepresentation);
    QCOMPARE(selected.status, 201);
    QCOMPARE(selected.body, Json::parse(R"([{"name":"فصل"}])"));
}

void TestRestWrite::bodyWithUnknownColumnNamesIt()
{
    const Json row = {{"school_id", str(m_owner.schoolId)}, {"name", "x"}, {"colour\"; drop table classes;--", 1}};
    for (const QByteArray& method : {QByteArray("POST"), QByteArray("PATCH")}) {
        const QString path = method == "POST" ? "/rest/v1/classes" : "/rest/v1/classes?name=eq.x";
        const TestResponse r = m_b.request(method, path, row, m_owner.accessToken);
        QCOMPARE(r.status, 400);
        QCOMPARE(r.body["code"].get<std::string>(), std::string("PGRST204"));
        QVERIFY(QString::fromStdString(r.body["message"]).contains("colour\"; drop table classes;--"));
    }
    QCOMPARE(m_b.request("GET", "/rest/v1/classes?limit=1", nullptr, m_owner.accessToken).status, 200);
}

void TestRestWrite::arrayWithDifferentKeysIsRefused()
{
    const Json rows = Json::array({{{"school_id", str(m_owner.schoolId)}, {"name", "a"}},
                                   {{"school_id", str(m_owner.schoolId)}, {"name", "b"}, {"display_order", 2}}});
    const TestResponse r = m_b.request("POST", "/rest/v1/classes", rows, m_owner.accessToken);
    QCOMPARE(r.status, 400);
    QCOMPARE(r.body["code"].get<std::string>(), std::string("PGRST102"));

    // Naming the columns lets rows leave some out: those are null, or their defaults on request.
    const TestResponse nulls = m_b.request("POST", "/rest/v1/classes?columns=school_id,name,display_order", rows,
                                          m_owner.accessToken, kRepresentation);
    QCOMPARE(nulls.status, 201);
    QVERIFY(nulls.body[0]["display_order"].is_null());
    QCOMPARE(nulls.body[1]["display_order"].get<int>(), 2);

    const Json teachers = Json::array({{{"school_id", str(m_owner.schoolId)}, {"name", "a"}},
                                       {{"school_id", str(m_owner.schoolId)}, {"name", "b"}, {"color", "#000000"}}});
    const TestResponse defaults = m_b.request("POST", "/rest/v1/teachers?columns=school_id,name,color", teachers,
                                             m_owner.accessToken,
                                             {{"Prefer", "return=representation,missing=default"}});
    QCOMPARE(defaults.status, 201);
    QCOMPARE(defaults.body[0]["color"].get<std::string>(), std::string("#FFFFFF"));
    QCOMPARE(defaults.body[1]["color"].get<std::string>(), std::string("#000000"));
}

void TestRestWrite::generatedColumnIsNotWritable()
{
    const TimetableRows t = makeTimetable(m_b, m_owner, 0);
    const TestResponse r = m_b.request("PATCH", "/rest/v1/lessons?id=eq." + QString::fromStdString(t.lesson["id"]),
                                      {{"weekly_lessons", 10}}, m_owner.accessToken);
    QCOMPARE(r.status, 400);
    QCOMPARE(r.body["code"].get<std::string>(), std::string("428C9"));
}

void TestRestWrite::duplicatePhoneIsRefusedAcrossSchools_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("otherSchool");
    QTest::addColumn<int>("status");
    QTest::addRow("same number, same school") << "0551234567" << "0551234567" << false << 409;
    QTest::addRow("local and international form") << "0551234568" << "+966 55 123 4568" << false << 409;
    QTest::addRow("another school") << "0551234569" << "966551234569" << true << 409;
    QTest::addRow("short numbers are not held unique") << "12345" << "12345" << false << 201;
}

void TestRestWrite::duplicatePhoneIsRefusedAcrossSchools()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, otherSchool);
    QFETCH(int, status);
    const TestOwner a = m_b.createOwner();
    const TestOwner b = otherSchool ? m_b.createOwner() : a;
    QVERIFY(!insertRows(m_b, a, "teachers", {{"school_id", str(a.schoolId)}, {"name", "1"}, {"phone", str(first)}})
                 .is_null());
    const TestResponse r = m_b.request("POST", "/rest/v1/teachers",
                                      {{"school_id", str(b.schoolId)}, {"name", "2"}, {"phone", str(second)}},
                                      b.accessToken);
    QCOMPARE(r.status, status);
    if (status == 409) {
        QCOMPARE(r.body["code"].get<std::string>(), std::string("23505"));
        QVERIFY(QString::fromStdString(r.body["message"]).contains("teachers_phone_normalized_unique"));
    }
}

void TestRestWrite::upsertOnConflictKeyKeepsOneRow()
{
    const QString teacher = QString::fromStdString(
        insertRows(m_b, m_owner, "teachers", {{"school_id", str(m_owner.schoolId)}, {"name", "معلم"}}).at(0)["id"]);
    const QString path = "/rest/v1/teacher_schedule_overrides?on_conflict=school_id,teacher_id,schedule_version";
    const TestHeaders merge = {{"Prefer", "resolution=merge-duplicates,return=representation"}};
    for (bool locked : {false, true}) {
        const Json row = {{"school_id", str(m_owner.schoolId)}, {"teacher_id", str(teacher)}, {"schedule_version", 2},
                          {"unavailable_slots", {{"الأحد", {{"1", locked ? "x" : "y"}}}}},
                          {"is_timetable_locked", locked}};
        const TestResponse r = m_b.request("POST", path, row, m_owner.accessToken, merge);
        QCOMPARE(r.status, 201);
    }
    const TestResponse read =
        m_b.request("GET", "/rest/v1/teacher_schedule_overrides?teacher_id=eq." + teacher, nullptr, m_owner.accessToken);
    QCOMPARE(read.body.size(), size_t(1));
    QCOMPARE(read.body[0]["is_timetable_locked"].get<bool>(), true);
    QCOMPARE(read.body[0]["unavailable_slots"]["الأحد"]["1"].get<std::string>(), std::string("x"));

    // Without the merge preference the key conflict is an error.
    const Json row = {{"school_id", str(m_owner.schoolId)}, {"teacher_id", str(teacher)}, {"schedule_version", 2}};
    const TestResponse plain = m_b.request("POST", "/rest/v1/teacher_schedule_overrides", row, m_owner.accessToken);
    QCOMPARE(plain.status, 409);
    QCOMPARE(plain.body["code"].get<std::string>(), std::string("23505"));
}

void TestRestWrite::updateChangesOnlyFilteredRows()
{
    const TestOwner o = m_b.createOwner();
    insertRows(m_b, o, "classes",
               Json::array({{{"school_id", str(o.schoolId)}, {"name", "a"}, {"display_order", 1}},
                            {{"school_id", str(o.schoolId)}, {"name", "b"}, {"display_order", 2}}}));
    const TestResponse r = m_b.request("PATCH", "/rest/v1/classes?name=eq.a", {{"display_order", 7}}, o.accessToken,
                                      kRepresentation);
    QCOMPARE(r.status, 200);
    QCOMPARE(r.body.size(), size_t(1));
    QCOMPARE(r.body[0]["display_order"].get<int>(), 7);
    const TestResponse minimal = m_b.request("PATCH", "/rest/v1/classes?name=eq.b", {{"name", "c"}}, o.accessToken);
    QCOMPARE(minimal.status, 204);
    const TestResponse all = m_b.request("GET", "/rest/v1/classes?select=name,display_order&order=name", nullptr,
                                        o.accessToken);
    QCOMPARE(all.body, Json::parse(R"([{"name":"a","display_order":7},{"name":"c","display_order":2}])"));
}

void TestRestWrite::deleteReturnsDeletedRows()
{
    const TestOwner o = m_b.createOwner();
    makeTimetable(m_b, o, 7);
    const TestResponse r = m_b.request("DELETE", "/rest/v1/schedule_slots?school_id=eq." + o.schoolId +
                                                    "&day_index=eq.1&schedule_version=eq.1",
                                      nullptr, o.accessToken, kRepresentation);
    QCOMPARE(r.status, 200);
    QCOMPARE(r.body.size(), size_t(2));  // slots 1 and 6 lie on day 1
    const TestResponse none = m_b.request("DELETE", "/rest/v1/schedule_slots?day_index=eq.4&period_index=eq.9", nullptr,
                                         o.accessToken);
    QCOMPARE(none.status, 204);
    const TestResponse left = m_b.request("GET", "/rest/v1/schedule_slots?select=id", nullptr, o.accessToken);
    QCOMPARE(left.body.size(), size_t(5));
}

void TestRestWrite::writesWithoutFilterAreRefused_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("query");
    QTest::addRow("update") << QByteArray("PATCH") << "";
    QTest::addRow("delete") << QByteArray("DELETE") << "";
    QTest::addRow("delete with only a selection") << QByteArray("DELETE") << "?select=id";
}

void TestRestWrite::writesWithoutFilterAreRefused()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, query);
    const TestOwner o = m_b.createOwner();
    insertRows(m_b, o, "classes", {{"school_id", str(o.schoolId)}, {"name", "keep"}});
    const Json body = method == "PATCH" ? Json{{"name", "gone"}} : Json();
    const TestResponse r = m_b.request(method, "/rest/v1/classes" + query, body, o.accessToken);
    QCOMPARE(r.status, 400);
    QCOMPARE(r.body["code"].get<std::string>(), std::string("21000"));
    const TestResponse left = m_b.request("GET", "/rest/v1/classes?select=name", nullptr, o.accessToken);
    QCOMPARE(left.body, Json::parse(R"([{"name":"keep"}])"));
}

void TestRestWrite::referencedClassroomCannotBeDeleted()
{
    const TestOwner o = m_b.createOwner();
    const Json room = insertRows(m_b, o, "classrooms", {{"school_id", str(o.schoolId)}, {"name", "معمل"}}).at(0);
    QCOMPARE(room["max_concurrent_lessons"].get<int>(), 999);
    const TimetableRows t = makeTimetable(m_b, o, 0);
    insertRows(m_b, o, "schedule_slots",
               {{"school_id", str(o.schoolId)}, {"lesson_id", t.lesson["id"]}, {"day_index", 0}, {"period_index", 0},
                {"schedule_version", 1}, {"assigned_room_id", room["id"]}});
    const QString roomFilter = "?id=eq." + QString::fromStdString(room["id"]);
    const TestResponse refused = m_b.request("DELETE", "/rest/v1/classrooms" + roomFilter, nullptr, o.accessToken);
    QCOMPARE(refused.status, 409);
    QCOMPARE(refused.body["code"].get<std::string>(), std::string("23503"));

    QCOMPARE(m_b.request("PATCH", "/rest/v1/schedule_slots?assigned_room_id=eq." + QString::fromStdString(room["id"]),
                        {{"assigned_room_id", nullptr}}, o.accessToken)
                 .status,
             204);
    QCOMPARE(m_b.request("DELETE", "/rest/v1/classrooms" + roomFilter, nullptr, o.accessToken).status, 204);
}

void TestRestWrite::nullAndEmptyArraysStayDistinct()
{
    const TimetableRows t = makeTimetable(m_b, m_owner, 0);
    const QString path = "/rest/v1/lessons?select=partner_lesson_indices&id=eq." + QString::fromStdString(t.lesson["id"]);
    QVERIFY(m_b.request("GET", path, nullptr, m_owner.accessToken).body[0]["partner_lesson_indices"].is_null());
    m_b.request("PATCH", path, {{"partner_lesson_indices", Json::array()}}, m_owner.accessToken);
    QCOMPARE(m_b.request("GET", path, nullptr, m_owner.accessToken).body[0]["partner_lesson_indices"], Json::array());
    m_b.request("PATCH", path, {{"partner_lesson_indices", {2, 0}}}, m_owner.accessToken);
    QCOMPARE(m_b.request("GET", path, nullptr, m_owner.accessToken).body[0]["partner_lesson_indices"], Json({2, 0}));
}

void TestRestWrite::singleObjectWriteOfSeveralRowsRollsBack()
{
    const TestOwner o = m_b.createOwner();
    const Json rows = Json::array({{{"school_id", str(o.schoolId)}, {"name", "a"}},
                                   {{"school_id", str(o.schoolId)}, {"name", "b"}}});
    TestHeaders single = kRepresentation;
    single += kSingleObject;
    const TestResponse r = m_b.request("POST", "/rest/v1/classes", rows, o.accessToken, single);
    QCOMPARE(r.status, 406);
    QCOMPARE(m_b.request("GET", "/rest/v1/classes", nullptr, o.accessToken).body, Json::array());
}

void TestRestWrite::rpcCallsAFunction()
{
    const TestResponse r =
        m_b.request("POST", "/rest/v1/rpc/tavro_normalize_phone", {{"phone", "050 123 4567"}}, m_owner.accessToken);
    QCOMPARE(r.status, 200);
    QCOMPARE(r.body, Json("966501234567"));
    const TestResponse unknown = m_b.request("POST", "/rest/v1/rpc/no_such_function", Json::object(), m_owner.accessToken);
    QCOMPARE(unknown.status, 404);
    QCOMPARE(unknown.body["code"].get<std::string>(), std::string("PGRST202"));
    const TestResponse wrongArg =
        m_b.request("POST", "/rest/v1/rpc/tavro_normalize_phone", {{"phone'); --", "1"}}, m_owner.accessToken);
    QCOMPARE(wrongArg.status, 404);
}

void TestRestWrite::lessonAndSlotRangesAreRefused_data()
{
    QTest::addColumn<QString>("rpc");
    QTest::addColumn<QString>("args");  // {subject}, {lesson} and {school} stand for the owner's rows
    const QString plan = R"({"p_school_id":"{school}","p_kept":null,"p_new":[{"subject_id":"{subject}",%1}]})";
    QTest::addRow("negative blocks") << "save_plan_lessons" << plan.arg(R"("periods_count":-2)");
    QTest::addRow("no block") << "save_plan_lessons" << plan.arg(R"("periods_count":0)");
    QTest::addRow("duration 0") << "save_plan_lessons" << plan.arg(R"("duration":0)");
    const QString cells = R"({"p_school_id":"{school}","p_schedule_version":1,)"
                          R"("p_rows":[{"lesson_id":"{lesson}","day_index":0,"period_index":1},%1]})";
    QTest::addRow("day -4") << "replace_schedule_slots" << cells.arg(R"({"lesson_id":"{lesson}","day_index":-4,"period_index":0})");
    QTest::addRow("eighth day") << "replace_schedule_slots" << cells.arg(R"({"lesson_id":"{lesson}","day_index":7,"period_index":0})");
    QTest::addRow("period 99999")
        << "replace_schedule_slots" << cells.arg(R"({"lesson_id":"{lesson}","day_index":0,"period_index":99999})");
    QTest::addRow("eleventh period")
        << "replace_schedule_slots" << cells.arg(R"({"lesson_id":"{lesson}","day_index":0,"period_index":10})");
}

// Lessons of at least one block of at least one period, slots on the week's seven days and ten periods:
// a call out of range is refused whole, and the stored plan and timetable stay.
void TestRestWrite::lessonAndSlotRangesAreRefused()
{
    QFETCH(QString, rpc);
    QFETCH(QString, args);
    const TestOwner o = m_b.createOwner();
    const TimetableRows t = makeTimetable(m_b, o, 3);
    const QString body = QString(args)
                             .replace("{school}", o.schoolId)
                             .replace("{subject}", QString::fromStdString(t.subject["id"]))
                             .replace("{lesson}", QString::fromStdString(t.lesson["id"]));
    const auto stored = [&] {
        return m_b.request("GET", "/rest/v1/lessons?select=id,periods_count,duration", nullptr, o.accessToken).body.dump() +
               m_b.request("GET", "/rest/v1/schedule_slots?select=id,day_index,period_index&order=id", nullptr,
                          o.accessToken)
                   .body.dump();
    };
    const std::string before = stored();
    const TestResponse r = m_b.request("POST", "/rest/v1/rpc/" + rpc, json::parse(body.toUtf8()), o.accessToken);
    QCOMPARE(r.status, 400);
    QCOMPARE(r.body.value("code", ""), "23514");
    QCOMPARE(stored(), before);
}

namespace {

// The cells ("day/period") of the school's slots of one version, read as the superuser.
std::multiset<QString> storedCells(const TestSql& sql, const QString& school, int version = 1)
{
    std::multiset<QString> cells;
    const TestSql::Result r = sql.exec("select day_index || '/' || period_index from public.schedule_slots "
                                       "where school_id = $1 and schedule_version = $2",
                                       {school, QString::number(version)});
    for (const QStringList& row : r.rows)
        cells.insert(row.front());
    return cells;
}

Json slotCells(const Json& lessonId, const QList<QPair<int, int>>& cells)
{
    Json rows = Json::array();
    for (const auto& [day, period] : cells)
        rows.push_back({{"lesson_id", lessonId}, {"day_index", day}, {"period_index", period}});
    return rows;
}

// Polls until `pid` waits for a lock (ten seconds at most).
bool waitsForLock(const TestSql& watch, const QString& pid)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000) {
        const TestSql::Result r = watch.exec("select wait_event_type from pg_stat_activity where pid = $1", {pid});
        if (!r.rows.isEmpty() && r.rows.front().front() == "Lock")
            return true;
        QThread::msleep(20);
    }
    return false;
}

}  // namespace

void TestRestWrite::concurrentSavesOfOneVersionNeverMerge_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addRow("two manual saves") << "manual" << "manual";
    QTest::addRow("a generated save, then a manual one") << "generated" << "manual";
    QTest::addRow("a manual save, then a generated one") << "manual" << "generated";
    QTest::addRow("a restore, then a manual save") << "restore" << "manual";
    QTest::addRow("a manual save, then a restore") << "manual" << "restore";
}

// Two clients of one school save one version at once: the first holds its save's transaction open while the
// second's save starts and waits; once the first commits, the second's timetable is stored whole, and
// nothing of the first stays beside it.
void TestRestWrite::concurrentSavesOfOneVersionNeverMerge()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    const TestOwner o = m_b.createOwner();
    const TimetableRows t = makeTimetable(m_b, o, 2);  // cells 0/0 and 1/0
    const Json firstRows = slotCells(t.lesson["id"], {{2, 0}, {2, 1}});
    const Json secondRows = slotCells(t.lesson["id"], {{3, 0}, {3, 1}});
    const auto call = [&](const QString& kind, const Json& rows) -> QPair<QString, QStringList> {
        if (kind == "manual")
            return {"select public.replace_schedule_slots($1::uuid, 1, $2::json)",
                    {o.schoolId, QString::fromStdString(rows.dump())}};
        if (kind == "generated")
            return {"select public.save_generated_schedule($1::uuid, 1, $2::json)",
                    {o.schoolId, QString::fromStdString(rows.dump())}};
        const Json snapshot = insertRows(m_b, o, "schedule_snapshots",
                                         {{"school_id", str(o.schoolId)}, {"name", "نسخة"}, {"schedule_version", 1},
                                          {"snapshot_data", rows}});
        return {"select public.restore_schedule_snapshot($1::uuid, $2::uuid)",
                {o.schoolId, QString::fromStdString(snapshot.at(0)["id"].get<std::string>())}};
    };
    const auto [firstSql, firstParams] = call(first, firstRows);
    const auto [secondSql, secondParams] = call(second, secondRows);

    TestSql a(m_b), b(m_b), watch(m_b);
    a.actAs(o);
    b.actAs(o);
    const QString bPid = b.value("select pg_backend_pid()");
    QVERIFY(a.exec("begin").ok());
    const TestSql::Result firstSave = a.exec(firstSql, firstParams);
    QVERIFY2(firstSave.ok(), qPrintable(firstSave.message));
    TestSql::Result secondSave;
    std::thread client([&] { secondSave = b.exec(secondSql, secondParams); });
    const bool waited = waitsForLock(watch, bPid);
    QVERIFY(a.exec("commit").ok());
    client.join();
    QVERIFY(waited);
    QVERIFY2(secondSave.ok(), qPrintable(secondSave.message));
    QCOMPARE(storedCells(watch, o.schoolId), (std::multiset<QString>{"3/0", "3/1"}));
}

// Every transaction that writes a version's slots moves the version's revision on, once. A save or a write
// naming the revision it is based on is refused with PT409 (409) once another has changed the version, and
// writes nothing; the
// call as it was before revisions (no revision) and a revision of null save over whatever is stored. The owner
// reads the revision and cannot write it; another owner neither reads nor moves it.
void TestRestWrite::savesCheckTheTimetableRevision()
{
    const TestOwner o = m_b.createOwner();  // Sunday to Thursday, 7 periods
    const TestOwner other = m_b.createOwner();
    const TimetableRows t = makeTimetable(m_b, o, 0);
    const Json lesson = t.lesson["id"];
    TestSql sql(m_b);
    const auto revisionOf = [&](const TestOwner& reader, int version) {
        const TestResponse r = m_b.request(
            "GET", QStringLiteral("/rest/v1/schedule_revisions?select=revision&school_id=eq.%1&schedule_version=eq.%2")
                       .arg(o.schoolId)
                       .arg(version),
            nullptr, reader.accessToken);
        return r.status == 200 && r.body.is_array() && r.body.size() == 1 ? r.body[0]["revision"].get<long long>()
                                                                          : r.status == 200 && r.body.empty() ? 0 : -1;
    };
    const auto revision = [&] { return revisionOf(o, 1); };
    const auto save = [&](const Json& rows, const Json& expected) {
        return m_b.request("POST", "/rest/v1/rpc/replace_schedule_slots",
                           {{"p_school_id", str(o.schoolId)}, {"p_schedule_version", 1}, {"p_rows", rows},
                            {"p_allow_empty", false}, {"p_expected_revision", expected}},
                           o.accessToken);
    };
    const auto generated = [&](const Json& rows, const Json& expected) {
        return m_b.request("POST", "/rest/v1/rpc/save_generated_schedule",
                           {{"p_school_id", str(o.schoolId)}, {"p_schedule_version", 1}, {"p_rows", rows},
                            {"p_locked_ids", nullptr}, {"p_allow_empty", false}, {"p_expected_revision", expected}},
                           o.accessToken);
    };
    const auto refused = [&](const TestResponse& r) {
        return r.status == 409 && r.body.value("code", "") == "PT409";
    };
    using Cells = std::multiset<QString>;
    QCOMPARE(revision(), 0);

    TestResponse r = save(slotCells(lesson, {{0, 0}, {0, 1}}), 0);
    QCOMPARE(r.status, 200);
    QCOMPARE(r.body, Json({{"rows_written", 2}, {"revision", 1}}));
    r = save(slotCells(lesson, {{1, 0}}), 0);  // based on the timetable before that save
    QVERIFY2(refused(r), r.raw.constData());
    QCOMPARE(storedCells(sql, o.schoolId), (Cells{"0/0", "0/1"}));
    QCOMPARE(revision(), 1);
    r = save(slotCells(lesson, {{0, 0}, {0, 1}}), 1);  // changes nothing: the revision stays
    QCOMPARE(r.body, Json({{"rows_written", 0}, {"revision", 1}}));

    // The call without a revision answers the rows written, as before, and moves the revision on.
    r = m_b.request("POST", "/rest/v1/rpc/replace_schedule_slots",
                    {{"p_school_id", str(o.schoolId)}, {"p_schedule_version", 1}, {"p_rows", slotCells(lesson, {{2, 0}})}},
                    o.accessToken);
    QCOMPARE(r.status, 200);
    QCOMPARE(r.body, Json(3));
    QCOMPARE(revision(), 2);
    r = save(slotCells(lesson, {{2, 1}}), nullptr);  // over whatever is stored, knowingly
    QCOMPARE(r.body, Json({{"rows_written", 2}, {"revision", 3}}));

    r = generated(slotCells(lesson, {{3, 0}}), 2);
    QVERIFY2(refused(r), r.raw.constData());
    QCOMPARE(storedCells(sql, o.schoolId), (Cells{"2/1"}));
    r = generated(slotCells(lesson, {{3, 0}}), 3);
    QCOMPARE(r.status, 200);
    QCOMPARE(r.body["revision"], Json(4));
    r = m_b.request("POST", "/rest/v1/rpc/save_generated_schedule",
                    {{"p_school_id", str(o.schoolId)}, {"p_schedule_version", 1}, {"p_rows", slotCells(lesson, {{3, 1}})}},
                    o.accessToken);
    QCOMPARE(r.status, 200);
    QCOMPARE(revision(), 5);

    const Json snapshot = insertRows(m_b, o, "schedule_snapshots",
                                     {{"school_id", str(o.schoolId)}, {"name", "نسخة"}, {"schedule_version", 1},
                                      {"snapshot_data", slotCells(lesson, {{4, 0}, {0, 0}})}});
    r = m_b.request("POST", "/rest/v1/rpc/restore_schedule_snapshot",
                    {{"p_school_id", str(o.schoolId)}, {"p_snapshot_id", snapshot.at(0)["id"]}}, o.accessToken);
    QCOMPARE(r.status, 200);
    QCOMPARE(revision(), 6);

    // A copy replaces the target version's timetable.
    r = m_b.request("POST", "/rest/v1/rpc/copy_schedule_version",
                    {{"p_school_id", str(o.schoolId)}, {"p_source", 1}, {"p_target", 2}}, o.accessToken);
    QCOMPARE(r.status, 200);
    QCOMPARE(revisionOf(o, 2), 1);
    QCOMPARE(revision(), 6);

    // An editor's deletion of cells moves it too, checked against the revision the editor holds.
    const Json cell = Json::array({{{"lesson_id", lesson}, {"day_index", 0}, {"period_index", 0}}});
    r = m_b.request("POST", "/rest/v1/rpc/delete_schedule_cells",
                    {{"p_school_id", str(o.schoolId)}, {"p_schedule_version", 1}, {"p_cells", cell},
                     {"p_expected_revision", 5}},
                    o.accessToken);
    QVERIFY2(refused(r), r.raw.constData());
    r = m_b.request("POST", "/rest/v1/rpc/delete_schedule_cells",
                    {{"p_school_id", str(o.schoolId)}, {"p_schedule_version", 1}, {"p_cells", cell},
                     {"p_expected_revision", 6}},
                    o.accessToken);
    QCOMPARE(r.body, Json({{"rows_deleted", 1}, {"revision", 7}}));
    QCOMPARE(storedCells(sql, o.schoolId), (Cells{"4/0"}));
    QCOMPARE(revision(), 7);
    // So does any write of the slots, in one move per request however many rows: an insert of two rows, a
    // lock, a delete.
    Json two = slotCells(lesson, {{1, 1}, {1, 2}});
    for (Json& row : two) {
        row["school_id"] = str(o.schoolId);
        row["schedule_version"] = 1;
    }
    const Json added = insertRows(m_b, o, "schedule_slots", two);
    QCOMPARE(revision(), 8);
    r = m_b.request("PATCH", "/rest/v1/schedule_slots?id=eq." + QString::fromStdString(added.at(0)["id"].get<std::string>()),
                    {{"is_locked", true}}, o.accessToken);
    QCOMPARE(revision(), 9);
    r = m_b.request("DELETE", "/rest/v1/schedule_slots?school_id=eq." + o.schoolId + "&day_index=eq.1", nullptr,
                    o.accessToken);
    QCOMPARE(storedCells(sql, o.schoolId), (Cells{"4/0"}));
    QCOMPARE(revision(), 10);

    // A week without Thursday removes version 1's Thursday slot.
    r = m_b.request("POST", "/rest/v1/rpc/save_school_settings",
                    {{"p_school_id", str(o.schoolId)},
                     {"p_settings", {{"work_days", Json::array({"الأحد", "الاثنين", "الثلاثاء", "الأربعاء"})}}}},
                    o.accessToken);
    QCOMPARE(r.status, 200);
    QCOMPARE(storedCells(sql, o.schoolId), Cells{});
    QCOMPARE(revision(), 11);

    // The revision is the saves' to write.
    r = m_b.request("PATCH", "/rest/v1/schedule_revisions?school_id=eq." + o.schoolId, {{"revision", 0}},
                    o.accessToken);
    QCOMPARE(r.status, 403);
    r = m_b.request("POST", "/rest/v1/schedule_revisions",
                    {{"school_id", str(o.schoolId)}, {"schedule_version", 3}, {"revision", 9}}, o.accessToken);
    QCOMPARE(r.status, 403);
    QCOMPARE(revisionOf(other, 1), 0);  // reads no row of another school
    r = m_b.request("POST", "/rest/v1/rpc/tavro_bump_schedule_revision",
                    {{"p_school_id", str(o.schoolId)}, {"p_schedule_version", 1}}, other.accessToken);
    QCOMPARE(r.status, 403);
    r = m_b.request("POST", "/rest/v1/rpc/replace_schedule_slots",
                    {{"p_school_id", str(o.schoolId)}, {"p_schedule_version", 1}, {"p_rows", slotCells(lesson, {{0, 0}})},
                     {"p_allow_empty", false}, {"p_expected_revision", 11}},
                    other.accessToken);
    QCOMPARE(r.status, 403);
    QCOMPARE(revision(), 11);

    // A school deleted with its slots leaves no revision behind (the slots' deletion moves none for it).
    insertRows(m_b, o, "schedule_slots", two);
    const TestSql::Result gone = sql.exec("delete from public.schools where id = $1", {o.schoolId});
    QVERIFY2(gone.ok(), qPrintable(gone.message));
    QCOMPARE(sql.value("select count(*) from public.schedule_revisions where school_id = $1", {o.schoolId}),
             QStringLiteral("0"));
}

// A slot lies on one of its version's work days and periods, however it is written: the timetable's save,
// a REST batch (the aSc import's) or an update that moves it. The refusal names the row; what was stored
// stays.
void TestRestWrite::slotsOutsideTheWeekAreRefused()
{
    const TestOwner o = m_b.createOwner();  // Sunday to Thursday, 7 periods
    const TimetableRows t = makeTimetable(m_b, o, 2);
    TestSql sql(m_b);
    const std::multiset<QString> before = storedCells(sql, o.schoolId);
    const std::string lesson = t.lesson["id"];

    const TestResponse save = m_b.request(
        "POST", "/rest/v1/rpc/replace_schedule_slots",
        {{"p_school_id", str(o.schoolId)}, {"p_schedule_version", 1},
         {"p_rows", slotCells(lesson, {{0, 0}, {5, 0}})}},
        o.accessToken);
    QCOMPARE(save.status, 400);
    QCOMPARE(save.body.value("code", ""), "22023");
    QVERIFY2(save.raw.contains("day 5, period 0"), save.raw.constData());

    for (const auto& [day, period] : QList<QPair<int, int>>{{6, 0}, {0, 7}}) {
        const TestResponse batch = m_b.request(
            "POST", "/rest/v1/schedule_slots",
            Json::array({{{"school_id", str(o.schoolId)}, {"lesson_id", lesson}, {"day_index", 1},
                          {"period_index", 1}, {"schedule_version", 1}},
                         {{"school_id", str(o.schoolId)}, {"lesson_id", lesson}, {"day_index", day},
                          {"period_index", period}, {"schedule_version", 1}}}),
            o.accessToken);
        QCOMPARE(batch.status, 400);
        QCOMPARE(batch.body.value("code", ""), "22023");
    }
    const std::string slotId = t.slotRows.at(0)["id"];
    const TestResponse moved = m_b.request("PATCH", "/rest/v1/schedule_slots?id=eq." + QString::fromStdString(slotId),
                                           {{"day_index", 5}}, o.accessToken);
    QCOMPARE(moved.status, 400);
    QCOMPARE(moved.body.value("code", ""), "22023");
    QCOMPARE(storedCells(sql, o.schoolId), before);

    // Version 2 keeps its own week: two days and three periods.
    const TestResponse settings = m_b.request(
        "POST", "/rest/v1/rpc/save_school_settings",
        {{"p_school_id", str(o.schoolId)},
         {"p_settings", {{"schedule_versions_config",
                          {{"2", {{"work_days", Json::array({"الأحد", "الاثنين"})}, {"periods_count", 3}}}}}}}},
        o.accessToken);
    QCOMPARE(settings.status, 200);
    const auto insertV2 = [&](int day, int period) {
        return m_b.request("POST", "/rest/v1/schedule_slots",
                           {{"school_id", str(o.schoolId)}, {"lesson_id", lesson}, {"day_index", day},
                            {"period_index", period}, {"schedule_version", 2}},
                           o.accessToken)
            .status;
    };
    QCOMPARE(insertV2(1, 2), 201);
    QCOMPARE(insertV2(2, 0), 400);
    QCOMPARE(insertV2(0, 3), 400);
    // A slot stored before its week shrank keeps its place and may still take a room or a lock.
    QVERIFY(sql.exec("update public.schools set periods_count = 1 where id = $1", {o.schoolId}).ok());
    const TestResponse locked = m_b.request("PATCH", "/rest/v1/schedule_slots?id=eq." + QString::fromStdString(slotId),
                                            {{"is_locked", true}}, o.accessToken);
    QCOMPARE(locked.status, 204);
}

// The generated save leaves out the engine's rows that lie outside the week (so that the count it answers
// is what the version then holds) and says how many; a restore skips such copies, and copies whose day or
// period is no whole number or no int at all, as invalid, never rounding them onto another cell.
void TestRestWrite::generatedSaveAndRestoreLeaveOutSlotsOutsideTheWeek()
{
    const TestOwner o = m_b.createOwner();  // Sunday to Thursday, 7 periods
    const TimetableRows t = makeTimetable(m_b, o, 0);
    const std::string lesson = t.lesson["id"];
    TestSql sql(m_b);

    const TestResponse generated = m_b.request(
        "POST", "/rest/v1/rpc/save_generated_schedule",
        {{"p_school_id", str(o.schoolId)}, {"p_schedule_version", 1},
         {"p_rows", slotCells(lesson, {{0, 0}, {5, 1}, {1, 7}, {4, 6}})}},
        o.accessToken);
    QCOMPARE(generated.status, 200);
    QCOMPARE(generated.body.value("skipped_outside_week", -1), 2);
    QCOMPARE(generated.body.value("to_insert", -1), 2);
    QCOMPARE(generated.body.value("db_after", -1), 2);
    QCOMPARE(storedCells(sql, o.schoolId), (std::multiset<QString>{"0/0", "4/6"}));

    const Json data = json::parse(QByteArray(R"([{"day_index":1.7,"period_index":0},
                                                 {"day_index":2,"period_index":-0.4},
                                                 {"day_index":3000000000,"period_index":1},
                                                 {"day_index":5,"period_index":1},
                                                 {"day_index":3,"period_index":2}])"));
    Json rows = data;
    for (Json& r : rows)
        r["lesson_id"] = lesson;
    const Json snapshot = insertRows(m_b, o, "schedule_snapshots",
                                     {{"school_id", str(o.schoolId)}, {"name", "نسخة"}, {"schedule_version", 1},
                                      {"snapshot_data", rows}});
    QVERIFY(!snapshot.is_null());
    const TestResponse restored = m_b.request(
        "POST", "/rest/v1/rpc/restore_schedule_snapshot",
        {{"p_school_id", str(o.schoolId)}, {"p_snapshot_id", snapshot.at(0)["id"]}}, o.accessToken);
    QCOMPARE(restored.status, 200);
    QCOMPARE(restored.body.value("skipped_invalid", -1), 4);
    QCOMPARE(restored.body.value("inserted", -1), 1);
    QCOMPARE(storedCells(sql, o.schoolId), (std::multiset<QString>{"3/2"}));
}

// A study-plan line deleted on another machine while the engine ran: the generation's rows of it are left
// out and counted, the rest stored, instead of the whole generation refused on the missing key every time.
void TestRestWrite::generatedSaveLeavesOutALessonDeletedMeanwhile()
{
    const TestOwner o = m_b.createOwner();
    const TimetableRows t = makeTimetable(m_b, o, 0);
    const std::string kept = t.lesson["id"];
    const Json gone = insertRows(m_b, o, "lessons",
                                 {{"school_id", str(o.schoolId)}, {"subject_id", t.subject["id"]},
                                  {"class_ids", Json::array({"c3"})}, {"periods_count", 2}, {"duration", 1},
                                  {"schedule_version", 1}})
                          .at(0);
    const std::string goneId = gone["id"];
    QCOMPARE(m_b.request("POST", "/rest/v1/rpc/delete_lesson", {{"p_school_id", str(o.schoolId)}, {"p_lesson_id", goneId}},
                         o.accessToken).status,
             200);
    Json rows = slotCells(kept, {{0, 0}, {1, 0}});
    for (const Json& cell : slotCells(goneId, {{2, 0}, {3, 0}}))
        rows.push_back(cell);
    const TestResponse saved = m_b.request(
        "POST", "/rest/v1/rpc/save_generated_schedule",
        {{"p_school_id", str(o.schoolId)}, {"p_schedule_version", 1}, {"p_rows", rows}}, o.accessToken);
    QCOMPARE(saved.status, 200);
    QCOMPARE(saved.body.value("skipped_missing_lesson", -1), 2);
    QCOMPARE(saved.body.value("to_insert", -1), 2);
    QCOMPARE(saved.body.value("db_after", -1), 2);
    TestSql sql(m_b);
    QCOMPARE(storedCells(sql, o.schoolId), (std::multiset<QString>{"0/0", "1/0"}));

    // A row naming no lesson at all is still malformed.
    Json blank = slotCells(kept, {{4, 0}});
    blank[0]["lesson_id"] = "";
    const TestResponse refused = m_b.request(
        "POST", "/rest/v1/rpc/save_generated_schedule",
        {{"p_school_id", str(o.schoolId)}, {"p_schedule_version", 1}, {"p_rows", blank}}, o.accessToken);
    QCOMPARE(refused.body.value("code", ""), "23503");
}

// A manual save leaves out, in row order, the rows of a lesson deleted since the editor read it and of a
// lesson of another school, counts and names them, and stores the rest; left with nothing, it is a save of
// an empty timetable; a row naming no lesson is malformed.
void TestRestWrite::manualSaveLeavesOutLessonsTheSchoolDoesNotHold()
{
    const TestOwner o = m_b.createOwner(), other = m_b.createOwner();
    const TimetableRows t = makeTimetable(m_b, o, 0);
    const std::string kept = t.lesson["id"];
    const std::string theirs = makeTimetable(m_b, other, 0).lesson["id"];
    const std::string gone = insertRows(m_b, o, "lessons",
                                        {{"school_id", str(o.schoolId)}, {"subject_id", t.subject["id"]},
                                         {"class_ids", Json::array({"c3"})}, {"periods_count", 2}, {"duration", 1},
                                         {"schedule_version", 1}})
                                 .at(0)["id"];
    QCOMPARE(m_b.request("POST", "/rest/v1/rpc/delete_lesson", {{"p_school_id", str(o.schoolId)}, {"p_lesson_id", gone}},
                         o.accessToken).status,
             200);
    const auto save = [&](const Json& rows) {
        return m_b.request("POST", "/rest/v1/rpc/replace_schedule_slots",
                           {{"p_school_id", str(o.schoolId)}, {"p_schedule_version", 1}, {"p_rows", rows},
                            {"p_allow_empty", false}, {"p_expected_revision", nullptr}},
                           o.accessToken);
    };
    Json rows = slotCells(gone, {{2, 0}});
    for (const Json& cell : slotCells(kept, {{0, 0}, {1, 0}}))
        rows.push_back(cell);
    for (const Json& cell : slotCells(theirs, {{3, 0}, {4, 0}}))
        rows.push_back(cell);
    const TestResponse saved = save(rows);
    QCOMPARE(saved.status, 200);
    QCOMPARE(saved.body.value("rows_written", -1), 2);
    QCOMPARE(saved.body.value("rows_dropped", -1), 3);
    std::multiset<std::string> named;
    for (const Json& id : saved.body.value("dropped_lesson_ids", Json::array()))
        named.insert(id.get<std::string>());
    QCOMPARE(named, (std::multiset<std::string>{gone, theirs}));
    TestSql sql(m_b);
    QCOMPARE(storedCells(sql, o.schoolId), (std::multiset<QString>{"0/0", "1/0"}));
    QCOMPARE(storedCells(sql, other.schoolId), std::multiset<QString>{});

    QCOMPARE(save(slotCells(theirs, {{3, 0}})).body.value("code", ""), "22023");
    Json blank = slotCells(kept, {{4, 0}});
    blank[0]["lesson_id"] = nullptr;
    QCOMPARE(save(blank).body.value("code", ""), "23503");
    QCOMPARE(storedCells(sql, o.schoolId), (std::multiset<QString>{"0/0", "1/0"}));
}

// A lesson of 2 periods a week stored on Sunday and Monday, saved with four rows (Tuesday locked, Wednesday,
// Monday, Sunday): the locked row stays first, then the row the stored timetable holds that comes first, and
// the other two are left out and named in the rows' order.
void TestRestWrite::manualSaveLeavesOutPeriodsPastTheWeeklyCount()
{
    const TestOwner o = m_b.createOwner();
    const TimetableRows t = makeTimetable(m_b, o, 0);
    const std::string lesson = insertRows(m_b, o, "lessons",
                                          {{"school_id", str(o.schoolId)}, {"subject_id", t.subject["id"]},
                                           {"class_ids", Json::array({"c3"})}, {"periods_count", 2}, {"duration", 1},
                                           {"schedule_version", 1}})
                                   .at(0)["id"];
    Json stored = slotCells(lesson, {{0, 0}, {1, 0}});
    for (Json& row : stored) {
        row["school_id"] = str(o.schoolId);
        row["schedule_version"] = 1;
    }
    insertRows(m_b, o, "schedule_slots", stored);
    Json rows = slotCells(lesson, {{2, 0}, {3, 0}, {1, 0}, {0, 0}});
    rows[0]["is_locked"] = true;
    const TestResponse saved = m_b.request("POST", "/rest/v1/rpc/replace_schedule_slots",
                                           {{"p_school_id", str(o.schoolId)}, {"p_schedule_version", 1},
                                            {"p_rows", rows}, {"p_allow_empty", false}, {"p_expected_revision", nullptr}},
                                           o.accessToken);
    QCOMPARE(saved.status, 200);
    QCOMPARE(saved.body.value("rows_over_count", -1), 2);
    QStringList named;
    for (const Json& row : saved.body.value("over_count_rows", Json::array()))
        named << QString::fromStdString(row.value("lesson_id", "")) +
                     QStringLiteral("@%1/%2").arg(row.value("day_index", -1)).arg(row.value("period_index", -1));
    const QString l = QString::fromStdString(lesson);
    QCOMPARE(named, (QStringList{l + "@3/0", l + "@0/0"}));
    TestSql sql(m_b);
    QCOMPARE(storedCells(sql, o.schoolId), (std::multiset<QString>{"1/0", "2/0"}));
}

// Work days are names of the week's days: a list naming another would be read back as Sunday to Thursday
// and clean the timetable for a week nobody chose.
void TestRestWrite::unknownWorkDaysAreRefused()
{
    const TestOwner o = m_b.createOwner();
    makeTimetable(m_b, o, 3);
    TestSql sql(m_b);
    const std::multiset<QString> before = storedCells(sql, o.schoolId);
    for (const Json& days : {Json::array({"Saturday"}), Json::array({"الأحد", "Sunday"})}) {
        const TestResponse r = m_b.request(
            "POST", "/rest/v1/rpc/save_school_settings",
            {{"p_school_id", str(o.schoolId)}, {"p_settings", {{"work_days", days}}}, {"p_clean_active_version", true}},
            o.accessToken);
        QCOMPARE(r.status, 400);
        QCOMPARE(r.body.value("code", ""), "22023");
    }
    QCOMPARE(sql.value("select array_to_string(work_days, ',') from public.schools where id = $1", {o.schoolId}),
             QString("الأحد,الاثنين,الثلاثاء,الأربعاء,الخميس"));
    QCOMPARE(storedCells(sql, o.schoolId), before);
}

// A restored copy leaves a locked slot where it is and skips the copy's slot of that lesson in that cell; the
// unlocked slots give way to the copy's.
void TestRestWrite::restoreLeavesLockedCellsAlone()
{
    const TestOwner o = m_b.createOwner();
    const TimetableRows t = makeTimetable(m_b, o, 2);  // cells 0/0 and 1/0
    QCOMPARE(m_b.request("PATCH", "/rest/v1/schedule_slots?id=eq." + QString::fromStdString(t.slotRows.at(0)["id"]),
                         {{"is_locked", true}}, o.accessToken)
                 .status,
             204);
    const Json lesson = t.lesson["id"];
    const Json snapshot = insertRows(
        m_b, o, "schedule_snapshots",
        {{"school_id", str(o.schoolId)}, {"name", "نسخة"}, {"schedule_version", 1},
         {"snapshot_data", Json::array({{{"lesson_id", lesson}, {"day_index", 0}, {"period_index", 0}},
                                        {{"lesson_id", lesson}, {"day_index", 2}, {"period_index", 0}}})}});
    QVERIFY(!snapshot.is_null());
    const TestResponse restored = m_b.request(
        "POST", "/rest/v1/rpc/restore_schedule_snapshot",
        {{"p_school_id", str(o.schoolId)}, {"p_snapshot_id", snapshot.at(0)["id"]}}, o.accessToken);
    QCOMPARE(restored.status, 200);
    QCOMPARE(restored.body.value("skipped_locked", -1), 1);
    QCOMPARE(restored.body.value("inserted", -1), 1);
    TestSql sql(m_b);
    QCOMPARE(storedCells(sql, o.schoolId), (std::multiset<QString>{"0/0", "2/0"}));
}

// A snapshot or a kept lesson that is not the school's answers as missing (404), never as a server fault.
void TestRestWrite::missingRowsAnswerAsMissing()
{
    const TestOwner o = m_b.createOwner();
    const TestOwner other = m_b.createOwner();
    const TimetableRows mine = makeTimetable(m_b, o, 0);
    const TimetableRows theirs = makeTimetable(m_b, other, 0);
    const Json theirSnapshot = insertRows(m_b, other, "schedule_snapshots",
                                          {{"school_id", str(other.schoolId)}, {"name", "نسخة"},
                                           {"schedule_version", 1}, {"snapshot_data", Json::array()}});
    for (const Json& id : {Json("6f1c1c3e-0000-4000-8000-000000000001"), Json(nullptr), theirSnapshot.at(0)["id"]}) {
        const TestResponse r = m_b.request("POST", "/rest/v1/rpc/restore_schedule_snapshot",
                                           {{"p_school_id", str(o.schoolId)}, {"p_snapshot_id", id}}, o.accessToken);
        QCOMPARE(r.status, 404);
    }
    const TestResponse kept = m_b.request(
        "POST", "/rest/v1/rpc/save_plan_lessons",
        {{"p_school_id", str(o.schoolId)},
         {"p_kept", {{"id", theirs.lesson["id"]}, {"subject_id", mine.subject["id"]}}},
         {"p_new", Json::array()}},
        o.accessToken);
    QCOMPARE(kept.status, 404);
}

// The pairs writer is open to signed-in callers (the saves run as them): called on its own, it checks the
// owner and the version, and touches no slot of another version whatever ids it is given.
void TestRestWrite::slotPairsKeepToTheirSchoolAndVersion()
{
    const TestOwner o = m_b.createOwner();
    const TestOwner other = m_b.createOwner();
    const TimetableRows t = makeTimetable(m_b, o, 2);
    const Json pairs = Json::array({{{"id", t.slotRows.at(0)["id"]}, {"ord", nullptr}},
                                    {{"id", t.slotRows.at(1)["id"]}, {"ord", 1}, {"room_id", nullptr},
                                     {"is_locked", true}}});
    const auto call = [&](const TestOwner& caller, const QString& school, int version) {
        return m_b.request("POST", "/rest/v1/rpc/tavro_write_slot_pairs",
                           {{"p_school_id", str(school)}, {"p_schedule_version", version}, {"p_pairs", pairs}},
                           caller.accessToken);
    };
    const TestResponse otherVersion = call(o, o.schoolId, 2);
    QCOMPARE(otherVersion.status, 200);
    QCOMPARE(otherVersion.body.value("rows_deleted", -1), 0);
    QCOMPARE(otherVersion.body.value("rows_updated", -1), 0);
    QCOMPARE(call(o, o.schoolId, 9).status, 400);
    QCOMPARE(call(other, o.schoolId, 1).status, 403);
    QCOMPARE(call(o, other.schoolId, 1).status, 403);
    TestSql sql(m_b);
    QCOMPARE(sql.value("select count(*) filter (where not is_locked) from public.schedule_slots where school_id = $1",
                       {o.schoolId}),
             QString("2"));
}

// A json document whose text holds \u0000 (a reason pasted with a NUL, stored before the server refused
// it) has no jsonb form: the same-school checks look only at the columns they check, so that such a row
// may still take a new subject. The teacher's insert takes its school from the argument, whatever the row
// says.
void TestRestWrite::documentsHoldingANulAreStored()
{
    const TestOwner o = m_b.createOwner();
    const Json subject = insertRows(m_b, o, "subjects", {{"school_id", str(o.schoolId)}, {"name", "علوم"}}).at(0);
    const Json teacher = insertRows(m_b, o, "teachers", {{"school_id", str(o.schoolId)}, {"name", "أ"}}).at(0);
    const QString id = QString::fromStdString(teacher["id"].get<std::string>());
    TestSql sql(m_b);
    QVERIFY(sql.exec(R"(update public.teachers set unavailable_slots = '{"0_1":{"reason":"a\u0000b"}}' where id = $1)",
                     {id})
                .ok());
    const TestResponse patched = m_b.request("PATCH", "/rest/v1/teachers?id=eq." + id,
                                             {{"subject_ids", Json::array({subject["id"]})}, {"subjects_id", subject["id"]}},
                                             o.accessToken);
    QCOMPARE(patched.status, 204);
    QCOMPARE(sql.value("select subjects_id from public.teachers where id = $1", {id}),
             QString::fromStdString(subject["id"].get<std::string>()));

    const TestResponse viaRpc = m_b.request(
        "POST", "/rest/v1/rpc/insert_teacher",
        {{"p_school_id", str(o.schoolId)}, {"p_row", {{"name", "ب"}, {"school_id", str(m_owner.schoolId)}}}},
        o.accessToken);
    QCOMPARE(viaRpc.status, 200);
    QCOMPARE(viaRpc.body.value("school_id", ""), str(o.schoolId));
}

void TestRestWrite::boundsOfTheWeekAndOfNamesAreHeld_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("row");  // {school}, {subject} and {lesson} stand for the owner's rows
    QTest::addColumn<bool>("taken");
    const QString longName = QString(201, QChar(0x0645));
    const QString lesson = R"({"school_id":"{school}","subject_id":"{subject}",%1})";
    QTest::addRow("lesson of version 99") << "lessons" << lesson.arg(R"("schedule_version":99)") << false;
    QTest::addRow("lesson of version -1") << "lessons" << lesson.arg(R"("schedule_version":-1)") << false;
    QTest::addRow("lesson of a million blocks") << "lessons" << lesson.arg(R"("periods_count":1000000)") << false;
    QTest::addRow("lesson of 999 blocks") << "lessons" << lesson.arg(R"("periods_count":999)") << true;
    QTest::addRow("block of 1000 periods") << "lessons" << lesson.arg(R"("duration":1000)") << false;
    QTest::addRow("slot of version 99")
        << "schedule_slots"
        << R"({"school_id":"{school}","lesson_id":"{lesson}","day_index":0,"period_index":0,"schedule_version":99})"
        << false;
    const QString teacher = R"({"school_id":"{school}","name":"%1",%2})";
    QTest::addRow("teacher of -5 periods a week") << "teachers" << teacher.arg("م", R"("target_periods_per_week":-5)")
                                                  << false;
    QTest::addRow("teacher of 1000 periods a day") << "teachers" << teacher.arg("م", R"("max_periods_per_day":1000)")
                                                   << false;
    QTest::addRow("teacher of 70 periods, 10 a day")
        << "teachers" << teacher.arg("م", R"("target_periods_per_week":70,"max_periods_per_day":10)") << true;
    QTest::addRow("teacher name of 201 characters") << "teachers" << teacher.arg(longName, R"("notes":null)") << false;
    QTest::addRow("class name of 201 characters")
        << "classes" << QString(R"({"school_id":"{school}","name":"%1"})").arg(longName) << false;
    const QString absence = R"({"school_id":"{school}","absence_date":"2025-03-02","affected_periods":%1})";
    QTest::addRow("affected periods as sent") << "teacher_absences"
                                              << absence.arg(R"([{"day_index":2,"period_index":0,"note":"x"}])") << true;
    QTest::addRow("affected period 99") << "teacher_absences" << absence.arg(R"([{"day_index":0,"period_index":99}])")
                                        << false;
    QTest::addRow("affected period 1.5") << "teacher_absences" << absence.arg(R"([{"day_index":0,"period_index":1.5}])")
                                         << false;
    QTest::addRow("affected period as text") << "teacher_absences"
                                             << absence.arg(R"([{"day_index":"0","period_index":1}])") << false;
    QTest::addRow("affected period no object") << "teacher_absences" << absence.arg("[3]") << false;
}

// Counts, places and names stay inside the bounds the application and its imports produce; a row past one
// is refused (23514) and nothing is stored.
void TestRestWrite::boundsOfTheWeekAndOfNamesAreHeld()
{
    QFETCH(QString, table);
    QFETCH(QString, row);
    QFETCH(bool, taken);
    const TestOwner o = m_b.createOwner();
    const TimetableRows t = makeTimetable(m_b, o, 0);
    const QString body = QString(row)
                             .replace("{school}", o.schoolId)
                             .replace("{subject}", QString::fromStdString(t.subject["id"]))
                             .replace("{lesson}", QString::fromStdString(t.lesson["id"]));
    const TestResponse r = m_b.request("POST", "/rest/v1/" + table, json::parse(body.toUtf8()), o.accessToken,
                                       kRepresentation);
    if (taken) {
        QCOMPARE(r.status, 201);
        if (table == "teacher_absences")
            QCOMPARE(r.body.at(0)["affected_periods"], json::parse(body.toUtf8())["affected_periods"]);
        return;
    }
    QCOMPARE(r.status, 400);
    QCOMPARE(r.body.value("code", ""), "23514");
}

// A timetable write sent under an id runs once: the same id sent again is answered with the first answer,
// nothing written again; a refused call keeps nothing, and is refused again; only the named writes are
// run so, and only for the school's owner; the answers kept are not the owner's to read or write.
void TestRestWrite::writesUnderAnIdRunOnce()
{
    const TestOwner o = m_b.createOwner();
    const TestOwner other = m_b.createOwner();
    const TimetableRows t = makeTimetable(m_b, o, 0);
    const Json lesson = t.lesson["id"];
    TestSql sql(m_b);
    const auto revision = [&] {
        const TestSql::Result r = sql.exec("select coalesce(max(revision), 0)::text from public.schedule_revisions "
                                           "where school_id = $1 and schedule_version = 1",
                                           {o.schoolId});
        return r.rows.front().front().toLongLong();
    };
    const auto generated = [&](const QString& id, const Json& rows, const Json& expected, const TestOwner& who) {
        return m_b.request("POST", "/rest/v1/rpc/save_generated_schedule",
                           {{"p_write_id", str(id)},
                            {"p_args", {{"p_school_id", str(o.schoolId)}, {"p_schedule_version", 1}, {"p_rows", rows},
                                        {"p_locked_ids", nullptr}, {"p_allow_empty", false},
                                        {"p_expected_revision", expected}}}},
                           who.accessToken);
    };
    const QString first = QUuid::createUuid().toString(QUuid::WithoutBraces);
    TestResponse r = generated(first, slotCells(lesson, {{0, 0}}), 0, o);
    QCOMPARE(r.status, 200);
    const Json answer = r.body;
    QCOMPARE(revision(), 1);
    r = generated(first, slotCells(lesson, {{0, 0}}), 0, o);  // its answer lost: sent again
    QCOMPARE(r.status, 200);
    QCOMPARE(r.body, answer);
    QCOMPARE(revision(), 1);
    QCOMPARE(storedCells(sql, o.schoolId), (std::multiset<QString>{"0/0"}));

    const QString stale = QUuid::createUuid().toString(QUuid::WithoutBraces);
    for (int send = 0; send < 2; ++send) {
        r = generated(stale, slotCells(lesson, {{1, 0}}), 0, o);
        QVERIFY2(r.status == 409 && r.body.value("code", "") == "PT409", r.raw.constData());
    }
    QCOMPARE(revision(), 1);

    r = generated(QUuid::createUuid().toString(QUuid::WithoutBraces), slotCells(lesson, {{1, 0}}), 1, other);
    QCOMPARE(r.status, 403);
    r = m_b.request("POST", "/rest/v1/rpc/tavro_run_write_once",
                    {{"p_write_id", str(QUuid::createUuid().toString(QUuid::WithoutBraces))},
                     {"p_function", "delete_teacher"},
                     {"p_args", {{"p_school_id", str(o.schoolId)}, {"p_teacher_id", str(QUuid::createUuid().toString())}}}},
                    o.accessToken);
    QCOMPARE(r.status, 400);
    QCOMPARE(r.body.value("code", ""), "22023");
    r = m_b.request("GET", "/rest/v1/answered_writes?select=answer", nullptr, o.accessToken);
    QVERIFY2(r.status == 403 || (r.status == 200 && r.body.empty()), r.raw.constData());
    QCOMPARE(revision(), 1);
}

TAVRO_TEST_GUILESS_MAIN(TestRestWrite)
#include "test_rest_write.moc"
