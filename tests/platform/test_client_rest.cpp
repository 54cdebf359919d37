// The table interface of the client against tavro-backend: every builder shape and the errors
// callers look at.
#include "client_backend_helpers.h"

#include "test_main.h"

namespace {
std::string s(const QString& v) {
    return v.toStdString();
}
QStringList namesOf(const Json& rows) {
    QStringList out;
    for (const Json& r : rows)
        out << json::textOr(r, "name");
    return out;
}
}  // namespace

class TestClientRest : public QObject {
    Q_OBJECT

    TestBackend m_backend = TestBackend::fromEnv();
    QTemporaryDir m_dir;
    TestOwner m_owner;
    std::unique_ptr<ClientRun> m_run;

    BackendClient& db() { return **m_run; }

    // Classes named `names` with display_order 0, 1, … (null for names starting with "-").
    Json insertClasses(const QStringList& names) {
        Json rows = Json::array();
        int order = 0;
        for (const QString& n : names) {
            Json row{{"school_id", s(m_owner.schoolId)}, {"name", s(n)}, {"display_order", order++}};
            if (n.startsWith('-'))
                row["display_order"] = nullptr;
            rows.push_back(row);
        }
        return runTask(db().from("classes").insert(rows).select().exec());
    }

private slots:
    void initTestCase() {
        m_owner = m_backend.createOwner();
        m_run = signedInClient(m_backend, m_owner, m_dir, "prefs.json");
        QVERIFY(!db().auth().currentSession().is_null());
    }

    void cleanup() {
        runTask(db().from("classes").remove().eq("school_id", m_owner.schoolId).exec());
    }

    // Bulk insert returns the rows in the order sent; the embedded read nests the lesson and its
    // subject (null for a slot without a lesson).
    void insertAndEmbeddedRead() {
        const Json subject = runTask(db().from("subjects")
                                         .insert(Json{{"school_id", s(m_owner.schoolId)}, {"name", "رياضيات"}})
                                         .select()
                                         .single()
                                         .exec());
        QVERIFY(subject.is_object());
        const Json lesson = runTask(db().from("lessons")
                                        .insert(Json{{"school_id", s(m_owner.schoolId)},
                                                     {"subject_id", subject["id"]},
                                                     {"class_ids", Json::array({"c1"})},
                                                     {"schedule_version", 2}})
                                        .select("id")
                                        .single()
                                        .exec());
        Json slotRows = Json::array();
        for (int i = 4; i >= 0; --i)
            slotRows.push_back({{"school_id", s(m_owner.schoolId)},
                             {"lesson_id", i == 0 ? Json(nullptr) : lesson["id"]},
                             {"day_index", i},
                             {"period_index", 0},
                             {"schedule_version", 2}});
        const Json inserted = runTask(db().from("schedule_slots").insert(slotRows).select().exec());
        QCOMPARE(inserted.size(), 5u);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(inserted[i]["day_index"], Json(4 - i));

        // Without select() a write answers nothing.
        QCOMPARE(runTask(db().from("schedule_slots").insert(slotRows[0]).exec()), Json(nullptr));

        const Json rows = runTask(db().from("schedule_slots")
                                      .select("*, lesson:lessons ( *, subject:subjects (*) )")
                                      .eq("school_id", m_owner.schoolId)
                                      .eq("schedule_version", 2)
                                      .order("day_index")
                                      .order("id")
                                      .exec());
        QCOMPARE(rows.size(), 6u);
        QCOMPARE(rows[0]["lesson"], Json(nullptr));
        for (size_t i = 1; i < rows.size(); ++i) {
            QCOMPARE(rows[i]["lesson"]["id"], lesson["id"]);
            QCOMPARE(rows[i]["lesson"]["subject"]["name"], Json("رياضيات"));
        }
    }

    // Callers await the builder itself; the chain's temporaries live until the answer arrives.
    void builderIsAwaitable() {
        insertClasses({"k"});
        auto read = [this]() -> QCoro::Task<Json> {
            const Json row = co_await db().from("classes").select("name").eq("school_id", m_owner.schoolId).single();
            const Json none = co_await db().from("classes").select().eq("name", "none").maybeSingle();
            co_return Json::array({row, none});
        };
        QCOMPARE(runTask(read()), Json::array({{{"name", "k"}}, nullptr}));
        auto failing = [this]() -> QCoro::Task<Json> {
            auto result = co_await db().from("no_such_table").select();
            co_return result;
        };
        QVERIFY_THROWS_EXCEPTION(BackendError, runTask(failing()));
    }

    void filters_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        QTest::addRow("eq") << "eq" << QStringList{"b"};
        QTest::addRow("neq") << "neq" << QStringList{"-d", "a", "c"};
        QTest::addRow("gt") << "gt" << QStringList{"c"};
        QTest::addRow("gte") << "gte" << QStringList{"b", "c"};
        QTest::addRow("lt") << "lt" << QStringList{"a"};
        QTest::addRow("lte") << "lte" << QStringList{"a", "b"};
        QTest::addRow("in") << "in" << QStringList{"a", "c"};
        QTest::addRow("is null") << "is" << QStringList{"-d"};
    }
    void filters() {
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        insertClasses({"a", "b", "c", "-d"});
        auto q = db().from("classes").select("name").eq("school_id", m_owner.schoolId);
        if (filter == "eq")
            q.eq("display_order", 1);
        else if (filter == "neq")
            q.neq("name", "b");
        else if (filter == "gt")
            q.gt("display_order", 1);
        else if (filter == "gte")
            q.gte("display_order", 1);
        else if (filter == "lt")
            q.lt("display_order", 1);
        else if (filter == "lte")
            q.lte("display_order", 1);
        else if (filter == "in")
            q.in("display_order", Json::array({0, 2}));
        else if (filter == "is")
            q.is("display_order", nullptr);
        QCOMPARE(namesOf(runTask(q.order("name").exec())), expected);
    }

    // Commas, parentheses, quotes and backslashes in a value match that value only.
    void filterValueWithSeparatorsMatchesExactlyOneRow() {
        const QString tricky = "a,b(c)\"d\\e";
        insertClasses({tricky, "a", "b(c)", "\"d\\e\"", "a,b", "a,b(c)"});
        const Json byEq = runTask(db().from("classes").select("name").eq("school_id", m_owner.schoolId).eq("name", tricky).exec());
        QCOMPARE(namesOf(byEq), QStringList{tricky});
        const Json byIn = runTask(
            db().from("classes").select("name").eq("school_id", m_owner.schoolId).in("name", QStringList{tricky}).exec());
        QCOMPARE(namesOf(byIn), QStringList{tricky});
        const Json none = runTask(
            db().from("classes").select("name").eq("school_id", m_owner.schoolId).in("name", QStringList{"a,b)", "x"}).exec());
        QVERIFY(none.empty());
    }

    void orderingAndPaging() {
        insertClasses({"a", "b", "-n", "c", "d", "e"});
        auto names = [&](SortOrder dir, NullsOrder nulls) {
            return namesOf(runTask(
                db().from("classes").select("name").eq("school_id", m_owner.schoolId).order("display_order", dir, nulls).exec()));
        };
        QCOMPARE(names(SortOrder::Descending, NullsOrder::Last), (QStringList{"e", "d", "c", "b", "a", "-n"}));
        QCOMPARE(names(SortOrder::Descending, NullsOrder::First), (QStringList{"-n", "e", "d", "c", "b", "a"}));
        QCOMPARE(names(SortOrder::Ascending, NullsOrder::Last), (QStringList{"a", "b", "c", "d", "e", "-n"}));

        const Json top = runTask(db().from("classes")
                                     .select("display_order")
                                     .eq("school_id", m_owner.schoolId)
                                     .order("display_order", SortOrder::Descending, NullsOrder::Last)
                                     .limit(1)
                                     .exec());
        QCOMPARE(top, Json::array({{{"display_order", 5}}}));

        QStringList paged;
        for (int offset = 0;; offset += 4) {
            const Json page = runTask(db().from("classes")
                                          .select("name")
                                          .eq("school_id", m_owner.schoolId)
                                          .order("name")
                                          .range(offset, offset + 3)
                                          .exec());
            paged << namesOf(page);
            if (page.size() < 4)
                break;
        }
        QCOMPARE(paged, (QStringList{"-n", "a", "b", "c", "d", "e"}));
        const Json tail = runTask(
            db().from("classes").select("name").eq("school_id", m_owner.schoolId).order("name").offset(4).limit(10).exec());
        QCOMPARE(namesOf(tail), (QStringList{"d", "e"}));
    }

    void singleAndMaybeSingle() {
        insertClasses({"x", "y"});
        auto query = [&](const QString& name) {
            auto q = db().from("classes").select("name").eq("school_id", m_owner.schoolId);
            if (!name.isEmpty())
                q.eq("name", name);
            return q;
        };
        QCOMPARE(runTask(query("x").single().exec()), Json({{"name", "x"}}));
        QCOMPARE(runTask(query("x").maybeSingle().exec()), Json({{"name", "x"}}));
        QCOMPARE(runTask(query("none").maybeSingle().exec()), Json(nullptr));
        for (auto q : {query("none").single(), query({}).single(), query({}).maybeSingle()}) {
            try {
                runTask(q.exec());
                QFAIL("no failure");
            } catch (const BackendError& e) {
                QCOMPARE(e.status(), 406);
                QCOMPARE(e.code(), QString("PGRST116"));
            }
        }
    }

    // The override of a teacher and version is written in place on the second upsert.
    void upsertMergesOnConflictKey() {
        const Json teacher = runTask(
            db().from("teachers").insert(Json{{"school_id", s(m_owner.schoolId)}, {"name", "م"}}).select("id").single().exec());
        auto write = [&](bool locked) {
            return runTask(db().from("teacher_schedule_overrides")
                               .upsert(Json{{"school_id", s(m_owner.schoolId)},
                                            {"teacher_id", teacher["id"]},
                                            {"schedule_version", 2},
                                            {"unavailable_slots", {{"0", {1, 2}}}},
                                            {"is_timetable_locked", locked}},
                                       "school_id,teacher_id,schedule_version")
                               .exec());
        };
        QCOMPARE(write(false), Json(nullptr));
        write(true);
        const Json rows = runTask(db().from("teacher_schedule_overrides")
                                      .select("teacher_id,unavailable_slots,is_timetable_locked")
                                      .eq("school_id", m_owner.schoolId)
                                      .exec());
        QCOMPARE(rows.size(), 1u);
        QCOMPARE(rows[0]["is_timetable_locked"], Json(true));
        QCOMPARE(rows[0]["unavailable_slots"], Json({{"0", {1, 2}}}));

        // A plain insert of the same key is refused as a unique violation.
        try {
            runTask(db().from("teacher_schedule_overrides")
                        .insert(Json{{"school_id", s(m_owner.schoolId)}, {"teacher_id", teacher["id"]}, {"schedule_version", 2}})
                        .exec());
            QFAIL("no failure");
        } catch (const BackendError& e) {
            QCOMPARE(e.status(), 409);
            QCOMPARE(e.code(), QString("23505"));
            QVERIFY(e.text().contains("23505"));
        }
    }

    void updateAndDelete() {
        insertClasses({"p", "q"});
        const Json updated = runTask(db().from("classes")
                                         .update(Json{{"display_order", 42}})
                                         .eq("school_id", m_owner.schoolId)
                                         .eq("name", "p")
                                         .select("name,display_order")
                                         .exec());
        QCOMPARE(updated, Json::array({{{"name", "p"}, {"display_order", 42}}}));
        QCOMPARE(runTask(db().from("classes").update(Json{{"name", "q2"}}).eq("school_id", m_owner.schoolId).eq("name", "q").exec()),
                 Json(nullptr));
        const Json removed =
            runTask(db().from("classes").remove().eq("school_id", m_owner.schoolId).eq("name", "q2").select("name").exec());
        QCOMPARE(namesOf(removed), QStringList{"q2"});
        QCOMPARE(namesOf(runTask(db().from("classes").select("name").eq("school_id", m_owner.schoolId).exec())), QStringList{"p"});
    }

    // A function's result comes back as it is; its refusal carries its SQLSTATE.
    void rpcCallsADatabaseFunction() {
        const Json subject = runTask(
            db().from("subjects").insert(Json{{"school_id", s(m_owner.schoolId)}, {"name", "ع"}}).select("id").single().exec());
        const Json lesson = runTask(db().from("lessons")
                                        .insert(Json{{"school_id", s(m_owner.schoolId)}, {"subject_id", subject["id"]},
                                                     {"periods_count", 2}})
                                        .select("id")
                                        .single()
                                        .exec());
        const Json rows = Json::array({{{"lesson_id", lesson["id"]}, {"day_index", 0}, {"period_index", 1}},
                                       {{"lesson_id", lesson["id"]}, {"day_index", 1}, {"period_index", 2}}});
        const Json count = runTask(db().rpc("replace_schedule_slots", Json{{"p_school_id", s(m_owner.schoolId)},
                                                                          {"p_schedule_version", 3},
                                                                          {"p_rows", rows}})
                                       .exec());
        QCOMPARE(count, Json(2));
        try {
            runTask(db().rpc("replace_schedule_slots",
                             Json{{"p_school_id", s(m_owner.schoolId)}, {"p_schedule_version", 3}, {"p_rows", Json::array()}})
                        .exec());
            QFAIL("no failure");
        } catch (const BackendError& e) {
            QCOMPARE(e.code(), QString("22023"));
            QVERIFY(e.message().contains("p_allow_empty"));
        }
        QCOMPARE(runTask(db().from("schedule_slots").select("id").eq("school_id", m_owner.schoolId).eq("schedule_version", 3).exec()).size(),
                 2u);
    }

    void errorsCarryTheBackendCodes() {
        struct Case {
            const char* name;
            std::function<QCoro::Task<Json>()> call;
            int status;
            QString code;
        };
        const TestOwner other = m_backend.createOwner();
        const QList<Case> cases{
            {"foreign key", [&] {
                 return db().from("lessons")
                     .insert(Json{{"school_id", s(m_owner.schoolId)}, {"subject_id", "00000000-0000-0000-0000-000000000000"}})
                     .exec();
             }, 409, "23503"},
            {"another school's row", [&] {
                 return db().from("classes").insert(Json{{"school_id", s(other.schoolId)}, {"name", "x"}}).exec();
             }, 403, "42501"},
            {"not null", [&] { return db().from("classes").insert(Json{{"school_id", s(m_owner.schoolId)}}).exec(); }, 400, "23502"},
        };
        for (const Case& c : cases) {
            try {
                runTask(c.call());
                QFAIL(c.name);
            } catch (const BackendError& e) {
                QVERIFY2(e.status() == c.status, qPrintable(QString("%1: %2").arg(c.name, e.text())));
                QVERIFY2(e.code() == c.code, qPrintable(QString("%1: %2").arg(c.name, e.text())));
                QVERIFY(!e.message().isEmpty());
            }
        }
        // An unknown column is refused before it reaches the database, with a code of its own.
        try {
            runTask(db().from("classes").select("nope").exec());
            QFAIL("no failure");
        } catch (const BackendError& e) {
            QCOMPARE(e.status(), 400);
            QVERIFY(!e.code().isEmpty());
        }
    }
};

TAVRO_TEST_GUILESS_MAIN(TestClientRest)
#include "test_client_rest.moc"
