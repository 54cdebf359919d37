// Two machines of one school on one timetable: a load that another machine's save interleaves reads one
// save's timetable, and a save based on a timetable that another write changed since it was loaded is
// refused until the user chooses to reload or to save over it, in the master and the week editors alike;
// writes made at once and deletes move the timetable's revision as saves do.
#include "failing_proxy.h"
#include "logic/timetable/week_timetable_state.h"
#include "session_client.h"
#include "timetable_backend_fixture.h"

#include "test_main.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <functional>
#include <memory>
#include <utility>

namespace test_timetable_two_machines {

namespace {

class ScriptedPrompts : public RecordingPrompts {
public:
    QList<SaveConflictChoice> conflictAnswers;
    int conflictAsked = 0;
    QList<SaveConflictScope> scopes;         // what each question said
    std::function<void()> whileAsked;        // runs while the question is open (another machine's save)
    QList<LockChoice> lockAnswers;

    QCoro::Task<LockChoice> chooseLockAction() override {
        co_return lockAnswers.isEmpty() ? LockChoice::None : lockAnswers.takeFirst();
    }
    QCoro::Task<bool> confirmClearTakhfeef() override { co_return true; }

    QCoro::Task<SaveConflictChoice> chooseSaveConflictAction(SaveConflictScope scope) override {
        ++conflictAsked;
        scopes << scope;
        if (const std::function<void()> run = std::exchange(whileAsked, nullptr))
            run();
        co_return conflictAnswers.isEmpty() ? SaveConflictChoice::Dismissed : conflictAnswers.takeFirst();
    }
};

// One machine's editor: the master, or the teacher or class timetable, over its own client.
struct Machine : TimetableProviders {
    Machine(BackendClient& client, const QString& schoolId, const QString& view) : TimetableProviders(client) {
        if (view == QLatin1String("master"))
            master = std::make_unique<MasterTimetableState>(schoolId, timetableInputs(), &prompts);
        else
            week = std::make_unique<WeekTimetableState>(
                view == QLatin1String("teachers") ? WeekView::Teachers : WeekView::Classes, schoolId,
                timetableInputs(), &prompts);
    }
    MasterTimetableState& session() { return master ? *master : week->session(); }
    TimetableEditor& editor() { return session().editor(); }
    QCoro::Task<> load() { return master ? master->_loadData() : week->_loadData(); }
    QCoro::Task<bool> save() { return master ? master->_saveAllChanges() : week->_saveAllChanges(); }

    ScriptedPrompts prompts;
    std::unique_ptr<MasterTimetableState> master;
    std::unique_ptr<WeekTimetableState> week;
};

// What the editor would save, as cellsOf gives the stored rows.
QStringList editorCells(TimetableEditor& editor, const QString& schoolId) {
    QStringList cells;
    for (const Json& r : editor.saveRows(schoolId))
        cells << QStringLiteral("%1@%2.%3")
                     .arg(json::textOr(r, "lesson_id"))
                     .arg(json::intOf(r["day_index"]).value_or(-1))
                     .arg(json::intOf(r["period_index"]).value_or(-1));
    cells.sort();
    return cells;
}

// Moves the single lesson at the teacher's period 1 from one day to another, as one edit.
void moveSingle(TimetableEditor& ed, const QString& teacher, int fromDay, int toDay) {
    const Lesson lesson = ed.payloadForCell(teacher, fromDay, 0)->lesson;
    ed.beginEdit();
    ed.removeBlockAt(teacher, fromDay, 0);
    ed._putLessonBlockInMap(lesson, teacher, toDay, 0, false);
    ed.endEdit();
}

// The teacher's unavailable periods as stored (version 1: on the teacher's row).
Json storedUnavailable(const OwnerSession& o, const QString& teacherId) {
    const Json stored = o.select("teachers", QStringLiteral("id=eq.") + teacherId).at(0)["unavailable_slots"];
    return stored.is_null() ? Json::object() : stored;
}

// Fourteen teachers, each with a class of their own and two lessons X and Y that fill the 35 periods of the
// week: 490 rows, two pages of a load. Swapped, every lesson is in other cells, so a save of it gives
// nearly every row a new id.
struct FullWeek {
    explicit FullWeek(const OwnerSession& o) {
        const QString subject = o.subject();
        for (int t = 0; t < 14; ++t) {
            const QString teacher = o.teacher(QStringLiteral("معلم %1").arg(t));
            auto lesson = [&](int count) {
                return o.lesson(subject, 1,
                                Json{{"teacher_id", s(teacher)},
                                     {"class_ids", Json::array({s(QStringLiteral("c%1").arg(t))})},
                                     {"periods_count", count}});
            };
            x << lesson(18);
            y << lesson(17);
        }
        o.insert("schedule_slots", rows(false));
    }
    // X in the first 18 cells of the week and Y in the rest; swapped, Y in the first 17 and X in the rest.
    Json rows(bool swapped) const {
        Json out = Json::array();
        for (qsizetype t = 0; t < x.size(); ++t)
            for (int cell = 0; cell < 35; ++cell) {
                const bool first = cell < (swapped ? 17 : 18);
                out.push_back(slotRow(first != swapped ? x.at(t) : y.at(t), cell / 7, cell % 7));
            }
        return out;
    }
    QStringList cells(bool swapped) const {
        QStringList out;
        for (const Json& r : rows(swapped))
            out << QStringLiteral("%1@%2.%3")
                       .arg(json::textOr(r, "lesson_id"))
                       .arg(json::intOf(r["day_index"]).value_or(-1))
                       .arg(json::intOf(r["period_index"]).value_or(-1));
        out.sort();
        return out;
    }
    QStringList x, y;
};

}  // namespace

class TestTimetableTwoMachines : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();

private slots:
    // Machine A's load reads its first page, then machine B saves the swapped week (new rows, new ids),
    // then A reads on: A holds B's timetable whole, no row twice and none missing, and its save keeps it.
    void loadDuringAnotherSaveReadsOneTimetable() {
        const OwnerSession o(m_backend);
        const FullWeek week(o);
        FailingProxy proxy(m_backend.url());
        SessionClient session(proxy.url(), m_backend, o.owner);
        Machine a(*session.client, o.schoolId(), QStringLiteral("master"));

        proxy.holdFrom(QStringLiteral("GET /rest/v1/schedule_slots"), 2);
        QCoro::Task<> loading = a.load();
        QTRY_COMPARE_WITH_TIMEOUT(proxy.heldCount(), 1, 60000);
        ScheduleSlotRows swapped;
        for (const Json& r : week.rows(true))
            swapped.append(r);
        const TimetableRepository b(o.client());
        runTask(b.saveManualChanges(o.schoolId(), swapped, false, 1));
        proxy.release();
        runTask(std::move(loading));

        QVERIFY(!a.session().loadError());
        QCOMPARE(cellsOf(o), week.cells(true));
        QCOMPARE(editorCells(a.editor(), o.schoolId()), week.cells(true));
        QVERIFY(runTask(a.save()));
        QCOMPARE(cellsOf(o), week.cells(true));
    }

    void laterSaveIsRefusedUntilChosen_data() {
        QTest::addColumn<QString>("view");
        QTest::addColumn<bool>("reload");
        QTest::addRow("master, kept, then saved over") << "master" << false;
        QTest::addRow("master, reloaded") << "master" << true;
        QTest::addRow("teachers' week, kept, then saved over") << "teachers" << false;
        QTest::addRow("classes' week, reloaded") << "classes" << true;
    }

    // Machines A and B load one timetable; A moves L and saves, then B, which moved M, saves: B is refused
    // and asked, A's save stays. Kept: B's edits stay unsaved and a warning says why; a second save over it
    // stores B's timetable, and A, behind it now, is refused in turn. Reloaded: B shows A's timetable, and
    // its next edit saves on top of it.
    void laterSaveIsRefusedUntilChosen() {
        QFETCH(QString, view);
        QFETCH(bool, reload);
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        const QString t = o.teacher(QStringLiteral("أحمد"));
        const QString l = o.lesson(subject, 1, Json{{"teacher_id", s(t)}});
        const QString m = o.lesson(subject, 1, Json{{"teacher_id", s(t)}});
        o.insert("schedule_slots", Json::array({slotRow(l, 0, 0), slotRow(m, 1, 0)}));
        SessionClient other(m_backend.url(), m_backend, o.owner);
        Machine a(o.client(), o.schoolId(), view);
        Machine b(*other.client, o.schoolId(), view);
        runTask(a.load());
        runTask(b.load());

        moveSingle(a.editor(), t, 0, 2);
        moveSingle(b.editor(), t, 1, 3);
        QVERIFY(runTask(a.save()));
        const QStringList saved = sorted({l + "@2.0", m + "@1.0"});
        QCOMPARE(cellsOf(o), saved);

        b.prompts.conflictAnswers = {reload ? SaveConflictChoice::Reload : SaveConflictChoice::Dismissed};
        QVERIFY(!runTask(b.save()));
        QCOMPARE(b.prompts.conflictAsked, 1);
        QCOMPARE(cellsOf(o), saved);
        // The question counted what saving over it replaces: both stored periods go, B's two come.
        const SaveConflictScope asked = b.prompts.scopes.first();
        QVERIFY(asked.counted);
        QCOMPARE((QList<int>{asked.storedPeriods, asked.removed, asked.added, asked.changed, asked.lessons}),
                 (QList<int>{2, 2, 2, 0, 2}));
        if (reload) {
            QVERIFY(!b.session().hasUnsavedChanges());
            QCOMPARE(editorCells(b.editor(), o.schoolId()), saved);
            moveSingle(b.editor(), t, 1, 3);
            QVERIFY(runTask(b.save()));
            QCOMPARE(b.prompts.conflictAsked, 1);
            QCOMPARE(cellsOf(o), sorted({l + "@2.0", m + "@3.0"}));
            return;
        }
        QVERIFY(b.session().hasUnsavedChanges());
        QVERIFY2(b.prompts.messages.last().contains(QStringLiteral("تغيّر من جهاز آخر")),
                 qPrintable(b.prompts.messages.last()));
        b.prompts.conflictAnswers = {SaveConflictChoice::SaveOver};
        QVERIFY(runTask(b.save()));
        QCOMPARE(b.prompts.conflictAsked, 2);
        QVERIFY(!b.session().hasUnsavedChanges());
        QCOMPARE(cellsOf(o), sorted({l + "@0.0", m + "@3.0"}));
        // B goes on from its own save without a question.
        moveSingle(b.editor(), t, 3, 4);
        QVERIFY(runTask(b.save()));
        QCOMPARE(b.prompts.conflictAsked, 2);

        moveSingle(a.editor(), t, 2, 1);
        QVERIFY(!runTask(a.save()));
        QCOMPARE(a.prompts.conflictAsked, 1);
        QCOMPARE(cellsOf(o), sorted({l + "@0.0", m + "@4.0"}));
    }
    // Writes made at once move the revision as a save does: a lock set on machine A, or a kick-out that A
    // undid (the lesson written back), is not saved over by machine B, which loaded before, without the
    // question; A goes on from the revision its write took back, without one.
    void writesMadeAtOnceAreNotSavedOverUnasked_data() {
        QTest::addColumn<bool>("undoOfAKickOut");
        QTest::addRow("a lock") << false;
        QTest::addRow("an undone kick-out") << true;
    }
    void writesMadeAtOnceAreNotSavedOverUnasked() {
        QFETCH(bool, undoOfAKickOut);
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        const QString t = o.teacher(QStringLiteral("أحمد"));
        const QString l = o.lesson(subject, 1, Json{{"teacher_id", s(t)}});
        const QString m = o.lesson(subject, 1, Json{{"teacher_id", s(t)}});
        const QString k = o.lesson(subject, 1, Json{{"teacher_id", s(t)}});  // in the store
        o.insert("schedule_slots", Json::array({slotRow(l, 0, 0), slotRow(m, 1, 0)}));
        SessionClient other(m_backend.url(), m_backend, o.owner);
        Machine a(o.client(), o.schoolId(), QStringLiteral("master"));
        Machine b(*other.client, o.schoolId(), QStringLiteral("master"));
        runTask(a.load());
        QStringList stored;
        if (undoOfAKickOut) {
            // A kicks M out with K (M deleted at once), B loads, A undoes (M written back).
            const SlotEntry shown = *a.editor()._findSlot(t, 1, 0);
            runTask(a.master->_kickOutAndPlace(
                shown, DraggableLessonData{*a.master->lessonById(k), std::nullopt, std::nullopt, std::nullopt}, t, 1, 0));
            QCOMPARE(cellsOf(o), QStringList{l + "@0.0"});
            runTask(b.load());
            QVERIFY(runTask(a.master->_undo()));
            QVERIFY(!a.session().hasUnsavedChanges());
            stored = sorted({l + "@0.0", m + "@1.0"});
        } else {
            runTask(b.load());
            runTask(a.master->_toggleSlotLock(t, 0, 0));
            stored = sorted({l + "@0.0*", m + "@1.0"});
        }
        QCOMPARE(cellsOf(o), stored);

        if (undoOfAKickOut)
            moveSingle(b.editor(), t, 0, 3);
        else
            moveSingle(b.editor(), t, 1, 3);
        QVERIFY(!runTask(b.save()));
        QCOMPARE(b.prompts.conflictAsked, 1);
        QCOMPARE(cellsOf(o), stored);

        // A's own write is no conflict for A.
        moveSingle(a.editor(), t, 1, 4);
        QVERIFY(runTask(a.save()));
        QCOMPARE(a.prompts.conflictAsked, 0);
    }

    // A kick-out undone after another machine lowered the kicked lesson to the period it still holds
    // (nothing to take off, so the timetable's revision stayed): the period is not written back above the
    // lesson's weekly count, the undo says so, and the editor holds what is stored.
    void undoAfterTheLessonWasLoweredElsewhere() {
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        const QString t = o.teacher(QStringLiteral("أحمد"));
        const QString m = o.lesson(subject, 1, Json{{"teacher_id", s(t)}, {"periods_count", 2}});
        const QString k = o.lesson(subject, 1, Json{{"teacher_id", s(t)}});  // in the store
        o.insert("schedule_slots", Json::array({slotRow(m, 1, 0), slotRow(m, 2, 0)}));
        Machine a(o.client(), o.schoolId(), QStringLiteral("master"));
        runTask(a.load());
        const SlotEntry shown = *a.editor()._findSlot(t, 1, 0);
        runTask(a.master->_kickOutAndPlace(
            shown, DraggableLessonData{*a.master->lessonById(k), std::nullopt, std::nullopt, std::nullopt}, t, 1, 0));
        QCOMPARE(cellsOf(o), QStringList{m + "@2.0"});
        o.patch(QStringLiteral("lessons"), QStringLiteral("id=eq.") + m, Json{{"periods_count", 1}});
        a.prompts.messages.clear();

        QVERIFY(runTask(a.master->_undo()));
        QCOMPARE(cellsOf(o), QStringList{m + "@2.0"});
        QCOMPARE(editorCells(a.editor(), o.schoolId()), QStringList{m + "@2.0"});
        QVERIFY(!a.session().hasUnsavedChanges());
        QVERIFY2(!a.prompts.messages.isEmpty() &&
                     a.prompts.messages.last().contains(QStringLiteral("لم تُعَد إلى الجدول حصة واحدة تزيد على عدد حصص دروسها في الخطة")),
                 qPrintable(a.prompts.messages.join('\n')));
    }

    void undoOfADoubleRefusedInPart_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("remaining");  // the store's "باقي" for the double after the undo; 0: not offered
        QTest::addRow("its teacher given a lesson at its second period") << "busy" << 2;
        QTest::addRow("lowered to the block it still holds") << "lowered" << 0;
    }
    // A double (two blocks a week) kicked out of Monday, then another machine gives its teacher the lesson
    // stored at its second period there, or lowers it to one block: the undo puts the Monday block back
    // whole or not at all, never its first period alone, and the store offers the double as the school now
    // holds it.
    void undoOfADoubleRefusedInPart() {
        QFETCH(QString, change);
        QFETCH(int, remaining);
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        const QString t = o.teacher(QStringLiteral("أحمد"));
        const QString other = o.teacher(QStringLiteral("باسم"));
        QStringList classes;  // the store offers only lessons of the school's classes
        for (const char* name : {"الأول", "الثاني", "الثالث"})
            classes << OwnerSession::idOf(o.insertOne("classes", Json{{"name", name}}));
        const auto lesson = [&](const QString& teacher, const QString& cls, Json extra) {
            extra["teacher_id"] = s(teacher);
            extra["class_ids"] = Json::array({s(cls)});
            return o.lesson(subject, 1, extra);
        };
        const QString d = lesson(t, classes[0], Json{{"periods_count", 2}, {"duration", 2}});
        const QString k = lesson(t, classes[1], Json::object());
        const QString m = lesson(other, classes[2], Json::object());
        o.insert("schedule_slots", Json::array({slotRow(d, 1, 0), slotRow(d, 1, 1), slotRow(d, 2, 0), slotRow(d, 2, 1),
                                                slotRow(m, 1, 1)}));
        Machine a(o.client(), o.schoolId(), QStringLiteral("master"));
        runTask(a.load());
        const SlotEntry shown = *a.editor()._findSlot(t, 1, 0);
        runTask(a.master->_kickOutAndPlace(
            shown, DraggableLessonData{*a.master->lessonById(k), std::nullopt, std::nullopt, std::nullopt}, t, 1, 0));
        const QStringList left = sorted({d + "@2.0", d + "@2.1", m + "@1.1"});
        QCOMPARE(cellsOf(o), left);

        if (change == QLatin1String("busy"))
            o.patch(QStringLiteral("lessons"), QStringLiteral("id=eq.") + m, Json{{"teacher_id", s(t)}});
        else
            o.patch(QStringLiteral("lessons"), QStringLiteral("id=eq.") + d, Json{{"periods_count", 1}});
        a.prompts.messages.clear();
        QVERIFY(runTask(a.master->_undo()));
        QCOMPARE(cellsOf(o), left);
        QStringList held;
        for (const QString& cell : editorCells(a.editor(), o.schoolId()))
            if (cell.startsWith(d))
                held << cell;
        QCOMPARE(held, sorted({d + "@2.0", d + "@2.1"}));
        QVERIFY2(!a.prompts.messages.isEmpty() && a.prompts.messages.last().contains(QStringLiteral("لم تُعَد إلى الجدول حصتان")) &&
                     a.prompts.messages.last().endsWith(QStringLiteral("؛ والحصة المتصلة لا تُعاد إلا كاملة.")),
                 qPrintable(a.prompts.messages.join('\n')));

        int offered = 0;
        for (const Lesson& l : a.master->_getUnassignedLessons())
            if (l.id == d)
                offered = l.weeklyLessons - a.editor().placedCountForLesson(l.id);
        QCOMPARE(offered, remaining);
    }

    void lockFromAnEditorBehind_data() {
        QTest::addColumn<bool>("unsavedEdit");
        QTest::addColumn<bool>("saveOver");
        QTest::addRow("nothing unsaved") << false << false;
        QTest::addRow("an unsaved edit, left") << true << false;
        QTest::addRow("an unsaved edit, saved over") << true << true;
    }
    // A saves its timetable (L and M moved); B, loaded before, locks the teacher's Wednesday period 1 without
    // a reason, where M stands now. With nothing unsaved, B reads A's timetable and locks on it, without a
    // question: M leaves with the lock, A's move of L stays. With an unsaved edit B is asked as a save is:
    // left, nothing is stored, neither the closed period nor a deletion; saved over, B's timetable is stored
    // and the period closed on it. The bar never says a lock was not stored when it was.
    void lockFromAnEditorBehind() {
        QFETCH(bool, unsavedEdit);
        QFETCH(bool, saveOver);
        const SaveConflictChoice answer = saveOver ? SaveConflictChoice::SaveOver : SaveConflictChoice::Dismissed;
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        const QString t = o.teacher(QStringLiteral("أحمد"));
        const QString l = o.lesson(subject, 1, Json{{"teacher_id", s(t)}});
        const QString m = o.lesson(subject, 1, Json{{"teacher_id", s(t)}});
        o.insert("schedule_slots", Json::array({slotRow(l, 0, 0), slotRow(m, 1, 0)}));
        SessionClient other(m_backend.url(), m_backend, o.owner);
        Machine a(o.client(), o.schoolId(), QStringLiteral("master"));
        Machine b(*other.client, o.schoolId(), QStringLiteral("master"));
        runTask(a.load());
        runTask(b.load());
        moveSingle(a.editor(), t, 0, 2);
        moveSingle(a.editor(), t, 1, 3);
        QVERIFY(runTask(a.save()));
        const QStringList aSaved = sorted({l + "@2.0", m + "@3.0"});
        QCOMPARE(cellsOf(o), aSaved);

        if (unsavedEdit)
            moveSingle(b.editor(), t, 0, 4);
        b.prompts.lockAnswers = {LockChoice::Plain};
        b.prompts.conflictAnswers = {answer};
        runTask(b.master->_handleSlotDoubleTap(t, 3, 0));
        const Json closed = Json::parse(R"({"الأربعاء": {"0": null}})");
        if (!unsavedEdit) {
            QCOMPARE(b.prompts.conflictAsked, 0);
            QCOMPARE(cellsOf(o), QStringList{l + "@2.0"});
            QCOMPARE(storedUnavailable(o, t), closed);
            QCOMPARE(editorCells(b.editor(), o.schoolId()), QStringList{l + "@2.0"});
            QVERIFY(!b.session().hasUnsavedChanges());
            QVERIFY(!b.teachers.teachers().first().isAvailable(QStringLiteral("الأربعاء"), 0));
            for (const QString& message : b.prompts.messages)
                QVERIFY2(!message.contains(QStringLiteral("لم يُحفظ")), qPrintable(message));
            // B goes on from there: its next edit saves without a question, over A's L.
            moveSingle(b.editor(), t, 2, 4);
            QVERIFY(runTask(b.save()));
            QCOMPARE(b.prompts.conflictAsked, 0);
            QCOMPARE(cellsOf(o), QStringList{l + "@4.0"});
            return;
        }
        QCOMPARE(b.prompts.conflictAsked, 1);
        if (answer == SaveConflictChoice::Dismissed) {
            QCOMPARE(cellsOf(o), aSaved);
            QCOMPARE(storedUnavailable(o, t), Json::object());
            QVERIFY(b.teachers.teachers().first().isAvailable(QStringLiteral("الأربعاء"), 0));
            QVERIFY(b.session().hasUnsavedChanges());
            QVERIFY2(b.prompts.messages.last().contains(QStringLiteral("لم يُحفظ")), qPrintable(b.prompts.messages.last()));
            return;
        }
        QCOMPARE(cellsOf(o), sorted({l + "@4.0", m + "@1.0"}));
        QCOMPARE(storedUnavailable(o, t), closed);
        QVERIFY(!b.session().hasUnsavedChanges());
    }

    void teacherWritesKeepAnotherMachinesFields_data() {
        QTest::addColumn<QString>("write");
        QTest::addRow("the row menu's lock") << QStringLiteral("row lock");
        QTest::addRow("the takhfeef removal") << QStringLiteral("takhfeef");
        QTest::addRow("a class week's cell lock") << QStringLiteral("cell lock");
    }
    // Machine B loaded the teachers (Sunday period 1 off for "تخفيف", Sunday period 2 for a meeting); then
    // machine A gives the teacher a login number, notes and a main subject and closes Monday period 1 from
    // the teacher's week. B's write, from the master's row menu, its takhfeef removal or a cell lock in a
    // class week, changes only what it changes, on the teacher as stored: A's fields and A's closed period
    // stay.
    void teacherWritesKeepAnotherMachinesFields() {
        QFETCH(QString, write);
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        const QString t = o.teacher(QStringLiteral("أحمد"),
                                    Json{{"unavailable_slots", Json::parse(R"({"الأحد": {"0": "تخفيف", "1": "اجتماع"}})")}});
        const QString l = o.lesson(subject, 1, Json{{"teacher_id", s(t)}});
        o.insert("schedule_slots", Json::array({slotRow(l, 3, 3)}));
        SessionClient other(m_backend.url(), m_backend, o.owner);
        Machine a(o.client(), o.schoolId(), QStringLiteral("teachers"));
        Machine b(*other.client, o.schoolId(), write == QLatin1String("cell lock") ? QStringLiteral("classes")
                                                                                  : QStringLiteral("master"));
        runTask(a.load());
        runTask(b.load());

        const quint32 draw = QRandomGenerator::global()->bounded(10000000u, 99999999u);
        const std::string phone = "9665" + std::to_string(draw);
        o.patch(QStringLiteral("teachers"), QStringLiteral("id=eq.") + t,
                Json{{"phone", phone}, {"notes", "رائد فصل"}, {"subjects_id", s(subject)}});
        a.prompts.lockAnswers = {LockChoice::Plain};
        runTask(a.session()._handleSlotDoubleTap(t, 1, 0));
        QCOMPARE(storedUnavailable(o, t),
                 Json::parse(R"({"الأحد": {"0": "تخفيف", "1": "اجتماع"}, "الاثنين": {"0": null}})"));

        Json unavailable = Json::parse(R"({"الأحد": {"0": "تخفيف", "1": "اجتماع"}, "الاثنين": {"0": null}})");
        bool locked = false;
        if (write == QLatin1String("row lock")) {
            runTask(b.master->_toggleTeacherLock(b.teachers.teachers().first()));
            locked = true;
        } else if (write == QLatin1String("takhfeef")) {
            runTask(b.master->_clearTakhfeefExemptions());
            unavailable = Json::parse(R"({"الأحد": {"1": "اجتماع"}, "الاثنين": {"0": null}})");
        } else {
            b.prompts.lockAnswers = {LockChoice::Plain};
            runTask(b.session()._handleSlotDoubleTap(t, 2, 0));
            unavailable["الثلاثاء"] = Json::parse(R"({"0": null})");
        }
        const Json row = o.select("teachers", QStringLiteral("id=eq.") + t).at(0);
        QCOMPARE(row["phone"], Json(phone));
        QCOMPARE(row["notes"], Json("رائد فصل"));
        QCOMPARE(row["subjects_id"], Json(s(subject)));
        QCOMPARE(row["is_timetable_locked"], Json(locked));
        QCOMPARE(storedUnavailable(o, t), unavailable);
        // B's list holds the teacher as stored.
        const Teacher shown = b.teachers.teachers().first();
        QCOMPARE(shown.phone, std::optional<QString>(QString::fromStdString(phone)));
        QCOMPARE(Teacher::unavailableSlotsToJson(shown.unavailableSlots), unavailable);
        for (const QString& message : b.prompts.messages)
            QVERIFY2(!message.contains(QStringLiteral("تعذّر")), qPrintable(message));
    }

    // B, with nothing unsaved and behind A's save (L moved from Sunday to Tuesday), drops K from the store on
    // U's Sunday period 1, where B still shows L of the same class: the kick-out is made on the stored
    // timetable, without a question. L is no longer in the way there, so nothing is deleted; K is placed.
    void kickOutFromAnEditorBehind() {
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        const QString t = o.teacher(QStringLiteral("أحمد"));
        const QString u = o.teacher(QStringLiteral("بشير"));
        const Json cls = Json::array({"c1"});
        const QString l = o.lesson(subject, 1, Json{{"teacher_id", s(t)}, {"class_ids", cls}});
        const QString k = o.lesson(subject, 1, Json{{"teacher_id", s(u)}, {"class_ids", cls}});
        o.insert("schedule_slots", Json::array({slotRow(l, 0, 0)}));
        SessionClient other(m_backend.url(), m_backend, o.owner);
        Machine a(o.client(), o.schoolId(), QStringLiteral("master"));
        Machine b(*other.client, o.schoolId(), QStringLiteral("master"));
        runTask(a.load());
        runTask(b.load());
        moveSingle(a.editor(), t, 0, 2);
        QVERIFY(runTask(a.save()));

        const SlotEntry shown = *b.editor()._findSlot(t, 0, 0);
        runTask(b.master->_kickOutAndPlace(
            shown, DraggableLessonData{*b.master->lessonById(k), std::nullopt, std::nullopt, std::nullopt}, u, 0, 0));
        QCOMPARE(b.prompts.conflictAsked, 0);
        QCOMPARE(cellsOf(o), QStringList{l + "@2.0"});
        QCOMPARE(editorCells(b.editor(), o.schoolId()), sorted({l + "@2.0", k + "@0.0"}));
        QVERIFY(b.session().hasUnsavedChanges());
        QVERIFY(runTask(b.save()));
        QCOMPARE(b.prompts.conflictAsked, 0);
        QCOMPARE(cellsOf(o), sorted({l + "@2.0", k + "@0.0"}));
    }

    void writeAfterASaveWhoseAnswerWasCut_data() {
        QTest::addColumn<QString>("write");
        for (const char* write : {"unavailable lock", "slot lock", "kick-out"})
            QTest::newRow(write) << QString::fromLatin1(write);
    }
    // A's save is stored but its answer is cut on the way; A then writes at once. The write first sends the
    // save again with its id (the server knows it for A's own), then writes: no question about A's own save,
    // nothing of it lost, and A goes on saving without one.
    void writeAfterASaveWhoseAnswerWasCut() {
        QFETCH(QString, write);
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        const QString t = o.teacher(QStringLiteral("أحمد"));
        const QString u = o.teacher(QStringLiteral("بشير"));
        const Json cls = Json::array({"c1"});
        const QString l = o.lesson(subject, 1, Json{{"teacher_id", s(t)}});
        const QString m = o.lesson(subject, 1, Json{{"teacher_id", s(t)}, {"class_ids", cls}});
        const QString k = o.lesson(subject, 1, Json{{"teacher_id", s(u)}, {"class_ids", cls}});
        o.insert("schedule_slots", Json::array({slotRow(l, 0, 0), slotRow(m, 1, 0)}));
        FailingProxy proxy(m_backend.url());
        SessionClient session(proxy.url(), m_backend, o.owner);
        Machine a(*session.client, o.schoolId(), QStringLiteral("master"));
        runTask(a.load());

        moveSingle(a.editor(), t, 0, 2);
        proxy.cutAnswers(QStringLiteral("POST /rest/v1/rpc/replace_schedule_slots"), 2);  // and its send again
        QVERIFY(!runTask(a.save()));
        QCOMPARE(cellsOf(o), sorted({l + "@2.0", m + "@1.0"}));  // stored all the same

        QStringList expected;
        if (write == "unavailable lock") {
            a.prompts.lockAnswers = {LockChoice::Plain};
            runTask(a.master->_handleSlotDoubleTap(t, 1, 0));
            expected = QStringList{l + "@2.0"};
            QCOMPARE(storedUnavailable(o, t), Json::parse(R"({"الاثنين": {"0": null}})"));
        } else if (write == "slot lock") {
            runTask(a.master->_toggleSlotLock(t, 2, 0));
            expected = sorted({l + "@2.0*", m + "@1.0"});
        } else {
            const SlotEntry shown = *a.editor()._findSlot(t, 1, 0);
            runTask(a.master->_kickOutAndPlace(
                shown, DraggableLessonData{*a.master->lessonById(k), std::nullopt, std::nullopt, std::nullopt}, u, 1, 0));
            expected = QStringList{l + "@2.0"};
        }
        QCOMPARE(a.prompts.conflictAsked, 0);
        QCOMPARE(cellsOf(o), expected);
        QCOMPARE(proxy.requests().count(QStringLiteral("POST /rest/v1/rpc/replace_schedule_slots")), 3);
        // Found stored, the save is said saved, with what the write says.
        QTRY_VERIFY2(a.prompts.messages.size() > 1 &&
                         a.prompts.messages.last().startsWith(QStringLiteral("✅ تم حفظ الجدول بالكامل")),
                     qPrintable(a.prompts.messages.join(QStringLiteral(" | "))));
        for (const QString& message : a.prompts.messages.mid(1))
            QVERIFY2(!message.contains(QStringLiteral("لم يُحفظ")) && !message.startsWith(QStringLiteral("❌")) &&
                         !message.startsWith(QStringLiteral("خطأ")),
                     qPrintable(message));
        QCOMPARE(a.session().hasUnsavedChanges(), write == "kick-out");  // K placed, not saved yet
        moveSingle(a.editor(), t, 2, 4);
        QVERIFY(runTask(a.save()));
        QCOMPARE(a.prompts.conflictAsked, 0);
    }

    // A delete that takes slots with it (a lesson, a teacher, a subject, the study plan) moves the revision:
    // the other machine's open editor gets the question, not a failed save naming a missing lesson.
    void deletesThatRemoveSlotsAsk_data() {
        QTest::addColumn<QString>("what");
        for (const char* what : {"lesson", "teacher", "subject", "study plan"})
            QTest::newRow(what) << QString::fromLatin1(what);
    }
    void deletesThatRemoveSlotsAsk() {
        QFETCH(QString, what);
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        const QString other = o.subject(QStringLiteral("علوم"));
        const QString t = o.teacher(QStringLiteral("أحمد"));
        const QString u = o.teacher(QStringLiteral("بشير"));
        const QString l = o.lesson(subject, 1, Json{{"teacher_id", s(t)}});
        const QString m = o.lesson(other, 1, Json{{"teacher_id", s(u)}});
        o.insert("schedule_slots", Json::array({slotRow(l, 0, 0), slotRow(m, 1, 0)}));
        Machine b(o.client(), o.schoolId(), QStringLiteral("master"));
        runTask(b.load());

        const auto call = [&](const char* function, Json args) {
            args["p_school_id"] = s(o.schoolId());
            const auto answer = o.backend.request("POST", QStringLiteral("/rest/v1/rpc/") + function, args,
                                                  o.owner.accessToken);
            QCOMPARE(answer.status, 200);
        };
        if (what == "lesson")
            o.remove(QStringLiteral("lessons"), m);
        else if (what == "teacher")
            call("delete_teacher", Json{{"p_teacher_id", s(u)}});
        else if (what == "subject")
            call("delete_subject", Json{{"p_subject_id", s(other)}});
        else
            call("delete_study_plan", Json{{"p_schedule_version", 1}});
        const QStringList left = cellsOf(o);

        moveSingle(b.editor(), t, 0, 3);
        QVERIFY(!runTask(b.save()));
        QCOMPARE(b.prompts.conflictAsked, 1);
        for (const QString& message : b.prompts.messages)
            QVERIFY2(!message.startsWith(QStringLiteral("❌")), qPrintable(message));
        QCOMPARE(cellsOf(o), left);
    }

    // Machine A deletes what machine B's timetable holds periods of (a study-plan line, a teacher or a subject
    // with their lessons, a classroom) while B has an unsaved move: B is asked, and the question names the
    // periods that cannot be kept apart from what saving over replaces; "الحفظ فوقه" stores B's timetable
    // without them (a deleted room cleared from its period), never a refusal, and B goes on from there.
    void saveOverAnotherMachinesDelete_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("view");
        QTest::newRow("lesson, master") << "lesson" << "master";
        QTest::newRow("teacher, master") << "teacher" << "master";
        QTest::newRow("subject, teachers' week") << "subject" << "teachers";
        QTest::newRow("classroom, classes' week") << "classroom" << "classes";
    }
    void saveOverAnotherMachinesDelete() {
        QFETCH(QString, what);
        QFETCH(QString, view);
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        const QString other = o.subject(QStringLiteral("علوم"));
        const QString t = o.teacher(QStringLiteral("أحمد"));
        const QString u = o.teacher(QStringLiteral("بشير"));
        const QString room = o.classroom();
        const QString l = o.lesson(subject, 1, Json{{"teacher_id", s(t)}});
        const QString n = o.lesson(subject, 1, Json{{"teacher_id", s(t)}});
        const QString m = o.lesson(other, 1, Json{{"teacher_id", s(u)}, {"periods_count", 2}});
        Json roomed = slotRow(n, 4, 0);
        roomed["assigned_room_id"] = s(room);
        o.insert("schedule_slots", Json::array({slotRow(l, 0, 0), roomed, slotRow(m, 1, 0), slotRow(m, 2, 0)}));
        SessionClient second(m_backend.url(), m_backend, o.owner);
        Machine b(*second.client, o.schoolId(), view);
        runTask(b.load());
        moveSingle(b.editor(), t, 0, 3);

        const auto call = [&](const char* function, Json args) {
            args["p_school_id"] = s(o.schoolId());
            const auto answer = o.backend.request("POST", QStringLiteral("/rest/v1/rpc/") + function, args,
                                                  o.owner.accessToken);
            QCOMPARE(answer.status, 200);
        };
        if (what == "lesson")
            o.remove(QStringLiteral("lessons"), m);
        else if (what == "teacher")
            call("delete_teacher", Json{{"p_teacher_id", s(u)}});
        else if (what == "subject")
            call("delete_subject", Json{{"p_subject_id", s(other)}});
        else
            call("delete_classroom", Json{{"p_classroom_id", s(room)}});
        const bool roomGone = what == "classroom";

        b.prompts.conflictAnswers = {SaveConflictChoice::SaveOver};
        QVERIFY(runTask(b.save()));
        QCOMPARE(b.prompts.conflictAsked, 1);
        const SaveConflictScope asked = b.prompts.scopes.first();
        QVERIFY(asked.counted);
        if (roomGone) {
            QCOMPARE(asked.lostPeriods, 0);
            QCOMPARE(cellsOf(o), sorted({l + "@3.0", n + "@4.0", m + "@1.0", m + "@2.0"}));
        } else {
            // M's two periods are not among what saving over adds: they are named as periods that cannot
            // be kept.
            QCOMPARE((QList<int>{asked.storedPeriods, asked.removed, asked.added, asked.changed, asked.lostPeriods}),
                     (QList<int>{2, 1, 1, 0, 2}));
            QCOMPARE(asked.lostLessons, QStringList{QStringLiteral("علوم - بشير")});
            const QString text = asked.questionText();
            QVERIFY2(text.contains(QStringLiteral("لا يمكن إبقاء حصتين")) && text.contains(QStringLiteral("علوم")),
                     qPrintable(text));
            QCOMPARE(cellsOf(o), sorted({l + "@3.0", n + "@4.0+room"}));
            QVERIFY(!b.session().lessonById(m));
            QCOMPARE(b.editor().placedCountForLesson(m), 0);
        }
        for (const QString& message : b.prompts.messages)
            QVERIFY2(!message.startsWith(QStringLiteral("❌")), qPrintable(message));
        QVERIFY(!b.session().hasUnsavedChanges());

        // B goes on from its own save without a question.
        moveSingle(b.editor(), t, 3, 2);
        QVERIFY(runTask(b.save()));
        QCOMPARE(b.prompts.conflictAsked, 1);
        QVERIFY(cellsOf(o).contains(l + "@2.0"));
    }

    // A lesson that B placed from the store (it had no stored period) is deleted on machine A: the timetable's
    // revision does not move, so B's save is no conflict; it stores the rest without the lesson instead of
    // failing on its key, says so, and the lesson leaves B's editor.
    void saveOfALessonDeletedMeanwhile() {
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        const QString t = o.teacher(QStringLiteral("أحمد"));
        const QString l = o.lesson(subject, 1, Json{{"teacher_id", s(t)}});
        const QString k = o.lesson(subject, 1, Json{{"teacher_id", s(t)}});
        o.insert("schedule_slots", Json::array({slotRow(l, 0, 0)}));
        SessionClient second(m_backend.url(), m_backend, o.owner);
        Machine b(*second.client, o.schoolId(), QStringLiteral("master"));
        runTask(b.load());
        TimetableEditor& ed = b.editor();
        ed.beginEdit();
        ed._putLessonBlockInMap(*b.session().lessonById(k), t, 2, 0, false);
        ed.endEdit();
        moveSingle(ed, t, 0, 3);

        o.remove(QStringLiteral("lessons"), k);
        QVERIFY(runTask(b.save()));
        QCOMPARE(b.prompts.conflictAsked, 0);
        QCOMPARE(cellsOf(o), QStringList{l + "@3.0"});
        QVERIFY2(b.prompts.messages.last().contains(QStringLiteral("دون حصة واحدة")), qPrintable(b.prompts.messages.last()));
        QVERIFY(!b.session().hasUnsavedChanges());
        QCOMPARE(ed.placedCountForLesson(k), 0);
        QVERIFY(!b.session().lessonById(k));
    }

    // Machine A locks a cell of T (T unavailable there, its lesson L kicked out: two writes) while machine B,
    // which loaded before, has moved M: B's save asks. The master counts L's period as one that would land on
    // a cell its teacher made unavailable; saved over, L stays off that cell (back in B's store), M's move is
    // stored, and the bar never says the timetable was saved whole; A's next load has nothing to take off.
    // The teacher's week keeps a period on an unavailable cell, as its load does: saved over, L stays.
    // Machine A lowers T's lesson L from 4 periods a week to 2 while machine B holds the timetable: with L
    // placed four times, A's bulk edit takes two periods off (the revision moves) and B, having moved another
    // lesson, is asked and saves over; with L placed twice, nothing comes off (no revision moves) and B places
    // L's two store cards and saves without a question. Either way two slots of L are stored, the ones the
    // stored timetable held, B's own move is stored, and B's message names what it left out, never "whole";
    // B's editor then holds what is stored.
    void saveOfALessonLoweredElsewhere_data() {
        QTest::addColumn<QString>("view");
        QTest::addColumn<bool>("placedWhole");
        QTest::addRow("saved over, master") << "master" << true;
        QTest::addRow("saved over, teachers' week") << "teachers" << true;
        QTest::addRow("stale store, master") << "master" << false;
    }
    void saveOfALessonLoweredElsewhere() {
        QFETCH(QString, view);
        QFETCH(bool, placedWhole);
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        const QString t = o.teacher(QStringLiteral("أحمد"));
        const QString cls = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "الأول"}}));
        const QString l = o.lesson(subject, 1, Json{{"teacher_id", s(t)}, {"periods_count", 4}, {"class_ids", Json::array({s(cls)})}});
        const QString m = o.lesson(subject, 1, Json{{"teacher_id", s(t)}, {"class_ids", Json::array({"c2"})}});
        Json rows = Json::array({slotRow(l, 0, 0), slotRow(l, 1, 0), slotRow(m, 4, 0)});
        if (placedWhole) {
            rows.push_back(slotRow(l, 2, 0));
            rows.push_back(slotRow(l, 3, 0));
        }
        o.insert("schedule_slots", rows);
        SessionClient second(m_backend.url(), m_backend, o.owner);
        Machine b(*second.client, o.schoolId(), view);
        runTask(b.load());

        const LessonsRepository lessonsA(o.client());
        const QList<PeriodsChange> lowered{{l, 2, 4}};
        PlanSaveAnswer answer = runTask(lessonsA.updateLessonsPeriods(o.schoolId(), lowered, QStringList{}));
        if (placedWhole) {
            QCOMPARE(answer.status, PlanSaveAnswer::Status::Confirm);
            QStringList agreed;
            for (const PlanSlotRemoval& r : answer.removals)
                agreed << r.slotId;
            answer = runTask(lessonsA.updateLessonsPeriods(o.schoolId(), lowered, agreed));
        }
        QCOMPARE(answer.status, PlanSaveAnswer::Status::Saved);
        QCOMPARE(cellsOf(o), sorted({l + "@0.0", l + "@1.0", m + "@4.0"}));

        TimetableEditor& ed = b.editor();
        if (!placedWhole) {
            // B's store still offers L twice: both go to Tuesday and Wednesday.
            const Lesson stale = *b.session().lessonById(l);
            QCOMPARE(stale.weeklyLessons, 4);
            ed.beginEdit();
            ed._putLessonBlockInMap(stale, t, 2, 0, false);
            ed._putLessonBlockInMap(stale, t, 3, 0, false);
            ed.endEdit();
        }
        const Lesson lm = ed.payloadForCell(t, 4, 0)->lesson;
        ed.beginEdit();
        ed.removeBlockAt(t, 4, 0);
        ed._putLessonBlockInMap(lm, t, 4, 1, false);
        ed.endEdit();
        QCOMPARE(ed.placedCountForLesson(l), 4);

        b.prompts.conflictAnswers = {SaveConflictChoice::SaveOver};
        QVERIFY(runTask(b.save()));
        QCOMPARE(b.prompts.conflictAsked, placedWhole ? 1 : 0);
        if (placedWhole) {
            // The question counts L's two periods as left out, not as periods the save adds back.
            const SaveConflictScope asked = b.prompts.scopes.first();
            QCOMPARE((QList<int>{asked.removed, asked.added, asked.overCountPeriods}), (QList<int>{1, 1, 2}));
            QVERIFY2(asked.questionText().contains(QStringLiteral("الثلاثاء الحصة 1، الأربعاء الحصة 1")),
                     qPrintable(asked.questionText()));
        }
        QCOMPARE(cellsOf(o), sorted({l + "@0.0", l + "@1.0", m + "@4.1"}));
        const QString said = b.prompts.messages.last();
        QVERIFY2(said.contains(QStringLiteral("حصتين تزيد على عدد حصص دروسها")) &&
                     said.contains(QStringLiteral("رياضيات - أحمد")) &&
                     said.contains(QStringLiteral("الثلاثاء الحصة 1، الأربعاء الحصة 1")) &&
                     !said.contains(QStringLiteral("بالكامل")),
                 qPrintable(said));
        QCOMPARE(ed.placedCountForLesson(l), 2);
        QVERIFY(!b.session().hasUnsavedChanges());
        // The store counts against L as stored: nothing of it is left to place.
        for (const Lesson& offered : b.session()._getUnassignedLessons())
            QVERIFY2(offered.id != l, qPrintable(QString::number(offered.weeklyLessons)));
    }

    void saveOverAnUnavailableCell_data() {
        QTest::addColumn<QString>("view");
        QTest::newRow("master") << "master";
        QTest::newRow("teachers' week") << "teachers";
    }
    void saveOverAnUnavailableCell() {
        QFETCH(QString, view);
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        const QString t = o.teacher(QStringLiteral("أحمد"));
        const QString l = o.lesson(subject, 1, Json{{"teacher_id", s(t)}});
        const QString m = o.lesson(subject, 1, Json{{"teacher_id", s(t)}});
        o.insert("schedule_slots", Json::array({slotRow(l, 0, 0), slotRow(m, 1, 0)}));
        SessionClient second(m_backend.url(), m_backend, o.owner);
        Machine b(*second.client, o.schoolId(), view);
        runTask(b.load());
        moveSingle(b.editor(), t, 1, 3);

        o.patch(QStringLiteral("teachers"), QStringLiteral("id=eq.") + t,
                Json{{"unavailable_slots", Json::parse(R"({"الأحد": {"0": "اجتماع"}})")}});
        const QString kicked = OwnerSession::idOf(o.select("schedule_slots", QStringLiteral("lesson_id=eq.") + l).at(0));
        o.remove(QStringLiteral("schedule_slots"), kicked);

        b.prompts.conflictAnswers = {SaveConflictChoice::SaveOver};
        QVERIFY(runTask(b.save()));
        QCOMPARE(b.prompts.conflictAsked, 1);
        const SaveConflictScope asked = b.prompts.scopes.first();
        QVERIFY(!b.session().hasUnsavedChanges());
        if (view != "master") {
            QCOMPARE((QList<int>{asked.storedPeriods, asked.removed, asked.added, asked.unavailablePeriods}),
                     (QList<int>{1, 1, 2, 0}));
            QCOMPARE(cellsOf(o), sorted({l + "@0.0", m + "@3.0"}));
            QCOMPARE(b.editor().placedCountForLesson(l), 1);
            return;
        }
        QCOMPARE((QList<int>{asked.storedPeriods, asked.removed, asked.added, asked.unavailablePeriods, asked.lostPeriods}),
                 (QList<int>{1, 1, 1, 1, 0}));
        QVERIFY2(asked.questionText().contains(QStringLiteral("حصة واحدة لديك هنا في خانات جعلها معلموها غير متاحة")),
                 qPrintable(asked.questionText()));
        QCOMPARE(cellsOf(o), QStringList{m + "@3.0"});
        QCOMPARE(b.editor().placedCountForLesson(l), 0);
        for (const QString& message : b.prompts.messages)
            QVERIFY2(!message.contains(QStringLiteral("بالكامل")), qPrintable(message));

        Machine a(o.client(), o.schoolId(), QStringLiteral("master"));
        runTask(a.load());
        QCOMPARE(cellsOf(o), QStringList{m + "@3.0"});
        for (const QString& message : a.prompts.messages)
            QVERIFY2(!message.contains(QStringLiteral("أُخرجت إلى المخزن")), qPrintable(message));
    }

    // Machine A makes a cell unavailable where nothing is stored (the revision stays), and machine B, which
    // loaded before, saves a move into it without a question. A's next load takes that period off, and says
    // on screen whose period, which day and which period it took.
    void loadCleanUpSaysWhatItTookOff() {
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        const QString t = o.teacher(QStringLiteral("أحمد"));
        const QString l = o.lesson(subject, 1, Json{{"teacher_id", s(t)}});
        const QString m = o.lesson(subject, 1, Json{{"teacher_id", s(t)}});
        o.insert("schedule_slots", Json::array({slotRow(l, 0, 0), slotRow(m, 1, 0)}));
        SessionClient second(m_backend.url(), m_backend, o.owner);
        Machine b(*second.client, o.schoolId(), QStringLiteral("master"));
        runTask(b.load());
        moveSingle(b.editor(), t, 1, 2);
        o.patch(QStringLiteral("teachers"), QStringLiteral("id=eq.") + t,
                Json{{"unavailable_slots", Json::parse(R"({"الثلاثاء": {"0": "اجتماع"}})")}});
        QVERIFY(runTask(b.save()));
        QCOMPARE(b.prompts.conflictAsked, 0);
        QCOMPARE(cellsOf(o), sorted({l + "@0.0", m + "@2.0"}));

        Machine a(o.client(), o.schoolId(), QStringLiteral("master"));
        runTask(a.load());
        QCOMPARE(cellsOf(o), QStringList{l + "@0.0"});
        QVERIFY(!a.session().hasUnsavedChanges());
        QVERIFY(!a.prompts.messages.isEmpty());
        const QString said = a.prompts.messages.last();
        QVERIFY2(said.contains(QStringLiteral("أُخرجت إلى المخزن حصة واحدة")) &&
                     said.contains(QStringLiteral("أحمد (الثلاثاء الحصة 1)")),
                 qPrintable(said));
    }

    // Machine A shortens the week where nothing is stored (the revision stays) while machine B has moved a
    // lesson into the period that goes: the database refuses B's save, and B's message bar says why in
    // Arabic, not in the server's English.
    void aRefusedSaveSaysWhyInArabic() {
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        const QString t = o.teacher(QStringLiteral("أحمد"));
        const QString l = o.lesson(subject, 1, Json{{"teacher_id", s(t)}});
        o.insert("schedule_slots", Json::array({slotRow(l, 0, 0)}));
        SessionClient second(m_backend.url(), m_backend, o.owner);
        Machine b(*second.client, o.schoolId(), QStringLiteral("master"));
        runTask(b.load());
        TimetableEditor& ed = b.editor();
        const Lesson lesson = ed.payloadForCell(t, 0, 0)->lesson;
        ed.beginEdit();
        ed.removeBlockAt(t, 0, 0);
        ed._putLessonBlockInMap(lesson, t, 0, 6, false);
        ed.endEdit();
        const auto shortened = o.backend.request(
            "POST", QStringLiteral("/rest/v1/rpc/save_school_settings"),
            Json{{"p_school_id", s(o.schoolId())}, {"p_settings", Json{{"periods_count", 6}}}}, o.owner.accessToken);
        QCOMPARE(shortened.status, 200);

        QVERIFY(!runTask(b.save()));
        QCOMPARE(cellsOf(o), QStringList{l + "@0.0"});
        const QString said = b.prompts.messages.last();
        QVERIFY2(said.startsWith(QStringLiteral("❌ فشل الحفظ: ")) && said.contains(QStringLiteral("خارج أيام الدوام")),
                 qPrintable(said));
        QVERIFY2(!QString(said).remove(QStringLiteral("22023")).contains(QRegularExpression(QStringLiteral("[A-Za-z]"))),
                 qPrintable(said));
    }

    // A save clicked while an undo writes back what its kick-out deleted waits for the undo: the lesson
    // written back and the one that took its place never share the cell.
    void saveWaitsForTheUndo() {
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        const QString t = o.teacher(QStringLiteral("أحمد"));
        const QString l = o.lesson(subject, 1, Json{{"teacher_id", s(t)}});
        const QString m = o.lesson(subject, 1, Json{{"teacher_id", s(t)}});
        const QString k = o.lesson(subject, 1, Json{{"teacher_id", s(t)}});
        o.insert("schedule_slots", Json::array({slotRow(l, 0, 0), slotRow(m, 1, 0)}));
        FailingProxy proxy(m_backend.url());
        SessionClient session(proxy.url(), m_backend, o.owner);
        Machine a(*session.client, o.schoolId(), QStringLiteral("master"));
        runTask(a.load());
        const SlotEntry shown = *a.editor()._findSlot(t, 1, 0);
        runTask(a.master->_kickOutAndPlace(
            shown, DraggableLessonData{*a.master->lessonById(k), std::nullopt, std::nullopt, std::nullopt}, t, 1, 0));

        proxy.holdRequests(QStringLiteral("POST /rest/v1/rpc/insert_schedule_rows"));
        QCoro::Task<bool> undo = a.master->_undo();
        QTRY_COMPARE_WITH_TIMEOUT(proxy.heldCount(), 1, 60000);
        QCoro::Task<bool> save = a.save();
        QVERIFY(!a.session().isSaving());
        proxy.release();
        QVERIFY(runTask(std::move(undo)));
        QVERIFY(runTask(std::move(save)));
        QCOMPARE(proxy.requests().count(QStringLiteral("POST /rest/v1/rpc/replace_schedule_slots")), 0);
        QCOMPARE(cellsOf(o), sorted({l + "@0.0", m + "@1.0"}));
        QVERIFY(!a.session().hasUnsavedChanges());
    }

    // A save stored whose answer was lost on the way: saved again, it is this editor's own save, not
    // another machine's (no question), whether or not the editor changed since; a save from another
    // machine in between still asks.
    void saveWithItsAnswerLost_data() {
        QTest::addColumn<QString>("between");
        for (const char* between : {"nothing", "an edit", "another machine's save"})
            QTest::newRow(between) << QString::fromLatin1(between);
    }
    void saveWithItsAnswerLost() {
        QFETCH(QString, between);
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        const QString t = o.teacher(QStringLiteral("أحمد"));
        const QString l = o.lesson(subject, 1, Json{{"teacher_id", s(t)}});
        const QString m = o.lesson(subject, 1, Json{{"teacher_id", s(t)}});
        o.insert("schedule_slots", Json::array({slotRow(l, 0, 0), slotRow(m, 1, 0)}));
        FailingProxy proxy(m_backend.url());
        SessionClient session(proxy.url(), m_backend, o.owner);
        Machine a(*session.client, o.schoolId(), QStringLiteral("master"));
        runTask(a.load());

        moveSingle(a.editor(), t, 0, 2);
        proxy.cutAnswers(QStringLiteral("POST /rest/v1/rpc/replace_schedule_slots"), 2);  // and its send again
        QVERIFY(!runTask(a.save()));
        QVERIFY2(a.prompts.messages.last().startsWith(QStringLiteral("⚠️ لا يُعرف إن حُفظ الجدول")),
                 qPrintable(a.prompts.messages.last()));
        QCOMPARE(cellsOf(o), sorted({l + "@2.0", m + "@1.0"}));  // stored all the same

        QStringList expected = sorted({l + "@2.0", m + "@1.0"});
        if (between == "an edit") {
            moveSingle(a.editor(), t, 1, 3);
            expected = sorted({l + "@2.0", m + "@3.0"});
        } else if (between != "nothing") {
            SessionClient other(m_backend.url(), m_backend, o.owner);
            Machine b(*other.client, o.schoolId(), QStringLiteral("master"));
            runTask(b.load());
            moveSingle(b.editor(), t, 1, 4);
            QVERIFY(runTask(b.save()));
            expected = sorted({l + "@2.0", m + "@4.0"});
            const bool saved = runTask(a.save());
            QVERIFY(!saved);
            QCOMPARE(a.prompts.conflictAsked, 1);
            QCOMPARE(cellsOf(o), expected);
            return;
        }
        QVERIFY(runTask(a.save()));
        QCOMPARE(a.prompts.conflictAsked, 0);
        QVERIFY(!a.session().hasUnsavedChanges());
        QCOMPARE(cellsOf(o), expected);
        // And on from there.
        moveSingle(a.editor(), t, 2, 1);
        QVERIFY(runTask(a.save()));
        QCOMPARE(a.prompts.conflictAsked, 0);
    }

    void saveOverReplacesOnlyWhatWasCounted_data() {
        QTest::addColumn<QString>("view");
        QTest::addRow("master") << "master";
        QTest::addRow("teachers' week") << "teachers";
    }

    // B is asked about A's save; while the question is open a third machine saves a timetable of one lesson.
    // B's "الحفظ فوقه" was counted against A's timetable, so it does not replace the third one unasked: B
    // is asked again, with the third timetable counted, and its "إلغاء" leaves that timetable stored.
    void saveOverReplacesOnlyWhatWasCounted() {
        QFETCH(QString, view);
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        const QString t = o.teacher(QStringLiteral("أحمد"));
        const QString l = o.lesson(subject, 1, Json{{"teacher_id", s(t)}});
        const QString m = o.lesson(subject, 1, Json{{"teacher_id", s(t)}});
        o.insert("schedule_slots", Json::array({slotRow(l, 0, 0), slotRow(m, 1, 0)}));
        SessionClient other(m_backend.url(), m_backend, o.owner);
        Machine a(o.client(), o.schoolId(), view);
        Machine b(*other.client, o.schoolId(), view);
        runTask(a.load());
        runTask(b.load());
        moveSingle(a.editor(), t, 0, 2);
        QVERIFY(runTask(a.save()));
        moveSingle(b.editor(), t, 1, 3);

        const TimetableRepository third(o.client());
        b.prompts.whileAsked = [&] {
            ScheduleSlotRows one;
            one.append(slotRow(l, 4, 0));
            runTask(third.saveManualChanges(o.schoolId(), one, false, 1));
        };
        b.prompts.conflictAnswers = {SaveConflictChoice::SaveOver, SaveConflictChoice::Dismissed};
        QVERIFY(!runTask(b.save()));
        QCOMPARE(b.prompts.conflictAsked, 2);
        QCOMPARE(cellsOf(o), QStringList{l + "@4.0"});
        QVERIFY(b.session().hasUnsavedChanges());
        const SaveConflictScope second = b.prompts.scopes.at(1);
        QCOMPARE((QList<int>{second.storedPeriods, second.removed, second.added, second.lessons}),
                 (QList<int>{1, 1, 2, 2}));
        QVERIFY(second.revision > b.prompts.scopes.at(0).revision);
    }

    // A save the server refused (a period past the day's end, the week shortened on another machine) is said
    // once and never sent again: the lock that follows stores, and the save's request went once.
    void refusedSaveIsNotSentAgain() {
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        const QString t = o.teacher(QStringLiteral("أحمد"));
        const QString l = o.lesson(subject, 1, Json{{"teacher_id", s(t)}});
        const QString m = o.lesson(subject, 1, Json{{"teacher_id", s(t)}});
        o.insert("schedule_slots", Json::array({slotRow(l, 0, 0), slotRow(m, 1, 0)}));
        FailingProxy proxy(m_backend.url());
        SessionClient session(proxy.url(), m_backend, o.owner);
        Machine a(*session.client, o.schoolId(), QStringLiteral("master"));
        runTask(a.load());
        TimetableEditor& ed = a.editor();
        const Lesson lesson = ed.payloadForCell(t, 0, 0)->lesson;
        ed.beginEdit();
        ed.removeBlockAt(t, 0, 0);
        ed._putLessonBlockInMap(lesson, t, 0, 6, false);
        ed.endEdit();
        const auto shortened = o.backend.request(
            "POST", QStringLiteral("/rest/v1/rpc/save_school_settings"),
            Json{{"p_school_id", s(o.schoolId())}, {"p_settings", Json{{"periods_count", 6}}}}, o.owner.accessToken);
        QCOMPARE(shortened.status, 200);
        QVERIFY(!runTask(a.save()));
        QVERIFY2(a.prompts.messages.last().startsWith(QStringLiteral("❌ فشل الحفظ: ")), qPrintable(a.prompts.messages.last()));

        for (int i = 0; i < 2; ++i) {
            runTask(a.master->_toggleSlotLock(t, 1, 0));
            QCOMPARE(a.prompts.messages.last(), i == 0 ? QStringLiteral("تم قفل الحصة") : QStringLiteral("تم فتح الحصة"));
        }
        QCOMPARE(cellsOf(o), sorted({l + "@0.0", m + "@1.0"}));
        QCOMPARE(proxy.requests().count(QStringLiteral("POST /rest/v1/rpc/replace_schedule_slots")), 1);
        QCOMPARE(a.prompts.conflictAsked, 0);
    }

    // A save stored whose answer was cut, then a refresh: the refresh finds it stored and says so.
    void refreshFindsALostSaveStored() {
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        const QString t = o.teacher(QStringLiteral("أحمد"));
        const QString l = o.lesson(subject, 1, Json{{"teacher_id", s(t)}});
        o.insert("schedule_slots", Json::array({slotRow(l, 0, 0)}));
        FailingProxy proxy(m_backend.url());
        SessionClient session(proxy.url(), m_backend, o.owner);
        Machine a(*session.client, o.schoolId(), QStringLiteral("master"));
        runTask(a.load());
        moveSingle(a.editor(), t, 0, 2);
        proxy.cutAnswers(QStringLiteral("POST /rest/v1/rpc/replace_schedule_slots"), 2);  // and its send again
        QVERIFY(!runTask(a.save()));
        QVERIFY2(a.prompts.messages.last().startsWith(QStringLiteral("⚠️ لا يُعرف إن حُفظ الجدول")),
                 qPrintable(a.prompts.messages.last()));
        runTask(a.load());
        QTRY_VERIFY2(a.prompts.messages.last().startsWith(QStringLiteral("✅ تم حفظ الجدول")),
                     qPrintable(a.prompts.messages.last()));
        QCOMPARE(cellsOf(o), QStringList{l + "@2.0"});
    }

    // A kick-out's delete is stored but its answer cut: the editor learns it was stored (made again on the
    // stored timetable, it deletes nothing more), says nothing failed, and its next save asks nothing.
    void kickOutWhoseAnswerWasCut() {
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        const QString t = o.teacher(QStringLiteral("أحمد"));
        const QString u = o.teacher(QStringLiteral("بشير"));
        const QString l = o.lesson(subject, 1, Json{{"teacher_id", s(t)}});
        const QString k = o.lesson(subject, 1, Json{{"teacher_id", s(u)}});  // in the store, class c1 too
        o.insert("schedule_slots", Json::array({slotRow(l, 0, 0)}));
        FailingProxy proxy(m_backend.url());
        SessionClient session(proxy.url(), m_backend, o.owner);
        Machine a(*session.client, o.schoolId(), QStringLiteral("master"));
        runTask(a.load());
        proxy.cutAnswers(QStringLiteral("POST /rest/v1/rpc/delete_schedule_cells"));
        const SlotEntry shown = *a.editor()._findSlot(t, 0, 0);
        runTask(a.master->_kickOutAndPlace(
            shown, DraggableLessonData{*a.master->lessonById(k), std::nullopt, std::nullopt, std::nullopt}, u, 0, 0));
        QCOMPARE(cellsOf(o), QStringList{});
        QCOMPARE(a.prompts.messages.size(), 1);
        QVERIFY2(a.prompts.messages.last().contains(QStringLiteral("أُخرجت إلى المخزن")) &&
                     a.prompts.messages.last().contains(QStringLiteral("أحمد")),
                 qPrintable(a.prompts.messages.last()));
        QVERIFY(runTask(a.save()));
        QCOMPARE(a.prompts.conflictAsked, 0);
        QCOMPARE(cellsOf(o), QStringList{k + "@0.0"});
    }

    // A's store still offers K (one period a week) while B places it on Monday and saves; A drops K's card on
    // Sunday period 1, where L shares its class, and kicks L out. Refused for B's save, the kick-out is made
    // again on the stored timetable, where K's week is full: nothing is placed or deleted, and that is said.
    void kickOutOfAStoreCardPlacedElsewhere_data() {
        QTest::addColumn<QString>("view");
        QTest::addRow("master") << "master";
        QTest::addRow("teachers' week") << "teachers";
    }
    void kickOutOfAStoreCardPlacedElsewhere() {
        QFETCH(QString, view);
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        const QString t = o.teacher(QStringLiteral("أحمد"));
        const QString u = o.teacher(QStringLiteral("بشير"));
        const QString l = o.lesson(subject, 1, Json{{"teacher_id", s(t)}});
        const QString k = o.lesson(subject, 1, Json{{"teacher_id", s(u)}});  // in the store, class c1 too
        o.insert("schedule_slots", Json::array({slotRow(l, 0, 0)}));
        SessionClient other(m_backend.url(), m_backend, o.owner);
        Machine a(o.client(), o.schoolId(), view);
        Machine b(*other.client, o.schoolId(), QStringLiteral("master"));
        runTask(a.load());
        runTask(b.load());
        b.editor().beginEdit();
        b.editor()._putLessonBlockInMap(*b.session().lessonById(k), u, 1, 0, false);
        b.editor().endEdit();
        QVERIFY(runTask(b.save()));

        const SlotEntry shown = *a.editor()._findSlot(t, 0, 0);
        const DraggableLessonData card{*a.session().lessonById(k), std::nullopt, std::nullopt, std::nullopt};
        if (a.master)
            runTask(a.master->_kickOutAndPlace(shown, card, u, 0, 0));
        else
            runTask(a.week->_kickOutAndPlace(shown, card, u, 0, 0));
        QCOMPARE(cellsOf(o), sorted({l + "@0.0", k + "@1.0"}));
        QCOMPARE(a.editor().placedCountForLesson(k), 1);
        QVERIFY(a.editor()._findSlot(t, 0, 0));
        QVERIFY(!a.session().hasUnsavedChanges());
        QVERIFY2(a.prompts.messages.join(QLatin1Char('\n')).contains(QStringLiteral("لم تُوضع حصة")),
                 qPrintable(a.prompts.messages.join(QLatin1Char('\n'))));
        QCOMPARE(a.prompts.conflictAsked, 0);
    }

    void staleWeekKickOut_data() {
        QTest::addColumn<QString>("moved");
        QTest::addRow("the dragged lesson") << "lesson";
        QTest::addRow("the lesson in the way") << "conflict";
    }
    // Both machines show teacher T's week; B moves a lesson and saves; A, still showing the old week, drags
    // T's one-period lesson L from Thursday period 4 onto Sunday period 5, where K of another teacher shares
    // its class, and kicks K out. A reloads and makes the kick-out again on the stored week, without a
    // question: L is taken from where it stands now (never stored twice), and what is said to have gone to
    // the store is what the redone kick-out took.
    void staleWeekKickOut() {
        QFETCH(QString, moved);
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        const QString t = o.teacher(QStringLiteral("أحمد"));
        const QString u = o.teacher(QStringLiteral("بشير"));
        const QString l = o.lesson(subject, 1, Json{{"teacher_id", s(t)}});
        const QString k = o.lesson(subject, 1, Json{{"teacher_id", s(u)}});
        o.insert("schedule_slots", Json::array({slotRow(l, 4, 3), slotRow(k, 0, 4)}));
        SessionClient other(m_backend.url(), m_backend, o.owner);
        Machine a(o.client(), o.schoolId(), QStringLiteral("teachers"));
        Machine b(*other.client, o.schoolId(), QStringLiteral("master"));
        runTask(a.load());
        runTask(b.load());

        TimetableEditor& be = b.editor();
        const bool lessonMoved = moved == "lesson";
        const QString who = lessonMoved ? t : u;
        const Lesson bl = be.payloadForCell(who, lessonMoved ? 4 : 0, lessonMoved ? 3 : 4)->lesson;
        be.beginEdit();
        be.removeBlockAt(who, lessonMoved ? 4 : 0, lessonMoved ? 3 : 4);
        be._putLessonBlockInMap(bl, who, lessonMoved ? 0 : 1, lessonMoved ? 2 : 4, false);
        be.endEdit();
        QVERIFY(runTask(b.save()));

        const DraggableLessonData payload = *a.editor().payloadForCell(t, 4, 3);
        const SlotEntry shown = *a.editor()._findSlot(u, 0, 4);
        runTask(a.week->_kickOutAndPlace(shown, payload, t, 0, 4));
        QCOMPARE(a.prompts.conflictAsked, 0);
        QVERIFY(runTask(a.save()));
        QCOMPARE(a.prompts.conflictAsked, 0);
        if (lessonMoved) {
            QCOMPARE(cellsOf(o), QStringList{l + "@0.4"});
            QVERIFY2(a.prompts.messages.join(QLatin1Char('\n')).contains(QStringLiteral("بشير")),
                     qPrintable(a.prompts.messages.join(QLatin1Char('\n'))));
        } else {
            QCOMPARE(cellsOf(o), sorted({l + "@0.4", k + "@1.4"}));
            for (const QString& message : a.prompts.messages)
                QVERIFY2(!message.contains(QStringLiteral("أُخرجت إلى المخزن")), qPrintable(message));
        }
        QCOMPARE(o.select("schedule_slots", QStringLiteral("lesson_id=eq.") + l).size(), size_t(1));
    }

    // A classroom deleted on another machine (its periods lose their room there): the question counts no
    // room change for it, saving over says the rooms were cleared, never "whole", and the editor drops the
    // room, so that its next save asks nothing. The store then offers the lessons the school holds: one
    // deleted there meanwhile is gone, one added there is in.
    void saveOverAGoneRoom() {
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        const QString t = o.teacher(QStringLiteral("أحمد"));
        const QString l = o.lesson(subject, 1, Json{{"teacher_id", s(t)}});
        const QString m = o.lesson(subject, 1, Json{{"teacher_id", s(t)}});
        const QString gone = o.lesson(subject, 1, Json{{"teacher_id", s(t)}});  // in the store
        const QString room = o.classroom();
        const QString cls = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "الأول"}}));
        Json roomed = slotRow(l, 0, 0);
        roomed["assigned_room_id"] = s(room);
        o.insert("schedule_slots", Json::array({roomed, slotRow(m, 1, 0)}));
        Machine a(o.client(), o.schoolId(), QStringLiteral("master"));
        runTask(a.load());
        moveSingle(a.editor(), t, 1, 2);
        const auto deleted = o.backend.request(
            "POST", QStringLiteral("/rest/v1/rpc/delete_classroom"),
            Json{{"p_school_id", s(o.schoolId())}, {"p_classroom_id", s(room)}}, o.owner.accessToken);
        QCOMPARE(deleted.status, 200);
        o.remove("lessons", gone);
        const QString added = o.lesson(subject, 1, Json{{"teacher_id", s(t)}, {"class_ids", Json::array({s(cls)})}});

        a.prompts.conflictAnswers = {SaveConflictChoice::SaveOver};
        QVERIFY(runTask(a.save()));
        QCOMPARE(a.prompts.conflictAsked, 1);
        QStringList store;
        for (const Lesson& lesson : a.master->_getUnassignedLessons())
            store << lesson.id;
        QCOMPARE(store, QStringList{added});
        const SaveConflictScope scope = a.prompts.scopes.at(0);
        QCOMPARE((QList<int>{scope.removed, scope.added, scope.changed, scope.roomsCleared}), (QList<int>{1, 1, 0, 1}));
        QCOMPARE(cellsOf(o), sorted({l + "@0.0", m + "@2.0"}));
        for (const QString& message : a.prompts.messages)
            QVERIFY2(!message.contains(QStringLiteral("بالكامل")), qPrintable(message));
        QVERIFY2(a.prompts.messages.last().contains(QStringLiteral("أُزيلت القاعة من حصة واحدة")),
                 qPrintable(a.prompts.messages.last()));
        QVERIFY(a.editor()._findSlot(t, 0, 0)->assignedRoomId.is_null());

        moveSingle(a.editor(), t, 2, 3);
        QVERIFY(runTask(a.save()));
        QCOMPARE(a.prompts.conflictAsked, 1);
    }

    // The refresh reads the teachers again: a cell another machine closed shows closed.
    void refreshReadsTheTeachers() {
        const OwnerSession o(m_backend);
        const QString t = o.teacher(QStringLiteral("أحمد"));
        Machine a(o.client(), o.schoolId(), QStringLiteral("master"));
        runTask(a.load());
        QVERIFY(a.editor()._isTeacherAvailable(t, 2, 3));
        o.patch("teachers", QStringLiteral("id=eq.") + t,
                Json{{"unavailable_slots", Json{{"الثلاثاء", Json{{"3", "اجتماع"}}}}}});
        runTask(a.load());
        QVERIFY(!a.editor()._isTeacherAvailable(t, 2, 3));
    }

    // A lock that takes lessons off the closed cell names them, as the kick-out does.
    void lockNamesWhatGoesToTheStore() {
        const OwnerSession o(m_backend);
        const QString subject = o.subject(QStringLiteral("علوم"));
        const QString t = o.teacher(QStringLiteral("أحمد"));
        const QString l = o.lesson(subject, 1, Json{{"teacher_id", s(t)}});
        o.insert("schedule_slots", Json::array({slotRow(l, 1, 2)}));
        Machine a(o.client(), o.schoolId(), QStringLiteral("master"));
        runTask(a.load());
        a.prompts.lockAnswers = {LockChoice::Plain};
        runTask(a.master->_handleSlotDoubleTap(t, 1, 2));
        QCOMPARE(cellsOf(o), QStringList{});
        QVERIFY(!a.prompts.messages.isEmpty());
        const QString said = a.prompts.messages.last();
        QVERIFY2(said.startsWith(QStringLiteral("أُخرجت إلى المخزن: ")) && said.contains(QStringLiteral("علوم")) &&
                     said.contains(QStringLiteral("الاثنين")),
                 qPrintable(said));
    }
};

}  // namespace test_timetable_two_machines

TAVRO_TEST_GUILESS_MAIN(test_timetable_two_machines::TestTimetableTwoMachines)
#include "test_timetable_two_machines.moc"
