// The master timetable's lock actions against tavro-backend: unavailable periods stored on the teacher
// and the lessons on them removed (map and rows), slot-lock release, deleting a teacher's locked
// lessons, the timetable lock, the takhfeef removal and the teacher lessons sheet.
#include "failing_proxy.h"
#include "logic/timetable/timetable_lock_actions.h"
#include "session_client.h"
#include "timetable_backend_fixture.h"

#include <QUuid>
#include "test_main.h"

namespace {

// Answers the lock dialogs as a test says and records the messages and questions.
class LockPrompts : public RecordingPrompts {
public:
    QList<PromptTone> tones;
    QList<LockChoice> lockAnswers;
    QList<UnlockChoice> unlockAnswers;
    QList<std::optional<QString>> unlockReasonsShown;
    QList<std::optional<LockReasonAnswer>> reasonAnswers;
    QList<LockReasonRequest> reasonRequests;
    QStringList deleteQuestions;
    bool deleteAnswer = true;
    int takhfeefAsked = 0;
    bool takhfeefAnswer = true;
    QList<LessonSheetLine> sheetLines;
    QString sheetTitle;
    std::optional<int> sheetAnswer;
    int lessonsEdited = 0;
    bool editAnswer = false;

    void showMessage(const QString& text, PromptTone tone, int durationMs) override {
        RecordingPrompts::showMessage(text, tone, durationMs);
        tones << tone;
    }
    QCoro::Task<bool> askToLeaveWithUnsavedChanges(std::function<QCoro::Task<bool>()>) override { co_return true; }
    QCoro::Task<LockChoice> chooseLockAction() override {
        co_return lockAnswers.isEmpty() ? LockChoice::None : lockAnswers.takeFirst();
    }
    QCoro::Task<UnlockChoice> chooseUnlockAction(std::optional<QString> reason) override {
        unlockReasonsShown << reason;
        co_return unlockAnswers.isEmpty() ? UnlockChoice::None : unlockAnswers.takeFirst();
    }
    QCoro::Task<std::optional<LockReasonAnswer>> askLockReason(LockReasonRequest request) override {
        reasonRequests << request;
        co_return reasonAnswers.isEmpty() ? std::nullopt : reasonAnswers.takeFirst();
    }
    QCoro::Task<bool> confirmDeleteLockedSlots(QString text) override {
        deleteQuestions << text;
        co_return deleteAnswer;
    }
    QCoro::Task<bool> confirmClearTakhfeef() override {
        ++takhfeefAsked;
        co_return takhfeefAnswer;
    }
    QCoro::Task<std::optional<int>> chooseLessonToEdit(QString title, QList<LessonSheetLine> lines) override {
        sheetTitle = title;
        sheetLines = lines;
        co_return sheetAnswer;
    }
    QCoro::Task<bool> editLessonInPlan(QString, Lesson) override {
        ++lessonsEdited;
        co_return editAnswer;
    }
};

struct Editor : TimetableProviders {
    Editor(BackendClient& client, const QString& schoolId)
        : TimetableProviders(client), state(schoolId, timetableInputs(), &prompts) {
        state.setShown(true);
    }
    const Teacher& teacher(const QString& id) const {
        for (const Teacher& t : teachers.teachers())
            if (t.id == id)
                return t;
        throw std::runtime_error("no such teacher");
    }

    LockPrompts prompts;
    MasterTimetableState state;
};

// The stored unavailable slots of a teacher, or of its override for a version.
Json storedSlots(const OwnerSession& o, const QString& teacherId) {
    return o.select("teachers", QStringLiteral("id=eq.") + teacherId).at(0)["unavailable_slots"];
}

// Teachers A (a double lesson shared with partner P, and a single) and B; 5 days of 7 periods.
struct LockSchool {
    explicit LockSchool(const OwnerSession& o) {
        subject = o.subject();
        classId = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "الأول أ"}}));
        a = o.teacher("أحمد");
        b = o.teacher("بشير");
        p = o.teacher("شريك");
        auto lesson = [&](Json extra) {
            extra["class_ids"] = Json::array({s(classId)});
            return o.lesson(subject, 1, extra);
        };
        dbl = lesson(Json{{"teacher_id", s(a)}, {"duration", 2}, {"partner_teacher_id", s(p)}});
        single = lesson(Json{{"teacher_id", s(a)}, {"periods_count", 3}});
        other = lesson(Json{{"teacher_id", s(b)}});
    }
    QString subject, classId, a, b, p, dbl, single, other;
};

}  // namespace

class TestMasterLocks : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();

private slots:
    // A plain lock on the second period of a double removes the whole block (and its partner view)
    // from the map and both rows from the backend; the teacher is stored with the period, no reason.
    // A lock on the partner's view removes the primary block too; a cancelled choice changes nothing.
    void lockRemovesWholeBlocks() {
        const OwnerSession o(m_backend);
        const LockSchool sc(o);
        o.insert("schedule_slots", Json::array({slotRow(sc.dbl, 0, 1), slotRow(sc.dbl, 0, 2), slotRow(sc.dbl, 2, 3),
                                                slotRow(sc.dbl, 2, 4), slotRow(sc.single, 1, 0)}));
        Editor e(o.client(), o.schoolId());
        runTask(e.state._loadData());
        const TimetableEditor& ed = e.state.editor();
        QVERIFY(ed._findSlot(sc.p, 0, 1));

        runTask(e.state._handleSlotDoubleTap(sc.a, 0, 3));  // dismissed
        QCOMPARE(cellsOf(o).size(), 5);
        QVERIFY(storedSlots(o, sc.a).empty() || storedSlots(o, sc.a).is_null());

        e.prompts.lockAnswers = {LockChoice::Plain};
        runTask(e.state._handleSlotDoubleTap(sc.a, 0, 2));
        QCOMPARE(storedSlots(o, sc.a), Json::parse(R"({"الأحد": {"2": null}})"));
        QVERIFY(!ed._findSlot(sc.a, 0, 1) && !ed._findSlot(sc.a, 0, 2));
        QVERIFY(!ed._findSlot(sc.p, 0, 1) && !ed._findSlot(sc.p, 0, 2));
        QCOMPARE(cellsOf(o), sorted({sc.dbl + "@2.3", sc.dbl + "@2.4", sc.single + "@1.0"}));
        QVERIFY(!e.teacher(sc.a).isAvailable(QStringLiteral("الأحد"), 2));
        QVERIFY(!e.state.hasUnsavedChanges());

        // The partner locks the period his view stands on: the lesson leaves A's row too.
        e.prompts.lockAnswers = {LockChoice::Plain};
        runTask(e.state._handleSlotDoubleTap(sc.p, 2, 4));
        QCOMPARE(storedSlots(o, sc.p), Json::parse(R"({"الثلاثاء": {"4": null}})"));
        QVERIFY(!ed._findSlot(sc.a, 2, 3) && !ed._findSlot(sc.p, 2, 3));
        QCOMPARE(cellsOf(o), QStringList{sc.single + "@1.0"});

        // The vacant row and a day outside the work days open nothing.
        runTask(e.state._handleSlotDoubleTap(kUnassignedTeacherId, 0, 0));
        runTask(e.state._handleSlotDoubleTap(sc.a, 5, 0));
        QCOMPARE(e.prompts.unlockReasonsShown.size(), 0);
        QVERIFY(e.prompts.lockAnswers.isEmpty());
    }

    // A lock closes the period to the teacher's row kept aside there too (a second lesson of his in
    // that period): it leaves the timetable and the backend with the lesson the grid showed.
    void lockRemovesKeptAsideRows() {
        const OwnerSession o(m_backend);
        const LockSchool sc(o);
        const QString second = o.lesson(sc.subject, 1, Json{{"teacher_id", s(sc.a)}, {"class_ids", Json::array({"c2"})}});
        o.insert("schedule_slots", Json::array({slotRow(sc.single, 1, 0), slotRow(second, 1, 0), slotRow(second, 2, 0)}));
        Editor e(o.client(), o.schoolId());
        runTask(e.state._loadData());
        QCOMPARE(e.state.editor().slotMap().keptAside.size(), 1);
        e.prompts.lockAnswers = {LockChoice::Plain};
        runTask(e.state._handleSlotDoubleTap(sc.a, 1, 0));
        QVERIFY(e.state.editor().slotMap().keptAside.isEmpty());
        QCOMPARE(cellsOf(o), QStringList{second + "@2.0"});
        QVERIFY(!e.state.hasUnsavedChanges());
    }

    // Alternating-week labs: a lock on the middle period of their Sunday block takes both labs off
    // Sunday whole, in the map and the backend, whichever periods are kept aside; the same rows stored
    // again leave at the next load's clean-up, whole. The Monday block stays.
    void lockAndLoadCleanUpTakeLabsWhole() {
        for (const bool firstLabHoldsTheLastPeriod : {true, false}) {
            const OwnerSession o(m_backend);
            const LabSchool sc(o, firstLabHoldsTheLastPeriod);
            Editor e(o.client(), o.schoolId());
            runTask(e.state._loadData());
            QCOMPARE(e.state.editor().slotMap().keptAside.size(), 3);
            e.prompts.lockAnswers = {LockChoice::Plain};
            runTask(e.state._handleSlotDoubleTap(sc.t, 0, 2));
            QVERIFY(e.state.editor().slotMap().keptAside.isEmpty());
            for (int p = 1; p <= 3; ++p)
                QVERIFY(!e.state.editor()._findSlot(sc.t, 0, p));
            QCOMPARE(cellsOf(o), sorted(LabSchool::block(sc.a, 1)));

            insertInLoadOrder(o, Json::array({slotRow(sc.a, 0, 1), slotRow(sc.b, 0, 1), slotRow(sc.b, 0, 2),
                                              slotRow(sc.a, 0, 2), slotRow(sc.a, 0, 3), slotRow(sc.b, 0, 3)}));
            runTask(e.state._loadData());
            QVERIFY(e.state.editor().slotMap().keptAside.isEmpty());
            QCOMPARE(cellsOf(o), sorted(LabSchool::block(sc.a, 1)));
        }
    }

    // A reason with a double period on all days at period 3 closes 3 and 4 everywhere, removes the
    // lessons there (one block removal for a double covering both) and stores the trimmed reason. At
    // the last period only that period is locked, with the orange message.
    void reasonLocks() {
        const OwnerSession o(m_backend);
        const LockSchool sc(o);
        o.insert("schedule_slots", Json::array({slotRow(sc.dbl, 1, 3), slotRow(sc.dbl, 1, 4), slotRow(sc.single, 4, 4),
                                                slotRow(sc.single, 4, 5), slotRow(sc.other, 0, 3)}));
        Editor e(o.client(), o.schoolId());
        runTask(e.state._loadData());

        e.prompts.lockAnswers = {LockChoice::WithReason};
        e.prompts.reasonAnswers = {LockReasonAnswer{QStringLiteral("  اجتماع  "), 2, true}};
        runTask(e.state._handleSlotDoubleTap(sc.a, 0, 3));
        QCOMPARE(e.prompts.reasonRequests.at(0).dialogTitle, QStringLiteral("قفل الحصة مع سبب"));
        QCOMPARE(e.prompts.reasonRequests.at(0).confirmLabel, QStringLiteral("قفل"));
        const Json expected = Json::parse(R"({"الأحد": {"3": "اجتماع", "4": "اجتماع"},
            "الاثنين": {"3": "اجتماع", "4": "اجتماع"}, "الثلاثاء": {"3": "اجتماع", "4": "اجتماع"},
            "الأربعاء": {"3": "اجتماع", "4": "اجتماع"}, "الخميس": {"3": "اجتماع", "4": "اجتماع"}})");
        QCOMPARE(storedSlots(o, sc.a), expected);
        // B's lesson at Sunday 3 stays; A's blocks on the closed cells went, the single at 4.5 stays.
        QCOMPARE(cellsOf(o), sorted({sc.other + "@0.3", sc.single + "@4.5"}));
        QVERIFY(e.state.editor()._findSlot(sc.a, 4, 5));

        // Two periods asked at the last one: one period and the orange message.
        e.prompts.lockAnswers = {LockChoice::WithReason};
        e.prompts.reasonAnswers = {LockReasonAnswer{QStringLiteral("إشراف"), 2, false}};
        runTask(e.state._handleSlotDoubleTap(sc.b, 2, 6));
        QCOMPARE(storedSlots(o, sc.b), Json::parse(R"({"الثلاثاء": {"6": "إشراف"}})"));
        QVERIFY(e.prompts.messages.contains(QStringLiteral("لا توجد حصة تالية، سيتم قفل الحصة الحالية فقط")));
    }

    // The unlock dialog shows the current reason; editing it with the double chip sets the new reason on
    // the period and the next one; freeing a day's last period drops the day.
    void editAndFree() {
        const OwnerSession o(m_backend);
        const LockSchool sc(o);
        o.patch("teachers", QStringLiteral("id=eq.") + sc.a,
                Json{{"unavailable_slots", Json::parse(R"({"الأحد": {"1": "تكليف"}, "الاثنين": {"0": null}})")}});
        Editor e(o.client(), o.schoolId());
        runTask(e.state._loadData());

        e.prompts.unlockAnswers = {UnlockChoice::EditReason};
        e.prompts.reasonAnswers = {LockReasonAnswer{QStringLiteral("مقصف"), 2, false}};
        runTask(e.state._handleSlotDoubleTap(sc.a, 0, 1));
        QCOMPARE(e.prompts.unlockReasonsShown.at(0), std::optional<QString>(QStringLiteral("تكليف")));
        const LockReasonRequest& edit = e.prompts.reasonRequests.at(0);
        QCOMPARE(edit.initialReason, std::optional<QString>(QStringLiteral("تكليف")));
        QCOMPARE(edit.dialogTitle, QStringLiteral("تعديل سبب القفل"));
        QCOMPARE(edit.confirmLabel, QStringLiteral("حفظ التعديل"));
        QCOMPARE(storedSlots(o, sc.a), Json::parse(R"({"الأحد": {"1": "مقصف", "2": "مقصف"}, "الاثنين": {"0": null}})"));

        e.prompts.unlockAnswers = {UnlockChoice::Open};
        runTask(e.state._handleSlotDoubleTap(sc.a, 1, 0));
        QCOMPARE(e.prompts.unlockReasonsShown.at(1), std::nullopt);
        QCOMPARE(storedSlots(o, sc.a), Json::parse(R"({"الأحد": {"1": "مقصف", "2": "مقصف"}})"));

        // Two changes to one teacher started together: both are stored.
        e.prompts.lockAnswers = {LockChoice::Plain, LockChoice::Plain};
        auto first = e.state._handleSlotDoubleTap(sc.a, 3, 0);
        auto second = e.state._handleSlotDoubleTap(sc.a, 3, 1);
        runTask(std::move(first));
        runTask(std::move(second));
        QCOMPARE(storedSlots(o, sc.a),
                 Json::parse(R"({"الأحد": {"1": "مقصف", "2": "مقصف"}, "الأربعاء": {"0": null, "1": null}})"));
    }

    // A lock is one write: the teacher's closed period and the deletion of the lesson on it. The backend
    // refusing the timetable's write stores neither (no teacher unavailable behind a lesson still stored),
    // the map keeps the lesson and the bar says nothing changed.
    void refusedWriteRemovesNothing() {
        const OwnerSession o(m_backend);
        const LockSchool sc(o);
        o.insert("schedule_slots", Json::array({slotRow(sc.single, 0, 0)}));
        FailingProxy proxy(m_backend.url());
        SessionClient session(proxy.url(), m_backend, o.owner);
        Editor e(*session.client, o.schoolId());
        runTask(e.state._loadData());
        proxy.failRequests(QStringLiteral("POST /rest/v1/rpc/set_teacher_unavailable_slots"));
        proxy.failRequests(QStringLiteral("POST /rest/v1/rpc/delete_schedule_cells"));
        e.prompts.lockAnswers = {LockChoice::Plain};
        runTask(e.state._handleSlotDoubleTap(sc.a, 0, 0));
        QVERIFY(!e.prompts.tones.isEmpty());
        QCOMPARE(e.prompts.tones.last(), PromptTone::Failure);
        QVERIFY2(e.prompts.messages.last().contains(QStringLiteral("لم يتغير شيء")), qPrintable(e.prompts.messages.last()));
        QVERIFY(e.state.editor()._findSlot(sc.a, 0, 0));
        QCOMPARE(cellsOf(o), QStringList{sc.single + "@0.0"});
        QVERIFY(storedSlots(o, sc.a).empty() || storedSlots(o, sc.a).is_null());
        QVERIFY(e.teacher(sc.a).isAvailable(QStringLiteral("الأحد"), 0));
        QVERIFY(!e.state.hasUnsavedChanges());
    }

    // The badge releases the lock of the cell's row even after a save gave the rows new ids, updates
    // the primary and its partner view; a timetable changed behind the back of an editor with nothing
    // unsaved is read again and the cell's lock released there, where the cell is now empty (red, nothing
    // written, no question); a cell with no stored row fails red.
    void slotLockRelease() {
        const OwnerSession o(m_backend);
        const LockSchool sc(o);
        o.insert("schedule_slots", Json::array({slotRow(sc.dbl, 0, 1, true), slotRow(sc.dbl, 0, 2, true)}));
        Editor e(o.client(), o.schoolId());
        runTask(e.state._loadData());
        QVERIFY(runTask(e.state._saveAllChanges()));
        const TimetableEditor& ed = e.state.editor();
        QVERIFY(ed._findSlot(sc.p, 0, 2)->locked());

        runTask(e.state._toggleSlotLock(sc.p, 0, 2));  // from the partner's view
        QCOMPARE(e.prompts.messages.last(), QStringLiteral("تم فتح الحصة"));
        QCOMPARE(cellsOf(o), sorted({sc.dbl + "@0.1*", sc.dbl + "@0.2"}));
        QVERIFY(!ed._findSlot(sc.a, 0, 2)->locked() && !ed._findSlot(sc.p, 0, 2)->locked());
        QVERIFY(ed._findSlot(sc.a, 0, 1)->locked());
        // A save keeps the release.
        QVERIFY(runTask(e.state._saveAllChanges()));
        QCOMPARE(cellsOf(o), sorted({sc.dbl + "@0.1*", sc.dbl + "@0.2"}));

        // The row went behind the editor's back: reloaded, the cell is empty there; nothing changes.
        o.patch("schedule_slots", QStringLiteral("school_id=eq.") + o.schoolId(), Json{{"day_index", 3}});
        runTask(e.state._toggleSlotLock(sc.a, 0, 1));
        QCOMPARE(e.prompts.tones.last(), PromptTone::Failure);
        QVERIFY2(e.prompts.messages.last().startsWith(QStringLiteral("خطأ: ")), qPrintable(e.prompts.messages.last()));
        QCOMPARE(cellsOf(o), sorted({sc.dbl + "@3.1*", sc.dbl + "@3.2"}));
        QVERIFY(!e.state.editor()._findSlot(sc.a, 0, 1));
        QVERIFY(e.state.editor()._findSlot(sc.a, 3, 1)->locked());

        // Reloaded, the double moved here and not saved: its cell has no stored row.
        runTask(e.state._loadData());
        TimetableEditor& edit = e.state.editor();
        const DraggableLessonData moved = *edit.payloadForCell(sc.a, 3, 1);
        edit.beginEdit();
        edit.removeBlockAt(sc.a, 3, 1, 2);
        edit._putLessonBlockInMap(moved.lesson, sc.a, 4, 1, false);
        edit.endEdit();
        runTask(e.state._toggleSlotLock(sc.a, 4, 1));
        QCOMPARE(e.prompts.tones.last(), PromptTone::Failure);
        QVERIFY(e.prompts.messages.last().startsWith(QStringLiteral("خطأ: ")));
        QCOMPARE(cellsOf(o), sorted({sc.dbl + "@3.1*", sc.dbl + "@3.2"}));
    }

    // Deleting a teacher's locked lessons: one locked double asks about 2 and reports 1, without a
    // teacher write; unavailable periods only are all freed; no answer changes nothing.
    void deleteAllLocked() {
        const OwnerSession o(m_backend);
        const LockSchool sc(o);
        o.insert("schedule_slots", Json::array({slotRow(sc.dbl, 0, 1, true), slotRow(sc.dbl, 0, 2, true),
                                                slotRow(sc.single, 1, 0)}));
        o.patch("teachers", QStringLiteral("id=eq.") + sc.b,
                Json{{"unavailable_slots", Json::parse(R"({"الأحد": {"1": "تخفيف"}, "الاثنين": {"0": null}})")}});
        FailingProxy proxy(m_backend.url());
        SessionClient session(proxy.url(), m_backend, o.owner);
        Editor e(*session.client, o.schoolId());
        runTask(e.state._loadData());
        const Teacher a = e.teacher(sc.a);
        const QString qa = QStringLiteral("\"أحمد\"");

        e.prompts.deleteAnswer = false;
        runTask(e.state._deleteAllLockedSlotsForTeacher(a));
        QCOMPARE(e.prompts.deleteQuestions.last(),
                 QStringLiteral("سيتم إزالة 2 حصة مسندة مقفلة من جدول ") + qa + QStringLiteral(". هل تتابع؟"));
        QCOMPARE(cellsOf(o).size(), 3);

        e.prompts.deleteAnswer = true;
        runTask(e.state._deleteAllLockedSlotsForTeacher(a));
        QCOMPARE(e.prompts.messages.last(), QStringLiteral("تم حذف 1 حصة مقفلة لـ ") + qa);
        QCOMPARE(cellsOf(o), QStringList{sc.single + "@1.0"});
        QVERIFY(!e.state.editor()._findSlot(sc.p, 0, 1));
        QCOMPARE(proxy.requests().count(QStringLiteral("PATCH /rest/v1/teachers")), 0);

        runTask(e.state._deleteAllLockedSlotsForTeacher(e.teacher(sc.b)));
        QCOMPARE(e.prompts.deleteQuestions.last(), QStringLiteral("سيتم فتح 2 خانة رمادية (وقت عدم توفر) لـ \"بشير\". هل تتابع؟"));
        QCOMPARE(e.prompts.messages.last(), QStringLiteral("تم فتح 2 خانة رمادية لـ \"بشير\""));
        QCOMPARE(storedSlots(o, sc.b), Json::object());

        const int asked = int(e.prompts.deleteQuestions.size());
        runTask(e.state._deleteAllLockedSlotsForTeacher(e.teacher(sc.b)));
        QCOMPARE(e.prompts.messages.last(), QStringLiteral("لا توجد حصص مقفلة لهذا المعلم"));
        QCOMPARE(e.prompts.deleteQuestions.size(), asked);
    }

    // A locked row kept aside (a second lesson of the teacher in a period) is one of the teacher's locked
    // lessons: counted, deleted with the others, stored and shown alike; the unlocked lesson of that
    // period stays.
    void deleteAllLockedReachesKeptAside() {
        const OwnerSession o(m_backend);
        const LockSchool sc(o);
        const QString second = o.lesson(sc.subject, 1, Json{{"teacher_id", s(sc.a)}, {"class_ids", Json::array({s(sc.classId)})}});
        // The load keeps aside the later row of a period in the stored order (by id): the locked one.
        QStringList ids{QUuid::createUuid().toString(QUuid::WithoutBraces), QUuid::createUuid().toString(QUuid::WithoutBraces)};
        ids.sort();
        Json placed = slotRow(sc.single, 1, 0), aside = slotRow(second, 1, 0, true);
        placed["id"] = s(ids[0]);
        aside["id"] = s(ids[1]);
        o.insert("schedule_slots", Json::array({placed, aside}));
        o.insert("schedule_slots", Json::array({slotRow(sc.dbl, 0, 1, true), slotRow(sc.dbl, 0, 2, true)}));
        Editor e(o.client(), o.schoolId());
        runTask(e.state._loadData());
        QCOMPARE(e.state.editor().slotMap().keptAside.size(), 1);
        QCOMPARE(e.state.editor().slotMap().keptAside.first().lessonId, second);

        runTask(e.state._deleteAllLockedSlotsForTeacher(e.teacher(sc.a)));
        QCOMPARE(e.prompts.deleteQuestions.last(),
                 QStringLiteral("سيتم إزالة 3 حصة مسندة مقفلة من جدول \"أحمد\". هل تتابع؟"));
        QCOMPARE(e.prompts.messages.last(), QStringLiteral("تم حذف 2 حصة مقفلة لـ \"أحمد\""));
        QCOMPARE(cellsOf(o), QStringList{sc.single + "@1.0"});
        QVERIFY(e.state.editor().slotMap().keptAside.isEmpty());
        QCOMPARE(e.state.editor()._findSlot(sc.a, 1, 0)->lessonId, sc.single);
        QVERIFY(!e.state.hasUnsavedChanges());
    }

    void deleteAllLockedRefused_data() {
        QTest::addColumn<QString>("refused");
        QTest::newRow("the deletion") << QStringLiteral("POST /rest/v1/rpc/delete_schedule_cells");
        QTest::newRow("the teacher's write") << QStringLiteral("PATCH /rest/v1/teachers");
    }
    // The locked blocks' deletion and the freeing of the teacher's unavailable periods are one write: the
    // backend refusing it changes nothing, neither half stored. The locked blocks stay in the grid as they
    // stay stored, the period stays closed, and the timetable is not marked unsaved.
    void deleteAllLockedRefused() {
        QFETCH(QString, refused);
        const OwnerSession o(m_backend);
        const LockSchool sc(o);
        o.insert("schedule_slots", Json::array({slotRow(sc.dbl, 0, 1, true), slotRow(sc.dbl, 0, 2, true)}));
        const Json closed = Json::parse(R"({"الخميس": {"6": null}})");
        o.patch("teachers", QStringLiteral("id=eq.") + sc.a, Json{{"unavailable_slots", closed}});
        FailingProxy proxy(m_backend.url());
        proxy.failRequests(refused);
        proxy.failRequests(QStringLiteral("POST /rest/v1/rpc/set_teacher_unavailable_slots"));
        SessionClient session(proxy.url(), m_backend, o.owner);
        Editor e(*session.client, o.schoolId());
        runTask(e.state._loadData());
        runTask(e.state._deleteAllLockedSlotsForTeacher(e.teacher(sc.a)));
        QCOMPARE(e.prompts.tones.last(), PromptTone::Failure);
        const TimetableEditor& ed = e.state.editor();
        QVERIFY(ed._findSlot(sc.a, 0, 1) && ed._findSlot(sc.a, 0, 2) && ed._findSlot(sc.p, 0, 1));
        QVERIFY(!e.state.hasUnsavedChanges());
        QCOMPARE(cellsOf(o), sorted({sc.dbl + "@0.1*", sc.dbl + "@0.2*"}));
        QCOMPARE(storedSlots(o, sc.a), closed);
        QVERIFY(!e.teacher(sc.a).isAvailable(QStringLiteral("الخميس"), 6));
    }

    // The timetable lock toggles with its messages; under version 2 it goes to the override and
    // version 1 keeps its own.
    void teacherLockToggle() {
        const OwnerSession o(m_backend);
        const LockSchool sc(o);
        Editor e(o.client(), o.schoolId());
        runTask(e.state._loadData());
        runTask(e.state._toggleTeacherLock(e.teacher(sc.a)));
        QCOMPARE(e.prompts.messages.last(), QStringLiteral("تم قفل جدول المعلم \"أحمد\""));
        QVERIFY(e.teacher(sc.a).isTimetableLocked);
        runTask(e.state._toggleTeacherLock(e.teacher(sc.a)));
        QCOMPARE(e.prompts.messages.last(), QStringLiteral("تم فتح جدول المعلم \"أحمد\""));

        o.setActiveVersion(2);
        Editor v2(o.client(), o.schoolId());
        runTask(v2.state._loadData());
        runTask(v2.state._toggleTeacherLock(v2.teacher(sc.a)));
        const Json override = o.select("teacher_schedule_overrides", QStringLiteral("teacher_id=eq.") + sc.a);
        QCOMPARE(override.size(), size_t(1));
        QCOMPARE(override.at(0)["is_timetable_locked"], Json(true));
        QCOMPARE(o.select("teachers", QStringLiteral("id=eq.") + sc.a).at(0)["is_timetable_locked"], Json(false));
    }

    // The A/B/C example: A and B are written, C is not; then nothing is left to remove.
    void takhfeefRemoval() {
        const OwnerSession o(m_backend);
        const LockSchool sc(o);
        o.patch("teachers", QStringLiteral("id=eq.") + sc.a,
                Json{{"unavailable_slots", Json::parse(R"({"الأحد": {"0": "تخفيف بداية", "1": "إشراف"}})")}});
        o.patch("teachers", QStringLiteral("id=eq.") + sc.b,
                Json{{"unavailable_slots", Json::parse(R"({"الاثنين": {"2": "تخفيف"}})")}});
        o.patch("teachers", QStringLiteral("id=eq.") + sc.p,
                Json{{"unavailable_slots", Json::parse(R"({"الثلاثاء": {"0": null}})")}});
        Editor e(o.client(), o.schoolId());
        runTask(e.state._loadData());

        e.prompts.takhfeefAnswer = false;
        runTask(e.state._clearTakhfeefExemptions());
        QVERIFY(e.prompts.messages.isEmpty());
        QCOMPARE(storedSlots(o, sc.b), Json::parse(R"({"الاثنين": {"2": "تخفيف"}})"));

        e.prompts.takhfeefAnswer = true;
        runTask(e.state._clearTakhfeefExemptions());
        QCOMPARE(e.prompts.messages.last(), QStringLiteral("تم إزالة إعفاءات التخفيف من 2 معلم"));
        QCOMPARE(e.prompts.tones.last(), PromptTone::Success);
        QCOMPARE(storedSlots(o, sc.a), Json::parse(R"({"الأحد": {"1": "إشراف"}})"));
        QCOMPARE(storedSlots(o, sc.b), Json::object());
        QCOMPARE(storedSlots(o, sc.p), Json::parse(R"({"الثلاثاء": {"0": null}})"));

        runTask(e.state._clearTakhfeefExemptions());
        QCOMPARE(e.prompts.messages.last(), QStringLiteral("لا توجد إعفاءات تحتوي على «تخفيف»"));
    }

    // The lessons sheet: a partner-only teacher gets the message; the lines' fallbacks; a dismissed
    // sheet or a cancelled dialog reloads nothing, a save reloads.
    void lessonsSheet() {
        const OwnerSession o(m_backend);
        const LockSchool sc(o);
        const QString science = o.subject(QStringLiteral("علوم"));
        o.lesson(science, 1,
                 Json{{"teacher_id", s(sc.b)}, {"periods_count", 3}, {"duration", 2},
                      {"class_ids", Json::array({"00000000-0000-0000-0000-000000000000"})}});
        Editor e(o.client(), o.schoolId());
        runTask(e.state._loadData());
        e.subjects.subjects().removeIf([&](const SubjectModel& m) { return m.id == science; });

        runTask(e.state._showEditLessonsForTeacher(e.teacher(sc.p)));
        QCOMPARE(e.prompts.messages.last(), QStringLiteral("لا توجد حصص لهذا المعلم في الخطة"));
        QVERIFY(e.prompts.sheetTitle.isEmpty());

        QSignalSpy loads(&e.state, &MasterTimetableState::loadFinished);
        runTask(e.state._showEditLessonsForTeacher(e.teacher(sc.b)));
        QCOMPARE(e.prompts.sheetTitle, QStringLiteral("اختر الحصة لتعديلها (بشير)"));
        QCOMPARE(e.prompts.sheetLines.size(), 2);
        // The plan's order is the backend's; the lines are found by their content.
        QStringList lines;
        for (const LessonSheetLine& l : e.prompts.sheetLines)
            lines << l.title + QLatin1Char('|') + l.classes + QLatin1Char('|') + l.periods;
        lines.sort();
        QCOMPARE(lines, (QStringList{QStringLiteral("?|الفصل: —|3 حصص × مزدوجة"),
                                     QStringLiteral("رياضيات|الفصل: الأول أ|1 حصص × مفردة")}));
        QCOMPARE(e.prompts.lessonsEdited, 0);

        e.prompts.sheetAnswer = 1;
        runTask(e.state._showEditLessonsForTeacher(e.teacher(sc.b)));
        QCOMPARE(e.prompts.lessonsEdited, 1);
        QCOMPARE(loads.count(), 0);
        e.prompts.editAnswer = true;
        runTask(e.state._showEditLessonsForTeacher(e.teacher(sc.b)));
        QCOMPARE(loads.count(), 1);
    }
};

TAVRO_TEST_GUILESS_MAIN(TestMasterLocks)
#include "test_master_locks.moc"
