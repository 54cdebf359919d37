// A lesson's delete beside the other whole-plan writes of its school, on tavro-backend: a generated save
// and a study-plan delete under way when another machine deletes one lesson of the plan. The database
// refuses neither as a deadlock, and what is stored after both is what the two asked for.
#include "backend_test_session.h"
#include "data/models/schedule_slot.h"
#include "data/services/lessons_repository.h"
#include "data/services/save_schedule_stats.h"
#include "data/services/timetable_repository.h"
#include "platform/backend_error.h"
#include "test_sql.h"

#include "test_main.h"

namespace test_lesson_delete_races {

namespace {

// What one write of a race ended with: empty when it succeeded, else the failure's code and text.
struct Outcome {
    QString code;
    QString failure;
    bool deadlock() const { return code == QLatin1String("40P01"); }
};

template <class T>
QCoro::Task<Outcome> outcomeOf(QCoro::Task<T> task) {
    Outcome out;
    try {
        co_await task;
    } catch (const BackendError& e) {
        out.code = e.code();
        out.failure = e.text();
    } catch (const std::exception& e) {
        out.code = QStringLiteral("client");
        out.failure = QString::fromUtf8(e.what());
    }
    co_return out;
}

QCoro::Task<QPair<Outcome, Outcome>> both(QCoro::Task<Outcome> first, QCoro::Task<Outcome> second) {
    const Outcome a = co_await first;
    const Outcome b = co_await second;
    co_return QPair<Outcome, Outcome>{a, b};
}

// The database backends that `pid` keeps waiting, as the server's own view of its locks tells them.
QStringList waitingOn(const TestSql& watch, const QString& pid) {
    QStringList pids;
    for (const QStringList& row :
         watch.exec("select pid::text from pg_stat_activity where $1::int = any (pg_blocking_pids(pid))", {pid}).rows)
        pids << row.value(0);
    return pids;
}

// Waits at most `timeoutMs` (events running, so that the client's requests go out) until `pid` keeps a
// backend waiting; answers the first such backend.
QString firstWaitingOn(const TestSql& watch, const QString& pid, int timeoutMs) {
    QStringList waiting;
    const bool seen = QTest::qWaitFor([&] { return !(waiting = waitingOn(watch, pid)).isEmpty(); }, timeoutMs);
    return seen ? waiting.value(0) : QString();
}

}  // namespace

class TestLessonDeleteRaces : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();

private slots:
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false")); }

    // The other write is held inside its transaction at the point where it has taken the lesson's periods
    // (a test connection keeps a row lock it needs next: another lesson of the plan), the lesson's delete is
    // sent from a second client and waits on it, then the other write goes on. Round after round, with a
    // fresh plan each time: no deadlock, and both writes' results stored. The generation was made from the
    // plan before the delete, so it places the deleted lesson too; the plan's delete takes that lesson
    // with the rest, and the lesson's own delete then finds nothing left to delete.
    void deleteBesideGeneratedSaveAndPlanDelete_data() {
        QTest::addColumn<bool>("planDelete");
        QTest::newRow("generated save") << false;
        QTest::newRow("study-plan delete") << true;
    }
    void deleteBesideGeneratedSaveAndPlanDelete() {
        QFETCH(bool, planDelete);
        const OwnerSession o(m_backend);
        o.widenWeek();
        const QString subject = o.subject();
        const LessonsRepository lessons(o.client());
        const TimetableRepository timetable(o.client());
        // The second client of the same account, as another machine of the school.
        const OwnerSession other(m_backend, o.owner);
        const LessonsRepository otherLessons(other.client());
        const TestSql watch(m_backend);
        const TestSql holder(m_backend);
        const QString holderPid = holder.value("select pg_backend_pid()::text");
        for (int round = 0; round < 3; ++round) {
            QStringList plan;  // made before the lesson to delete, so that writes in row order meet them first
            for (int i = 0; i < 3; ++i)
                plan << o.lesson(subject, 1, Json{{"periods_count", 20}});
            const QString gone = o.lesson(subject, 1, Json{{"periods_count", 20}});
            Json rows = Json::array();
            for (const QString& lesson : QStringList{gone} + plan)
                for (int cell = 0; cell < 20; ++cell)
                    rows.push_back(Json{{"lesson_id", lesson.toStdString()}, {"schedule_version", 1},
                                        {"day_index", cell / 8}, {"period_index", cell % 8}});
            o.insert("schedule_slots", rows);

            QVERIFY(holder.exec("begin").ok());
            QVERIFY(holder.exec("select 1 from public.lessons where id = $1 for update", {plan.first()}).ok());
            QCoro::Task<Outcome> write = [&]() -> QCoro::Task<Outcome> {
                if (planDelete)
                    return outcomeOf(lessons.deleteAllLessonsAndSlotsForScheduleVersion(o.schoolId(), 1));
                // The generation moves every lesson one period on, the one deleted meanwhile included.
                QList<ScheduleSlot> engine;
                for (const QString& lesson : plan + QStringList{gone})
                    for (int cell = 0; cell < 20; ++cell)
                        engine.append(ScheduleSlot{lesson, {}, {}, cell / 8, (cell + 1 + round) % 8, std::nullopt});
                return outcomeOf(timetable.saveGeneratedSchedule(o.schoolId(), engine, std::nullopt, 1, true, std::nullopt));
            }();
            const QString writer = firstWaitingOn(watch, holderPid, 20000);
            QVERIFY2(!writer.isEmpty(), "the other write never reached the held row");
            // The lesson's delete waits on the other write in the database (where the two then meet in
            // opposite orders), or, once it takes the school's lock first, in the server's queue for that lock,
            // which the database does not see.
            QCoro::Task<Outcome> deletion = outcomeOf(otherLessons.deleteLessonStrict(gone, o.schoolId()));
            firstWaitingOn(watch, writer, 1500);
            QVERIFY(holder.exec("commit").ok());
            const auto [written, deleted] = runTask(both(std::move(write), std::move(deletion)));

            QVERIFY2(!written.deadlock() && !deleted.deadlock(),
                     qPrintable(QStringLiteral("round %1: %2 %3").arg(round).arg(written.failure, deleted.failure)));
            QVERIFY2(written.failure.isEmpty(), qPrintable(written.failure));
            QCOMPARE(o.select("lessons", "select=id&id=eq." + gone).size(), size_t(0));
            QCOMPARE(o.select("schedule_slots", "select=id&lesson_id=eq." + gone).size(), size_t(0));
            if (planDelete) {
                // The plan's delete came first and took the lesson: its own delete found no row.
                QVERIFY(!deleted.failure.isEmpty());
                QCOMPARE(o.select("lessons", "select=id").size(), size_t(0));
                QCOMPARE(o.select("schedule_slots", "select=id").size(), size_t(0));
            } else {
                QVERIFY2(deleted.failure.isEmpty(), qPrintable(deleted.failure));
                QCOMPARE(o.select("schedule_slots", "select=id").size(), size_t(3 * 20));
                o.backend.request("DELETE", "/rest/v1/lessons?school_id=eq." + o.schoolId(), nullptr, o.owner.accessToken);
            }
        }
    }
};

}  // namespace test_lesson_delete_races

using test_lesson_delete_races::TestLessonDeleteRaces;
TAVRO_TEST_GUILESS_MAIN(TestLessonDeleteRaces)
#include "test_lesson_delete_races.moc"
