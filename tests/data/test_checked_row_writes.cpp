// The one write of what a screen changed, against what it loaded (update_school_row through
// TableAccess::updateChangedFields), on tavro-backend: another machine's change of a column written here is
// refused and named, while the same value stored there, a column the screen never loaded, and a document
// stored in another key order or a number in another form are no conflict.
#include "backend_test_session.h"
#include "data/services/table_access.h"

#include <QUuid>

#include "test_main.h"

class TestCheckedRowWrites : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();

private slots:
    void writesAgainstWhatWasLoaded_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("seed");       // the row as first stored (and loaded by the screen)
        QTest::addColumn<QString>("elsewhere");  // what another machine stores since ("" for nothing)
        QTest::addColumn<QString>("loaded");     // what the screen loaded of the columns it writes
        QTest::addColumn<QString>("values");     // what it writes
        QTest::addColumn<QStringList>("stale");  // the columns refused as changed elsewhere
        QTest::addColumn<QString>("after");      // columns as stored afterwards

        QTest::newRow("changed elsewhere")
            << "classes" << R"({"name": "أ"})" << R"({"name": "ب"})" << R"({"name": "أ"})" << R"({"name": "ج"})"
            << QStringList{QStringLiteral("name")} << R"({"name": "ب"})";
        QTest::newRow("the same value stored elsewhere")
            << "classes" << R"({"name": "أ"})" << R"({"name": "ب"})" << R"({"name": "أ"})" << R"({"name": "ب"})"
            << QStringList{} << R"({"name": "ب"})";
        QTest::newRow("a column the screen did not load")
            << "classrooms" << R"({"name": "مختبر", "max_concurrent_lessons": 2})"
            << R"({"max_concurrent_lessons": 3})" << R"({"name": "مختبر"})"
            << R"({"name": "مختبر 2", "max_concurrent_lessons": 5})" << QStringList{}
            << R"({"name": "مختبر 2", "max_concurrent_lessons": 5})";
        QTest::newRow("a number loaded as 2.0")
            << "classrooms" << R"({"name": "مختبر", "max_concurrent_lessons": 2})" << ""
            << R"({"max_concurrent_lessons": 2.0})" << R"({"max_concurrent_lessons": 4})" << QStringList{}
            << R"({"max_concurrent_lessons": 4})";
        QTest::newRow("a document loaded in another key order")
            << "teachers" << R"({"name": "أحمد", "unavailable_slots": {"الأحد": {"1": null}, "الاثنين": {"2": "اجتماع"}}})"
            << "" << R"({"unavailable_slots": {"الاثنين": {"2": "اجتماع"}, "الأحد": {"1": null}}})"
            << R"({"unavailable_slots": {}})" << QStringList{} << R"({"unavailable_slots": {}})";
        QTest::newRow("a document changed elsewhere")
            << "teachers" << R"({"name": "أحمد", "unavailable_slots": {"الأحد": {"1": null}}})"
            << R"({"unavailable_slots": {"الأحد": {"1": null, "3": null}}})"
            << R"({"unavailable_slots": {"الأحد": {"1": null}}})" << R"({"unavailable_slots": {}, "name": "أحمد علي"})"
            << QStringList{QStringLiteral("unavailable_slots")}
            << R"({"name": "أحمد", "unavailable_slots": {"الأحد": {"1": null, "3": null}}})";
        QTest::newRow("the same document stored elsewhere in another order")
            << "teachers" << R"({"name": "أحمد", "unavailable_slots": {}})"
            << R"({"unavailable_slots": {"الاثنين": {"2": null}, "الأحد": {"1": null}}})"
            << R"({"unavailable_slots": {}})" << R"({"unavailable_slots": {"الأحد": {"1": null}, "الاثنين": {"2": null}}})"
            << QStringList{} << R"({"unavailable_slots": {"الأحد": {"1": null}, "الاثنين": {"2": null}}})";
    }
    void writesAgainstWhatWasLoaded() {
        QFETCH(QString, table);
        QFETCH(QString, seed);
        QFETCH(QString, elsewhere);
        QFETCH(QString, loaded);
        QFETCH(QString, values);
        QFETCH(QStringList, stale);
        QFETCH(QString, after);
        const OwnerSession s(m_backend);
        const QString id = OwnerSession::idOf(s.insertOne(table, Json::parse(seed.toStdString())));
        if (!elsewhere.isEmpty())
            s.patch(table, QStringLiteral("id=eq.") + id, Json::parse(elsewhere.toStdString()));
        const TableAccess tables(s.client());

        QStringList refused;
        try {
            runTask(tables.updateChangedFields(table, id, Json::parse(values.toStdString()), Json::parse(loaded.toStdString())));
        } catch (const StaleRowError& e) {
            for (const StaleField& f : e.fields())
                refused << f.column;
        }
        QCOMPARE(refused, stale);
        const Json row = s.select(table, QStringLiteral("id=eq.") + id).at(0);
        const Json expected = Json::parse(after.toStdString());
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QVERIFY2(Json::parse(row.at(it.key()).dump()) == it.value(), (it.key() + ": " + row.at(it.key()).dump()).c_str());
    }

    // A row that is gone, or is another school's, is no row to write.
    void missingOrForeignRows() {
        const OwnerSession a(m_backend);
        const OwnerSession b(m_backend);
        const QString foreign = OwnerSession::idOf(b.insertOne("classes", Json{{"name", "ب"}}));
        const TableAccess tables(a.client());
        const Json values = Json{{"name", "مسروق"}};
        const Json loaded = Json{{"name", "ب"}};
        QVERIFY(!failureOf(tables.updateChangedFields(QStringLiteral("classes"), foreign, values, loaded)).isEmpty());
        QCOMPARE(b.select("classes", "id=eq." + foreign).at(0)["name"], Json("ب"));
        const QString gone = OwnerSession::idOf(a.insertOne("classes", Json{{"name", "أ"}}));
        a.remove(QStringLiteral("classes"), gone);
        bool missing = false;
        try {
            runTask(tables.updateChangedFields(QStringLiteral("classes"), gone, values, loaded));
        } catch (const RowNotChangedError&) {
            missing = true;
        }
        QVERIFY(missing);
    }
};

TAVRO_TEST_GUILESS_MAIN(TestCheckedRowWrites)
#include "test_checked_row_writes.moc"
