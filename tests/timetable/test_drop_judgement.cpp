// The drop judgement of both editors in one table: each case judged on the editor of the master or of the
// teacher and class timetables, then dropped through that editor's state, which must show the refusal
// and change the map, the history and carry mode exactly as the verdict says.
#include "logic/timetable/drop_judgement.h"
#include "logic/timetable/week_timetable_state.h"
#include "timetable_fixture.h"

#include "test_main.h"

namespace test_drop_judgement {

namespace {

const QString kLocked = QStringLiteral("جدول المعلم \"مقفل\" مقفل ولا يمكن التعديل عليه");
const QString kWrongTeacher = QStringLiteral("خطأ: هذه الحصة مسندة لمعلم آخر!");
const QString kUnavailable = QStringLiteral("عفواً، هذه الحصة مقفلة (وقت عدم تواجد)");
const QString kClosedToCarried = QStringLiteral("هذا المكان غير متاح للحصة المحمولة");

}  // namespace

class TestDropJudgement : public QObject {
    Q_OBJECT

    OfflineClient m_offline;  // never reached: nothing judged here is written
    std::unique_ptr<TimetableProviders> m_providers;

private slots:
    void init() {
        m_providers = std::make_unique<TimetableProviders>(m_offline.client);
        Teacher locked{.id = "L", .name = "مقفل"};
        locked.isTimetableLocked = true;
        Teacher away{.id = "t2", .name = "سعيد"};
        away.unavailableSlots[QStringLiteral("الأحد")][3] = std::nullopt;
        Teacher partner{.id = "p", .name = "شريك"};
        partner.unavailableSlots[QStringLiteral("الخميس")][0] = std::nullopt;
        m_providers->teachers.teachers() = {Teacher{.id = "t1", .name = "أحمد"}, away, partner, locked};
        m_providers->classes.classes() = {ClassModel{"c1", "الأول", 0}, ClassModel{"c2", "الثاني", 1},
                                         ClassModel{"c3", "الثالث", 2}};
    }

    void verdicts_data() {
        QTest::addColumn<DropEditor>("editor");
        QTest::addColumn<DropGesture>("gesture");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("day");
        QTest::addColumn<int>("period");
        QTest::addColumn<QString>("lessonId");  // "N" (of `lessonTeacher`, class c1, partner p) or a placed one
        QTest::addColumn<QString>("lessonTeacher");
        QTest::addColumn<int>("duration");
        QTest::addColumn<DropOutcome>("outcome");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("durationMs");
        QTest::addColumn<bool>("endsCarry");
        QTest::addColumn<QString>("entry");  // the conflict's or occupant's lesson

        const auto both = [](const char* name, DropGesture g, const QString& target, int day, int period,
                             const QString& teacher, int duration, DropOutcome outcome, const QString& text,
                             int ms, const QString& entry = {}) {
            // The master takes the lesson out of carry mode on a tap only; the teacher and class
            // timetables on every drop they take.
            QTest::addRow("master %s", name) << DropEditor::Master << g << target << day << period << "N" << teacher
                                             << duration << outcome << text << ms << (g == DropGesture::Tap) << entry;
            QTest::addRow("week %s", name) << DropEditor::Week << g << target << day << period << "N" << teacher
                                           << duration << outcome << text << ms << true << entry;
        };
        const DropGesture tap = DropGesture::Tap, drag = DropGesture::Drag;
        both("locked row", tap, "L", 0, 3, "L", 2, DropOutcome::Refuse, kLocked, 2000);
        both("locked row, dragged", drag, "L", 0, 3, "L", 2, DropOutcome::Refuse, kLocked, 2000);
        both("wrong teacher", tap, "t2", 0, 4, "t1", 1, DropOutcome::Refuse, kWrongTeacher, 4000);
        // The partner's own lesson at the cell, the target row free: refused rather than covered.
        both("partner busy only", tap, "t1", 0, 0, "t1", 2, DropOutcome::Refuse, kUnavailable, 4000);
        both("partner away", drag, "t1", 4, 0, "t1", 1, DropOutcome::Refuse, kUnavailable, 4000);
        both("class conflict", drag, "t1", 1, 0, "t1", 1, DropOutcome::Conflict, {}, 0, "K");
        both("free", tap, "t1", 3, 0, "t1", 2, DropOutcome::Place, {}, 0);

        // A place closed to the row's own teacher (past the day, unavailable, before any other check): a
        // tap is told so, a drag is let go; the lesson stays carried.
        for (const auto& [name, target, day, period, teacher] :
             {std::tuple{"past the day", "t1", 0, 6, "t1"}, std::tuple{"row teacher away", "t2", 0, 3, "t2"},
              std::tuple{"locked row past the day", "L", 0, 6, "L"},
              std::tuple{"wrong row past the day", "t2", 0, 6, "t1"}}) {
            QTest::addRow("master %s, tapped", name) << DropEditor::Master << tap << target << day << period << "N"
                                                     << teacher << 2 << DropOutcome::Refuse << kClosedToCarried << 2000
                                                     << false << QString();
            QTest::addRow("master %s, dragged", name) << DropEditor::Master << drag << target << day << period << "N"
                                                      << teacher << 2 << DropOutcome::Ignore << QString() << 0 << false
                                                      << QString();
            QTest::addRow("week %s, tapped", name) << DropEditor::Week << tap << target << day << period << "N"
                                                   << teacher << 2 << DropOutcome::Refuse << kClosedToCarried << 2000
                                                   << false << QString();
            QTest::addRow("week %s, dragged", name) << DropEditor::Week << drag << target << day << period << "N"
                                                    << teacher << 2 << DropOutcome::Ignore << QString() << 0 << false
                                                    << QString();
        }

        // Another lesson in the row: the master asks to swap; the teacher and class timetables find the
        // cell closed.
        QTest::addRow("master occupied row") << DropEditor::Master << drag << "t1" << 2 << 0 << "N" << "t1" << 1
                                             << DropOutcome::Swap << QString() << 0 << false << "O";
        QTest::addRow("week occupied row") << DropEditor::Week << drag << "t1" << 2 << 0 << "N" << "t1" << 1
                                           << DropOutcome::Ignore << QString() << 0 << false << QString();
        QTest::addRow("week occupied row, tapped") << DropEditor::Week << tap << "t1" << 2 << 0 << "N" << "t1" << 1
                                                   << DropOutcome::Refuse << kClosedToCarried << 2000 << false
                                                   << QString();
        // A placed lesson dropped back where it starts: nothing to do.
        QTest::addRow("master back where it starts") << DropEditor::Master << drag << "t1" << 2 << 0 << "O" << "t1" << 1
                                                     << DropOutcome::Ignore << QString() << 0 << false << QString();
    }

    void verdicts() {
        QFETCH(DropEditor, editor);
        QFETCH(DropGesture, gesture);
        QFETCH(QString, target);
        QFETCH(int, day);
        QFETCH(int, period);
        QFETCH(QString, lessonId);
        QFETCH(QString, lessonTeacher);
        QFETCH(int, duration);
        QFETCH(DropOutcome, outcome);
        QFETCH(QString, text);
        QFETCH(int, durationMs);
        QFETCH(bool, endsCarry);
        QFETCH(QString, entry);

        RecordingPrompts prompts;
        std::unique_ptr<MasterTimetableState> master;
        std::unique_ptr<WeekTimetableState> week;
        if (editor == DropEditor::Master)
            master = std::make_unique<MasterTimetableState>("school", m_providers->timetableInputs(), &prompts);
        else
            week = std::make_unique<WeekTimetableState>(WeekView::Teachers, "school", m_providers->timetableInputs(),
                                                        &prompts);
        MasterTimetableState& session = master ? *master : week->session();
        TimetableEditor& ed = session.editor();
        ed.setWorkDays({"الأحد", "الاثنين", "الثلاثاء", "الأربعاء", "الخميس"}, 7);
        ed.loadRows(decodeSlotRows({row("P", "p", 0, 0, {"c3"}), row("P", "p", 0, 1, {"c3"}),  // the partner, Sunday
                                    row("K", "t2", 1, 0, {"c1"}),  // a class conflict on Monday
                                    row("O", "t1", 2, 0, {"c2"})}));  // t1's own lesson on Tuesday
        ed.markSaved();

        DraggableLessonData payload;
        if (lessonId == QLatin1String("N")) {
            LessonArgs a{.id = "N", .subjectId = "s1", .teacherId = lessonTeacher, .classIds = {"c1"},
                         .duration = duration};
            a.partnerTeacherId = "p";
            payload.lesson = Lesson(a);
        } else {
            payload = *ed.payloadForCell("t1", 2, 0);
        }

        const DropVerdict verdict = judgeDrop(ed, editor, gesture, payload, target, day, period);
        QCOMPARE(verdict.outcome, outcome);
        QCOMPARE(verdict.text, text);
        QCOMPARE(verdict.durationMs, durationMs);
        QCOMPARE(verdict.endsCarry, endsCarry);
        QCOMPARE(verdict.entry ? verdict.entry->lessonId : QString(), entry);
        if (editor == DropEditor::Week && endsCarry) {
            // Both gestures alike where the drop is taken (a place closed to the row's teacher: above).
            const DropGesture other = gesture == DropGesture::Tap ? DropGesture::Drag : DropGesture::Tap;
            const DropVerdict again = judgeDrop(ed, editor, other, payload, target, day, period);
            QCOMPARE(again.outcome, verdict.outcome);
            QCOMPARE(again.text, verdict.text);
            QCOMPARE(again.endsCarry, verdict.endsCarry);
        }

        // The same drop through the editor's state, the lesson carried as the screens hand it over.
        session.setCarriedLesson(payload);
        const int before = ed.slotMap().size();
        if (master)
            master->_handleDropOnGrid(target, day, period, payload,
                                      gesture == DropGesture::Drag ? std::optional(QPoint(5, 5)) : std::nullopt);
        else
            week->_handleDropOnGrid(day, payload, period, target, gesture);
        QCOMPARE(prompts.messages, text.isEmpty() ? QStringList{} : QStringList{text});
        const bool placed = outcome == DropOutcome::Place;
        QCOMPARE(ed.history().isEmpty(), !placed || !master);  // the week editor keeps no history
        QCOMPARE(ed.hasUnsavedChanges(), placed);
        if (placed)
            QCOMPARE(cellAt(ed, target, day, period), QStringLiteral("N"));
        else
            QCOMPARE(ed.slotMap().size(), before);
        QCOMPARE(session.carriedLesson().has_value(), !endsCarry && !placed);
    }
};

}  // namespace test_drop_judgement

TAVRO_TEST_GUILESS_MAIN(test_drop_judgement::TestDropJudgement)
#include "test_drop_judgement.moc"
