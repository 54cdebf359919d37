// The teacher and class timetables' state without a backend: drops and moves (partner views standing
// for their primary block), the kick-out's map changes, the class view's occupant, target teacher and
// counts, the stores, and the unsaved flag. The core's status table, partner indices and block start are
// pinned by test_timetable_editor under both policies.
#include "logic/timetable/week_timetable_state.h"
#include "timetable_fixture.h"
#include "../support/run_task.h"

#include "test_main.h"

namespace test_week_timetable {

namespace {

class ScriptedPrompts : public RecordingPrompts {
public:
    ConflictChoice kickOutAnswer = ConflictChoice::Dismissed;
    QList<ConflictMenuInfo> menus;
    QStringList lockChoices;  // the teacher asked about (through the first teacher the provider holds)

    QCoro::Task<ConflictChoice> chooseConflictAction(ConflictMenuInfo, std::optional<QPoint>) override {
        co_return ConflictChoice::SwapAndCarry;  // never asked by these screens
    }
    QCoro::Task<LockChoice> chooseLockAction() override {
        lockChoices << QStringLiteral("lock");
        co_return LockChoice::None;
    }
    QCoro::Task<UnlockChoice> chooseUnlockAction(std::optional<QString> reason) override {
        lockChoices << QStringLiteral("unlock:") + reason.value_or(QString());
        co_return UnlockChoice::None;
    }
    QCoro::Task<ConflictChoice> chooseKickOutAction(ConflictMenuInfo info) override {
        menus << info;
        const ConflictChoice answer = kickOutAnswer;  // a copy: returning the member would move it out
        co_return answer;
    }
};

Lesson lesson(const QString& id, std::optional<QString> teacher, QStringList classes, int duration = 1,
              int weekly = 1, std::optional<QString> partner = std::nullopt) {
    LessonArgs a{.id = id, .subjectId = "s1", .teacherId = std::move(teacher), .classIds = std::move(classes),
                 .duration = duration};
    a.weeklyLessons = weekly;
    a.partnerTeacherId = std::move(partner);
    return Lesson(a);
}

}  // namespace

class TestWeekTimetable : public QObject {
    Q_OBJECT

    OfflineClient m_offline;  // unreachable: every backend write fails
    std::unique_ptr<TimetableProviders> m_providers;
    std::unique_ptr<ScriptedPrompts> m_prompts;
    std::unique_ptr<WeekTimetableState> m_state;

    TimetableEditor& ed() { return m_state->editor(); }
    void make(WeekView view) {
        m_state = std::make_unique<WeekTimetableState>(view, "school", m_providers->timetableInputs(), m_prompts.get());
        ed().setWorkDays({"الأحد", "الاثنين", "الثلاثاء", "الأربعاء", "الخميس"}, 7);
    }
    void load(const QList<Json>& rows) {
        ed().loadRows(decodeSlotRows(rows));
        ed().markSaved();
    }
    QString at(const QString& teacher, int day, int period) { return cellAt(ed(), teacher, day, period); }
    // The payload of the card at the cell, as the shown teacher's (teacher view) or the class's grid.
    DraggableLessonData cardOf(const QString& teacher, int day, int period) {
        if (m_state->view() == WeekView::Teachers)
            m_state->setSelectedId(teacher);
        const SlotEntry* e = ed()._findSlot(teacher, day, period);
        Q_ASSERT(e);
        return m_state->cardPayload(*e, day, period);
    }
    // The plan's lessons (as a load would set them).
    void setPlan(QList<Lesson> plan) { const_cast<QList<Lesson>&>(m_state->lessons()) = std::move(plan); }

private slots:
    void init() {
        m_providers = std::make_unique<TimetableProviders>(m_offline.client);
        m_prompts = std::make_unique<ScriptedPrompts>();
        Teacher locked{.id = "L", .name = "مقفل"};
        locked.isTimetableLocked = true;
        Teacher away{.id = "t2", .name = "سعيد"};
        away.unavailableSlots[QStringLiteral("الأحد")][3] = std::nullopt;
        m_providers->teachers.teachers() = {Teacher{.id = "t1", .name = "أحمد"}, away, Teacher{.id = "p", .name = "شريك"},
                                           locked};
        m_providers->classes.classes() = {ClassModel{"c1", "الأول", 0}, ClassModel{"c2", "الثاني", 1},
                                         ClassModel{"c3", "الثالث", 2}};
        make(WeekView::Teachers);
    }

    // Moves: the old cells and their partner views go; a view is written at the new cells exactly when
    // the old block had one; a double moves whole from either cell; move and back is no change.
    void moves() {
        load({row("D", "t1", 0, 0, {"c1"}, 2, "p"), row("D", "t1", 0, 1, {"c1"}, 2, "p"),
              row("S", "t1", 1, 0, {"c2"})});
        setPlan({lesson("D", "t1", {"c1"}, 2, 2, "p"), lesson("S", "t1", {"c2"})});
        m_state->setCarriedLesson(cardOf("t1", 0, 1));
        const DraggableLessonData fromSecond = cardOf("t1", 0, 1);
        QCOMPARE(fromSecond.sourcePeriod, std::optional<int>(0));
        m_state->_handleDropOnGrid(2, fromSecond, 4, "t1");
        QCOMPARE(QStringList({at("t1", 0, 0), at("t1", 0, 1), at("p", 0, 0), at("p", 0, 1)}),
                 QStringList({"", "", "", ""}));
        QCOMPARE(QStringList({at("t1", 2, 4), at("t1", 2, 5), at("p", 2, 4), at("p", 2, 5)}),
                 QStringList({"D", "D", "D'", "D'"}));
        QVERIFY(!m_state->carriedLesson());
        QVERIFY(m_state->hasUnsavedChanges());

        // Without a partner: moved and back, nothing to save.
        m_state->_handleDropOnGrid(3, cardOf("t1", 1, 0), 0, "t1");
        QCOMPARE(at("t1", 1, 0), QString());
        m_state->_handleDropOnGrid(1, cardOf("t1", 3, 0), 0, "t1");
        m_state->_handleDropOnGrid(0, cardOf("t1", 2, 5), 0, "t1");
        QVERIFY(!m_state->hasUnsavedChanges());
        QVERIFY(ed().history().isEmpty());
    }

    // A carried block put down over part of its own old place (its partner's views there too) moves
    // there, whichever gesture; a cell of another lesson in the way still closes the place.
    void moveOverItsOwnPlace() {
        load({row("D", "t1", 0, 1, {"c1"}, 2, "p"), row("D", "t1", 0, 2, {"c1"}, 2, "p"),
              row("S", "t1", 0, 5, {"c2"})});
        setPlan({lesson("D", "t1", {"c1"}, 2, 2, "p"), lesson("S", "t1", {"c2"})});
        for (const auto& [to, gesture] : {std::pair{0, DropGesture::Tap}, std::pair{1, DropGesture::Drag}}) {
            const int from = 1 - to;
            m_state->setCarriedLesson(cardOf("t1", 0, from + 1));
            m_state->_handleDropOnGrid(0, *m_state->carriedLesson(), to, "t1", gesture);
            QVERIFY(!m_state->carriedLesson());
            QStringList row, partner;
            for (int p = 0; p < 4; ++p) {
                row << at("t1", 0, p);
                partner << at("p", 0, p);
            }
            QCOMPARE(row, to == 0 ? QStringList({"D", "D", "", ""}) : QStringList({"", "D", "D", ""}));
            QCOMPARE(partner, to == 0 ? QStringList({"D'", "D'", "", ""}) : QStringList({"", "D'", "D'", ""}));
        }
        // Put down on exactly its own cells: it stays as it is, nothing to save.
        load({row("D", "t1", 0, 1, {"c1"}, 2, "p"), row("D", "t1", 0, 2, {"c1"}, 2, "p"),
              row("S", "t1", 0, 5, {"c2"})});
        m_state->setCarriedLesson(cardOf("t1", 0, 2));
        m_state->_handleDropOnGrid(0, *m_state->carriedLesson(), 1, "t1", DropGesture::Drag);
        QVERIFY(!m_state->carriedLesson());
        QVERIFY(ed()._findSlot("t1", 0, 1)->loaded && ed()._findSlot("t1", 0, 2)->loaded);
        QVERIFY(!m_state->hasUnsavedChanges());
        m_state->setCarriedLesson(cardOf("t1", 0, 1));
        m_state->_handleDropOnGrid(0, *m_state->carriedLesson(), 4, "t1", DropGesture::Tap);
        QVERIFY(m_state->carriedLesson());
        QCOMPARE(at("t1", 0, 4), QString());
        QCOMPARE(m_prompts->messages, QStringList{"هذا المكان غير متاح للحصة المحمولة"});
    }

    // A partner view stands for its primary block: carried from the partner's row, it moves (or
    // unplaces) the whole lesson instead of leaving the primary and placing the lesson twice.
    void partnerViewStandsForPrimary() {
        load({row("D", "t1", 0, 0, {"c1"}, 2, "p"), row("D", "t1", 0, 1, {"c1"}, 2, "p")});
        setPlan({lesson("D", "t1", {"c1"}, 2, 2, "p")});
        const DraggableLessonData view = cardOf("p", 0, 1);
        QCOMPARE(view.sourceTeacherId, std::optional<QString>("t1"));
        QCOMPARE(view.sourcePeriod, std::optional<int>(0));
        // A payload that still names the view (dragged before the mend, or built elsewhere) is mended too.
        const DraggableLessonData raw{view.lesson, "p", 0, 1};
        QCOMPARE(m_state->withPrimarySource(raw).sourceTeacherId, std::optional<QString>("t1"));

        m_state->_handleDropOnGrid(4, raw, 2, "t1");
        QCOMPARE(ed().placedCountForLesson("D"), 2);
        QCOMPARE(QStringList({at("t1", 4, 2), at("t1", 4, 3), at("p", 4, 2), at("p", 4, 3)}),
                 QStringList({"D", "D", "D'", "D'"}));

        m_state->_handleDropToUnassigned(cardOf("p", 4, 3));
        QVERIFY(ed().slotMap().isEmpty());
    }

    // The store: a store card dropped on it changes nothing and takes no edit; a placed block leaves
    // with its partner views and the lesson is listed again.
    void dropOnStore() {
        load({row("D", "t1", 0, 0, {"c1"}, 2, "p"), row("D", "t1", 0, 1, {"c1"}, 2, "p")});
        setPlan({lesson("D", "t1", {"c1"}, 2, 2, "p")});
        QSignalSpy edits(&ed(), &TimetableEditor::slotMapChanged);
        m_state->_handleDropToUnassigned(DraggableLessonData{lesson("D", "t1", {"c1"}, 2, 2), "t1", {}, {}});
        QCOMPARE(edits.count(), 0);
        QCOMPARE(ed().slotMap().size(), 4);
        m_state->_handleDropToUnassigned(cardOf("t1", 0, 1));
        QVERIFY(ed().slotMap().isEmpty());
        QVERIFY(m_state->hasUnsavedChanges());
    }

    // The kick-out: every colliding lesson leaves whole (a double met through its second period, two
    // lessons of merged classes, a partner view's primary), the dropped block is placed, carry mode ends,
    // and the map keeps all that although the backend deletion fails here.
    void kickOut() {
        load({row("X", "t2", 0, 1, {"c1"}, 2), row("X", "t2", 0, 2, {"c1"}, 2),  // double through 2nd period
              row("M", "t2", 1, 0, {"c1", "c2"}), row("K", "L", 1, 0, {"c2"}),   // merged classes
              row("V", "t2", 2, 0, {"c3"}, 1, "p"),                               // collides by its view only
              row("O", "t2", 4, 6, {"c2"})});
        m_prompts->kickOutAnswer = ConflictChoice::KickAndPlace;
        const Lesson dbl = lesson("N", "t1", {"c1"}, 2, 2);
        m_state->setCarriedLesson(DraggableLessonData{dbl, "t1", {}, {}});
        m_state->_handleDropOnGrid(0, DraggableLessonData{dbl, "t1", {}, {}}, 0, "t1");
        QTRY_COMPARE(m_prompts->menus.size(), 1);
        QCOMPARE(m_prompts->menus[0].label, QStringLiteral("سعيد - (الأول) : الأحد\u00A0-\u00A02"));
        QTRY_COMPARE(QStringList({at("t2", 0, 1), at("t2", 0, 2), at("t1", 0, 0), at("t1", 0, 1)}),
                 QStringList({"", "", "N", "N"}));
        QVERIFY(!m_state->carriedLesson());

        const Lesson merged = lesson("Q", "t1", {"c1", "c2"});
        m_state->_handleDropOnGrid(1, DraggableLessonData{merged, "t1", {}, {}}, 0, "t1");
        QTRY_COMPARE(QStringList({at("t2", 1, 0), at("L", 1, 0), at("t1", 1, 0)}), QStringList({"", "", "Q"}));

        // The conflict shown is V's partner view: V leaves whole, its primary and its rows.
        const SlotEntry view = *ed()._findSlot("p", 2, 0);
        QVERIFY(view.isPartnerView);
        runTask(m_state->_kickOutAndPlace(view, DraggableLessonData{lesson("R", "t1", {"c3"}), "t1", {}, {}}, "t1", 2, 0));
        QCOMPARE(QStringList({at("t2", 2, 0), at("p", 2, 0), at("t1", 2, 0)}), QStringList({"", "", "R"}));
        QCOMPARE(at("t2", 4, 6), QStringLiteral("O"));

        // "إلغاء" changes nothing.
        m_prompts->kickOutAnswer = ConflictChoice::Cancel;
        const int before = ed().slotMap().size();
        m_state->_handleDropOnGrid(3, DraggableLessonData{lesson("Z", "t2", {"c2"}), "t2", {}, {}}, 0, "t2");
        QCOMPARE(ed().slotMap().size(), before + 1);  // no conflict: placed plainly
        m_state->_handleDropOnGrid(4, DraggableLessonData{lesson("Y", "t1", {"c2"}), "t1", {}, {}}, 6, "t1");
        QCOMPARE(m_prompts->menus.size(), 3);
        QCoreApplication::processEvents();
        QCOMPARE(at("t2", 4, 6), QStringLiteral("O"));
        QCOMPARE(at("t1", 4, 6), QString());
    }

    // The class view: the occupant in its own teacher's row wins over an earlier entry; a vacant
    // lesson's entry only shows alone; partner views never show or count; counts are distinct cells;
    // a merged lesson counts in each class and leaves each store once placed.
    void classView() {
        make(WeekView::Classes);
        QList<Json> rows{row("W", "", 0, 0, {"c1"}),  // a vacant lesson's entry, first in map order
                         row("A", "t1", 0, 0, {"c1"}),
                         row("V", "", 1, 0, {"c1"}),
                         row("D", "t1", 2, 0, {"c1", "c2"}, 2, "p"), row("D", "t1", 2, 1, {"c1", "c2"}, 2, "p")};
        load(rows);
        QCOMPARE(m_state->_findSlotForClass("c1", 0, 0)->lessonId, QStringLiteral("A"));
        QCOMPARE(m_state->_findSlotForClass("c1", 1, 0)->teacherId, kUnassignedTeacherId);
        QVERIFY(!m_state->_findSlotForClass("c3", 2, 0));
        QCOMPARE(m_state->_assignedPeriodCountForClass("c1"), 4);  // (0,0) once, (1,0), (2,0), (2,1)
        QCOMPARE(m_state->_assignedPeriodCountForClass("c2"), 2);  // D's views in p's row not counted
        QCOMPARE(m_state->_assignedPeriodCountForLessonInClass("D", "c2"), 2);

        // Target teacher: the occupant's row teacher whatever the lesson, else the lesson's teacher.
        const Lesson vacant = lesson("V2", std::nullopt, {"c1"});
        QCOMPARE(m_state->_targetTeacherForClassCell("c1", 1, 0, vacant), std::optional<QString>(kUnassignedTeacherId));
        QCOMPARE(m_state->_targetTeacherForClassCell("c1", 3, 0, vacant), std::nullopt);
        QCOMPARE(m_state->_targetTeacherForClassCell("c1", 3, 0, lesson("E", "t2", {"c1"})),
                 std::optional<QString>("t2"));

        // Stores: the plan's lessons of the class (vacant ones too) short of their weekly periods.
        setPlan({lesson("D", "t1", {"c1", "c2"}, 2, 2, "p"), lesson("V", std::nullopt, {"c1"}, 1, 2),
                 lesson("G", "t2", {"c2"}, 1, 1)});
        const QList<Lesson>& plan = m_state->lessons();
        QCOMPARE(m_state->_getUnassignedLessonsForClass("c2").size(), 1);  // G only: D is complete
        QCOMPARE(m_state->_getUnassignedLessonsForClass("c1").first().id, QStringLiteral("V"));
        QVERIFY(m_state->_getUnassignedLessonsForClass(std::nullopt).isEmpty());
        m_state->setSelectedId("c1");
        QCOMPARE(m_state->remainingForStoreCard(plan[1]), 1);

        // Counts follow edits.
        m_state->_handleDropToUnassigned(cardOf("t1", 2, 1));
        QCOMPARE(m_state->_assignedPeriodCountForClass("c2"), 0);
    }

    // Alternating-week cards: t1 holds A (c1) and, kept aside, B (c2) at Sunday period 2. The class
    // view of c2 shows B there (kept aside, so not a card to move), the teacher view shows it once A
    // has gone, and a lesson of another teacher dropped on c2's cell meets the kick-out menu; the
    // kick-out takes B out of the saved rows.
    void keptAsideShowsBusy() {
        make(WeekView::Classes);
        load({row("A", "t1", 0, 1, {"c1"}), row("B", "t1", 0, 1, {"c2"})});
        QCOMPARE(ed().slotMap().keptAside.size(), 1);
        const SlotEntry* shown = m_state->_findSlotForClass("c2", 0, 1);
        QVERIFY(shown);
        QCOMPARE(shown->lessonId, QStringLiteral("B"));
        QVERIFY(shown->keptAside);
        QCOMPARE(m_state->_targetTeacherForClassCell("c2", 0, 1, lesson("G", "p", {"c2"})), std::optional<QString>("t1"));
        // Dropped for p (a free teacher there) on c2's busy period: the kick-out menu, not a placement.
        const Lesson g = lesson("G", "p", {"c2"});
        QCOMPARE(ed()._checkSlotStatus("p", 0, 1, g), int(slotClassConflict));
        m_prompts->kickOutAnswer = ConflictChoice::KickAndPlace;
        m_state->_handleDropOnGrid(0, DraggableLessonData{g, {}, {}, {}}, 1, "p");
        QTRY_COMPARE(m_prompts->menus.size(), 1);
        QCOMPARE(m_prompts->menus[0].label, QStringLiteral("أحمد - (الثاني) : الأحد\u00A0-\u00A02"));
        QTRY_COMPARE(at("p", 0, 1), QStringLiteral("G"));
        QVERIFY(ed().slotMap().keptAside.isEmpty());
        QCOMPARE(at("t1", 0, 1), QStringLiteral("A"));
        QCOMPARE(m_state->_findSlotForClass("c2", 0, 1)->lessonId, QStringLiteral("G"));

        // The teacher view: with A moved away, t1's period still holds B, refused to another lesson.
        make(WeekView::Teachers);
        load({row("A", "t1", 0, 1, {"c1"}), row("B", "t1", 0, 1, {"c2"})});
        setPlan({lesson("A", "t1", {"c1"}), lesson("B", "t1", {"c2"}), lesson("H", "t1", {"c3"})});
        m_state->_handleDropOnGrid(3, cardOf("t1", 0, 1), 0, "t1");
        QCOMPARE(at("t1", 0, 1), QString());
        QCOMPARE(ed().occupantAt("t1", 0, 1)->lessonId, QStringLiteral("B"));
        // B is placed: counted for t1, not offered by his store.
        QCOMPARE(ed().placedCountForTeacher("t1"), 2);
        QStringList store;
        for (const Lesson& l : m_state->_getUnassignedLessonsForTeacher(QStringLiteral("t1")))
            store << l.id;
        QCOMPARE(store, QStringList{"H"});
        m_prompts->messages.clear();
        // The cell is closed to the row (as on the screen, the drop is let go without a word).
        m_state->_handleDropOnGrid(0, DraggableLessonData{lesson("H", "t1", {"c3"}), "t1", {}, {}}, 1, "t1");
        QVERIFY(m_prompts->messages.isEmpty());
        QCOMPARE(at("t1", 0, 1), QString());
    }

    // Three vacant lessons of three classes in one period: each class shows and counts its own, and its
    // store does not offer it again.
    void vacantLessonsOfThreeClasses() {
        make(WeekView::Classes);
        load({row("V1", "", 1, 1, {"c1"}), row("V2", "", 1, 1, {"c2"}), row("V3", "", 1, 1, {"c3"})});
        setPlan({lesson("V1", std::nullopt, {"c1"}), lesson("V2", std::nullopt, {"c2"}),
                 lesson("V3", std::nullopt, {"c3"})});
        for (const QString c : {"c1", "c2", "c3"}) {
            const SlotEntry* shown = m_state->_findSlotForClass(c, 1, 1);
            QVERIFY(shown);
            QCOMPARE(shown->lessonId, QStringLiteral("V") + c.back());
            QCOMPARE(m_state->_assignedPeriodCountForClass(c), 1);
            QVERIFY(m_state->_getUnassignedLessonsForClass(c).isEmpty());
        }
    }

    // The teacher's store: his own lessons short of placed periods in his row; a partner's lesson never.
    void teacherStore() {
        setPlan({lesson("T", "t1", {"c1"}, 1, 3), lesson("P", "p", {"c1"}, 1, 1, "t1"),
                 lesson("V", std::nullopt, {"c1"}, 1, 1)});
        const QList<Lesson>& plan = m_state->lessons();
        QStringList listed;
        for (int placed = 0; placed <= 3; ++placed) {
            QList<Json> rows;
            for (int i = 0; i < placed; ++i)
                rows << row("T", "t1", i, 0, {"c1"});
            load(rows);
            listed << QString::number(m_state->_getUnassignedLessonsForTeacher(QStringLiteral("t1")).size());
        }
        QCOMPARE(listed, (QStringList{"1", "1", "1", "0"}));
        QCOMPARE(m_state->remainingForStoreCard(plan[0]), 0);
        QVERIFY(m_state->_getUnassignedLessonsForTeacher(std::nullopt).isEmpty());
    }

    // The cursor badge: the carried lesson alone (placeholders for what is unknown), then a stored
    // conflicting slot ("تعارض: "), else a stored name ("تعارض مع: "); the hover menu names the
    // colliding entry's own day and period.
    // A double tap opens the master timetable's lock choice (or its unlock dialog on a closed period);
    // the class view's cell without a teacher opens nothing.
    void doubleTapOpensTheSharedLockDialogs() {
        Teacher away{.id = "t1", .name = "أحمد"};
        away.unavailableSlots.insert("الاثنين", DayUnavailability{{3, QStringLiteral("اجتماع")}});
        m_providers->teachers.teachers() = {away};
        make(WeekView::Teachers);
        load({});
        m_state->_handleSlotDoubleTap("t1", 0, 2);
        m_state->_handleSlotDoubleTap("t1", 1, 3);
        m_state->_handleSlotDoubleTap("t1", 9, 3);  // outside the work days
        QTRY_COMPARE(m_prompts->lockChoices, (QStringList{"lock", "unlock:اجتماع"}));
        make(WeekView::Classes);
        m_state->_handleSlotDoubleTap("", 0, 2);
        QTest::qWait(50);
        QCOMPARE(m_prompts->lockChoices.size(), 2);
    }

    void overlayTexts() {
        load({row("X", "t2", 3, 4, {"c2"}, 2), row("X", "t2", 3, 5, {"c2"}, 2)});
        QVERIFY(!m_state->cursorBadgeLine());
        m_state->setCarriedLesson(DraggableLessonData{lesson("N", std::nullopt, {"c1", "gone"}), {}, {}, {}});
        QCOMPARE(m_state->cursorBadgeLine(), std::optional<QString>("حصة - معلم - (الأول, فصل)"));
        QVERIFY(!m_state->cursorBadgeConflict());
        m_state->setHoverConflict(QStringLiteral("سعيد"), std::nullopt);
        QCOMPARE(m_state->cursorBadgeConflict(), std::optional<QString>("تعارض مع: سعيد"));
        const SlotEntry second = *ed()._findSlot("t2", 3, 5);
        m_state->setHoverConflict(QStringLiteral("سعيد"), second);
        QCOMPARE(m_state->cursorBadgeConflict(), std::optional<QString>("تعارض: رياضيات - سعيد - (الثاني)"));
        QCOMPARE(m_state->hoverMenuLabel(second, 0, 0), QStringLiteral("سعيد - (الثاني) : الأربعاء\u00A0-\u00A06"));
    }
};

}  // namespace test_week_timetable

TAVRO_TEST_GUILESS_MAIN(test_week_timetable::TestWeekTimetable)
#include "test_week_timetable.moc"
