// Drops on the master timetable without a backend: placement, the swap dialog's decision, the place
// swap, the kick-out's map changes and the overlay texts (the refusals: test_drop_judgement).
#include "timetable_fixture.h"
#include "../support/run_task.h"

#include "test_main.h"

namespace test_master_drops {

namespace {

class ScriptedPrompts : public RecordingPrompts {
public:
    ConflictChoice conflictAnswer = ConflictChoice::Dismissed;
    SwapChoice swapAnswer = SwapChoice::Dismissed;
    QList<ConflictMenuInfo> conflictMenus;
    QList<SwapDialogInfo> swapDialogs;
    QStringList errorDialogs;

    QCoro::Task<ConflictChoice> chooseConflictAction(ConflictMenuInfo info, std::optional<QPoint>) override {
        conflictMenus << info;
        co_return conflictAnswer;
    }
    QCoro::Task<SwapChoice> chooseSwapAction(SwapDialogInfo info) override {
        swapDialogs << info;
        co_return swapAnswer;
    }
    void showErrorDialog(const QString& title, const QString&) override { errorDialogs << title; }
    void showConflictReport(const ConflictReport& report) override { reports << report; }
    QList<ConflictReport> reports;
};

}  // namespace

class TestMasterDrops : public QObject {
    Q_OBJECT

    OfflineClient m_offline;  // never reached: nothing here is written
    std::unique_ptr<TimetableProviders> m_providers;
    std::unique_ptr<ScriptedPrompts> m_prompts;
    std::unique_ptr<MasterTimetableState> m_state;

    TimetableEditor& ed() { return m_state->editor(); }
    void load(const QList<Json>& rows) {
        ed().setWorkDays({"الأحد", "الاثنين", "الثلاثاء", "الأربعاء", "الخميس"}, 7);
        ed().loadRows(decodeSlotRows(rows));
        ed().markSaved();
    }
    QString at(const QString& teacher, int day, int period) { return cellAt(ed(), teacher, day, period); }

private slots:
    void init() {
        m_providers = std::make_unique<TimetableProviders>(m_offline.client);
        m_prompts = std::make_unique<ScriptedPrompts>();
        Teacher locked{.id = "L", .name = "مقفل"};
        locked.isTimetableLocked = true;
        m_providers->teachers.teachers() = {Teacher{.id = "t1", .name = "أحمد"}, Teacher{.id = "t2", .name = "سعيد"},
                                           Teacher{.id = "p", .name = "شريك"}, locked};
        m_providers->classes.classes() = {ClassModel{"c1", "الأول", 0}, ClassModel{"c2", "الثاني", 1},
                                         ClassModel{"c3", "الثالث", 2}};
        m_state = std::make_unique<MasterTimetableState>("school", m_providers->timetableInputs(), m_prompts.get());
    }

    // A free cell: placed, highlighted, the carried lesson cleared; the vacant row takes a vacant lesson.
    void plainPlacement() {
        load({});
        const Lesson vacant(LessonArgs{.id = "V", .subjectId = "s1", .classIds = {"c1"}});
        m_state->setCarriedLesson(DraggableLessonData{vacant, {}, {}, {}});
        m_state->_handleDropOnGrid(kUnassignedTeacherId, 2, 3, *m_state->carriedLesson(), std::nullopt);
        QCOMPARE(at(kUnassignedTeacherId, 2, 3), QStringLiteral("V"));
        QVERIFY(!m_state->carriedLesson());
        QCOMPARE(m_state->highlightedTeacherId(), std::optional<QString>(kUnassignedTeacherId));
        QCOMPARE(m_state->lastPlacedCellKey(), std::optional<QString>("__unassigned___2_3"));
        QVERIFY(ed().hasUnsavedChanges());
        QTRY_VERIFY(!m_state->lastPlacedCellKey());
    }

    // The carried lesson handed over as it is held: the drop still knows its source after placing it
    // cleared carry mode, and brings the target row into view.
    void dropOfTheHeldCarriedLesson() {
        load({row("A", "t1", 0, 0, {"c1"})});
        QSignalSpy scrolled(m_state.get(), &MasterTimetableState::scrollToTeacherRequested);
        LessonArgs a{.id = "A", .subjectId = "s1", .classIds = {"c1"}};  // vacant: any row takes it
        m_state->setCarriedLesson(DraggableLessonData{Lesson(a), QStringLiteral("t1"), 0, 0});
        m_state->_handleDropOnGrid("t2", 1, 1, *m_state->carriedLesson(), std::nullopt);
        QCOMPARE(at("t2", 1, 1), QStringLiteral("A"));
        QCOMPARE(at("t1", 0, 0), QString());
        QCOMPARE(scrolled.count(), 1);
    }

    void dropsOnOwnBlock() {
        load({row("D", "t1", 0, 2, {"c1"}, 2), row("D", "t1", 0, 3, {"c1"}, 2)});
        const DraggableLessonData d = *ed().payloadForCell("t1", 0, 3);
        QCOMPARE(d.sourcePeriod, std::optional<int>(2));
        m_state->_handleDropOnGrid("t1", 0, 2, d, std::nullopt);  // where it starts: nothing
        QVERIFY(m_prompts->swapDialogs.isEmpty());
        QVERIFY(ed().history().isEmpty());
        m_prompts->swapAnswer = SwapChoice::Swap;
        m_state->_handleDropOnGrid("t1", 0, 3, d, std::nullopt);  // one later: its own second period
        QCOMPARE(m_prompts->swapDialogs.size(), 1);
        QVERIFY(!m_prompts->swapDialogs[0].swapAllowed);
        QVERIFY(!m_prompts->swapDialogs[0].busyMessage);
        QCOMPARE(at("t1", 0, 2), QStringLiteral("D"));  // a disabled swap does nothing
    }

    // Single ↔ single: the cells are exchanged, the displaced lesson carried from the cell it now holds.
    void placeSwapOfSingles() {
        load({row("A", "t1", 0, 0, {"c1"}), row("B", "t1", 1, 4, {"c2"})});
        m_prompts->swapAnswer = SwapChoice::Swap;
        m_state->_handleDropOnGrid("t1", 1, 4, *ed().payloadForCell("t1", 0, 0), std::nullopt);
        QCOMPARE(m_prompts->swapDialogs.size(), 1);
        QVERIFY(m_prompts->swapDialogs[0].swapAllowed);
        QCOMPARE(m_prompts->swapDialogs[0].subjectName, QStringLiteral("رياضيات"));
        QCOMPARE(at("t1", 1, 4), QStringLiteral("A"));
        QCOMPARE(at("t1", 0, 0), QStringLiteral("B"));
        const auto carried = m_state->carriedLesson();
        QVERIFY(carried);
        QCOMPARE(carried->lesson.id, QStringLiteral("B"));
        QCOMPARE(carried->sourceDay, std::optional<int>(0));
        QCOMPARE(ed().history().size(), 1);
        QCOMPARE(m_prompts->messages.last(), QStringLiteral("تم التبديل ✅ الآن اختر مكاناً للحصة المحمولة"));
    }

    // The swap's reason line: the occupant's classes meet another lesson at the cells left behind; a
    // partner view never swaps places.
    void swapDecision() {
        load({row("A", "t1", 0, 0, {"c1"}, 2), row("A", "t1", 0, 1, {"c1"}, 2), row("B", "t1", 2, 0, {"c2"}),
              row("C", "t2", 0, 0, {"c2"}), row("Q", "t2", 3, 0, {"c3"}, 1, "t1")});
        const DraggableLessonData a = *ed().payloadForCell("t1", 0, 0);
        const SwapDialogInfo busy = m_state->swapDialogInfo(*ed()._findSlot("t1", 2, 0), a);
        QVERIFY(!busy.swapAllowed);
        QCOMPARE(busy.busyMessage, std::optional<QString>("تعارض: الفصل مشغول مع (سعيد)!"));
        const DraggableLessonData b = *ed().payloadForCell("t1", 2, 0);
        QVERIFY(!m_state->swapDialogInfo(*ed()._findSlot("t1", 3, 0), b).swapAllowed);  // a partner view
        const SwapDialogInfo store = m_state->swapDialogInfo(*ed()._findSlot("t1", 2, 0),
                                                            DraggableLessonData{b.lesson, {}, {}, {}});
        QVERIFY(store.fromStore && store.swapAllowed && !store.busyMessage);
        // A place swap from the store is explained, and nothing moves.
        m_state->_performSwap(*ed()._findSlot("t1", 2, 0), DraggableLessonData{b.lesson, {}, {}, {}}, "t1", 2, 0);
        QCOMPARE(m_prompts->errorDialogs, QStringList{"تنبيه"});
        QCOMPARE(at("t1", 2, 0), QStringLiteral("B"));
    }

    // The kick-out's map: every block in the way goes whole (a double through its second period, a
    // partner view's primary, another lesson in the target row), the dragged block is placed, nothing
    // else is overwritten. The backend is not reachable here: the map keeps the kick-out.
    void kickOutMap() {
        load({row("K", "t2", 1, 0, {"c1"}, 2), row("K", "t2", 1, 1, {"c1"}, 2),  // class conflict, a double
              row("O", "t1", 1, 1, {"c3"}),                                    // another lesson in the target row
              row("V", "p", 1, 0, {"c3"}, 1, "t1"),                            // its view sits at t1 1.0
              row("S", "t1", 4, 4, {"c1"})});
        m_prompts->conflictAnswer = ConflictChoice::KickAndPlace;
        LessonArgs a{.id = "N", .subjectId = "s1", .teacherId = QStringLiteral("t1"), .classIds = {"c1"}, .duration = 2};
        m_state->_handleDropOnGrid("t1", 1, 0, DraggableLessonData{Lesson(a), {}, {}, {}}, QPoint(5, 5));
        QCOMPARE(m_prompts->conflictMenus.size(), 1);
        QCOMPARE(m_prompts->conflictMenus[0].label, QStringLiteral("سعيد - (الأول) : الاثنين\u00A0-\u00A01"));
        QCOMPARE(m_prompts->conflictMenus[0].color, QStringLiteral("#1E88E5"));
        QTRY_COMPARE(at("t1", 1, 0), QStringLiteral("N"));
        QCOMPARE(at("t1", 1, 1), QStringLiteral("N"));
        QCOMPARE(at("t2", 1, 0), QString());
        QCOMPARE(at("t2", 1, 1), QString());
        QCOMPARE(at("p", 1, 0), QString());  // V's primary went with its view
        QCOMPARE(at("t1", 4, 4), QStringLiteral("S"));
        QCOMPARE(ed().slotMap().size(), 3);
        QVERIFY(ed().hasUnsavedChanges());
        QCOMPARE(ed().history().size(), 1);
    }

    // Swap and carry: the conflict is removed and carried with its old cells as source.
    void swapAndCarry() {
        load({row("K", "t2", 1, 0, {"c1"})});
        m_prompts->conflictAnswer = ConflictChoice::SwapAndCarry;
        LessonArgs a{.id = "N", .subjectId = "s1", .teacherId = QStringLiteral("t1"), .classIds = {"c1"}};
        m_state->_handleDropOnGrid("t1", 1, 0, DraggableLessonData{Lesson(a), {}, {}, {}}, std::nullopt);
        QTRY_VERIFY(m_state->carriedLesson().has_value());
        QCOMPARE(m_state->carriedLesson()->lesson.id, QStringLiteral("K"));
        QCOMPARE(m_state->carriedLesson()->sourceTeacherId, std::optional<QString>("t2"));
        QCOMPARE(at("t2", 1, 0), QString());
        QCOMPARE(m_prompts->messages.last(), QStringLiteral("تم حمل حصة رياضيات للمعلم سعيد. انقر على مكان لوضعها"));
    }

    // After swap and carry the carried lesson's cells hold the dropped one: a tap on an occupied cell
    // offers no place swap (it would write over that lesson) but the kick-out, as from the store.
    // (Escape after swap and carry: test_master_screen, keptAsideHoldsItsClass.)
    void swapCarryThenOccupiedCell() {
        load({row("C", "t1", 0, 0, {"c1"}), row("A", "t1", 1, 0, {"c1"}), row("B", "t1", 2, 0, {"c2"})});
        const_cast<QList<Lesson>&>(m_state->lessons()) = {
            Lesson(LessonArgs{.id = "B", .subjectId = "s1", .teacherId = QStringLiteral("t1"), .classIds = {"c2"}})};
        m_prompts->conflictAnswer = ConflictChoice::SwapAndCarry;
        m_state->_handleDropOnGrid("t1", 0, 0, *ed().payloadForCell("t1", 1, 0), std::nullopt);
        QTRY_VERIFY(m_state->carriedLesson().has_value());
        QCOMPARE(m_state->carriedLesson()->lesson.id, QStringLiteral("C"));
        QCOMPARE(at("t1", 0, 0), QStringLiteral("A"));

        m_prompts->swapAnswer = SwapChoice::Swap;
        const DraggableLessonData carried = *m_state->carriedLesson();
        m_state->setCarriedLesson(std::nullopt);  // the tap hands it over
        m_state->_handleDropOnGrid("t1", 2, 0, carried, std::nullopt);
        QCOMPARE(m_prompts->swapDialogs.size(), 1);
        QVERIFY(m_prompts->swapDialogs[0].fromStore);
        QTRY_COMPARE(at("t1", 2, 0), QStringLiteral("C"));
        QCOMPARE(at("t1", 0, 0), QStringLiteral("A"));
        QVERIFY(!m_state->carriedLesson());
        QCOMPARE(m_state->_getUnassignedLessons().size(), 1);  // B, kicked out to the store
    }

    // Alternating-week cards: t1 teaches c1 (A) and c2 (B) at Sunday period 1; B is kept aside. It
    // still holds c2 and t1's period: a store lesson of c2 there meets a class conflict, and the
    // kick-out takes the kept-aside row too; once A has moved away, t1's cell is still taken by B.
    void keptAsideHoldsItsClassesAndTeacher() {
        load({row("A", "t1", 0, 0, {"c1"}), row("B", "t1", 0, 0, {"c2"})});
        QCOMPARE(ed().slotMap().keptAside.size(), 1);
        const Lesson n(LessonArgs{.id = "N", .subjectId = "s1", .teacherId = QStringLiteral("t2"), .classIds = {"c2"}});
        QCOMPARE(ed()._checkSlotStatus("t2", 0, 0, n), int(slotClassConflict));
        m_prompts->conflictAnswer = ConflictChoice::KickAndPlace;
        m_state->_handleDropOnGrid("t2", 0, 0, DraggableLessonData{n, {}, {}, {}}, std::nullopt);
        QCOMPARE(m_prompts->conflictMenus.size(), 1);
        QCOMPARE(m_prompts->conflictMenus[0].label, QStringLiteral("أحمد - (الثاني) : الأحد\u00A0-\u00A01"));
        QTRY_COMPARE(at("t2", 0, 0), QStringLiteral("N"));
        QVERIFY(ed().slotMap().keptAside.isEmpty());  // B went; A (c1) stays
        QCOMPARE(at("t1", 0, 0), QStringLiteral("A"));
        QVERIFY(ed().hasUnsavedChanges());
        QVERIFY(!ed().saveRows("school").isEmpty());
        for (const Json& r : ed().saveRows("school"))
            QVERIFY(r.at("lesson_id").get<std::string>() != "B");

        // A moves away: t1's Sunday period 1 still holds B, so another lesson of t1 meets it there.
        load({row("A", "t1", 0, 0, {"c1"}), row("B", "t1", 0, 0, {"c2"})});
        m_prompts->conflictMenus.clear();
        m_state->_handleDropOnGrid("t1", 1, 0, *ed().payloadForCell("t1", 0, 0), std::nullopt);
        QCOMPARE(at("t1", 1, 0), QStringLiteral("A"));
        QCOMPARE(at("t1", 0, 0), QString());
        QCOMPARE(ed().occupantAt("t1", 0, 0)->lessonId, QStringLiteral("B"));
        const Lesson c(LessonArgs{.id = "C", .subjectId = "s1", .teacherId = QStringLiteral("t1"), .classIds = {"c3"}});
        QCOMPARE(ed()._checkSlotStatus("t1", 0, 0, c), int(slotOccupied));
        m_prompts->swapAnswer = SwapChoice::Swap;
        m_state->_handleDropOnGrid("t1", 0, 0, DraggableLessonData{c, {}, {}, {}}, std::nullopt);
        QCOMPARE(m_prompts->swapDialogs.size(), 1);
        // From the store a swap is the kick-out: B leaves, C takes the cell alone.
        QTRY_COMPARE(at("t1", 0, 0), QStringLiteral("C"));
        QVERIFY(ed().slotMap().keptAside.isEmpty());
        // A kept-aside row is never swapped with a placed block.
        load({row("A", "t1", 0, 0, {"c1"}), row("B", "t1", 0, 0, {"c2"}), row("D", "t1", 2, 0, {"c3"})});
        m_state->_handleDropOnGrid("t1", 1, 0, *ed().payloadForCell("t1", 0, 0), std::nullopt);
        const SwapDialogInfo info = m_state->swapDialogInfo(*ed().occupantAt("t1", 0, 0), *ed().payloadForCell("t1", 2, 0));
        QVERIFY(!info.fromStore && !info.swapAllowed);
    }

    // A lesson carried by swap and carry keeps its partner's view wherever it is placed: a free cell,
    // or an occupied one through "نعم، استبدال" (the kick-out). Its source was emptied by the kick-out,
    // so the flag cannot be read there any more.
    void carriedLessonKeepsItsPartner() {
        for (const bool occupied : {false, true}) {
            load({row("C", "t1", 0, 0, {"c1"}, 1, "p"), row("A", "t1", 1, 0, {"c2"})});
            QCOMPARE(at("p", 0, 0), QStringLiteral("C'"));
            m_prompts->conflictAnswer = ConflictChoice::SwapAndCarry;
            const Lesson n(LessonArgs{.id = "N", .subjectId = "s1", .teacherId = QStringLiteral("t2"), .classIds = {"c1"}});
            m_state->_handleDropOnGrid("t2", 0, 0, DraggableLessonData{n, {}, {}, {}}, std::nullopt);
            QTRY_VERIFY(m_state->carriedLesson().has_value());
            QCOMPARE(m_state->carriedLesson()->lesson.id, QStringLiteral("C"));
            QCOMPARE(at("p", 0, 0), QString());
            const DraggableLessonData carried = *m_state->carriedLesson();
            m_state->setCarriedLesson(std::nullopt);
            m_prompts->swapAnswer = SwapChoice::Swap;
            const int period = occupied ? 0 : 3;
            m_state->_handleDropOnGrid("t1", 1, period, carried, std::nullopt);
            QTRY_COMPARE(at("t1", 1, period), QStringLiteral("C"));
            QCOMPARE(at("p", 1, period), QStringLiteral("C'"));
            // The partner's cell is busy now: another lesson of the partner is refused there.
            const Lesson q(LessonArgs{.id = "Q", .subjectId = "s1", .teacherId = QStringLiteral("p"), .classIds = {"c3"}});
            QCOMPARE(ed()._checkSlotStatus("p", 1, period, q), int(slotOccupied));
        }
    }

    // Which vacant row holds a teacherless lesson is not saved: moving it between two vacant rows of
    // one cell, and back, is no change.
    void vacantRowsCompareAsOne() {
        load({row("V", "", 0, 0, {"c1"}), row("W", "", 0, 0, {"c2"})});
        QCOMPARE(at(kUnassignedTeacherId, 0, 0), QStringLiteral("V"));
        QCOMPARE(at(vacantRowId(2), 0, 0), QStringLiteral("W"));
        // V to Monday (a real move), W into row 1, V back into row 2: the stored rows as they were.
        m_state->_handleDropOnGrid(kUnassignedTeacherId, 1, 0, *ed().payloadForCell(kUnassignedTeacherId, 0, 0),
                                   std::nullopt);
        QVERIFY(ed().hasUnsavedChanges());
        m_state->_handleDropOnGrid(kUnassignedTeacherId, 0, 0, *ed().payloadForCell(vacantRowId(2), 0, 0), std::nullopt);
        m_state->_handleDropOnGrid(vacantRowId(2), 0, 0, *ed().payloadForCell(kUnassignedTeacherId, 1, 0), std::nullopt);
        QCOMPARE(at(kUnassignedTeacherId, 0, 0), QStringLiteral("W"));
        QCOMPARE(at(vacantRowId(2), 0, 0), QStringLiteral("V"));
        QVERIFY(!ed().hasUnsavedChanges());
        // One vacant lesson moved to the next row of its cell: no change either; a move in time is one.
        load({row("V", "", 0, 0, {"c1"})});
        m_state->_handleDropOnGrid(vacantRowId(2), 0, 0, *ed().payloadForCell(kUnassignedTeacherId, 0, 0), std::nullopt);
        QCOMPARE(at(vacantRowId(2), 0, 0), QStringLiteral("V"));
        QVERIFY(!ed().hasUnsavedChanges());
        m_state->_handleDropOnGrid(vacantRowId(2), 0, 1, *ed().payloadForCell(vacantRowId(2), 0, 0), std::nullopt);
        QVERIFY(ed().hasUnsavedChanges());
    }

    // Two touching doubles of one lesson (periods 1–2 and 3–4): the second starts at 3 for the payload,
    // the grid and removeBlockAt; it moves alone, and dropped back on itself it changes nothing.
    void touchingDoubles() {
        load({row("D", "t1", 0, 1, {"c1"}, 2), row("D", "t1", 0, 2, {"c1"}, 2), row("D", "t1", 0, 3, {"c1"}, 2),
              row("D", "t1", 0, 4, {"c1"}, 2)});
        const DraggableLessonData second = *ed().payloadForCell("t1", 0, 4);
        QCOMPARE(second.sourcePeriod, std::optional<int>(3));
        QCOMPARE(ed().blockStartAt("t1", 0, 3), 3);
        QCOMPARE(ed().blockStartAt("t1", 0, 2), 1);
        m_state->_handleDropOnGrid("t1", 0, 3, second, std::nullopt);
        QVERIFY(m_prompts->swapDialogs.isEmpty());
        QVERIFY(ed().history().isEmpty());
        m_state->_handleDropOnGrid("t1", 1, 0, second, std::nullopt);
        QCOMPARE((QStringList{at("t1", 0, 1), at("t1", 0, 2), at("t1", 0, 3), at("t1", 0, 4), at("t1", 1, 0),
                              at("t1", 1, 1)}),
                 (QStringList{"D", "D", "", "", "D", "D"}));
        QCOMPARE(ed().removeBlockAt("t1", 0, 2), (QList<LessonCell>{{"D", 0, 1}, {"D", 0, 2}}));
    }

    // The kick-out removes every block in the way, also two blocks of one lesson under a double.
    void kickOutTwoBlocksOfOneLesson() {
        load({row("S", "t2", 3, 0, {"c1"}), row("S", "t2", 3, 1, {"c1"}), row("S", "t2", 3, 2, {"c1"})});
        m_prompts->conflictAnswer = ConflictChoice::KickAndPlace;
        LessonArgs a{.id = "N", .subjectId = "s1", .teacherId = QStringLiteral("t1"), .classIds = {"c1"}, .duration = 2};
        m_state->_handleDropOnGrid("t1", 3, 0, DraggableLessonData{Lesson(a), {}, {}, {}}, std::nullopt);
        QTRY_COMPARE(at("t1", 3, 0), QStringLiteral("N"));
        QCOMPARE((QStringList{at("t2", 3, 0), at("t2", 3, 1), at("t2", 3, 2)}), (QStringList{"", "", "S"}));
        QVERIFY(!ed()._findClassConflictSlotForBlock({"c1"}, 3, 0, "N", 2));
    }

    // Labels of the hover menu and the lesson-info card, with their fallbacks.
    void overlayLabels() {
        load({row("A", "gone", 1, 2, {"c2", "c9"}), row("B", "t1", 0, 0, {})});
        const SlotEntry& a = *ed()._findSlot("gone", 1, 2);
        // The day and the period's number never part at a line's end: no-break spaces round their dash.
        QCOMPARE(m_state->placeLabel(a, 1, 2), QStringLiteral("معلم - (الثاني) : الاثنين\u00A0-\u00A03"));
        QCOMPARE(m_state->lessonInfoLabel(*ed()._findSlot("t1", 0, 0), 9, 0, "t1"),
                 QStringLiteral("أحمد - () : الأحد\u00A0-\u00A01"));
        SlotEntry noSubject = *ed()._findSlot("t1", 0, 0);
        noSubject.lesson.reset();
        QCOMPARE(MasterTimetableState::subjectNameOf(noSubject, QStringLiteral("مادة")), QStringLiteral("مادة"));

        // With isolated names, the brackets and commas run in the direction of the first name: round a
        // Latin name alone in a right-to-left line they would mirror and show "((10B(Sci))".
        const auto iso = [](const QString& n) { return QChar(0x2068) + n + QChar(0x2069); };
        const QString lri(QChar(0x2066)), rli(QChar(0x2067)), pdi(QChar(0x2069));
        QCOMPARE(MasterTimetableState::bracketedNames({iso("10B(Sci)")}), lri + "(" + iso("10B(Sci)") + ")" + pdi);
        QCOMPARE(MasterTimetableState::bracketedNames({iso("الأول"), iso("10-B")}),
                 rli + "(" + iso("الأول") + ", " + iso("10-B") + ")" + pdi);
        m_state->setNameFormat(iso);
        QVERIFY(m_state->placeLabel(a, 1, 2).contains(rli + "(" + iso("الثاني") + ")" + pdi));
        m_state->setNameFormat({});
    }

    // A placed double dropped on the store: one edit, its partner views gone; a store card: nothing.
    void dropOnStore() {
        load({row("D", "t1", 0, 0, {"c1"}, 2, "p"), row("D", "t1", 0, 1, {"c1"}, 2, "p")});
        LessonArgs a{.id = "D", .subjectId = "s1", .teacherId = QStringLiteral("t1"), .classIds = {"c1"}, .duration = 2};
        m_state->_handleDropToUnassigned(DraggableLessonData{Lesson(a), {}, {}, {}});
        QVERIFY(ed().history().isEmpty());
        m_state->setCarriedLesson(*ed().payloadForCell("t1", 0, 1));
        m_state->_handleDropToUnassigned(*ed().payloadForCell("t1", 0, 1));
        QVERIFY(ed().slotMap().isEmpty());
        QCOMPARE(ed().history().size(), 1);
        QVERIFY(!m_state->carriedLesson());
        QVERIFY(ed().hasUnsavedChanges());
    }

    // Detection in one cell: A–B–C where A and B share a class and B and C another: B and C go (2);
    // three sharing one class: the second and third go, the third reported twice (3); partner views and
    // entries without a lesson never conflict; one period of a double goes alone.
    void conflictDetection() {
        SlotMap map;
        load({row("A", "t1", 0, 0, {"c1"}), row("B", "t2", 0, 0, {"c1", "c2"}), row("C", "x", 0, 0, {"c2"}),
              row("E", "t1", 1, 0, {"c3"}), row("F", "t2", 1, 0, {"c3"}), row("G", "x", 1, 0, {"c3"}),
              row("P", "t1", 2, 0, {"c1"}, 1, "p"), row("Q", "t2", 3, 0, {"c1"}, 2), row("Q", "t2", 3, 1, {"c1"}, 2),
              row("R", "x", 3, 1, {"c1"})});
        const ConflictReport report = m_state->_detectAndFixConflicts();
        QCOMPARE(report.count, 2 + 3 + 1);
        QCOMPARE(report.lines.size(), 6);
        QCOMPARE(report.lines[0], QStringLiteral("الأول / الثاني - رياضيات - سعيد"));
        QCOMPARE(report.lines[4], report.lines[3]);  // G twice
        QCOMPARE(at("t1", 0, 0), QStringLiteral("A"));
        QCOMPARE(at("t2", 0, 0), QString());
        QCOMPARE(at("x", 0, 0), QString());
        QCOMPARE(at("p", 2, 0), QStringLiteral("P'"));
        QCOMPARE(at("t2", 3, 1), QStringLiteral("Q"));
        QCOMPARE(at("x", 3, 1), QString());
        QCOMPARE(ed().history().size(), 1);
        QCOMPARE(m_prompts->reports.size(), 1);
        // Nothing left: the green message, no history.
        QVERIFY(m_state->_detectAndFixConflicts().count == 0);
        QCOMPARE(m_prompts->messages.last(), QStringLiteral("✅ لا توجد تعارضات في الجدول!"));
        QCOMPARE(ed().history().size(), 1);
        QVERIFY(runTask(m_state->_undo()));
        QCOMPARE(ed().slotMap().size(), 11);
    }

    // Rows kept aside hold their classes: one sharing a class with a placed lesson of its period is a
    // conflict and goes (the placed lesson stays), one that only shares its teacher's period stays.
    void conflictDetectionCountsKeptAside() {
        load({row("A", "t1", 0, 0, {"c1"}), row("B", "t1", 0, 0, {"c2"}), row("C", "t2", 0, 0, {"c2"}),
              row("D", "t1", 1, 0, {"c1"}), row("E", "t1", 1, 0, {"c3"})});
        QCOMPARE(ed().slotMap().keptAside.size(), 2);
        const ConflictReport report = m_state->_detectAndFixConflicts();
        QCOMPARE(report.count, 1);
        QCOMPARE(report.lines, QStringList{QStringLiteral("الثاني - رياضيات - أحمد")});
        QCOMPARE(ed().slotMap().keptAside.size(), 1);
        QCOMPARE(ed().slotMap().keptAside.first().lessonId, QStringLiteral("E"));
        QCOMPARE(at("t2", 0, 0), QStringLiteral("C"));
        QCOMPARE(at("t1", 0, 0), QStringLiteral("A"));
        QVERIFY(ed().hasUnsavedChanges());
        for (const Json& r : ed().saveRows("school"))
            QVERIFY(r.at("lesson_id").get<std::string>() != "B");
        QVERIFY(runTask(m_state->_undo()));
        QCOMPARE(ed().slotMap().keptAside.size(), 2);
    }

    void conflictReportLinesAndLabels() {
        QList<Json> rows;
        for (int i = 0; i < 12; ++i)
            rows << row(QStringLiteral("L%1").arg(i), QStringLiteral("r%1").arg(i), 0, 0, {"c1"});
        load(rows);
        const ConflictReport report = m_state->_detectAndFixConflicts();
        QCOMPARE(report.count, 66);  // every pair of twelve
        QCOMPARE(report.lines.size(), 10);
        QCOMPARE(report.more, 56);
        SlotEntry bare;
        QCOMPARE(m_state->_formatConflictSlotLabel(bare), QStringLiteral("حصة غير معروفة"));
        load({row("N", "", 0, 0, {}), row("M", "t1", 0, 1, {"gone"})});
        QCOMPARE(m_state->_formatConflictSlotLabel(*ed()._findSlot(kUnassignedTeacherId, 0, 0)),
                 QStringLiteral("فصل غير معروف - رياضيات - معلم غير معروف"));
        QCOMPARE(m_state->_formatConflictSlotLabel(*ed()._findSlot("t1", 0, 1)), QStringLiteral("gone - رياضيات - أحمد"));
    }

    void clearing() {
        load({});
        m_state->_clearSchedule();
        QVERIFY(ed().history().isEmpty());
        QVERIFY(m_prompts->messages.isEmpty());
        load({row("A", "t1", 0, 0, {"c1"})});
        m_state->setCarriedLesson(*ed().payloadForCell("t1", 0, 0));
        m_state->_clearSchedule();
        QVERIFY(ed().slotMap().isEmpty());
        QVERIFY(m_state->wasCleared());
        QVERIFY(!m_state->carriedLesson());
        QCOMPARE(m_prompts->messages.last(), QStringLiteral("تم مسح الجدول. لا تنس حفظ التعديلات."));
        QVERIFY(runTask(m_state->_undo()));
        QCOMPARE(at("t1", 0, 0), QStringLiteral("A"));
        QVERIFY(!ed().hasUnsavedChanges());
    }
};

}  // namespace test_master_drops

TAVRO_TEST_GUILESS_MAIN(test_master_drops::TestMasterDrops)
#include "test_master_drops.moc"
