// The master timetable's state against tavro-backend: load and save keep what is stored, the clean-up
// deletes whole blocks, failed reads write nothing, the loaded version is the one written, the empty-save
// paths and the leave guard.
#include "failing_proxy.h"
#include "session_client.h"
#include "timetable_backend_fixture.h"

#include <QSignalSpy>
#include "test_main.h"

namespace {

// Answers the editor's questions as a test says and records its messages.
class ScriptedPrompts : public RecordingPrompts {
public:
    enum Leave { Stay, LeaveWithoutSaving, SaveAndLeave };

    QList<bool> emptySaveAnswers;
    int emptySaveAsked = 0;
    Leave leaveAnswer = Stay;
    int leaveAsked = 0;
    int lessonEdits = 0;  // the study plan's lesson dialog opened, each time answered "saved"
    ConflictChoice conflictAnswer = ConflictChoice::Dismissed;
    SwapChoice swapAnswer = SwapChoice::Dismissed;
    QList<ConflictMenuInfo> conflictMenus;

    QCoro::Task<ConflictChoice> chooseConflictAction(ConflictMenuInfo info, std::optional<QPoint>) override {
        conflictMenus << info;
        const ConflictChoice answer = conflictAnswer;
        co_return answer;
    }
    QCoro::Task<SwapChoice> chooseSwapAction(SwapDialogInfo) override {
        const SwapChoice answer = swapAnswer;
        co_return answer;
    }

    QCoro::Task<bool> confirmSaveEmptySchedule() override {
        ++emptySaveAsked;
        co_return emptySaveAnswers.isEmpty() ? false : emptySaveAnswers.takeFirst();
    }
    QCoro::Task<bool> askToLeaveWithUnsavedChanges(std::function<QCoro::Task<bool>()> save) override {
        ++leaveAsked;
        if (leaveAnswer == SaveAndLeave) {
            auto saved = co_await save();
            co_return saved;
        }
        co_return leaveAnswer == LeaveWithoutSaving;
    }
    QCoro::Task<std::optional<int>> chooseLessonToEdit(QString, QList<LessonSheetLine>) override { co_return 0; }
    QCoro::Task<bool> editLessonInPlan(QString, Lesson) override {
        ++lessonEdits;
        co_return true;
    }
};

// The state over its own providers and client.
struct Editor : TimetableProviders {
    Editor(BackendClient& client, const QString& schoolId)
        : TimetableProviders(client), state(schoolId, timetableInputs(), &prompts) {}

    ScriptedPrompts prompts;
    MasterTimetableState state;
};

// A small school: two teachers (B away on Wednesday period 1), a partner, one class, and four lessons.
struct SmallSchool {
    explicit SmallSchool(const OwnerSession& o) {
        subject = o.subject();
        classId = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "الأول أ"}}));
        a = o.teacher("أحمد");
        Json away = Json::object();
        away["unavailable_slots"] = Json::parse(R"({"الأربعاء": {"1": "اجتماع"}})");
        b = o.teacher("بشير", away);
        p = o.teacher("شريك");
        auto lesson = [&](Json extra) {
            extra["class_ids"] = Json::array({s(classId)});
            return o.lesson(subject, 1, extra);
        };
        partnered = lesson(Json{{"teacher_id", s(a)}, {"duration", 2}, {"partner_teacher_id", s(p)}});
        vacant = lesson(Json{{"teacher_id", nullptr}, {"periods_count", 3}});
        lockedOne = lesson(Json{{"teacher_id", s(a)}});
        onAway = lesson(Json{{"teacher_id", s(b)}, {"duration", 2}});
    }
    QString subject, classId, a, b, p, partnered, vacant, lockedOne, onAway;
};

// N at Tuesday period 2 (the labs' class), then every stored row given a room and a slot lock.
void placeNAndLockEveryRow(const OwnerSession& o, const LabSchool& sc) {
    o.insert("schedule_slots", Json::array({slotRow(sc.n, 2, 2)}));
    o.patch("schedule_slots", "school_id=eq." + o.schoolId(),
            Json{{"assigned_room_id", s(o.classroom())}, {"is_locked", true}});
}

// Moves the teacherless lesson in period 1 from one day to another, as one edit.
void moveVacant(TimetableEditor& ed, int fromDay, int toDay) {
    const Lesson vacant = ed.payloadForCell(kUnassignedTeacherId, fromDay, 0)->lesson;
    ed.beginEdit();
    ed.removeBlockAt(kUnassignedTeacherId, fromDay, 0);
    ed._putLessonBlockInMap(vacant, kUnassignedTeacherId, toDay, 0, false);
    ed.endEdit();
}

}  // namespace

class TestMasterTimetableState : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();

private slots:
    // A load and an unchanged save keep every row, lock and room; partner views are never written; the
    // block on B's unavailable slot left the backend whole at the load, in one request.
    void loadAndSaveKeepRows() {
        const OwnerSession o(m_backend);
        const SmallSchool sc(o);
        const QString room = o.classroom();
        Json locked = slotRow(sc.lockedOne, 2, 3);
        locked["is_locked"] = true;
        locked["assigned_room_id"] = s(room);
        o.insert("schedule_slots", Json::array({slotRow(sc.partnered, 0, 0), slotRow(sc.partnered, 0, 1),
                                                slotRow(sc.vacant, 1, 2), locked, slotRow(sc.onAway, 3, 0),
                                                slotRow(sc.onAway, 3, 1)}));
        FailingProxy proxy(m_backend.url());
        SessionClient session(proxy.url(), m_backend, o.owner);
        Editor e(*session.client, o.schoolId());
        runTask(e.state._loadData());

        QVERIFY(!e.state.loadError());
        QVERIFY(!e.state.isLoading());
        QCOMPARE(e.state.scheduleVersion(), std::optional<int>(1));
        const TimetableEditor& ed = e.state.editor();
        QVERIFY(ed._findSlot(sc.p, 0, 1) && ed._findSlot(sc.p, 0, 1)->isPartnerView);
        QVERIFY(ed._findSlot(kUnassignedTeacherId, 1, 2));
        QVERIFY(!ed._findSlot(sc.b, 3, 0));
        QVERIFY(!e.state.hasUnsavedChanges());
        QCOMPARE(proxy.requests().count(QStringLiteral("POST /rest/v1/rpc/delete_schedule_cells")), 1);
        const QStringList expected{sc.lockedOne + "@2.3*+room", sc.partnered + "@0.0", sc.partnered + "@0.1",
                                   sc.vacant + "@1.2"};
        QCOMPARE(cellsOf(o), [&] { QStringList l = expected; l.sort(); return l; }());

        QVERIFY(runTask(e.state._saveAllChanges()));
        QCOMPARE(cellsOf(o), [&] { QStringList l = expected; l.sort(); return l; }());
        QCOMPARE(proxy.requests().count(QStringLiteral("POST /rest/v1/rpc/replace_schedule_slots")), 1);
        QCOMPARE(e.prompts.messages.last(), QStringLiteral("✅ تم حفظ الجدول بالكامل"));

        // A moved lesson is saved without room and lock.
        TimetableEditor& edit = e.state.editor();
        const DraggableLessonData moved = *edit.payloadForCell(sc.a, 2, 3);
        edit.beginEdit();
        edit.removeLessonBlock(sc.a, 2, 3, sc.lockedOne, 1);
        edit._putLessonBlockInMap(moved.lesson, sc.a, 4, 4, false);
        edit.endEdit();
        QVERIFY(e.state.hasUnsavedChanges());
        QVERIFY(runTask(e.state._saveAllChanges()));
        QVERIFY(cellsOf(o).contains(sc.lockedOne + "@4.4"));
        QVERIFY(!e.state.hasUnsavedChanges());
        // Undo after the save: unsaved again.
        QVERIFY(runTask(e.state._undo()));
        QVERIFY(e.state.hasUnsavedChanges());
    }

    // Alternating-week labs kept aside: a lesson of their class carried onto the last period of their
    // block with "إزالة التعارض ووضع الحصة" takes both labs off Sunday whole, in the backend and in what
    // the save writes, whichever lab the grid shows in which period; the other block of a lab stays.
    // The question names the lab it does not name in its title, and the message after the kick-out both
    // labs with "إزالة التعارض ووضع الحصة", the one not carried with "التبديل مع المعلم".
    void kickOutOverKeptAsideLabs_data() {
        QTest::addColumn<bool>("firstLabHoldsTheLastPeriod");
        QTest::addColumn<bool>("carry");
        for (const bool carry : {false, true}) {
            QTest::addRow("grid A B A%s", carry ? ", carried" : "") << true << carry;
            QTest::addRow("grid A A B%s", carry ? ", carried" : "") << false << carry;
        }
    }
    void kickOutOverKeptAsideLabs() {
        QFETCH(bool, firstLabHoldsTheLastPeriod);
        QFETCH(bool, carry);
        const OwnerSession o(m_backend);
        const LabSchool sc(o, firstLabHoldsTheLastPeriod);
        Editor e(o.client(), o.schoolId());
        runTask(e.state._loadData());
        QVERIFY(!e.state.loadError());
        QCOMPARE(e.state.editor().slotMap().keptAside.size(), 3);

        e.prompts.conflictAnswer = carry ? ConflictChoice::SwapAndCarry : ConflictChoice::KickAndPlace;
        e.state._handleDropOnGrid(sc.u, 0, 3, DraggableLessonData{*e.state.lessonById(sc.n), {}, {}, {}}, std::nullopt);
        QTRY_COMPARE(cellsOf(o), sorted({sc.a + "@1.1", sc.a + "@1.2", sc.a + "@1.3"}));
        // The menu's title names the lab the grid shows in period 3; the other one is named besides.
        QCOMPARE(e.prompts.conflictMenus.size(), 1);
        const QString lab = QStringLiteral(" - مختبر - (الأول أ) : الأحد\u00A0-\u00A02");
        QCOMPARE(e.prompts.conflictMenus[0].label, QStringLiteral("مختبر - (الأول أ) : الأحد\u00A0-\u00A04"));
        QCOMPARE(e.prompts.conflictMenus[0].alsoLeaving.size(), 1);
        QVERIFY(e.prompts.conflictMenus[0].alsoLeaving[0].endsWith(lab));
        const QString stored = e.prompts.messages.last();
        QVERIFY2(stored.contains(QStringLiteral("أُخرجت إلى المخزن")), qPrintable(stored));
        QCOMPARE(stored.count(lab), carry ? 1 : 2);
        QCOMPARE(stored.startsWith(QStringLiteral("تم حمل حصة")), carry);
        const TimetableEditor& ed = e.state.editor();
        QVERIFY(ed.slotMap().keptAside.isEmpty());
        for (int p = 1; p <= 3; ++p)
            QVERIFY(!ed._findSlot(sc.t, 0, p));
        QCOMPARE(e.state.carriedLesson().has_value(), carry);
        QVERIFY(runTask(e.state._saveAllChanges()));
        QCOMPARE(cellsOf(o), sc.afterKickOut());
    }

    // Alternating-week labs, every stored row with a room and a slot lock: A's Sunday block leaves by
    // each road that takes a block off the grid (back to the store, a drag, a carry tap, a drag over N
    // with "إزالة التعارض ووضع الحصة", a drag onto A's own Monday block with "استبدال وطرد"), whichever
    // of its periods are kept aside. Read back after the save, each lab holds exactly its periods (the
    // Monday block kicked out whole); the moved rows are new (no id, room or lock) and every other row
    // is as it was stored.
    void labLeavesSundayWhole_data() {
        QTest::addColumn<bool>("firstLabHoldsTheLastPeriod");
        QTest::addColumn<QString>("road");
        for (const bool order : {true, false})
            for (const char* road : {"store", "drag", "carry", "kick-out", "own block"})
                QTest::addRow("%s, grid %s", road, order ? "A B A" : "A A B") << order << QString::fromLatin1(road);
    }
    void labLeavesSundayWhole() {
        QFETCH(bool, firstLabHoldsTheLastPeriod);
        QFETCH(QString, road);
        const OwnerSession o(m_backend);
        const LabSchool sc(o, firstLabHoldsTheLastPeriod);
        placeNAndLockEveryRow(o, sc);
        Editor e(o.client(), o.schoolId());
        runTask(e.state._loadData());
        QVERIFY(!e.state.loadError());
        TimetableEditor& ed = e.state.editor();
        QCOMPARE(ed.slotMap().keptAside.size(), 3);
        const DraggableLessonData sunday = *ed.payloadForCell(sc.t, 0, 1);
        QCOMPARE(sunday.lesson.id, sc.a);

        const QString kept = QStringLiteral("*+room");
        const bool ownBlock = road == "own block";
        QStringList expected = LabSchool::block(sc.b, 0, kept);
        if (!ownBlock)
            expected += LabSchool::block(sc.a, 1, kept);
        int movedTo = -1;
        int movedFirst = 1;  // the first period of the moved block
        if (road == "store") {
            e.state._handleDropToUnassigned(sunday);
        } else if (road == "drag") {
            e.state._handleDropOnGrid(sc.t, movedTo = 3, 1, sunday, QPoint(5, 5));
        } else if (road == "carry") {
            e.state.setCarriedLesson(sunday);
            e.state._handleDropOnGrid(sc.t, movedTo = 3, 1, *e.state.carriedLesson(), std::nullopt);
        } else if (road == "kick-out") {
            e.prompts.conflictAnswer = ConflictChoice::KickAndPlace;
            e.state._handleDropOnGrid(sc.t, movedTo = 2, 1, sunday, QPoint(5, 5));
            QTRY_VERIFY(!cellsOf(o).contains(sc.n + "@2.2" + kept));
        } else {
            // Onto Monday period 3: the swap dialog, whose "استبدال وطرد" kicks the Monday block out.
            e.prompts.swapAnswer = SwapChoice::KickOut;
            e.state._handleDropOnGrid(sc.t, movedTo = 1, movedFirst = 2, sunday, QPoint(5, 5));
            QTRY_VERIFY(!cellsOf(o).contains(sc.a + "@1.1" + kept));
        }
        if (road != "kick-out")
            expected << sc.n + "@2.2" + kept;
        for (int p = movedFirst; movedTo >= 0 && p < movedFirst + 3; ++p)
            expected << QStringLiteral("%1@%2.%3").arg(sc.a).arg(movedTo).arg(p);
        QVERIFY(!e.state.carriedLesson());

        // A stands where it went, as placed entries, and, unless kicked out, in its stored Monday block;
        // nothing of it is kept aside.
        int placedA = 0;
        ed.slotMap().forEach([&](const SlotEntry& entry) {
            if (entry.lessonId != sc.a)
                return;
            if (entry.loaded) {
                QVERIFY(!ownBlock && entry.dayIndex == 1);
                return;
            }
            ++placedA;
            QCOMPARE(entry.dayIndex, movedTo);
            QVERIFY(entry.periodIndex >= movedFirst && entry.periodIndex < movedFirst + 3);
            QVERIFY(entry.id.is_null() && entry.assignedRoomId.is_null() && !entry.isLocked);
        });
        QCOMPARE(placedA, movedTo >= 0 ? 3 : 0);
        for (const SlotMap::KeptAside& aside : ed.slotMap().keptAside)
            QCOMPARE(aside.lessonId, sc.b);
        QCOMPARE(ed.placedCountForLesson(sc.a), movedTo >= 0 && !ownBlock ? 6 : 3);

        QVERIFY(runTask(e.state._saveAllChanges()));
        QCOMPARE(cellsOf(o), sorted(expected));
    }

    // Undo after a kick-out writes back what the kick-out deleted, as it was stored (lesson, cell, room,
    // lock, the rows kept aside too), before the map goes back: the map then equals what is stored, so
    // leaving asks nothing and the stored rows are those before the kick-out. An undo pressed while the
    // deletion still runs waits for it; where the write fails the user is told and the step stays.
    void undoOfAKickOutWritesItBack_data() {
        QTest::addColumn<QString>("road");
        for (const char* road : {"over N", "own block", "over the labs", "held deletion", "failed write"})
            QTest::newRow(road) << QString::fromLatin1(road);
    }
    void undoOfAKickOutWritesItBack() {
        QFETCH(QString, road);
        const OwnerSession o(m_backend);
        const LabSchool sc(o, true);
        placeNAndLockEveryRow(o, sc);
        const QStringList before = cellsOf(o);
        FailingProxy proxy(m_backend.url());
        if (road == "failed write")
            proxy.failRequests(QStringLiteral("POST /rest/v1/rpc/insert_schedule_rows"));
        if (road == "held deletion")
            proxy.holdRequests(QStringLiteral("POST /rest/v1/rpc/delete_schedule_cells"));
        SessionClient session(proxy.url(), m_backend, o.owner);
        Editor e(*session.client, o.schoolId());
        runTask(e.state._loadData());
        QVERIFY(!e.state.loadError());
        TimetableEditor& ed = e.state.editor();
        const DraggableLessonData sunday = *ed.payloadForCell(sc.t, 0, 1);
        e.prompts.conflictAnswer = ConflictChoice::KickAndPlace;
        e.prompts.swapAnswer = SwapChoice::KickOut;
        if (road == "own block")
            e.state._handleDropOnGrid(sc.t, 1, 2, sunday, QPoint(5, 5));
        else if (road == "over the labs")
            e.state._handleDropOnGrid(sc.u, 0, 3, DraggableLessonData{*e.state.lessonById(sc.n), {}, {}, {}},
                                      std::nullopt);
        else
            e.state._handleDropOnGrid(sc.t, 2, 1, sunday, QPoint(5, 5));  // over N

        bool undone = false;
        if (road == "held deletion") {
            QTRY_COMPARE(proxy.heldCount(), 1);
            auto undo = e.state._undo();
            proxy.release();
            undone = runTask(std::move(undo));
        } else {
            QTRY_VERIFY(cellsOf(o) != before);
            undone = runTask(e.state._undo());
        }
        if (road == "failed write") {
            QVERIFY(!undone);
            QVERIFY(e.prompts.messages.last().startsWith(QStringLiteral("❌ تعذّر التراجع")));
            QCOMPARE(ed.history().size(), 1);
            QVERIFY(!ed._findSlot(sc.u, 2, 2));
            QVERIFY(!cellsOf(o).contains(sc.n + "@2.2*+room"));
            return;
        }
        QVERIFY(undone);
        QCOMPARE(cellsOf(o), before);
        QVERIFY(ed.history().isEmpty());
        QVERIFY(!e.state.hasUnsavedChanges());
        QVERIFY(runTask(e.state.confirmNavigation()));
        QCOMPARE(e.prompts.leaveAsked, 0);
        // The map is the stored timetable again: saved, it writes the same rows.
        QVERIFY(runTask(e.state._saveAllChanges()));
        QCOMPARE(cellsOf(o), before);
    }

    // A lab moved one period later over the other lab with "إزالة التعارض ووضع الحصة": the kick-out
    // deletes the other lab at once and nothing of the moved one (its rows kept aside at the new place
    // included), which the save then writes new.
    void kickOutOverItsOwnPlace() {
        for (const bool firstLabHoldsTheLastPeriod : {true, false}) {
            const OwnerSession o(m_backend);
            const LabSchool sc(o, firstLabHoldsTheLastPeriod);
            Editor e(o.client(), o.schoolId());
            runTask(e.state._loadData());
            QVERIFY(!e.state.loadError());
            e.prompts.conflictAnswer = ConflictChoice::KickAndPlace;
            e.state._handleDropOnGrid(sc.t, 0, 2, *e.state.editor().payloadForCell(sc.t, 0, 1), QPoint(5, 5));
            const QStringList a = LabSchool::block(sc.a, 0) + LabSchool::block(sc.a, 1);
            QTRY_COMPARE(cellsOf(o), sorted(a));
            QVERIFY(runTask(e.state._saveAllChanges()));
            QCOMPARE(cellsOf(o), sorted(LabSchool::block(sc.a, 1) << sc.a + "@0.2" << sc.a + "@0.3" << sc.a + "@0.4"));
        }
    }

    // A read that fails ends the load with an error; nothing is written, and the editor refuses to save
    // until a load succeeds.
    // A kick-out through two conflicting lessons, one of them a double met at its second period: every
    // row of both leaves tavro-backend in one deletion, and nothing else does.
    void kickOutDeletesWholeBlocks() {
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        const QString cls = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "الأول أ"}}));
        const QString other = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "الثاني أ"}}));
        const QString a = o.teacher("أحمد"), b = o.teacher("بشير"), c = o.teacher("جميل");
        auto lesson = [&](const QString& teacher, const QString& klass, int duration) {
            return o.lesson(subject, 1, Json{{"teacher_id", s(teacher)}, {"duration", duration},
                                             {"class_ids", Json::array({s(klass)})}});
        };
        const QString moving = lesson(a, cls, 2);  // in the store
        const QString dbl = lesson(b, cls, 2);     // Sunday 1–2
        const QString single = lesson(c, cls, 1);  // Sunday 3
        const QString kept = lesson(c, other, 1);  // Sunday 2, another class
        o.insert("schedule_slots", Json::array({slotRow(dbl, 0, 1), slotRow(dbl, 0, 2), slotRow(single, 0, 3),
                                                slotRow(kept, 0, 2)}));
        FailingProxy proxy(m_backend.url());
        SessionClient session(proxy.url(), m_backend, o.owner);
        Editor e(*session.client, o.schoolId());
        runTask(e.state._loadData());
        QVERIFY(!e.state.loadError());

        // The carried double goes to A's Sunday 2–3: the double's second period and the single are in the way.
        const SlotEntry shown = *e.state.editor()._findSlot(b, 0, 2);
        const auto deletions = [&] { return proxy.requests().count(QStringLiteral("POST /rest/v1/rpc/delete_schedule_cells")); };
        const auto before = deletions();
        runTask(e.state._kickOutAndPlace(shown, DraggableLessonData{*e.state.lessonById(moving), std::nullopt, std::nullopt, std::nullopt}, a, 0, 2));

        QCOMPARE(deletions(), before + 1);
        QCOMPARE(cellsOf(o), QStringList{kept + "@0.2"});
        const TimetableEditor& ed = e.state.editor();
        QVERIFY(!ed._findSlot(b, 0, 1) && !ed._findSlot(c, 0, 3));
        QCOMPARE(ed._findSlot(a, 0, 3)->lessonId, moving);
        QCOMPARE(ed._findSlot(c, 0, 2)->lessonId, kept);
        // The placement is the user's to save; the saved version then holds it.
        QVERIFY(runTask(e.state._saveAllChanges()));
        QStringList saved{kept + "@0.2", moving + "@0.2", moving + "@0.3"};
        saved.sort();
        QCOMPARE(cellsOf(o), saved);
    }

    void failedReadWritesNothing_data() {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("query");
        QTest::addRow("school") << "GET /rest/v1/schools" << "select=*";
        QTest::addRow("lessons") << "GET /rest/v1/lessons" << "schedule_version";
        QTest::addRow("slots") << "GET /rest/v1/schedule_slots" << "";
        QTest::addRow("classes") << "GET /rest/v1/classes" << "";
    }
    void failedReadWritesNothing() {
        QFETCH(QString, request);
        QFETCH(QString, query);
        const OwnerSession o(m_backend);
        const SmallSchool sc(o);
        o.insert("schedule_slots", Json::array({slotRow(sc.vacant, 0, 0), slotRow(sc.onAway, 3, 0),
                                                slotRow(sc.onAway, 3, 1)}));
        const QStringList before = cellsOf(o);
        FailingProxy proxy(m_backend.url());
        proxy.failRequests(request, query);
        SessionClient session(proxy.url(), m_backend, o.owner);
        Editor e(*session.client, o.schoolId());
        runTask(e.state._loadData());

        QVERIFY(e.state.loadError());
        QVERIFY(!e.state.isLoading());
        QVERIFY(!e.state.canSave());
        QVERIFY(!runTask(e.state._saveAllChanges()));
        QVERIFY(e.prompts.messages.last().startsWith(QStringLiteral("❌ فشل الحفظ")));
        for (const QString& r : proxy.requests())
            QVERIFY2(r.startsWith(QLatin1String("GET ")), qPrintable(r));
        QCOMPARE(cellsOf(o), before);
    }

    // The version read by the load is written by the save even after another one became active, and a
    // reload asked for while a load runs is the one that stays.
    void saveWritesTheLoadedVersion() {
        const OwnerSession o(m_backend);
        const SmallSchool sc(o);
        o.insert("schedule_slots", Json::array({slotRow(sc.vacant, 0, 0)}));
        Editor e(o.client(), o.schoolId());
        runTask(e.state._loadData());
        o.setActiveVersion(2);
        TimetableEditor& ed = e.state.editor();
        const Lesson vacant = ed.payloadForCell(kUnassignedTeacherId, 0, 0)->lesson;
        ed.beginEdit();
        ed._putLessonBlockInMap(vacant, kUnassignedTeacherId, 1, 1, false);
        ed.endEdit();
        QVERIFY(runTask(e.state._saveAllChanges()));
        QCOMPARE(cellsOf(o, 1), (QStringList{sc.vacant + "@0.0", sc.vacant + "@1.1"}));
        QVERIFY(cellsOf(o, 2).isEmpty());

        // Two reloads started together: the second runs after the first and both callers resume after it.
        o.setActiveVersion(1);
        o.insert("schedule_slots", Json::array({slotRow(sc.vacant, 2, 2)}));
        QSignalSpy finished(&e.state, &MasterTimetableState::loadFinished);
        auto first = e.state._loadData();
        auto second = e.state._loadData();
        runTask(std::move(second));
        runTask(std::move(first));
        QCOMPARE(finished.count(), 2);  // the first read began before the second call: one more load
        QVERIFY(e.state.editor()._findSlot(kUnassignedTeacherId, 2, 2));
    }

    // Empty saves: after moving everything away the user is asked; after clearing, or from an empty
    // load, nobody is asked.
    void emptySaves() {
        const OwnerSession o(m_backend);
        const SmallSchool sc(o);
        o.insert("schedule_slots", Json::array({slotRow(sc.vacant, 0, 0)}));
        Editor e(o.client(), o.schoolId());
        runTask(e.state._loadData());
        TimetableEditor& ed = e.state.editor();
        ed.beginEdit();
        ed.removeBlockAt(kUnassignedTeacherId, 0, 0);
        ed.endEdit();

        e.prompts.emptySaveAnswers = {false, true};
        QVERIFY(!runTask(e.state._saveAllChanges()));
        QCOMPARE(e.prompts.emptySaveAsked, 1);
        QCOMPARE(cellsOf(o).size(), 1);
        QVERIFY(e.state.hasUnsavedChanges());
        QVERIFY(runTask(e.state._saveAllChanges()));
        QCOMPARE(e.prompts.emptySaveAsked, 2);
        QVERIFY(cellsOf(o).isEmpty());

        // Loaded empty: no question.
        runTask(e.state._loadData());
        QVERIFY(runTask(e.state._saveAllChanges()));
        QCOMPARE(e.prompts.emptySaveAsked, 2);

        // Cleared: no question, the version is emptied.
        o.insert("schedule_slots", Json::array({slotRow(sc.vacant, 0, 0)}));
        runTask(e.state._loadData());
        QVERIFY(ed.clearAll());
        e.state.setWasCleared(true);
        QVERIFY(runTask(e.state._saveAllChanges()));
        QCOMPARE(e.prompts.emptySaveAsked, 2);
        QVERIFY(cellsOf(o).isEmpty());
        QVERIFY(!e.state.wasCleared());
    }

    // Leaving: no question without changes; "إلغاء" stays, "متابعة بدون حفظ" leaves unsaved,
    // "حفظ والمتابعة" saves first. A refresh signal reloads only while the screen is shown.
    void leaveGuardAndRefresh() {
        const OwnerSession o(m_backend);
        const SmallSchool sc(o);
        o.insert("schedule_slots", Json::array({slotRow(sc.vacant, 0, 0)}));
        Editor e(o.client(), o.schoolId());
        runTask(e.state._loadData());
        QVERIFY(runTask(e.state.confirmNavigation()));
        QCOMPARE(e.prompts.leaveAsked, 0);

        TimetableEditor& ed = e.state.editor();
        const Lesson vacant = ed.payloadForCell(kUnassignedTeacherId, 0, 0)->lesson;
        ed.beginEdit();
        ed._putLessonBlockInMap(vacant, kUnassignedTeacherId, 4, 6, false);
        ed.endEdit();
        e.prompts.leaveAnswer = ScriptedPrompts::Stay;
        QVERIFY(!runTask(e.state.confirmNavigation()));
        e.prompts.leaveAnswer = ScriptedPrompts::LeaveWithoutSaving;
        QVERIFY(runTask(e.state.confirmNavigation()));
        QCOMPARE(cellsOf(o).size(), 1);
        e.prompts.leaveAnswer = ScriptedPrompts::SaveAndLeave;
        QVERIFY(runTask(e.state.confirmNavigation()));
        QCOMPARE(cellsOf(o).size(), 2);
        QCOMPARE(e.prompts.leaveAsked, 3);

        QSignalSpy finished(&e.state, &MasterTimetableState::loadFinished);
        e.scheduleRefresh.notifyListeners();
        QCOMPARE(finished.count(), 0);
        e.state.setShown(true);
        e.scheduleRefresh.notifyListeners();
        QVERIFY(finished.wait(10000));
    }

    // Editing a lesson from a row's menu reloads the timetable after the lesson's save: with unsaved moves
    // the screen's question comes first. "إلغاء" keeps the moves and opens nothing; "حفظ والمتابعة" saves
    // them, then the lesson is edited and the timetable read again.
    void lessonEditAsksBeforeTheReload() {
        const OwnerSession o(m_backend);
        const SmallSchool sc(o);
        o.insert("schedule_slots", Json::array({slotRow(sc.vacant, 0, 0)}));
        Editor e(o.client(), o.schoolId());
        e.state.setShown(true);
        runTask(e.state._loadData());
        TimetableEditor& ed = e.state.editor();
        const Lesson vacant = ed.payloadForCell(kUnassignedTeacherId, 0, 0)->lesson;
        ed.beginEdit();
        ed.removeBlockAt(kUnassignedTeacherId, 0, 0);
        ed._putLessonBlockInMap(vacant, kUnassignedTeacherId, 3, 0, false);
        ed.endEdit();
        Teacher ahmed;
        ahmed.id = sc.a;
        ahmed.name = QStringLiteral("أحمد");

        e.prompts.leaveAnswer = ScriptedPrompts::Stay;
        runTask(e.state._showEditLessonsForTeacher(ahmed));
        QCOMPARE(e.prompts.leaveAsked, 1);
        QCOMPARE(e.prompts.lessonEdits, 0);
        QVERIFY(e.state.hasUnsavedChanges());
        QVERIFY(ed._findSlot(kUnassignedTeacherId, 3, 0));

        e.prompts.leaveAnswer = ScriptedPrompts::SaveAndLeave;
        runTask(e.state._showEditLessonsForTeacher(ahmed));
        QCOMPARE(e.prompts.leaveAsked, 2);
        QCOMPARE(e.prompts.lessonEdits, 1);
        QVERIFY(!e.state.hasUnsavedChanges());
        QCOMPARE(cellsOf(o), QStringList{sc.vacant + "@3.0"});
        QVERIFY(ed._findSlot(kUnassignedTeacherId, 3, 0));

        // Nothing unsaved: no question.
        runTask(e.state._showEditLessonsForTeacher(ahmed));
        QCOMPARE(e.prompts.leaveAsked, 2);
        QCOMPARE(e.prompts.lessonEdits, 2);
    }

    // While a save runs: a move made meanwhile stays unsaved (and is written by the next save), "تحديث"
    // reads only once the save has ended, and "حفظ والمتابعة" waits for the save and writes the rest.
    void editsDuringASave() {
        const OwnerSession o(m_backend);
        const SmallSchool sc(o);
        o.insert("schedule_slots", Json::array({slotRow(sc.vacant, 0, 0)}));
        Editor e(o.client(), o.schoolId());
        runTask(e.state._loadData());
        TimetableEditor& ed = e.state.editor();

        moveVacant(ed, 0, 1);
        auto save = e.state._saveAllChanges();
        QVERIFY(e.state.isSaving());
        moveVacant(ed, 1, 2);
        QVERIFY(runTask(std::move(save)));
        QCOMPARE(cellsOf(o), QStringList{sc.vacant + "@1.0"});
        QVERIFY(e.state.hasUnsavedChanges());

        QStringList order;
        connect(&e.state, &MasterTimetableState::savingChanged, &e.state,
                [&](bool saving) { order << (saving ? "save" : "saved"); });
        connect(&e.state, &MasterTimetableState::loadingChanged, &e.state,
                [&](bool loading) { order << (loading ? "load" : "loaded"); });
        save = e.state._saveAllChanges();
        auto reload = e.state._loadData();
        runTask(std::move(reload));
        QVERIFY(runTask(std::move(save)));
        QCOMPARE(order, (QStringList{"save", "saved", "load", "loaded"}));
        QVERIFY(ed._findSlot(kUnassignedTeacherId, 2, 0));
        QVERIFY(!e.state.hasUnsavedChanges());

        e.prompts.leaveAnswer = ScriptedPrompts::SaveAndLeave;
        moveVacant(ed, 2, 3);
        save = e.state._saveAllChanges();
        moveVacant(ed, 3, 4);
        QVERIFY(runTask(e.state.confirmNavigation()));
        QVERIFY(runTask(std::move(save)));
        QCOMPARE(cellsOf(o), QStringList{sc.vacant + "@4.0"});
        QVERIFY(!e.state.hasUnsavedChanges());
    }

    // "حفظ والمتابعة" pressed while a save runs and a refresh waits for it: it waits for the refresh too
    // and lets the user go, instead of refusing without a word.
    void saveAndLeaveWaitsForARefresh() {
        const OwnerSession o(m_backend);
        const SmallSchool sc(o);
        o.insert("schedule_slots", Json::array({slotRow(sc.vacant, 0, 0)}));
        Editor e(o.client(), o.schoolId());
        runTask(e.state._loadData());
        TimetableEditor& ed = e.state.editor();

        moveVacant(ed, 0, 1);
        auto save = e.state._saveAllChanges();
        moveVacant(ed, 1, 2);
        auto reload = e.state._loadData();  // starts reading once the save has ended
        QVERIFY(e.state.hasUnsavedChanges());
        e.prompts.leaveAnswer = ScriptedPrompts::SaveAndLeave;
        QVERIFY(runTask(e.state.confirmNavigation()));
        QVERIFY(!e.state.isLoading());
        QVERIFY(!e.state.isSaving());
        QVERIFY(!e.state.hasUnsavedChanges());
        runTask(std::move(reload));
        QVERIFY(runTask(std::move(save)));
        QCOMPARE(cellsOf(o), QStringList{sc.vacant + "@1.0"});
        QVERIFY(e.prompts.messages.filter(QStringLiteral("فشل")).isEmpty());
    }
};

TAVRO_TEST_GUILESS_MAIN(TestMasterTimetableState)
#include "test_master_timetable_state.moc"
