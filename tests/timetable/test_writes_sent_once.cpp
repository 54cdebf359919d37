// A timetable write whose answer is lost on the way (the connection closes before any byte of the answer, or
// after its status line alone) runs once on the server, and what the user reads says what was stored: the
// network layer does not send it again by itself, and the application sends again, under the write's id,
// only what the database answers once.
#include "data/models/schedule_slot.h"
#include "failing_proxy.h"
#include "logic/statistics/versions_provider.h"
#include "platform/transport_failure.h"
#include "session_client.h"
#include "timetable_backend_fixture.h"

#include "test_main.h"

namespace test_writes_sent_once {

namespace {

using Cut = FailingProxy::AnswerCut;

class Prompts : public RecordingPrompts {
public:
    int conflictAsked = 0;
    QCoro::Task<LockChoice> chooseLockAction() override { co_return LockChoice::None; }
    QCoro::Task<bool> confirmClearTakhfeef() override { co_return true; }
    QCoro::Task<SaveConflictChoice> chooseSaveConflictAction(SaveConflictScope) override {
        ++conflictAsked;
        co_return SaveConflictChoice::Dismissed;
    }
};

struct Master : TimetableProviders {
    Master(BackendClient& client, const QString& schoolId)
        : TimetableProviders(client), state(schoolId, timetableInputs(), &prompts) {}
    Prompts prompts;
    MasterTimetableState state;
};

qint64 revisionOf(const OwnerSession& o, int version) {
    const Json rows = o.select("schedule_revisions", QStringLiteral("schedule_version=eq.%1").arg(version));
    return rows.empty() ? 0 : json::intOf(rows.at(0)["revision"]).value_or(0);
}

// Words that blame another machine or say the write failed or was refused.
bool saysNotStored(const QString& text) {
    return text.contains(QStringLiteral("❌")) || text.contains(QStringLiteral("جهاز آخر")) ||
           text.contains(QStringLiteral("لم تُسترجع")) || text.contains(QStringLiteral("فشل")) ||
           text.contains(QStringLiteral("لا يُعرف"));
}

}  // namespace

class TestWritesSentOnce : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();

private slots:
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false")); }

    void writeWhoseAnswerIsLostRunsOnce_data() {
        QTest::addColumn<QString>("road");
        QTest::addColumn<int>("cutAt");
        for (const char* road : {"restore", "undo", "copy", "master save", "generated save"}) {
            QTest::addRow("%s, before any byte", road) << QString::fromLatin1(road) << int(Cut::BeforeAnyByte);
            QTest::addRow("%s, after the status line", road) << QString::fromLatin1(road) << int(Cut::AfterStatusLine);
        }
    }
    // Each road through a proxy that cuts its write's answer once: the timetable's revision moves once (the
    // write ran once), what it stored is what was asked, and what the user reads says it was stored.
    void writeWhoseAnswerIsLostRunsOnce() {
        QFETCH(QString, road);
        QFETCH(int, cutAt);
        const Cut cut = Cut(cutAt);
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        const QString t = o.teacher(QStringLiteral("أحمد"));
        const QString l = o.lesson(subject, 1, Json{{"teacher_id", s(t)}, {"class_ids", Json::array({"c1"})}});
        const QString k = o.lesson(subject, 1, Json{{"teacher_id", s(t)}, {"class_ids", Json::array({"c2"})}});
        o.insert("schedule_slots", Json::array({slotRow(l, 0, 0)}));
        FailingProxy proxy(m_backend.url());
        SessionClient session(proxy.url(), m_backend, o.owner);
        const TimetableRepository repository(*session.client);

        if (road == QLatin1String("restore")) {
            VersionsProvider versions(repository);
            QVERIFY(runTask(versions.saveSnapshot(o.schoolId(), 1, QStringLiteral("نسخة"), std::nullopt)));
            o.patch(QStringLiteral("schedule_slots"), QStringLiteral("lesson_id=eq.") + l, Json{{"day_index", 3}});
            runTask(versions.fetchSnapshots(o.schoolId()));
            const qint64 before = revisionOf(o, 1);
            proxy.cutAnswersOf(QStringLiteral("POST /rest/v1/rpc/restore_schedule_snapshot"), cut);
            const auto outcome = runTask(versions.restoreSnapshotAsListed(versions.snapshots().at(0).id, o.schoolId()));
            QCOMPARE(outcome, VersionsProvider::RestoreOutcome::Restored);
            QCOMPARE(revisionOf(o, 1), before + 1);
            QCOMPARE(cellsOf(o), QStringList{l + "@0.0"});
            const auto report = VersionsProvider::restoreReport(versions.lastRestore(), [](const QString& n) { return n; });
            QVERIFY2(!report.failed && !report.partial && !saysNotStored(report.text), qPrintable(report.text));
        } else if (road == QLatin1String("undo")) {
            Master a(*session.client, o.schoolId());
            runTask(a.state._loadData());
            const SlotEntry shown = *a.state.editor()._findSlot(t, 0, 0);
            runTask(a.state._kickOutAndPlace(
                shown, DraggableLessonData{*a.state.lessonById(k), std::nullopt, std::nullopt, std::nullopt}, t, 0, 0));
            QCOMPARE(cellsOf(o), QStringList{});  // L went to the store at once; K's place is not saved yet
            const qint64 before = revisionOf(o, 1);
            a.prompts.messages.clear();
            proxy.cutAnswersOf(QStringLiteral("POST /rest/v1/rpc/insert_schedule_rows"), cut);
            QVERIFY(runTask(a.state._undo()));
            QCOMPARE(cellsOf(o), QStringList{l + "@0.0"});
            QCOMPARE(revisionOf(o, 1), before + 1);
            QCOMPARE(a.prompts.conflictAsked, 0);
            QVERIFY(!a.state.hasUnsavedChanges());
            for (const QString& message : a.prompts.messages)
                QVERIFY2(!saysNotStored(message), qPrintable(message));
        } else if (road == QLatin1String("copy")) {
            const qint64 before = revisionOf(o, 2);
            proxy.cutAnswersOf(QStringLiteral("POST /rest/v1/rpc/copy_schedule_version"), cut);
            const CopyScheduleResult copied = runTask(repository.copySchedule(o.schoolId(), 1, 2));
            QCOMPARE(copied.slotCount, 1);
            QCOMPARE(revisionOf(o, 2), before + 1);
            QCOMPARE(cellsOf(o, 2).size(), 1);
        } else if (road == QLatin1String("master save")) {
            Master a(*session.client, o.schoolId());
            runTask(a.state._loadData());
            const Lesson lesson = a.state.editor().payloadForCell(t, 0, 0)->lesson;
            a.state.editor().beginEdit();
            a.state.editor().removeBlockAt(t, 0, 0);
            a.state.editor()._putLessonBlockInMap(lesson, t, 2, 0, false);
            a.state.editor().endEdit();
            const qint64 before = revisionOf(o, 1);
            proxy.cutAnswersOf(QStringLiteral("POST /rest/v1/rpc/replace_schedule_slots"), cut);
            QVERIFY(runTask(a.state._saveAllChanges()));
            QCOMPARE(revisionOf(o, 1), before + 1);
            QCOMPARE(cellsOf(o), QStringList{l + "@2.0"});
            QVERIFY(!a.state.hasUnsavedChanges());
            QVERIFY2(a.prompts.messages.last().startsWith(QStringLiteral("✅ تم حفظ الجدول")),
                     qPrintable(a.prompts.messages.join(QStringLiteral(" | "))));
        } else {
            const qint64 before = revisionOf(o, 1);
            ScheduleSlot placed;
            placed.lessonId = k;
            placed.teacherId = t;
            placed.dayIndex = 1;
            placed.periodIndex = 1;
            proxy.cutAnswersOf(QStringLiteral("POST /rest/v1/rpc/save_generated_schedule"), cut);
            const SaveScheduleStats stats =
                runTask(repository.saveGeneratedSchedule(o.schoolId(), {placed}, std::nullopt, 1, false, before));
            QVERIFY(!stats.error);
            QCOMPARE(revisionOf(o, 1), before + 1);
            QCOMPARE(cellsOf(o), QStringList{k + "@1.1"});
        }
    }

    void writeWhoseEverySendIsLostRunsOnce_data() {
        QTest::addColumn<QString>("road");
        for (const char* road : {"restore", "copy", "generated save"})
            QTest::newRow(road) << QString::fromLatin1(road);
    }
    // The first send's answer and its send again's both lost: the write ran once, the second send answered
    // from the first, and the caller is told that no answer came (what the screens say as unknown), not that
    // the write was refused.
    void writeWhoseEverySendIsLostRunsOnce() {
        QFETCH(QString, road);
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        const QString t = o.teacher(QStringLiteral("أحمد"));
        const QString l = o.lesson(subject, 1, Json{{"teacher_id", s(t)}, {"class_ids", Json::array({"c1"})}});
        o.insert("schedule_slots", Json::array({slotRow(l, 0, 0)}));
        FailingProxy proxy(m_backend.url());
        SessionClient session(proxy.url(), m_backend, o.owner);
        const TimetableRepository repository(*session.client);
        const auto unanswered = [](auto task) {
            try {
                runTask(std::move(task));
            } catch (const std::exception& e) {
                return transportfailure::isUnanswered(e);
            }
            return false;
        };
        if (road == QLatin1String("restore")) {
            VersionsProvider versions(repository);
            QVERIFY(runTask(versions.saveSnapshot(o.schoolId(), 1, QStringLiteral("نسخة"), std::nullopt)));
            o.patch(QStringLiteral("schedule_slots"), QStringLiteral("lesson_id=eq.") + l, Json{{"day_index", 3}});
            runTask(versions.fetchSnapshots(o.schoolId()));
            const qint64 before = revisionOf(o, 1);
            proxy.closeBeforeAnswer(QStringLiteral("POST /rest/v1/rpc/restore_schedule_snapshot"), 2);
            const auto outcome = runTask(versions.restoreSnapshotAsListed(versions.snapshots().at(0).id, o.schoolId()));
            QCOMPARE(outcome, VersionsProvider::RestoreOutcome::Unanswered);
            QCOMPARE(revisionOf(o, 1), before + 1);
            QCOMPARE(cellsOf(o), QStringList{l + "@0.0"});
        } else if (road == QLatin1String("copy")) {
            const qint64 before = revisionOf(o, 2);
            proxy.closeAfterStatusLine(QStringLiteral("POST /rest/v1/rpc/copy_schedule_version"), 2);
            QVERIFY(unanswered(repository.copySchedule(o.schoolId(), 1, 2)));
            QCOMPARE(revisionOf(o, 2), before + 1);
            QCOMPARE(cellsOf(o, 2).size(), 1);
        } else {
            const qint64 before = revisionOf(o, 1);
            ScheduleSlot placed;
            placed.lessonId = l;
            placed.teacherId = t;
            placed.dayIndex = 1;
            placed.periodIndex = 1;
            proxy.closeBeforeAnswer(QStringLiteral("POST /rest/v1/rpc/save_generated_schedule"), 2);
            const QList<ScheduleSlot> engineSlots{placed};
            QVERIFY(unanswered(repository.saveGeneratedSchedule(o.schoolId(), engineSlots, std::nullopt, 1, false, before)));
            QCOMPARE(revisionOf(o, 1), before + 1);
            QCOMPARE(cellsOf(o), QStringList{l + "@1.1"});
        }
        QCOMPARE(proxy.requests().filter(QStringLiteral("/rest/v1/rpc/")).size(), 2);
    }
};

}  // namespace test_writes_sent_once

using test_writes_sent_once::TestWritesSentOnce;
TAVRO_TEST_GUILESS_MAIN(TestWritesSentOnce)
#include "test_writes_sent_once.moc"
