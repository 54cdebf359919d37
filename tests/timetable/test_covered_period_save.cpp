// A save that moves or takes off a period that a substitute covers today or later names the cover and asks
// first: the master and the week editors share that save. Covers of past days, cancelled ones and those of
// periods the save keeps ask nothing. A kick-out, written at once, asks the same before it changes anything.
#include "failing_proxy.h"
#include "logic/timetable/master_timetable_state.h"
#include "session_client.h"
#include "ui/shell/screen_inputs.h"
#include "ui/timetable/week_timetable_screen.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/text_direction.h"
#include "timetable_backend_fixture.h"

#include <QLabel>
#include <QPointer>

#include "test_main.h"

namespace test_covered_period_save {

namespace {

QString dayText(int offsetFromToday) {
    return QDate::currentDate().addDays(offsetFromToday).toString(Qt::ISODate);
}

// Teacher A's lesson of five single periods in a week of five days of eight periods; B covers.
struct CoveredSchool {
    explicit CoveredSchool(const TestBackend& backend) : o(backend) {
        o.patch("schools", "id=eq." + o.schoolId(),
                Json{{"work_days", Json::array({"الأحد", "الاثنين", "الثلاثاء", "الأربعاء", "الخميس"})},
                     {"periods_count", 8}});
        c = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "الأول"}}));
        a = o.teacher("أحمد");
        b = o.teacher("بشير");
        x = o.lesson(o.subject(), 1,
                     Json{{"teacher_id", s(a)}, {"class_ids", Json::array({s(c)})}, {"periods_count", 5}});
    }
    // Another teacher's lesson of one period for the same class: dropped on A's period, it kicks it out.
    QString otherLesson(const QString& teacherId) const {
        return o.lesson(o.subject("علوم"), 1,
                        Json{{"teacher_id", s(teacherId)}, {"class_ids", Json::array({s(c)})}, {"periods_count", 1}});
    }
    QString slot(int day, int period) const {
        return OwnerSession::idOf(o.insertOne("schedule_slots", slotRow(x, day, period)));
    }
    // A's absence on the day so many days from today.
    QString absence(int offsetFromToday) const {
        return OwnerSession::idOf(o.insertOne(
            "teacher_absences", Json{{"teacher_id", s(a)}, {"absence_date", s(dayText(offsetFromToday))},
                                     {"absence_type", "full"}, {"status", "confirmed"}}));
    }
    // B covers the slot; `extra` names its absence (none: a cover dated by the day it was made) or status.
    void cover(const QString& slotId, Json extra = Json::object()) const {
        extra["slot_id"] = s(slotId);
        extra["original_teacher_id"] = s(a);
        extra["substitute_teacher_id"] = s(b);
        if (!extra.contains("status"))
            extra["status"] = "confirmed";
        o.insertOne("substitute_assignments", extra);
    }

    OwnerSession o;
    QString c, a, b, x;
};

class CoverPrompts : public RecordingPrompts {
public:
    QList<QStringList> asked;
    QList<CoveredPeriodsWrite> writes;
    bool saveAnyway = false;
    ConflictChoice conflictChoice = ConflictChoice::Dismissed;

    QCoro::Task<bool> confirmMovingCoveredPeriods(QStringList lines, CoveredPeriodsWrite write) override {
        asked << lines;
        writes << write;
        const bool answer = saveAnyway;
        co_return answer;
    }
    QCoro::Task<ConflictChoice> chooseConflictAction(ConflictMenuInfo, std::optional<QPoint>) override {
        const ConflictChoice choice = conflictChoice;
        co_return choice;
    }
};

struct Master : TimetableProviders {
    Master(BackendClient& client, const QString& schoolId)
        : TimetableProviders(client), state(schoolId, timetableInputs(), &prompts) {}
    CoverPrompts prompts;
    MasterTimetableState state;
};

// The first visible dialog of the screen's window that `fits`, waited for (none when it does not come).
template <typename Fits>
ConfirmDialog* dialogOf(QWidget& screen, Fits fits) {
    ConfirmDialog* found = nullptr;
    const bool shown = QTest::qWaitFor([&] {
        for (ConfirmDialog* d : screen.window()->findChildren<ConfirmDialog*>())
            if (d->isVisible() && fits(*d)) {
                found = d;
                return true;
            }
        return false;
    }, 20000);
    return shown ? found : nullptr;
}

}  // namespace

class TestCoveredPeriodSave : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();

private slots:
    // Five covered periods, four of them taken off the master: only the covers of today and later that are
    // not cancelled, on periods that leave, are named (one dated by its absence, one by the day it was made).
    // Answered no, nothing is stored and the edits stay; answered yes, the save goes through.
    void onlyComingCoversOfLeavingPeriodsAsk() {
        const CoveredSchool school(m_backend);
        const QString today = school.absence(0);
        school.cover(school.slot(0, 0), Json{{"absence_id", s(today)}});
        school.cover(school.slot(1, 0), Json{{"absence_id", s(school.absence(-1))}});
        school.cover(school.slot(2, 0), Json{{"absence_id", s(today)}, {"status", "cancelled"}});
        school.cover(school.slot(3, 0), Json{{"absence_id", s(school.absence(1))}});  // stays where it is
        school.cover(school.slot(4, 0));
        const QStringList stored = cellsOf(school.o);

        Master m(school.o.client(), school.o.schoolId());
        runTask(m.state._loadData());
        QVERIFY(!m.state.loadError());
        for (const int day : {0, 1, 2, 4})
            m.state._handleDropToUnassigned(*m.state.editor().payloadForCell(school.a, day, 0));

        QVERIFY(!runTask(m.state._saveAllChanges()));
        QCOMPARE(m.prompts.asked.size(), 1);
        const QStringList lines = m.prompts.asked.first();
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.at(0).contains(QStringLiteral("الأحد، الحصة 1")), qPrintable(lines.at(0)));
        QVERIFY2(lines.at(1).contains(QStringLiteral("الخميس، الحصة 1")), qPrintable(lines.at(1)));
        for (const QString& line : lines) {
            QVERIFY2(line.contains(QStringLiteral("يغطيها بشير يوم ") + dayText(0)), qPrintable(line));
            QVERIFY2(line.contains(QStringLiteral("أحمد")), qPrintable(line));
        }
        QCOMPARE(cellsOf(school.o), stored);
        QVERIFY(m.state.hasUnsavedChanges());

        m.prompts.saveAnyway = true;
        QVERIFY(runTask(m.state._saveAllChanges()));
        QCOMPARE(m.prompts.asked.size(), 2);
        QCOMPARE(cellsOf(school.o), QStringList{school.x + "@3.0"});
    }

    // The covers cannot be read: the save says so and stores nothing (a failed read is not "no cover"); read
    // again, it asks.
    void aFailedReadOfTheCoversSavesNothing() {
        const CoveredSchool school(m_backend);
        school.cover(school.slot(4, 2), Json{{"absence_id", s(school.absence(0))}});
        school.slot(0, 0);  // stays: the save is not an empty one
        const QStringList stored = cellsOf(school.o);
        FailingProxy proxy(m_backend.url());
        SessionClient session(proxy.url(), m_backend, school.o.owner);
        Master m(*session.client, school.o.schoolId());
        runTask(m.state._loadData());
        QVERIFY(!m.state.loadError());
        m.state._handleDropToUnassigned(*m.state.editor().payloadForCell(school.a, 4, 2));

        proxy.failRequests(QStringLiteral("GET /rest/v1/teacher_absences"));
        QVERIFY(!runTask(m.state._saveAllChanges()));
        QVERIFY(m.prompts.asked.isEmpty());
        QVERIFY2(m.prompts.messages.value(m.prompts.messages.size() - 1)
                     .startsWith(QStringLiteral("❌ فشل الحفظ: تعذّرت قراءة حصص الاحتياط المسجلة")),
                 qPrintable(m.prompts.messages.join(QLatin1Char('\n'))));
        QCOMPARE(cellsOf(school.o), stored);
        QVERIFY(m.state.hasUnsavedChanges());

        proxy.stopFailing();
        m.prompts.saveAnyway = true;
        QVERIFY(runTask(m.state._saveAllChanges()));
        QCOMPARE(m.prompts.asked.size(), 1);
        QCOMPARE(cellsOf(school.o), QStringList{school.x + "@0.0"});
    }

    // The teacher's week: his period covered today moved from Thursday 3 to Thursday 8. The save names the
    // cover; Enter keeps the cover's period (nothing stored, the edit still unsaved); "الحفظ مع ذلك" saves.
    void movedInTheTeachersWeek() {
        const CoveredSchool school(m_backend);
        school.cover(school.slot(4, 2), Json{{"absence_id", s(school.absence(0))}});
        const QStringList stored = cellsOf(school.o);

        TimetableProviders providers(school.o.client());
        WeekTimetableScreen screen(WeekView::Teachers, school.o.schoolId(), timetableScreenInputs(providers.services));
        screen.resize(1500, 900);
        screen.show();
        QTRY_VERIFY_WITH_TIMEOUT(!screen.state().isLoading(), 20000);
        WeekTimetableState& st = screen.state();
        st.setSelectedId(school.a);
        st._handleDropOnGrid(4, st.cardPayload(*st.editor()._findSlot(school.a, 4, 2), 4, 2), 7, school.a);
        QCOMPARE(cellAt(st.editor(), school.a, 4, 7), school.x);

        const auto question = [&screen]() -> ConfirmDialog* {
            ConfirmDialog* d = nullptr;
            const bool shown = QTest::qWaitFor([&] {
                d = screen.window()->findChild<ConfirmDialog*>();
                return d && d->isVisible();
            }, 20000);
            return shown ? d : nullptr;
        };
        QTest::mouseClick(&screen.saveButton(), Qt::LeftButton);
        QPointer<ConfirmDialog> asked = question();
        QVERIFY(asked);
        QCOMPARE(asked->windowTitle(), QStringLiteral("حصص عليها احتياط"));
        const QString text = textdir::plain(asked->findChild<QLabel*>(QStringLiteral("confirmText"))->text());
        QVERIFY2(text.contains(QStringLiteral("الخميس، الحصة 3 — يغطيها بشير يوم ") + dayText(0)), qPrintable(text));
        QTest::keyClick(asked, Qt::Key_Return);
        QTRY_VERIFY(!asked || !asked->isVisible());
        QTRY_VERIFY(!st.isSaving());
        QCOMPARE(cellsOf(school.o), stored);
        QVERIFY(st.hasUnsavedChanges());
        QCOMPARE(cellAt(st.editor(), school.a, 4, 7), school.x);

        QTest::qWait(0);  // the closed question is let go
        QTest::mouseClick(&screen.saveButton(), Qt::LeftButton);
        asked = question();
        QVERIFY(asked);
        asked->button(QStringLiteral("الحفظ مع ذلك"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(cellsOf(school.o), QStringList{school.x + "@4.7"}, 20000);
        QTRY_VERIFY(!st.hasUnsavedChanges());
    }

    // The master: another class lesson dropped on A's Thursday 3, covered today, and "التبديل مع المعلم".
    // The kick-out names the cover first; answered no, nothing is carried, stored or changed; answered yes,
    // A's period is deleted and carried.
    void swapAndCarryOfACoveredPeriodAsksFirst() {
        const CoveredSchool school(m_backend);
        school.cover(school.slot(4, 2), Json{{"absence_id", s(school.absence(0))}});
        const QString t = school.o.teacher("جميل");
        const QString y = school.otherLesson(t);
        const QStringList stored = cellsOf(school.o);

        Master m(school.o.client(), school.o.schoolId());
        runTask(m.state._loadData());
        QVERIFY(!m.state.loadError());
        m.prompts.conflictChoice = ConflictChoice::SwapAndCarry;
        const DraggableLessonData card{*m.state.lessonById(y), std::nullopt, std::nullopt, std::nullopt};
        m.state._handleDropOnGrid(t, 4, 2, card, QPoint(10, 10));
        QTRY_COMPARE_WITH_TIMEOUT(m.prompts.asked.size(), 1, 20000);
        QCOMPARE(m.prompts.writes.first(), CoveredPeriodsWrite::KickOut);
        QCOMPARE(m.prompts.asked.first().size(), 1);
        const QString line = m.prompts.asked.first().first();
        QVERIFY2(line.contains(QStringLiteral("أحمد")) &&
                     line.contains(QStringLiteral("الخميس، الحصة 3 — يغطيها بشير يوم ") + dayText(0)),
                 qPrintable(line));
        QVERIFY(!m.state.carriedLesson());
        QCOMPARE(cellAt(m.state.editor(), school.a, 4, 2), school.x);
        QCOMPARE(cellAt(m.state.editor(), t, 4, 2), QString());
        QVERIFY(!m.state.hasUnsavedChanges());
        QCOMPARE(cellsOf(school.o), stored);

        m.prompts.saveAnyway = true;
        m.state._handleDropOnGrid(t, 4, 2, card, QPoint(10, 10));
        QTRY_VERIFY_WITH_TIMEOUT(m.state.carriedLesson(), 20000);
        QCOMPARE(m.prompts.asked.size(), 2);
        QCOMPARE(m.state.carriedLesson()->lesson.id, school.x);
        QCOMPARE(cellAt(m.state.editor(), t, 4, 2), y);
        QTRY_COMPARE_WITH_TIMEOUT(cellsOf(school.o), QStringList(), 20000);
    }

    // A teacher's week: his lesson of the same class dropped on Thursday 3, where A's period covered today
    // stands. After "إزالة التعارض ووضع الحصة" the kick-out names the cover; Enter keeps it: nothing is
    // placed or stored. "الإخراج مع ذلك" kicks it out.
    void kickOutInTheTeachersWeekAsksFirst() {
        const CoveredSchool school(m_backend);
        school.cover(school.slot(4, 2), Json{{"absence_id", s(school.absence(0))}});
        const QString t = school.o.teacher("جميل");
        const QString y = school.otherLesson(t);
        const QStringList stored = cellsOf(school.o);

        TimetableProviders providers(school.o.client());
        WeekTimetableScreen screen(WeekView::Teachers, school.o.schoolId(), timetableScreenInputs(providers.services));
        screen.resize(1500, 900);
        screen.show();
        QTRY_VERIFY_WITH_TIMEOUT(!screen.state().isLoading(), 20000);
        WeekTimetableState& st = screen.state();
        st.setSelectedId(t);
        const DraggableLessonData card{*st.lessonById(y), std::nullopt, std::nullopt, std::nullopt};
        const QString kickOut = QStringLiteral("إزالة التعارض ووضع الحصة");
        const auto coversQuestion = [&screen] {
            return dialogOf(screen,
                            [](ConfirmDialog& d) { return d.windowTitle() == QStringLiteral("حصص عليها احتياط"); });
        };

        st._handleDropOnGrid(4, card, 2, t);
        QPointer<ConfirmDialog> menu = dialogOf(screen, [&](ConfirmDialog& d) { return d.button(kickOut) != nullptr; });
        QVERIFY(menu);
        menu->button(kickOut)->click();
        QPointer<ConfirmDialog> asked = coversQuestion();
        QVERIFY(asked);
        const QString text = textdir::plain(asked->findChild<QLabel*>(QStringLiteral("confirmText"))->text());
        QVERIFY2(text.contains(QStringLiteral("الخميس، الحصة 3 — يغطيها بشير يوم ") + dayText(0)), qPrintable(text));
        QTest::keyClick(asked, Qt::Key_Return);
        QTRY_VERIFY(!asked || !asked->isVisible());
        QCOMPARE(cellAt(st.editor(), school.a, 4, 2), school.x);
        QCOMPARE(cellAt(st.editor(), t, 4, 2), QString());
        QVERIFY(!st.hasUnsavedChanges());
        QCOMPARE(cellsOf(school.o), stored);

        QTest::qWait(0);  // the closed question is let go
        st._handleDropOnGrid(4, card, 2, t);
        menu = dialogOf(screen, [&](ConfirmDialog& d) { return d.button(kickOut) != nullptr; });
        QVERIFY(menu);
        menu->button(kickOut)->click();
        asked = coversQuestion();
        QVERIFY(asked);
        asked->button(QStringLiteral("الإخراج مع ذلك"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(cellsOf(school.o), QStringList(), 20000);
        QCOMPARE(cellAt(st.editor(), t, 4, 2), y);
        QCOMPARE(cellAt(st.editor(), school.a, 4, 2), QString());
    }
};

}  // namespace test_covered_period_save

TAVRO_TEST_MAIN(test_covered_period_save::TestCoveredPeriodSave)
#include "test_covered_period_save.moc"
