// The teacher and class timetables' state against tavro-backend: the first teacher or class selected
// after the load, a kick-out's deletions (a double met through its second period), one save for
// several teachers keeping stored slot locks, the empty-save question, and a failed "حفظ والمتابعة".
#include "failing_proxy.h"
#include "logic/timetable/timetable_lock_actions.h"
#include "logic/timetable/week_timetable_state.h"
#include "session_client.h"
#include "timetable_backend_fixture.h"

#include "test_main.h"

namespace test_week_timetable_state {

namespace {

class ScriptedPrompts : public RecordingPrompts {
public:
    QList<bool> emptySaveAnswers;
    int emptySaveAsked = 0;
    bool saveAndLeave = false;

    QCoro::Task<bool> confirmSaveEmptySchedule() override {
        ++emptySaveAsked;
        co_return emptySaveAnswers.isEmpty() ? false : emptySaveAnswers.takeFirst();
    }
    QCoro::Task<bool> askToLeaveWithUnsavedChanges(std::function<QCoro::Task<bool>()> save) override {
        if (saveAndLeave) {
            auto saved = co_await save();
            co_return saved;
        }
        co_return false;
    }
    QCoro::Task<ConflictChoice> chooseKickOutAction(ConflictMenuInfo info) override {
        kickOutQuestions << info;
        co_return ConflictChoice::KickAndPlace;
    }
    QList<ConflictMenuInfo> kickOutQuestions;
};

struct Week : TimetableProviders {
    Week(BackendClient& client, const QString& schoolId, WeekView view)
        : TimetableProviders(client), state(view, schoolId, timetableInputs(), &prompts) {}

    ScriptedPrompts prompts;
    WeekTimetableState state;
};

}  // namespace

class TestWeekTimetableState : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();

private slots:
    // Both views select the first teacher or class after the load; a school without any selects none.
    // The save button is enabled before any edit.
    void firstSelection() {
        const OwnerSession o(m_backend);
        for (const WeekView view : {WeekView::Teachers, WeekView::Classes}) {
            Week empty(o.client(), o.schoolId(), view);
            runTask(empty.state._loadData());
            QVERIFY(!empty.state.loadError());
            QVERIFY(!empty.state.selectedId());
        }
        const QString a = o.teacher("أحمد");
        o.teacher("بشير");
        const QString c = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "الأول أ"}}));
        Week teachers(o.client(), o.schoolId(), WeekView::Teachers);
        runTask(teachers.state._loadData());
        QCOMPARE(teachers.state.selectedId(), std::optional<QString>(a));
        QVERIFY(teachers.state.saveEnabled());
        Week classes(o.client(), o.schoolId(), WeekView::Classes);
        runTask(classes.state._loadData());
        QCOMPARE(classes.state.selectedId(), std::optional<QString>(c));
    }

    // A kick-out deletes both rows of a double met through its second period in one request; moves in
    // two teachers' rows go out in one save, the stored slot lock unchanged, the moved lesson unlocked.
    void kickOutAndSave() {
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        const QString c1 = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "الأول أ"}}));
        const QString a = o.teacher("أحمد");
        const QString b = o.teacher("بشير");
        auto lesson = [&](const QString& teacher, int duration) {
            return o.lesson(subject, 1,
                            Json{{"teacher_id", s(teacher)}, {"class_ids", Json::array({s(c1)})}, {"duration", duration},
                                 {"periods_count", 1}});
        };
        const QString dbl = lesson(b, 2);
        const QString mine = lesson(a, 2);
        const QString kept = lesson(b, 1);
        const QString moved = lesson(a, 1);
        const QString movedB = lesson(b, 1);
        o.insert("schedule_slots", Json::array({slotRow(dbl, 0, 1), slotRow(dbl, 0, 2), slotRow(kept, 3, 3, true),
                                                slotRow(moved, 4, 0), slotRow(movedB, 4, 1)}));
        FailingProxy proxy(m_backend.url());
        SessionClient session(proxy.url(), m_backend, o.owner);
        Week w(*session.client, o.schoolId(), WeekView::Teachers);
        runTask(w.state._loadData());
        QVERIFY(!w.state.loadError());

        // A's double from the store over B's double's second period.
        const Lesson* mineLesson = w.state.lessonById(mine);
        QVERIFY(mineLesson);
        w.state._handleDropOnGrid(0, DraggableLessonData{*mineLesson, a, {}, {}}, 0, a);
        QTRY_COMPARE(cellsOf(o), sorted({kept + "@3.3*", moved + "@4.0", movedB + "@4.1"}));
        QCOMPARE(proxy.requests().count(QStringLiteral("POST /rest/v1/rpc/delete_schedule_cells")), 1);
        // The flag is recomputed once the deletion's answer is in; A's double is not saved yet.
        QTRY_VERIFY(w.state.hasUnsavedChanges());

        // A single of each teacher moved; one save writes them with A's double.
        for (const auto& [teacher, period] : {std::pair{a, 0}, std::pair{b, 1}}) {
            const SlotEntry* single = w.state.editor()._findSlot(teacher, 4, period);
            QVERIFY(single);
            w.state.setSelectedId(teacher);
            w.state._handleDropOnGrid(2, w.state.cardPayload(*single, 4, period), 5 + period, teacher);
        }
        QVERIFY(runTask(w.state._saveAllChanges()));
        QCOMPARE(cellsOf(o), sorted({kept + "@3.3*", moved + "@2.5", movedB + "@2.6", mine + "@0.0", mine + "@0.1"}));
        QVERIFY(!w.state.hasUnsavedChanges());
        QCOMPARE(w.prompts.emptySaveAsked, 0);
    }

    // The same kick-out over alternating-week labs kept aside from the teacher timetable: both labs leave
    // Sunday whole, in the backend and in the save; the question names the lab its title does not, the
    // message both.
    void kickOutOverKeptAsideLabs() {
        for (const bool firstLabHoldsTheLastPeriod : {true, false}) {
            const OwnerSession o(m_backend);
            const LabSchool sc(o, firstLabHoldsTheLastPeriod);
            Week w(o.client(), o.schoolId(), WeekView::Teachers);
            runTask(w.state._loadData());
            QVERIFY(!w.state.loadError());
            w.state.setSelectedId(sc.u);
            w.state._handleDropOnGrid(0, DraggableLessonData{*w.state.lessonById(sc.n), sc.u, {}, {}}, 3, sc.u);
            QTRY_COMPARE(cellsOf(o), sorted({sc.a + "@1.1", sc.a + "@1.2", sc.a + "@1.3"}));
            const QString lab = QStringLiteral(" - مختبر - (الأول أ) : الأحد\u00A0-\u00A02");
            QCOMPARE(w.prompts.kickOutQuestions.size(), 1);
            QCOMPARE(w.prompts.kickOutQuestions[0].alsoLeaving.size(), 1);
            QVERIFY(w.prompts.kickOutQuestions[0].alsoLeaving[0].endsWith(lab));
            QCOMPARE(w.prompts.messages.last().count(lab), 2);
            QVERIFY(w.state.editor().slotMap().keptAside.isEmpty());
            QVERIFY(runTask(w.state._saveAllChanges()));
            QCOMPARE(cellsOf(o), sc.afterKickOut());
        }
    }

    // Alternating-week labs from the teacher and class timetables, every stored row with a room and a
    // slot lock: A's Sunday block carried to Wednesday (the teacher's grid, the class's grid), back to
    // the store, or over N on Tuesday with the kick-out leaves Sunday whole, whichever of its periods are
    // kept aside; read back after the save, each lab holds exactly its periods, the moved rows are new.
    void labLeavesSundayWhole() {
        for (const bool firstLabHoldsTheLastPeriod : {true, false})
            for (const QString road : {"teacher carry", "class carry", "store", "kick-out"}) {
                const QString name = road + (firstLabHoldsTheLastPeriod ? ", grid A B A" : ", grid A A B");
                const OwnerSession o(m_backend);
                const LabSchool sc(o, firstLabHoldsTheLastPeriod);
                o.insert("schedule_slots", Json::array({slotRow(sc.n, 2, 2)}));
                o.patch("schedule_slots", "school_id=eq." + o.schoolId(),
                        Json{{"assigned_room_id", s(o.classroom())}, {"is_locked", true}});
                const WeekView view = road == "class carry" ? WeekView::Classes : WeekView::Teachers;
                Week w(o.client(), o.schoolId(), view);
                runTask(w.state._loadData());
                QVERIFY2(!w.state.loadError(), qPrintable(name));
                w.state.setSelectedId(view == WeekView::Classes ? sc.c : sc.t);
                const SlotEntry* card = view == WeekView::Classes ? w.state._findSlotForClass(sc.c, 0, 1)
                                                                  : w.state.editor()._findSlot(sc.t, 0, 1);
                QVERIFY2(card && card->lessonId == sc.a, qPrintable(name));
                const DraggableLessonData sunday = w.state.cardPayload(*card, 0, 1);

                const QString kept = QStringLiteral("*+room");
                QStringList expected = LabSchool::block(sc.b, 0, kept) + LabSchool::block(sc.a, 1, kept);
                if (road == "store") {
                    w.state._handleDropToUnassigned(sunday);
                    expected << sc.n + "@2.2" + kept;
                } else if (road == "kick-out") {
                    w.state._handleDropOnGrid(2, sunday, 1, sc.t);
                    QTRY_VERIFY(!cellsOf(o).contains(sc.n + "@2.2" + kept));
                    expected += LabSchool::block(sc.a, 2);
                } else {
                    w.state.setCarriedLesson(sunday);
                    w.state._handleDropOnGrid(3, *w.state.carriedLesson(), 1, sc.t);
                    expected << sc.n + "@2.2" + kept;
                    expected += LabSchool::block(sc.a, 3);
                }
                QVERIFY2(!w.state.carriedLesson(), qPrintable(name));
                for (const SlotMap::KeptAside& aside : w.state.editor().slotMap().keptAside)
                    QVERIFY2(aside.lessonId == sc.b, qPrintable(name));
                QVERIFY2(runTask(w.state._saveAllChanges()), qPrintable(name));
                QVERIFY2(cellsOf(o) == sorted(expected), qPrintable(name + ": " + cellsOf(o).join(' ')));
            }
    }

    // Emptying a loaded week asks "تأكيد الحفظ" ("إلغاء" saves nothing, "حفظ" empties the version); a
    // failed "حفظ والمتابعة" keeps the user, the edits and the flag.
    void emptySaveAndFailedLeave() {
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        const QString a = o.teacher("أحمد");
        const QString l = o.lesson(subject, 1, Json{{"teacher_id", s(a)}});
        o.insert("schedule_slots", Json::array({slotRow(l, 0, 0)}));
        FailingProxy proxy(m_backend.url());
        SessionClient session(proxy.url(), m_backend, o.owner);
        Week w(*session.client, o.schoolId(), WeekView::Teachers);
        runTask(w.state._loadData());
        w.state._handleDropToUnassigned(w.state.cardPayload(*w.state.editor()._findSlot(a, 0, 0), 0, 0));
        QVERIFY(w.state.editor().slotMap().isEmpty());

        proxy.failRequests(QStringLiteral("POST /rest/v1/rpc/replace_schedule_slots"));
        w.prompts.saveAndLeave = true;
        w.prompts.emptySaveAnswers = {true};
        QVERIFY(!runTask(w.state.confirmNavigation()));
        QVERIFY(w.prompts.messages.last().startsWith(QStringLiteral("❌ فشل الحفظ: ")));
        QVERIFY(w.state.hasUnsavedChanges());
        QCOMPARE(cellsOf(o), QStringList{l + "@0.0"});

        // Over a working connection: "إلغاء" saves nothing, "حفظ" empties the version.
        Week v(o.client(), o.schoolId(), WeekView::Teachers);
        runTask(v.state._loadData());
        v.state._handleDropToUnassigned(v.state.cardPayload(*v.state.editor()._findSlot(a, 0, 0), 0, 0));
        v.prompts.emptySaveAnswers = {false, true};
        QVERIFY(!runTask(v.state._saveAllChanges()));
        QCOMPARE(cellsOf(o), QStringList{l + "@0.0"});
        QVERIFY(runTask(v.state._saveAllChanges()));
        QVERIFY(cellsOf(o).isEmpty());
        QCOMPARE(v.prompts.emptySaveAsked, 2);
        QVERIFY(!v.state.hasUnsavedChanges());
        // Loaded empty and still empty: no question.
        runTask(v.state._loadData());
        QVERIFY(runTask(v.state._saveAllChanges()));
        QCOMPARE(v.prompts.emptySaveAsked, 2);
    }

    // The padlock pressed while a lock with a reason is being stored: both changes are stored.
    void padlockDuringALockWrite() {
        const OwnerSession o(m_backend);
        const QString a = o.teacher("أحمد");
        Week w(o.client(), o.schoolId(), WeekView::Teachers);
        runTask(w.state._loadData());
        const Teacher teacher = w.teachers.teachers().first();
        auto lock = w.state.session().lockActions()._toggleLock(teacher, QStringLiteral("الأحد"), 2, false,
                                                                QStringLiteral("اجتماع"), 1, false);
        auto padlock = w.state._toggleTeacherLock(teacher);
        QVERIFY(runTask(std::move(lock)));
        runTask(std::move(padlock));
        const Json stored = o.select("teachers", QStringLiteral("id=eq.") + a).at(0);
        QCOMPARE(stored["is_timetable_locked"], Json(true));
        QCOMPARE(stored["unavailable_slots"], Json::parse(R"({"الأحد": {"2": "اجتماع"}})"));
        QCOMPARE(w.prompts.messages.last(), QStringLiteral("تم قفل جدول \"أحمد\" — لن يتأثر بالتوليد"));
    }
};

}  // namespace test_week_timetable_state

TAVRO_TEST_GUILESS_MAIN(test_week_timetable_state::TestWeekTimetableState)
#include "test_week_timetable_state.moc"
