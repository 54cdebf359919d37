// Substitutions against tavro-backend: the slots that need a substitute on a date and the busy
// substitutes (which assignments count for which date, the weekday's place, a fixed number of
// requests), the records' reads, and the provider with its notifications (rows and the recorded call).
#include "backend_test_session.h"
#include "data/services/repositories.h"
#include "failing_proxy.h"
#include "logic/substitutions/substitution_notifications.h"
#include "logic/substitutions/substitutions_provider.h"
#include "utils/week_days.h"
#include "session_client.h"

#include <QLoggingCategory>
#include <QSignalSpy>
#include "test_main.h"

#include <algorithm>

namespace {

// Converts a QString to std::string for the Json rows. toStdString encodes as UTF-8, so the Arabic
// names and work days reach the backend intact.
std::string s(const QString& v) {
    return v.toStdString();
}

// The Sunday that most tests use. Under the default week it is timetable day 0, where a0, a2 and
// b3 sit.
const QDate sunday(2026, 3, 8);
// Seven days before sunday, so it is the same weekday with the same weekly slots.
// coverCountsForItsDate uses it to show that a cover counts only on its own date.
const QDate lastSunday(2026, 3, 1);

// Two teachers with lessons on Sunday (day 0) of version 1, a partner, and a teacher to substitute.
struct CoverSchool {
    // Members are initialised in declaration order, so o exists before repositories takes its
    // client. Each CoverSchool sets up its own owner session, teachers and lessons.
    explicit CoverSchool(const TestBackend& backend) : o(backend), repositories(o.client()) {
        const QString subject = o.subject();
        absent = o.teacher("أحمد");
        other = o.teacher("باسم");
        partner = o.teacher("جمال");
        substitute = o.teacher("دانة");
        // lessonA names a partner teacher. This lets the tests show that the partner's own absence
        // frees none of lessonA's slots.
        lessonA = o.lesson(subject, 1, Json{{"teacher_id", s(absent)}, {"partner_teacher_id", s(partner)}});
        lessonB = o.lesson(subject, 1, Json{{"teacher_id", s(other)}});
        // Only a0 and a2 are the absent teacher's day-0 slots in version 1. The Monday slot and
        // the version-2 slot are inserted without keeping their ids because no needing() result
        // may contain them.
        a0 = slot(lessonA, 1, 0, 0);
        a2 = slot(lessonA, 1, 0, 2);
        slot(lessonA, 1, 1, 0);  // Monday
        slot(lessonA, 2, 0, 5);  // another version
        // b3 is the other teacher's only slot, at period 3, so only a partial absence on period 3
        // can list it.
        b3 = slot(lessonB, 1, 0, 3);
    }

    // Inserts one schedule_slots row and returns its id. day is an index into the school's
    // work-day list, and period is a zero-based period index.
    QString slot(const QString& lesson, int version, int day, int period) const {
        return OwnerSession::idOf(o.insertOne("schedule_slots", Json{{"lesson_id", s(lesson)},
                                                                    {"schedule_version", version},
                                                                    {"day_index", day},
                                                                    {"period_index", period}}));
    }
    // Inserts a teacher_absences row with the date in ISO form. A "full" absence frees all the
    // teacher's slots on that weekday. A "partial" one frees only the listed
    // day_index/period_index pairs, and with the default empty list it frees none.
    QString absence(const QString& teacher, QDate date, const QString& status, const QString& type = "full",
                    Json periods = Json::array()) const {
        return OwnerSession::idOf(o.insertOne("teacher_absences", Json{{"teacher_id", s(teacher)},
                                                                      {"absence_date", s(date.toString(Qt::ISODate))},
                                                                      {"absence_type", s(type)},
                                                                      {"affected_periods", periods},
                                                                      {"status", s(status)}}));
    }
    // Every cover goes from the absent teacher to the substitute. An empty absenceId omits
    // absence_id, and such a cover is bound to the day it was made rather than to an absence's
    // date.
    QString assignment(const QString& slotId, const QString& absenceId, const QString& status = "confirmed") const {
        Json row{{"slot_id", s(slotId)},
                 {"original_teacher_id", s(absent)},
                 {"substitute_teacher_id", s(substitute)},
                 {"status", s(status)}};
        if (!absenceId.isEmpty())
            row["absence_id"] = s(absenceId);
        return OwnerSession::idOf(o.insertOne("substitute_assignments", row));
    }
    // Keeps the repository's order. QStringList comparison is order-sensitive, so the tests expect
    // a0, then a2, then b3.
    QStringList needing(QDate date) const {
        const SubstitutionsRepository& db = repositories.substitutions;
        QStringList ids;
        for (const Json& row : runTask(db.fetchSlotsNeedingSubstitute(o.schoolId(), date)))
            ids << QString::fromStdString(row.at("id").get<std::string>());
        return ids;
    }
    // Returns the ids of substitutes already covering this day index and period on this date; a
    // set, so duplicates collapse.
    QSet<QString> busy(QDate date, int day, int period) const {
        const SubstitutionsRepository& db = repositories.substitutions;
        return runTask(db.fetchBusySubstituteTeachers(o.schoolId(), day, period, date));
    }
    // Reads the backend's test record of server-function calls made for this school. The provider
    // tests check it for the notification call and its body.
    Json functionCalls() const {
        return o.backend.request("GET", "/test/v1/function-calls?school_id=" + o.schoolId()).body;
    }

    OwnerSession o;
    // Built over the owner's client, so every read sees only what this owner's session may see.
    Repositories repositories;  // over the owner's client
    QString absent, other, partner, substitute, lessonA, lessonB, a0, a2, b3;
};

// The data layer's diagnostic lines while it lives (shown nowhere else).
class DiagnosticLines {
public:
    // The filter rules turn on the data layer's category. The shared line list is emptied so each
    // instance counts from zero, and the previous handler is kept so other messages still reach
    // it.
    DiagnosticLines() {
        QLoggingCategory::setFilterRules(kDiagnosticLogRules);
        s_lines.clear();
        s_previous = qInstallMessageHandler(&DiagnosticLines::handle);
    }
    // Restores the earlier handler before the filter rules are cleared. Because the lines are
    // static, two instances alive at once would share one list.
    ~DiagnosticLines() {
        qInstallMessageHandler(s_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    // Counts captured lines that begin with the given prefix. The rest of each line holds the
    // backend's reason, which varies from run to run.
    qsizetype count(const QString& start) const {
        return std::count_if(s_lines.begin(), s_lines.end(),
                             [&](const QString& line) { return line.startsWith(start); });
    }

private:
    // A Qt message handler is a plain function, hence static. Lines of the "tavro.data" category
    // are kept and not printed; any other message goes to the previous handler when there is one.
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (context.category && qstrcmp(context.category, "tavro.data") == 0)
            s_lines << message;
        else if (s_previous)
            s_previous(type, context, message);
    }
    // Inline statics, so the static handler can reach them without an instance.
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

}  // namespace

// Each test builds its own CoverSchool or OwnerSession against the backend named by the
// environment, so tests share no rows.
class TestSubstitutionsBackend : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();

private slots:
    // Full and partial absences; planned, cancelled and partner-only absences free nothing; other
    // days and versions stay out; a teacher absent twice lists each slot once.
    void slotsOfTheDatesAbsences() {
        const CoverSchool c(m_backend);
        // The full absence frees a0 and a2. The partial one names a2 again, and a2 must still
        // appear once. The other teacher has no slot at period 1, and the partner's absence frees
        // nothing.
        c.absence(c.absent, sunday, "confirmed");
        c.absence(c.absent, sunday, "confirmed", "partial", Json::array({{{"day_index", 0}, {"period_index", 2}}}));
        c.absence(c.other, sunday, "confirmed", "partial", Json::array({{{"day_index", 0}, {"period_index", 1}}}));
        c.absence(c.partner, sunday, "confirmed");
        // Only version 1, day 0 counts: lessonA's Monday slot and its version-2 slot stay out.
        QCOMPARE(c.needing(sunday), (QStringList{c.a0, c.a2}));

        // A second partial absence of the same teacher, on period 3, matches b3, which is listed
        // after a0 and a2.
        c.absence(c.other, sunday, "confirmed", "partial", Json::array({{{"day_index", 0}, {"period_index", 3}}}));
        QCOMPARE(c.needing(sunday), (QStringList{c.a0, c.a2, c.b3}));

        // A separate school, so the first school's absences cannot show up in its result.
        const CoverSchool d(m_backend);
        d.absence(d.absent, sunday, "planned");
        d.absence(d.other, sunday, "cancelled");
        d.absence(d.other, sunday, "confirmed", "partial");  // no affected periods
        QVERIFY(d.needing(sunday).isEmpty());
    }

    // The notifications read only the school's work days, from at most one row: a row whose other columns
    // the school record refuses still gives its days; no row gives the default week.
    void notificationWorkDays() {
        const OwnerSession o(m_backend);
        // periods_timings gets a value the school record refuses. The work days must still be read
        // from the same row.
        o.patch("schools", "id=eq." + o.schoolId(),
                Json{{"work_days", Json::array({"السبت", "الأحد", "الاثنين"})}, {"periods_timings", Json::array({1})}});
        const SchoolRepository db(o.client());
        // Returns the stored days in their stored order.
        QCOMPARE(runTask(SubstitutionNotifications::_schoolWorkDays(db, o.schoolId())),
                 (QStringList{"السبت", "الأحد", "الاثنين"}));
        // A random id matches no school row, so the default week comes back rather than an error.
        QCOMPARE(runTask(SubstitutionNotifications::_schoolWorkDays(db, QUuid::createUuid().toString(QUuid::WithoutBraces))),
                 defaultWorkDays());
    }

    // A covering assignment hides its slot on its own date only; cancelled or deleted, it hides nothing.
    void coverCountsForItsDate() {
        const CoverSchool c(m_backend);
        const QString previous = c.absence(c.absent, lastSunday, "confirmed");
        const QString current = c.absence(c.absent, sunday, "confirmed");
        // Last week's cover of a2 leaves a2 listed this Sunday. On lastSunday the same cover hides
        // a2, leaving only a0.
        c.assignment(c.a2, previous);  // last week's cover of the same weekly slot
        QCOMPARE(c.needing(sunday), (QStringList{c.a0, c.a2}));
        QCOMPARE(c.needing(lastSunday), (QStringList{c.a0}));

        // A planned cover already counts. It hides a0 and makes the substitute busy at day 0,
        // period 0 on sunday, but not at period 2, where only last week's cover sits.
        const QString cover = c.assignment(c.a0, current, "planned");
        QCOMPARE(c.needing(sunday), (QStringList{c.a2}));
        QCOMPARE(c.busy(sunday, 0, 0), (QSet<QString>{c.substitute}));
        QVERIFY(c.busy(sunday, 0, 2).isEmpty());
        // Last week's cover keeps the substitute busy on its own date only.
        QCOMPARE(c.busy(lastSunday, 0, 2), (QSet<QString>{c.substitute}));
        QVERIFY(c.busy(lastSunday, 0, 0).isEmpty());

        // Cancelling the cover brings a0 back and frees the substitute. Confirming it hides a0
        // again, and deleting it through the repository brings a0 back once more.
        c.o.patch("substitute_assignments", "id=eq." + cover, Json{{"status", "cancelled"}});
        QCOMPARE(c.needing(sunday), (QStringList{c.a0, c.a2}));
        QVERIFY(c.busy(sunday, 0, 0).isEmpty());

        c.o.patch("substitute_assignments", "id=eq." + cover, Json{{"status", "confirmed"}});
        QCOMPARE(c.needing(sunday), (QStringList{c.a2}));
        runTask(c.repositories.substitutions.deleteSubstituteAssignment(cover));
        QCOMPARE(c.needing(sunday), (QStringList{c.a0, c.a2}));
    }

    // An assignment without an absence covers the local day it was made on.
    void coverWithoutAbsenceCountsOnItsDay() {
        const CoverSchool c(m_backend);
        // All seven weekdays, starting on Sunday, so any weekday today has a place and the place
        // equals the index computed below.
        c.o.patch("schools", "id=eq." + c.o.schoolId(),
                  Json{{"work_days", {"الأحد", "الاثنين", "الثلاثاء", "الأربعاء", "الخميس", "الجمعة", "السبت"}}});
        const QDate today = QDate::currentDate();
        // Qt numbers Monday 1 through Sunday 7, so % 7 maps Sunday to 0. For example, a Wednesday
        // gives 3 % 7 = 3.
        const int day = (today.dayOfWeek() % 7);  // Sunday 0 … Saturday 6
        // No slot built by the constructor uses period 6, so this slot is alone in its cell.
        const QString slotToday = c.slot(c.lessonB, 1, day, 6);
        c.absence(c.other, today, "confirmed");
        // No absence_id, so the cover belongs to the local day of its insertion.
        c.assignment(slotToday, QString());
        QVERIFY(!c.needing(today).contains(slotToday));
        QCOMPARE(c.busy(today, day, 6), (QSet<QString>{c.substitute}));
        // One week later the same weekday and cell are free, so the cover is tied to its date, not
        // to the weekly slot.
        QVERIFY(c.busy(today.addDays(7), day, 6).isEmpty());
    }

    // Each row gives a date, an optional stored work-day list, and how many of the absent
    // teacher's slots should be listed.
    void weekdayPlace_data() {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QStringList>("workDays");  // none: the school's default
        QTest::addColumn<int>("expected");          // slots found
        const QStringList fromSaturday{"السبت", "الأحد", "الاثنين", "الثلاثاء", "الأربعاء"};
        // Sunday is day 0 under the default week, so a0 and a2 give 2.
        QTest::addRow("Sunday, default days") << sunday << QStringList{} << 2;
        // Neither Friday nor Saturday maps to day 0 under the default week, so nothing is listed.
        QTest::addRow("Friday, default days") << QDate(2026, 3, 6) << QStringList{} << 0;
        QTest::addRow("Saturday, default days") << QDate(2026, 3, 7) << QStringList{} << 0;
        // With the list starting on Saturday, Saturday takes day 0, where a0 and a2 sit.
        QTest::addRow("Saturday first: Saturday is day 0") << QDate(2026, 3, 7) << fromSaturday << 2;
        // Monday becomes day 2, and lessonA has no day-2 slot in version 1, so the count is 0.
        QTest::addRow("Saturday first: Monday is day 2") << QDate(2026, 3, 9) << fromSaturday << 0;
        // Monday is day 1 of the timetable, whatever the stored list repeats.
        QTest::addRow("a repeated Sunday: Monday is day 1")
            << QDate(2026, 3, 9) << QStringList{"الأحد", "الأحد", "الاثنين", "الثلاثاء"} << 1;
    }
    void weekdayPlace() {
        QFETCH(QDate, date);
        QFETCH(QStringList, workDays);
        QFETCH(int, expected);
        const CoverSchool c(m_backend);
        // An empty list leaves the stored week alone, so the school's default applies.
        if (!workDays.isEmpty()) {
            Json days = Json::array();
            for (const QString& day : workDays)
                days.push_back(s(day));
            c.o.storeWeek(Json{{"work_days", days}});
        }
        c.absence(c.absent, date, "confirmed");
        // Only the count is checked; the ids themselves are covered by other tests.
        QCOMPARE(c.needing(date).size(), expected);
    }

    // Requests do not grow with the number of absences and lessons; a school that cannot be read gives
    // nothing rather than version 1's slots.
    void fixedRequestsAndStrictVersion() {
        const CoverSchool c(m_backend);
        const QString subject = c.o.subject();
        // Twelve more teachers, each with one day-0 slot and a full absence. Periods wrap with i %
        // 7, so some share a cell, which the count ignores. The school's own absent teacher has no
        // absence here, hence exactly 12.
        for (int i = 0; i < 12; ++i) {
            const QString t = c.o.teacher("م" + QString::number(i));
            const QString lesson = c.o.lesson(subject, 1, Json{{"teacher_id", s(t)}});
            c.slot(lesson, 1, 0, i % 7);
            c.absence(t, sunday, "confirmed");
        }
        {
            // The counter only sees requests made while it lives. The scope ends it before the
            // proxy part.
            RequestCounter counter;
            QCOMPARE(c.needing(sunday).size(), 12);
            // One slots read, one lessons read and two assignment reads for twelve absences, so
            // there is no request per absence or per lesson.
            QCOMPARE(counter.count("GET", "/rest/v1/schedule_slots"), 1);
            QCOMPARE(counter.count("GET", "/rest/v1/lessons"), 1);
            QCOMPARE(counter.count("GET", "/rest/v1/substitute_assignments"), 2);
        }

        // Version 2 becomes active, and the new absence would free lessonA's version-2 slot at
        // period 5 if the version could be read.
        c.o.setActiveVersion(2);
        c.absence(c.absent, sunday, "confirmed");
        // The proxy fails reads of schools, so the active version is unknown. The neutral reads
        // must then give nothing rather than version 1's slots.
        FailingProxy proxy(m_backend.url());
        proxy.failRequests("GET /rest/v1/schools");
        SessionClient session(proxy.url(), m_backend, c.o.owner);
        const SubstitutionsRepository db(*session.client);
        QVERIFY(runTask(db.fetchSlotsNeedingSubstitute(c.o.schoolId(), sunday)).isEmpty());
        QVERIFY(runTask(db.fetchAllScheduleSlots(c.o.schoolId())).isEmpty());
        // The same read over the direct client still finds slots, so the empty answers above come
        // from the failed school read.
        QVERIFY(!runTask(c.repositories.substitutions.fetchAllScheduleSlots(c.o.schoolId())).isEmpty());
        // The strict forms of the cover flow's reads throw where the neutral ones answer "none".
        QVERIFY_THROWS_EXCEPTION(BackendError, runTask(db.fetchSlotsNeedingSubstituteStrict(c.o.schoolId(), sunday)));
        QVERIFY_THROWS_EXCEPTION(BackendError, runTask(db.fetchScheduleSlotsOfPeriodsStrict(c.o.schoolId(), 0, {0, 2})));
        // Adds a failure for teacher_absences reads carrying select=id. The busy-by-cell read then
        // answers empty in its neutral form and throws in its strict form.
        proxy.failRequests("GET /rest/v1/teacher_absences", "select=id");
        QVERIFY(runTask(db.fetchBusySubstitutesByCell(c.o.schoolId(), sunday)).isEmpty());
        QVERIFY_THROWS_EXCEPTION(BackendError, runTask(db.fetchBusySubstitutesByCellStrict(c.o.schoolId(), sunday)));
    }

    void recordReads() {
        const CoverSchool c(m_backend);
        // Four absences of one teacher in one month.
        for (int day : {1, 3, 5, 8})
            c.absence(c.absent, QDate(2026, 3, day), "confirmed");
        const SubstitutionsRepository& db = c.repositories.substitutions;
        auto dates = [&](std::optional<QDate> from, std::optional<QDate> to) {
            QStringList out;
            for (const TeacherAbsence& a : runTask(db.fetchTeacherAbsences(c.o.schoolId(), from, to)))
                out << a.absenceDate.date().toString(Qt::ISODate);
            return out;
        };
        // With only a lower bound, dates on or after it are returned, newest first.
        QCOMPARE(dates(QDate(2026, 3, 5), std::nullopt), (QStringList{"2026-03-08", "2026-03-05"}));
        // Both bounds are inclusive: the dates equal to the bounds are kept, and those outside are
        // left out.
        QCOMPARE(dates(QDate(2026, 3, 3), QDate(2026, 3, 5)), (QStringList{"2026-03-05", "2026-03-03"}));
        // A lower bound after the upper bound gives an empty list, not an error.
        QVERIFY(dates(QDate(2026, 3, 6), QDate(2026, 3, 4)).isEmpty());

        // An id that matches no stored slot gives an empty optional.
        QVERIFY(!runTask(db.fetchSlotDetails("00000000-0000-0000-0000-000000000000")));
        // The result has only two entries: the upper-case repeat of a0 and the malformed id add
        // nothing.
        const auto details = runTask(db.fetchSlotDetailsMany({c.a0, c.a0.toUpper(), "not-an-id", c.b3}));
        QCOMPARE(details.size(), 2);
        // Each entry embeds the slot's lesson, with its teacher id and its subject object.
        QCOMPARE(details.value(c.a0)["lesson"]["teacher_id"], Json(s(c.absent)));
        QVERIFY(details.value(c.a0)["lesson"]["subject"].contains("name"));
    }

    // Deleting an absence cancels its cover in the same step: the held cover reads cancelled, the slot is
    // free for a new cover once the absence is recorded again, listed once, and the substitute is free.
    // Another owner's call deletes nothing.
    void deletingAnAbsenceCancelsItsCover() {
        const CoverSchool c(m_backend);
        const QString absence = c.absence(c.absent, sunday, "confirmed");
        // a0 gets a live cover and a2 only a cancelled one, so a2 alone still needs a substitute.
        const QString cover = c.assignment(c.a0, absence);
        const QString earlier = c.assignment(c.a2, absence, "cancelled");
        QCOMPARE(c.needing(sunday), (QStringList{c.a2}));

        // A different owner's delete changes no row and fails with RowNotChangedError's message,
        // and the absence remains.
        const OwnerSession stranger(m_backend);
        QCOMPARE(failureOf(SubstitutionsRepository(stranger.client()).deleteTeacherAbsence(absence)),
                 QString::fromUtf8(RowNotChangedError().what()));
        QCOMPARE(c.o.select("teacher_absences").size(), 1u);

        // The provider first loads the day's absences and the assignments, so its held lists can
        // be checked after the delete.
        SubstitutionsProvider p(c.repositories.substitutions, c.repositories.school);
        runTask(p.fetchAbsences(c.o.schoolId(), sunday, sunday));
        runTask(p.fetchSubstituteAssignments(c.o.schoolId()));
        // The delete removes the absence and cancels both its assignments, the already cancelled
        // one included. The provider's held assignments show the same statuses.
        runTask(p.deleteAbsence(absence));
        QVERIFY(p.absences().isEmpty());
        QCOMPARE(c.o.select("teacher_absences").size(), 0u);
        for (const QString& id : {cover, earlier})
            QCOMPARE(c.o.select("substitute_assignments", "id=eq." + id)[0]["status"], Json("cancelled"));
        QCOMPARE(p.substituteAssignments().size(), 2);
        for (const SubstituteAssignment& a : p.substituteAssignments())
            QCOMPARE(a.status, QStringLiteral("cancelled"));

        // Recording the absence again frees both slots, each listed once despite two old cover
        // rows, and the substitute is free at period 0.
        c.absence(c.absent, sunday, "confirmed");
        QCOMPARE(c.needing(sunday), (QStringList{c.a0, c.a2}));
        QVERIFY(c.busy(sunday, 0, 0).isEmpty());
    }

    // A provider disposed while its absence is being stored: the absence and its notices still go out,
    // and nothing of the provider is touched.
    void providerGoneDuringAdd() {
        const CoverSchool c(m_backend);
        // Allocated on the heap so it can be deleted while its tasks are still pending.
        auto* p = new SubstitutionsProvider(c.repositories.substitutions, c.repositories.school);
        TeacherAbsence a;
        a.schoolId = c.o.schoolId();
        a.teacherId = c.absent;
        a.absenceDate = QDateTime(sunday, QTime(10, 0));
        a.status = "confirmed";
        // Both tasks are created before the delete and run only afterwards. The add must still
        // succeed and store its rows.
        QCoro::Task<bool> adding = p->addAbsence(a);
        QCoro::Task<> reading = p->fetchAllData(c.o.schoolId());
        delete p;
        QVERIFY(runTask(std::move(adding)));
        runTask(std::move(reading));
        QCOMPARE(c.o.select("teacher_absences").size(), 1u);
        // The absence and its one notification row reached the backend even though the provider
        // was gone.
        QCOMPARE(c.o.select("teacher_notifications").size(), 1u);
    }

    // Adding through the provider stores, holds and notifies: one row per recipient and one call.
    void providerAddsAndNotifies() {
        const CoverSchool c(m_backend);
        // The absent teacher is also made a department head, and a second head is added. Two rows
        // result, one per distinct recipient, so the absent teacher is not notified twice.
        c.o.patch("teachers", "id=eq." + c.absent, Json{{"is_department_head", true}});
        const QString head = c.o.teacher("رئيس القسم", Json{{"is_department_head", true}});
        SubstitutionsProvider p(c.repositories.substitutions, c.repositories.school);
        QSignalSpy changed(&p, &SubstitutionsProvider::changed);

        TeacherAbsence a;
        a.schoolId = c.o.schoolId();
        a.teacherId = c.absent;
        a.absenceDate = QDateTime(sunday, QTime(10, 0));
        a.status = "confirmed";
        QVERIFY(runTask(p.addAbsence(a)));
        QCOMPARE(p.absences().size(), 1);
        QVERIFY(!p.absences().first().id.isEmpty());
        // At least once, since the add may emit more than one change.
        QVERIFY(changed.size() >= 1);

        const Json rows = c.o.select("teacher_notifications", "order=created_at");
        QCOMPARE(rows.size(), 2u);
        QCOMPARE(QSet<QString>({QString::fromStdString(rows[0]["recipient_teacher_id"]),
                                QString::fromStdString(rows[1]["recipient_teacher_id"])}),
                 (QSet<QString>{c.absent, head}));
        // The metadata holds the date alone, without the 10:00 time set on the absence.
        QCOMPARE(rows[0]["metadata"]["absence_date"], Json("2026-03-08"));
        const Json calls = c.functionCalls();
        // One function call for the absence, carrying both recipients in teacher_ids.
        QCOMPARE(calls.size(), 1u);
        QCOMPARE(calls[0]["function_name"], Json("notify-substitution-fcm"));
        QCOMPARE(calls[0]["body"]["kind"], Json("absence"));
        QCOMPARE(calls[0]["body"]["teacher_ids"].size(), 2u);

        SubstituteAssignment cover;
        cover.schoolId = c.o.schoolId();
        cover.absenceId = p.absences().first().id;
        cover.slotId = c.a0;
        cover.originalTeacherId = c.absent;
        cover.substituteTeacherId = c.substitute;
        cover.status = "confirmed";
        // Adding the cover makes another call, of kind "substitute". Its text names slot a0's day
        // and its period index 0 shown as period 1, plus the substitute's name.
        QVERIFY(runTask(p.addSubstituteAssignment(cover)));
        const Json last = c.functionCalls().back()["body"];
        QCOMPARE(last["kind"], Json("substitute"));
        QVERIFY(QString::fromStdString(last["body"]).contains("الأحد - الحصة 1"));
        QVERIFY(QString::fromStdString(last["body"]).contains("المعلم الاحتياط: دانة"));
        // The stored cover hides a0 on that Sunday.
        QCOMPARE(c.needing(sunday), (QStringList{c.a2}));

        // Update and delete mirror into the list; an update or delete of a record that is not stored changes
        // nothing and is a failure, never a success.
        runTask(p.updateAbsence(p.absences().first().copyWith(std::nullopt, QStringLiteral("cancelled"))));
        // The update replaced the held absence in the provider's list.
        QCOMPARE(p.absences().first().status, QStringLiteral("cancelled"));
        // copyWith here swaps in an id of no stored row, so neither the update nor the delete can
        // reach a row.
        TeacherAbsence stranger = a.copyWith(QStringLiteral("00000000-0000-0000-0000-000000000001"));
        changed.clear();
        const QString notStored = QString::fromUtf8(RowNotChangedError().what());
        QCOMPARE(failureOf(p.updateAbsence(stranger)), notStored);
        QCOMPARE(failureOf(p.deleteAbsence(stranger.id)), notStored);
        // The failed update and delete emit no change and leave the held list as it was.
        QCOMPARE(changed.size(), 0);
        QCOMPARE(p.absences().size(), 1);
    }

    // The rows cannot be written: the function is still called with the same recipients.
    void failingInsertStillCalls() {
        const CoverSchool c(m_backend);
        FailingProxy proxy(m_backend.url());
        // Only inserts of notification rows fail; every other request passes through to the
        // backend.
        proxy.failRequests("POST /rest/v1/teacher_notifications");
        SessionClient session(proxy.url(), m_backend, c.o.owner);
        const Repositories overProxy(*session.client);
        SubstitutionsProvider p(overProxy.substitutions, overProxy.school);
        // A swap of a0 and b3 on sunday. Its recipients are both lessons' teachers and lessonA's
        // partner.
        LessonSwap w;
        w.schoolId = c.o.schoolId();
        w.firstSlotId = c.a0;
        w.secondSlotId = c.b3;
        w.swapDate = QDateTime(sunday, QTime(0, 0));
        w.status = "confirmed";
        QVERIFY(runTask(p.addLessonSwap(w)));
        QVERIFY(c.o.select("teacher_notifications").empty());
        const Json calls = c.functionCalls();
        QCOMPARE(calls.size(), 1u);
        // Json array comparison is order-sensitive, so the recipients must come in this order.
        QCOMPARE(calls[0]["body"]["teacher_ids"], Json::array({s(c.absent), s(c.other), s(c.partner)}));
        // The message text writes the date with slashes, not in ISO form.
        QVERIFY(QString::fromStdString(calls[0]["body"]["body"]).startsWith("تم تسجيل تبديل حصص بتاريخ 2026/03/08."));
    }

    // A list's read fails: the strict read throws and leaves the lists and their listeners alone; the
    // list read keeps the lists too, holds the failure's reason, notifies once and logs it once.
    void failedListRead_data() {
        // list picks which list's read fails: 0 for absences, 1 for covers, 2 for swaps. request
        // is the request the proxy fails, and diagnostic is the prefix of the expected log line.
        QTest::addColumn<int>("list");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("diagnostic");
        QTest::addRow("absences") << 0 << "GET /rest/v1/teacher_absences" << "Error fetching teacher absences: ";
        QTest::addRow("covers") << 1 << "GET /rest/v1/substitute_assignments"
                                << "Error fetching substitute assignments: ";
        QTest::addRow("swaps") << 2 << "GET /rest/v1/lesson_swaps" << "Error fetching lesson swaps: ";
    }
    void failedListRead() {
        QFETCH(int, list);
        QFETCH(QString, request);
        QFETCH(QString, diagnostic);
        const CoverSchool c(m_backend);
        // One record in each list, so a list that is kept can be told from one that was emptied.
        c.assignment(c.a0, c.absence(c.absent, sunday, "confirmed"));
        c.o.insertOne("lesson_swaps", Json{{"first_slot_id", s(c.a0)},
                                           {"second_slot_id", s(c.b3)},
                                           {"swap_date", s(sunday.toString(Qt::ISODate))}});
        // The proxy passes everything at first; it fails the chosen request only after the first
        // full load.
        FailingProxy proxy(m_backend.url());
        SessionClient session(proxy.url(), m_backend, c.o.owner);
        const Repositories overProxy(*session.client);
        SubstitutionsProvider p(overProxy.substitutions, overProxy.school);
        const QString school = c.o.schoolId();
        runTask(p.fetchAllData(school));
        const auto sizes = [&p] {
            return QList<qsizetype>{p.absences().size(), p.substituteAssignments().size(), p.lessonSwaps().size()};
        };
        QCOMPARE(sizes(), (QList<qsizetype>{1, 1, 1}));
        // Every branch returns the same task type, which the lambda's deduced return type needs.
        const auto read = [&](bool strict) {
            if (list == 0)
                return strict ? p.fetchAbsencesStrict(school) : p.fetchAbsences(school);
            if (list == 1)
                return strict ? p.fetchSubstituteAssignmentsStrict(school) : p.fetchSubstituteAssignments(school);
            return strict ? p.fetchLessonSwapsStrict(school) : p.fetchLessonSwaps(school);
        };

        // The spy and log capture start after the failure is armed, so only the reads below are
        // counted.
        proxy.failRequests(request);
        QSignalSpy changed(&p, &SubstitutionsProvider::changed);
        const DiagnosticLines log;
        // The strict read throws, changes no list, emits nothing and logs nothing.
        QVERIFY_THROWS_EXCEPTION(std::exception, runTask(read(true)));
        QCOMPARE(sizes(), (QList<qsizetype>{1, 1, 1}));
        QCOMPARE(changed.size(), 0);
        QCOMPARE(log.count(diagnostic), 0);

        // The list read keeps the list too (a failure is not "no record"), holds why, notifies and logs it.
        runTask(read(false));
        // The non-strict read keeps the held list instead of emptying it; it emits once and logs
        // one line.
        QCOMPARE(sizes(), (QList<qsizetype>{1, 1, 1}));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(log.count(diagnostic), 1);
        const auto failures = [&p] {
            return QList<bool>{p.absencesFailure().has_value(), p.substituteAssignmentsFailure().has_value(),
                               p.lessonSwapsFailure().has_value()};
        };
        // Only the failed list's flag is set; the other two stay clear.
        QList<bool> failed{false, false, false};
        failed[list] = true;
        QCOMPARE(failures(), failed);
        const std::optional<QString> reason = list == 0 ? p.absencesFailure()
                                              : list == 1 ? p.substituteAssignmentsFailure()
                                                          : p.lessonSwapsFailure();
        // The reason holds PostgREST's error code, and on failure the message prints the whole
        // reason.
        QVERIFY2(reason->contains(QStringLiteral("PGRST000")), qPrintable(*reason));

        // A read that succeeds again clears it.
        proxy.stopFailing();
        // A successful read clears the failure and emits again, making two changes in all.
        runTask(read(false));
        QCOMPARE(sizes(), (QList<qsizetype>{1, 1, 1}));
        QCOMPARE(failures(), (QList<bool>{false, false, false}));
        QCOMPARE(changed.size(), 2);
    }

    // Loading, another school and dispose.
    void providerLifecycle() {
        const CoverSchool c(m_backend);
        const CoverSchool other(m_backend);
        c.absence(c.absent, sunday, "confirmed");
        // This cover has no absence.
        c.assignment(c.a0, QString());
        SubstitutionsProvider p(c.repositories.substitutions, c.repositories.school);
        runTask(p.fetchAllData(c.o.schoolId()));
        // Loading is over once fetchAllData has finished.
        QVERIFY(!p.isLoading());
        QCOMPARE(p.absences().size(), 1);
        QCOMPARE(p.substituteAssignments().size(), 1);

        // Another school's read empties every list first (this owner cannot see the other school).
        runTask(p.fetchAbsences(other.o.schoolId()));
        // The other school becomes current and every held list is emptied, because this owner
        // cannot read that school's rows.
        QCOMPARE(p.currentSchoolId(), std::optional<QString>(other.o.schoolId()));
        QVERIFY(p.absences().isEmpty());
        QVERIFY(p.substituteAssignments().isEmpty());

        // reset forgets the current school.
        p.reset();
        QVERIFY(!p.currentSchoolId());
        // After dispose, a full read emits no change and fills no list.
        p.dispose();
        QSignalSpy changed(&p, &SubstitutionsProvider::changed);
        runTask(p.fetchAllData(c.o.schoolId()));
        QCOMPARE(changed.size(), 0);
        QVERIFY(p.absences().isEmpty());
    }
};

// No window is shown by these tests, hence the GUI-less main.
TAVRO_TEST_GUILESS_MAIN(TestSubstitutionsBackend)
#include "test_substitutions_backend.moc"
