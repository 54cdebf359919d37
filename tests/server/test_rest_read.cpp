// Reads through /rest/v1 against the shared tavro-backend: selection and embedding, filters, ordering,
// paging, single-object reads and the parser's refusals.

#include "rest_fixture.h"

#include "test_main.h"

class TestRestRead : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void embeddedSlotReadNestsLessonAndSubject();
    void embeddedReadOfMissingLessonIsNull();
    void columnsAliasesAndJsonKeepTypesAndOrder();
    void filters_data();
    void filters();
    void orderingWithNulls_data();
    void orderingWithNulls();
    void limitAndOffsetPage();
    void singleObjectNeedsExactlyOneRow();
    void countExactGivesTotal();
    void refusals_data();
    void refusals();

private:
    TestBackend m_b;
    TestOwner m_owner;
    Json m_teachers;
};

void TestRestRead::initTestCase()
{
    m_b = TestBackend::fromEnv();
    m_owner = m_b.createOwner();
    const std::string school = str(m_owner.schoolId);
    m_teachers = insertRows(m_b, m_owner, "teachers",
                           Json::array({
                               {{"school_id", school}, {"name", "أحمد"}, {"display_order", 2}, {"phone", "0501111111"},
                                {"notes", "a,b"}},
                               {{"school_id", school}, {"name", "O'Brien \"x\""}, {"display_order", nullptr},
                                {"phone", nullptr}, {"notes", nullptr}},
                               {{"school_id", school}, {"name", "سالم"}, {"display_order", 1}, {"phone", "0502222222"},
                                {"notes", "x"}},
                           }));
    QCOMPARE(m_teachers.size(), size_t(3));
}

void TestRestRead::embeddedSlotReadNestsLessonAndSubject()
{
    const TestOwner o = m_b.createOwner();
    const TimetableRows t = makeTimetable(m_b, o, 3);
    // White space inside the selection is not significant.
    const TestResponse r = m_b.request(
        "GET", "/rest/v1/schedule_slots?select=*,%20lesson:lessons%20(%20*,%20subject:subjects%20(*)%20)&school_id=eq." +
                   o.schoolId + "&schedule_version=eq.1",
        nullptr, o.accessToken);
    QCOMPARE(r.status, 200);
    QCOMPARE(r.body.size(), size_t(3));
    const Json& slot = r.body.at(0);
    QCOMPARE(slot["lesson"]["id"], t.lesson["id"]);
    QCOMPARE(slot["lesson"]["subject"]["name"].get<std::string>(), std::string("رياضيات"));
    QCOMPARE(slot["lesson"]["weekly_lessons"].get<long long>(), 6LL);
    QVERIFY(slot["lesson"]["class_ids"].is_array());
    // Keys in column order, embedding last.
    QCOMPARE(slot.begin().key(), std::string("id"));
    QCOMPARE((--slot.end()).key(), std::string("lesson"));
    QVERIFY(slot["day_index"].is_number_integer());
    QCOMPARE(slot["is_locked"].get<bool>(), false);
}

void TestRestRead::embeddedReadOfMissingLessonIsNull()
{
    const TestOwner o = m_b.createOwner();
    insertRows(m_b, o, "schedule_slots",
               {{"school_id", str(o.schoolId)}, {"lesson_id", nullptr}, {"day_index", 0}, {"period_index", 0},
                {"schedule_version", 1}});
    const TestResponse r = m_b.request("GET", "/rest/v1/schedule_slots?select=*,lesson:lessons(*,subject:subjects(*))",
                                      nullptr, o.accessToken);
    QCOMPARE(r.status, 200);
    QCOMPARE(r.body.size(), size_t(1));
    QVERIFY(r.body[0].contains("lesson"));
    QVERIFY(r.body[0]["lesson"].is_null());
}

void TestRestRead::columnsAliasesAndJsonKeepTypesAndOrder()
{
    const TestOwner o = m_b.createOwner();
    // A json document keeps its key order ("b" before "a"), and integers stay integers.
    const std::string doc = R"({"الأحد":{"3":"اجتماع","0":null},"b":1,"a":2.5})";
    const Json inserted = insertRows(m_b, o, "teachers",
                                     {{"school_id", str(o.schoolId)}, {"name", "t"}, {"unavailable_slots", Json::parse(doc)}});
    QVERIFY(!inserted.is_null());
    const TestResponse r = m_b.request(
        "GET", "/rest/v1/teachers?select=who:name,target_periods_per_week,unavailable_slots&school_id=eq." + o.schoolId,
        nullptr, o.accessToken);
    QCOMPARE(r.status, 200);
    const Json& row = r.body.at(0);
    QCOMPARE(row.size(), size_t(3));
    QCOMPARE(row.begin().key(), std::string("who"));
    QVERIFY(row["target_periods_per_week"].is_number_integer());
    QCOMPARE(row["unavailable_slots"].dump(), Json::parse(doc).dump());
    QVERIFY(r.raw.contains(R"("3":"اجتماع")"));
}

void TestRestRead::filters_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("names");
    const QString ahmad = "أحمد", salem = "سالم", obrien = "O'Brien \"x\"";
    QTest::addRow("eq") << "name=eq." + QString::fromLatin1(QUrl::toPercentEncoding(ahmad)) << QStringList{ahmad};
    QTest::addRow("neq drops nulls too") << "notes=neq.x" << QStringList{ahmad};
    QTest::addRow("gt") << "display_order=gt.1" << QStringList{ahmad};
    QTest::addRow("gte") << "display_order=gte.1" << QStringList{ahmad, salem};
    QTest::addRow("lt") << "display_order=lt.2" << QStringList{salem};
    QTest::addRow("lte") << "display_order=lte.2" << QStringList{ahmad, salem};
    QTest::addRow("is null") << "display_order=is.null" << QStringList{obrien};
    QTest::addRow("not is null") << "display_order=not.is.null" << QStringList{ahmad, salem};
    QTest::addRow("in with quoted values") << "notes=in.(%22a,b%22,x)" << QStringList{ahmad, salem};
    QTest::addRow("in with quote inside") << "name=in.(%22O'Brien%20%5C%22x%5C%22%22)" << QStringList{obrien};
    QTest::addRow("in empty") << "name=in.()" << QStringList{};
    QTest::addRow("like") << "phone=like.*1111*" << QStringList{ahmad};
    QTest::addRow("ilike") << "name=ilike.o'brien*" << QStringList{obrien};
    QTest::addRow("or") << "or=(display_order.eq.1,phone.is.null)" << QStringList{obrien, salem};
    QTest::addRow("two filters are and") << "display_order=gte.1&phone=like.*2222" << QStringList{salem};
    QTest::addRow("hostile value is just a value") << "name=eq.x';drop%20table%20teachers;--" << QStringList{};
}

void TestRestRead::filters()
{
    QFETCH(QString, query);
    QFETCH(QStringList, names);
    const TestResponse r = m_b.request("GET", "/rest/v1/teachers?select=name&order=name&school_id=eq." +
                                                 m_owner.schoolId + "&" + query,
                                      nullptr, m_owner.accessToken);
    QCOMPARE(r.status, 200);
    QStringList got;
    for (const auto& row : r.body)
        got << QString::fromStdString(row["name"].get<std::string>());
    names.sort();
    got.sort();
    QCOMPARE(got, names);
}

void TestRestRead::orderingWithNulls_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<QList<int>>("expected");  // display_order, -1 for null
    QTest::addRow("asc: nulls last by default") << "display_order.asc" << QList<int>{1, 2, -1};
    QTest::addRow("desc: nulls first by default") << "display_order.desc" << QList<int>{-1, 2, 1};
    QTest::addRow("desc nullslast") << "display_order.desc.nullslast" << QList<int>{2, 1, -1};
    QTest::addRow("asc nullsfirst") << "display_order.nullsfirst" << QList<int>{-1, 1, 2};
}

void TestRestRead::orderingWithNulls()
{
    QFETCH(QString, order);
    QFETCH(QList<int>, expected);
    const TestResponse r = m_b.request("GET", "/rest/v1/teachers?select=display_order&school_id=eq." + m_owner.schoolId +
                                                 "&order=" + order,
                                      nullptr, m_owner.accessToken);
    QCOMPARE(r.status, 200);
    QList<int> got;
    for (const auto& row : r.body)
        got << (row["display_order"].is_null() ? -1 : row["display_order"].get<int>());
    QCOMPARE(got, expected);
}

void TestRestRead::limitAndOffsetPage()
{
    const QString base = "/rest/v1/teachers?select=name&order=display_order.nullslast&school_id=eq." + m_owner.schoolId;
    const TestResponse first = m_b.request("GET", base + "&limit=2&offset=0", nullptr, m_owner.accessToken);
    const TestResponse second = m_b.request("GET", base + "&limit=2&offset=2", nullptr, m_owner.accessToken);
    QCOMPARE(first.body.size(), size_t(2));
    QCOMPARE(second.body.size(), size_t(1));
    QCOMPARE(first.header("Content-Range"), QByteArray("0-1/*"));
    QCOMPARE(second.header("Content-Range"), QByteArray("2-2/*"));
    const TestResponse past = m_b.request("GET", base + "&offset=10", nullptr, m_owner.accessToken);
    QCOMPARE(past.status, 200);
    QCOMPARE(past.body, Json::array());
}

void TestRestRead::singleObjectNeedsExactlyOneRow()
{
    const QString base = "/rest/v1/teachers?select=name&school_id=eq." + m_owner.schoolId;
    const TestResponse one = m_b.request("GET", base + "&display_order=eq.1", nullptr, m_owner.accessToken, kSingleObject);
    QCOMPARE(one.status, 200);
    QVERIFY(one.body.is_object());
    QCOMPARE(one.body["name"].get<std::string>(), std::string("سالم"));

    for (const QString& filter : {QString("&display_order=eq.99"), QString()}) {
        const TestResponse r = m_b.request("GET", base + filter, nullptr, m_owner.accessToken, kSingleObject);
        QCOMPARE(r.status, 406);
        QCOMPARE(r.body["code"].get<std::string>(), std::string("PGRST116"));
        QVERIFY(r.body.contains("message") && r.body.contains("details") && r.body.contains("hint"));
    }
}

void TestRestRead::countExactGivesTotal()
{
    const TestResponse r = m_b.request("GET", "/rest/v1/teachers?select=id&limit=1&school_id=eq." + m_owner.schoolId,
                                      nullptr, m_owner.accessToken, {{"Prefer", "count=exact"}});
    QVERIFY(r.status == 200 || r.status == 206);
    QCOMPARE(r.header("Content-Range"), QByteArray("0-0/3"));
}

void TestRestRead::refusals_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::addRow("unknown table") << "/rest/v1/nope" << 404 << "PGRST205";
    QTest::addRow("unknown column in select") << "/rest/v1/teachers?select=nope" << 400 << "42703";
    QTest::addRow("unknown column in filter") << "/rest/v1/teachers?nope=eq.1" << 400 << "42703";
    QTest::addRow("quote in column name") << "/rest/v1/teachers?select=name%22,pin_hash" << 400 << "PGRST100";
    QTest::addRow("semicolon in column name") << "/rest/v1/teachers?order=name;drop%20table%20teachers" << 400
                                              << "42703";
    QTest::addRow("unknown operator") << "/rest/v1/teachers?name=sql.1" << 400 << "PGRST100";
    QTest::addRow("broken select") << "/rest/v1/teachers?select=*,lesson:lessons(*" << 400 << "PGRST100";
    QTest::addRow("no relationship") << "/rest/v1/teachers?select=*,classes(*)" << 400 << "PGRST200";
    QTest::addRow("bad limit") << "/rest/v1/teachers?limit=-1" << 400 << "PGRST100";
    QTest::addRow("wrong type") << "/rest/v1/teachers?display_order=eq.abc" << 400 << "22P02";
    QTest::addRow("filter on embedding not selected") << "/rest/v1/teachers?lesson.id=eq.1" << 400 << "PGRST108";
}

void TestRestRead::refusals()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QString, code);
    const TestResponse r = m_b.request("GET", path, nullptr, m_owner.accessToken);
    QCOMPARE(r.status, status);
    QCOMPARE(QString::fromStdString(r.body.value("code", "")), code);
    QVERIFY(r.body.contains("message"));
}

TAVRO_TEST_GUILESS_MAIN(TestRestRead)
#include "test_rest_read.moc"
