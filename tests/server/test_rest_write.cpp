// Writes through /rest/v1 against the shared tavro-backend: inserts (one row, arrays, order kept), return
// preferences, updates, upserts, deletes, constraint errors and database functions.

#include "rest_fixture.h"

#include <QtTest>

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

QTEST_GUILESS_MAIN(TestRestWrite)
#include "test_rest_write.moc"
