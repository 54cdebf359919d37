// The providers against tavro-backend: teachers' availability and quotas per schedule version, the
// phone rule, the delete cascades, reorder writes, lessons, a change of school and loads that overlap.
#include "platform/transport_failure.h"
#include "backend_test_session.h"
#include "failing_proxy.h"
#include "session_client.h"
#include "data/services/repositories.h"
#include "logic/providers/classes_provider.h"
#include "logic/providers/classrooms_provider.h"
#include "logic/providers/lessons_provider.h"
#include "logic/providers/subjects_provider.h"
#include "logic/providers/teachers_provider.h"
#include "test_sql.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include "test_main.h"

namespace {

// Json is built from std::string here, so ids and text are converted first.
std::string s(const QString& v) {
    return v.toStdString();
}

// Returns the names in the provider's current list order, which is the order the tests check.
QStringList teacherNames(const TeachersProvider& p) {
    QStringList names;
    for (const Teacher& t : p.teachers())
        names << t.name;
    return names;
}

// The pointer points into the provider's list, so it stays valid only until that list changes.
// Returns nullptr when no loaded teacher has the id.
const Teacher* findTeacher(const TeachersProvider& p, const QString& id) {
    for (const Teacher& t : p.teachers())
        if (t.id == id)
            return &t;
    return nullptr;
}

}  // namespace

// Runs the providers against a live backend. Each test opens its own owner sessions, each with its
// own school id, and checks the stored rows through them.
class TestProviders : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();

private slots:
    // These rules make the providers log the debug lines that the ignoreMessage checks expect.
    void initTestCase() { QLoggingCategory::setFilterRules(kDiagnosticLogRules); }

    // Version 1 reads availability and lock from the teachers row; versions 2 and 3 from the override
    // rows only. Quotas count every version's lessons, a partner by its blocks.
    void teachersAvailabilityAndQuotas_data() {
        // Only versions 1 and 2 are made active. The version 3 lesson still counts toward quotas
        // in both runs.
        QTest::addColumn<int>("version");
        QTest::addRow("version 1") << 1;
        QTest::addRow("version 2") << 2;
    }
    void teachersAvailabilityAndQuotas() {
        QFETCH(int, version);
        const OwnerSession o(m_backend);
        // Availability maps a day to period keys written as strings, each with a reason or null.
        const Json rowSlots{{"الأحد", {{"1", "اجتماع"}}}};
        const QString a = o.teacher("أحمد", Json{{"unavailable_slots", rowSlots}, {"is_timetable_locked", true},
                                                 {"display_order", 1}});
        const QString b = o.teacher("باسم", Json{{"unavailable_slots", rowSlots}, {"is_timetable_locked", true},
                                                 {"display_order", 0}});
        // Display orders 0 and 1 put باسم before أحمد, and a teacher with no order comes after
        // both.
        const QString c = o.teacher("جمال");  // no display order: last
        // Only أحمد has an override, and only for version 2: period 0 of الاثنين is unavailable
        // with no reason, and the timetable is unlocked.
        o.insert("teacher_schedule_overrides", Json{{"teacher_id", s(a)},
                                                   {"schedule_version", 2},
                                                   {"unavailable_slots", {{"الاثنين", {{"0", nullptr}}}}},
                                                   {"is_timetable_locked", false}});
        const QString subject = o.subject();
        // Three periods in two-period blocks, with the partner on blocks 0 and 2.
        const Json shared{{"teacher_id", s(a)}, {"periods_count", 3}, {"duration", 2},
                          {"partner_teacher_id", s(b)}, {"partner_lesson_indices", {0, 2}}};
        o.lesson(subject, 1, shared);
        o.lesson(subject, 2, shared);  // the same plan in version 2 counts again
        o.lesson(subject, 1, Json{{"periods_count", 2}, {"duration", 1}, {"partner_teacher_id", s(b)}});  // vacant
        // جمال is its own partner with empty indices, so it counts once as teacher and once as
        // partner on every block.
        o.lesson(subject, 3, Json{{"teacher_id", s(c)}, {"periods_count", 4}, {"partner_teacher_id", s(c)},
                                  {"partner_lesson_indices", Json::array()}});
        // Set before the repositories are built and the load runs, so the load reads this version.
        o.setActiveVersion(version);

        const Repositories repos(o.client());
        TeachersProvider p(repos.teachers, repos.school, repos.lessons);
        QSignalSpy changed(&p, &TeachersProvider::changed);
        // runTask waits for the load, and one load emits changed once.
        runTask(p.fetchTeachers(o.schoolId()));
        QCOMPARE(changed.size(), 1);
        QVERIFY(!p.isLoading());
        QCOMPARE(teacherNames(p), (QStringList{"باسم", "أحمد", "جمال"}));

        const Teacher& ta = *findTeacher(p, a);
        const Teacher& tb = *findTeacher(p, b);
        // In version 1 both teachers take the teachers row. In version 2 only the override counts,
        // so باسم, which has no override, ignores its locked row.
        if (version == 1) {
            QCOMPARE(ta.unavailableSlots, Teacher::parseUnavailableSlots(rowSlots));
            QVERIFY(ta.isTimetableLocked);
            QCOMPARE(tb.unavailableSlots, Teacher::parseUnavailableSlots(rowSlots));
            QVERIFY(tb.isTimetableLocked);
        } else {
            QCOMPARE(ta.unavailableSlots, (UnavailableSlots{{"الاثنين", DayUnavailability{{0, std::nullopt}}}}));
            QVERIFY(!ta.isTimetableLocked);
            QVERIFY(tb.unavailableSlots.isEmpty());  // no override row: free and unlocked
            QVERIFY(!tb.isTimetableLocked);
        }
        // أحمد teaches 3 × 2 = 6 in each of versions 1 and 2, giving 12 whichever version is
        // active.
        QCOMPARE(p.getTeacherQuota(a), 12);
        // باسم partners 2 blocks × 2 = 4 in each version, plus 2 × 1 = 2 from the vacant lesson.
        QCOMPARE(p.getTeacherQuota(b), 4 + 4 + 2);
        // جمال has 4 periods of the default duration 1 as teacher, and the same 4 again as partner
        // on every block.
        QCOMPARE(p.getTeacherQuota(c), 8);
        // An id with no lessons has quota 0.
        QCOMPARE(p.getTeacherQuota("nobody"), 0);
    }

    // A teacher added under version 2 and the override holding its unavailable periods are one write:
    // stored together, and when the override's insert fails inside that write, neither (never a teacher
    // whose periods are lost and that a second save would add again).
    void addedTeacherAndItsOverrideTogether() {
        const OwnerSession o(m_backend);
        // Under version 2 the new teacher's periods belong in an override row, not in the teachers
        // row.
        o.setActiveVersion(2);
        const Repositories repos(o.client());
        TeachersProvider p(repos.teachers, repos.school, repos.lessons);
        runTask(p.fetchTeachers(o.schoolId()));
        Teacher added{.name = QStringLiteral("ليلى")};
        added.unavailableSlots.insert(QStringLiteral("الاثنين"), DayUnavailability{{3, std::nullopt}});

        // The override refused by the database, for this school only: the teacher's row goes too.
        TestSql sql(m_backend);
        // The name is unique to this school. The hyphens are removed because an unquoted SQL
        // identifier cannot contain them, and the QString copy keeps the session's own id whole.
        const QString trigger = "refuse_override_" + QString(o.schoolId()).remove('-');
        // The function raises for every row it fires on. The trigger's when clause limits it to
        // this school's overrides.
        QVERIFY(sql.exec("create schema if not exists tavro_test; "
                         "create or replace function tavro_test.refuse() returns trigger language plpgsql as "
                         "$$ begin raise exception 'refused by the test'; end $$")
                    .ok());
        const TestSql::Result created = sql.exec(
            QString("create trigger %1 before insert on public.teacher_schedule_overrides for each row "
                    "when (new.school_id = '%2') execute function tavro_test.refuse()")
                .arg(trigger, o.schoolId()));
        QVERIFY2(created.ok(), qPrintable(created.message));
        // Drops the trigger if a check below returns early, so the trigger never outlives the
        // test.
        auto dropTrigger = qScopeGuard(
            [&] { sql.exec(QString("drop trigger if exists %1 on public.teacher_schedule_overrides").arg(trigger)); });
        // The whole add fails: neither row is stored, and the loaded list stays empty.
        QVERIFY(!failureOf(p.addTeacher(added, o.schoolId())).isEmpty());
        QCOMPARE(o.select("teachers").size(), size_t(0));
        QCOMPARE(o.select("teacher_schedule_overrides").size(), size_t(0));
        QVERIFY(p.teachers().isEmpty());

        // Accepted: both rows, the override holding the periods.
        dropTrigger.dismiss();
        // The guard was dismissed, so the trigger is dropped here, once, before the second add.
        sql.exec(QString("drop trigger %1 on public.teacher_schedule_overrides").arg(trigger));
        QCOMPARE(failureOf(p.addTeacher(added, o.schoolId())), QString());
        QCOMPARE(o.select("teachers").size(), size_t(1));
        const Json overrides = o.select("teacher_schedule_overrides");
        QCOMPARE(overrides.size(), size_t(1));
        // The periods are stored with string keys, as the row form uses.
        QCOMPARE(overrides.at(0)["unavailable_slots"], (Json{{"الاثنين", {{"3", nullptr}}}}));
        // The loaded list gains the teacher only when the add succeeds.
        QCOMPARE(p.teachers().size(), 1);
    }

    // An edit in version 2 goes to the override; the teachers row keeps version 1's availability.
    void updateTeacherWritesTheActiveVersion() {
        const OwnerSession o(m_backend);
        // This is the row's availability, which a version 2 edit must leave unchanged.
        const Json rowSlots{{"الأحد", {{"1", nullptr}}}};
        const QString id = o.teacher("أحمد", Json{{"unavailable_slots", rowSlots}, {"login_pin", "123456"}});
        o.setActiveVersion(2);
        const Repositories repos(o.client());
        TeachersProvider p(repos.teachers, repos.school, repos.lessons);
        runTask(p.fetchTeachers(o.schoolId()));

        // copyWithUnavailability replaces the periods and sets the lock, here to true.
        Teacher edited = p.teachers().front().copyWithUnavailability(
            UnavailableSlots{{"الخميس", DayUnavailability{{5, QStringLiteral("تخفيف")}}}}, true);
        edited.name = QStringLiteral("أحمد علي");
        // The record carries no PIN, so the update must not clear the stored one.
        edited.loginPin.reset();
        QSignalSpy changed(&p, &TeachersProvider::changed);
        runTask(p.updateTeacher(edited, o.schoolId()));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(p.teachers().front().name, QStringLiteral("أحمد علي"));

        const Json row = o.select("teachers", "id=eq." + id).at(0);
        QCOMPARE(row["name"], Json("أحمد علي"));
        QCOMPARE(row["unavailable_slots"], rowSlots);
        // The row's lock stays false, as it was created; the true lock goes to the override
        // instead.
        QCOMPARE(row["is_timetable_locked"], Json(false));
        QCOMPARE(row["login_pin"], Json("123456"));  // no PIN in the record: the stored one stays
        const Json override = o.select("teacher_schedule_overrides", "teacher_id=eq." + id).at(0);
        QCOMPARE(override["schedule_version"], Json(2));
        QCOMPARE(override["unavailable_slots"], (Json{{"الخميس", {{"5", "تخفيف"}}}}));
        QCOMPARE(override["is_timetable_locked"], Json(true));

        // The active version is read when the write happens, not when the list was loaded, so the
        // same record now goes to the teachers row.
        o.setActiveVersion(1);
        runTask(p.updateTeacher(edited, o.schoolId()));
        QCOMPARE(o.select("teachers", "id=eq." + id).at(0)["unavailable_slots"], (Json{{"الخميس", {{"5", "تخفيف"}}}}));

        // A teacher that is not loaded is written without a notification.
        const QString other = o.teacher("خالد");
        changed.clear();
        // This teacher is not in the loaded list, so the write still happens but nothing is
        // emitted.
        runTask(p.updateTeacher(Teacher{.id = other, .name = QStringLiteral("خالد 2")}, o.schoolId()));
        QCOMPARE(changed.size(), 0);
        QCOMPARE(o.select("teachers", "id=eq." + other).at(0)["name"], Json("خالد 2"));
    }

    // Phones are unique once normalised: among the loaded teachers with the other teacher's name, and
    // across schools through the backend's unique index (23505).
    void duplicatePhoneRefused() {
        const OwnerSession o(m_backend);
        // A second school: its teacher is loaded by no provider here, so only the backend's unique
        // index can see it.
        const OwnerSession elsewhere(m_backend);
        // The random eight-digit part makes a clash with phones already stored in the backend
        // unlikely. bounded excludes its upper end.
        const QString digits = QString::number(QRandomGenerator::global()->bounded(10000000, 99999999));
        const QString local = "05" + digits;  // 10 digits with the leading 0
        const QString foreign = "05" + QString::number(QRandomGenerator::global()->bounded(10000000, 99999999));
        o.teacher("أحمد", Json{{"phone", s(local)}});
        elsewhere.teacher("سالم", Json{{"phone", s(foreign)}});
        const Repositories repos(o.client());
        TeachersProvider p(repos.teachers, repos.school, repos.lessons);
        runTask(p.fetchTeachers(o.schoolId()));
        const QString ahmed = p.teachers().front().id;

        const QString inMemory = QStringLiteral("رقم الجوال مسجّل للمعلم «أحمد»");
        const QString backend = QStringLiteral("رقم الجوال مسجّل لمعلم آخر في النظام (لا يُسمح بالتكرار).");
        QTest::ignoreMessage(QtDebugMsg, qPrintable("Error adding teacher: " + inMemory));
        // "+966 5" plus the digits normalises to the local number, so the in-memory check refuses
        // it before any request and names أحمد.
        QCOMPARE(failureOf(p.addTeacher(Teacher{.name = "باسم", .phone = "+966 5" + digits}, o.schoolId())), inMemory);
        // "966" plus the foreign number without its leading 0 matches the other school's teacher.
        // That teacher is not in memory, so the backend refuses the add (23505) and the general
        // message is returned.
        QCOMPARE(failureOf(p.addTeacher(Teacher{.name = "باسم", .phone = "966" + foreign.mid(1)}, o.schoolId())), backend);
        QCOMPARE(p.teachers().size(), 1);

        // The teacher's own number is no duplicate; numbers too short for the teacher app are not compared.
        runTask(p.updateTeacher(Teacher{.id = ahmed, .name = "أحمد", .phone = local}, o.schoolId()));
        // 0123 is too short to compare, so two teachers may both hold it.
        runTask(p.addTeacher(Teacher{.name = "جمال", .phone = "0123"}, o.schoolId()));
        runTask(p.addTeacher(Teacher{.name = "خالد", .phone = "0123"}, o.schoolId()));
        QCOMPARE(p.teachers().size(), 3);
        // The third teacher in the list gets display order 2.
        QCOMPARE(p.teachers().at(2).displayOrder, std::optional<int>(2));

        // The backend refuses the update, and the stored phone stays the local one.
        QCOMPARE(failureOf(p.updateTeacher(Teacher{.id = ahmed, .name = "أحمد", .phone = foreign}, o.schoolId())),
                 backend);
        QCOMPARE(o.select("teachers", "id=eq." + ahmed).at(0)["phone"], Json(s(local)));
    }

    // The teacher's lessons (every version) and their slots go; lessons where it is only the partner
    // stay, without the partner.
    void deleteTeacherCascade() {
        const OwnerSession o(m_backend);
        const QString gone = o.teacher("أحمد");
        const QString stays = o.teacher("باسم");
        const QString subject = o.subject();
        // Two lessons that أحمد teaches, in versions 1 and 2, and one where it is only the
        // partner, on block 1.
        const QString own1 = o.lesson(subject, 1, Json{{"teacher_id", s(gone)}});
        const QString own2 = o.lesson(subject, 2, Json{{"teacher_id", s(gone)}});
        const QString partnered = o.lesson(subject, 1, Json{{"teacher_id", s(stays)}, {"partner_teacher_id", s(gone)},
                                                             {"partner_lesson_indices", {1}}});
        // The lessons that will go get 3 and 2 slots; the lesson that stays gets 2.
        o.addSlots(own1, 1, 3);
        o.addSlots(own2, 2, 2);
        o.addSlots(partnered, 1, 2);
        const Repositories repos(o.client());
        TeachersProvider p(repos.teachers, repos.school, repos.lessons);
        runTask(p.fetchTeachers(o.schoolId()));
        QSignalSpy changed(&p, &TeachersProvider::changed);

        runTask(p.deleteTeacher(gone, o.schoolId()));
        // One delete emits changed once.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(teacherNames(p), QStringList{"باسم"});
        QCOMPARE(o.select("teachers", "id=eq." + gone).size(), 0u);
        const Json lessons = o.select("lessons");
        // Only the partnered lesson is left, with both of its partner fields set to null.
        QCOMPARE(lessons.size(), 1u);
        QCOMPARE(OwnerSession::idOf(lessons[0]), partnered);
        QCOMPARE(lessons[0]["partner_teacher_id"], Json(nullptr));
        QCOMPARE(lessons[0]["partner_lesson_indices"], Json(nullptr));
        // The 3 + 2 slots of the deleted lessons are gone, and the partnered lesson's 2 slots
        // remain.
        QCOMPARE(o.select("schedule_slots").size(), 2u);
    }

    // Teachers lose it as main subject (department-head lists keep it); its lessons in every version
    // and their slots go.
    void deleteSubjectCascade() {
        const OwnerSession o(m_backend);
        const QString gone = o.subject("كيمياء");
        const QString stays = o.subject("فيزياء");
        // أحمد has this subject as its main subject and also in its department-head list.
        const QString teacher = o.teacher("أحمد", Json{{"subjects_id", s(gone)}, {"is_department_head", true},
                                                       {"department_head_subject_ids", {s(gone)}}});
        // One lesson with two slots in each of versions 1 to 3, six slots in all.
        for (int version = 1; version <= 3; ++version)
            o.addSlots(o.lesson(gone, version), version, 2);
        const QString kept = o.lesson(stays);
        o.addSlots(kept, 1, 1);
        const Repositories repos(o.client());
        SubjectsProvider p(repos.resources);
        runTask(p.fetchSubjects(o.schoolId()));
        QCOMPARE(p.subjects().size(), 2);

        // Deleted by id alone, and the provider's list drops it.
        runTask(p.deleteSubject(gone));
        QCOMPARE(p.subjects().size(), 1);
        QCOMPARE(p.subjects().front().id, stays);
        const Json t = o.select("teachers", "id=eq." + teacher).at(0);
        QCOMPARE(t["subjects_id"], Json(nullptr));
        // The department-head list still names the deleted subject.
        QCOMPARE(t["department_head_subject_ids"], Json::array({s(gone)}));
        // Of four lessons and seven slots, only the kept lesson and its one slot remain.
        QCOMPARE(o.select("lessons").size(), 1u);
        QCOMPARE(o.select("schedule_slots").size(), 1u);
        QCOMPARE(o.select("subjects", "id=eq." + gone).size(), 0u);

        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Error deleting subject: "));
        // A malformed id fails the delete and logs an error, and the list is unchanged.
        QVERIFY(!failureOf(p.deleteSubject(QStringLiteral("not-a-uuid"))).isEmpty());
        QCOMPARE(p.subjects().size(), 1);
    }

    // References of the school are cleared first; a reference the owner cannot clear (another
    // school's slot) makes the delete fail with the message for it, and the list stays.
    void deleteClassroomCascadeAndRefusal() {
        const OwnerSession o(m_backend);
        const QString room = o.classroom("مختبر");
        const QString lesson = o.lesson(o.subject(), 1, Json{{"specific_room_id", s(room)}});
        // The slots also name the room, so both kinds of reference exist before the delete.
        o.addSlots(lesson, 1, 2, Json{{"assigned_room_id", s(room)}});
        const Repositories repos(o.client());
        ClassroomsProvider p(repos.resources);
        runTask(p.fetchClassrooms(o.schoolId()));

        // deleteClassroom returns no message on success and a message for the user on failure.
        QCOMPARE(runTask(p.deleteClassroom(room, o.schoolId())), std::nullopt);
        QVERIFY(p.classrooms().isEmpty());
        QCOMPARE(o.select("lessons").at(0)["specific_room_id"], Json(nullptr));
        for (const Json& slot : o.select("schedule_slots"))
            QCOMPARE(slot["assigned_room_id"], Json(nullptr));

        // A reference the owner cannot clear: another school's slot naming the room, as data written before
        // the server refused such references may hold. The server refuses it now, so it is written as the
        // database superuser with triggers off.
        const QString held = o.classroom("قاعة محجوزة");
        const OwnerSession elsewhere(m_backend);
        const QString foreignLesson = elsewhere.lesson(elsewhere.subject());
        // session_replication_role = replica stops ordinary triggers for this session, so the
        // server's checks on slots do not run for this insert.
        const TestSql::Result stored = TestSql(m_backend).exec(
            "set session_replication_role = replica; insert into public.schedule_slots "
            "(school_id, lesson_id, day_index, period_index, schedule_version, assigned_room_id) "
            "values ('" + elsewhere.schoolId() + "', '" + foreignLesson + "', 1, 1, 1, '" + held + "')");
        QVERIFY2(stored.ok(), qPrintable(stored.message));
        // Reloaded so that the new room is in the list the delete updates.
        runTask(p.fetchClassrooms(o.schoolId()));
        // The foreign-key refusal is logged with its code, 23503.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^deleteClassroom PostgrestException: .* code=23503$"));
        QCOMPARE(runTask(p.deleteClassroom(held, o.schoolId())),
                 std::optional<QString>("لا يمكن حذف القاعة: لا تزال مرتبطة ببيانات لا يمكن إزالتها تلقائياً."));
        // The failed delete leaves the room in the list.
        QCOMPARE(p.classrooms().size(), 1);
    }

    // A delete is one transaction: when its last step fails (here the row itself is refused), the slots,
    // lessons, partner references, availability and main subjects it had already changed are all back.
    void cascadeFailingPartWayChangesNothing_data() {
        QTest::addColumn<QString>("table");
        QTest::addRow("teacher") << "teachers";
        QTest::addRow("classroom") << "classrooms";
        QTest::addRow("subject") << "subjects";
    }
    // Sets up a teacher with a main subject, a version 2 lesson it partners, a room on a lesson
    // and on its slots, and a version 2 override. Each kind of delete then has references to
    // change before it removes its row.
    void cascadeFailingPartWayChangesNothing() {
        QFETCH(QString, table);
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        const QString room = o.classroom();
        const QString teacher = o.teacher("أحمد", Json{{"subjects_id", s(subject)}});
        const QString partner = o.teacher("باسم");
        const QString taught = o.lesson(subject, 1, Json{{"teacher_id", s(teacher)}, {"specific_room_id", s(room)}});
        const QString shared = o.lesson(subject, 2, Json{{"teacher_id", s(partner)}, {"partner_teacher_id", s(teacher)}});
        o.addSlots(taught, 1, 3, Json{{"assigned_room_id", s(room)}});
        o.addSlots(shared, 2, 2);
        o.insert("teacher_schedule_overrides", Json{{"teacher_id", s(teacher)}, {"schedule_version", 2}});
        // The row of the table under test, whose delete the trigger will refuse.
        const QString target = table == "teachers" ? teacher : table == "classrooms" ? room : subject;
        // All six tables, each ordered by id, joined into one string. Equal strings before and
        // after mean nothing changed.
        const auto everything = [&] {
            std::string all;
            for (const char* t : {"teachers", "subjects", "classrooms", "lessons", "schedule_slots",
                                  "teacher_schedule_overrides"})
                all += o.select(t, "order=id").dump();
            return all;
        };
        const std::string before = everything();

        TestSql sql(m_backend);
        // One trigger per target id, with the hyphens removed to make a valid identifier.
        const QString trigger = "refuse_" + QString(target).remove('-');
        QVERIFY(sql.exec("create schema if not exists tavro_test; "
                         "create or replace function tavro_test.refuse() returns trigger language plpgsql as "
                         "$$ begin raise exception 'refused by the test'; end $$")
                    .ok());
        // Refuses only the delete of the target row itself, which is the cascade's last step.
        const TestSql::Result created = sql.exec(
            QString("create trigger %1 before delete on public.%2 for each row when (old.id = '%3') "
                    "execute function tavro_test.refuse()")
                .arg(trigger, table, target));
        QVERIFY2(created.ok(), qPrintable(created.message));
        auto dropTrigger = qScopeGuard([&] { sql.exec(QString("drop trigger %1 on public.%2").arg(trigger, table)); });

        const Repositories repos(o.client());
        TeachersProvider teachers(repos.teachers, repos.school, repos.lessons);
        ClassroomsProvider classrooms(repos.resources);
        SubjectsProvider subjects(repos.resources);
        runTask(subjects.fetchSubjects(o.schoolId()));
        // Returns true when the delete succeeded. The classroom provider reports failure as a
        // returned message rather than a failed task.
        const auto remove = [&]() -> bool {
            if (table == "teachers")
                return failureOf(teachers.deleteTeacher(teacher, o.schoolId())).isEmpty();
            if (table == "classrooms")
                return !runTask(classrooms.deleteClassroom(room, o.schoolId())).has_value();
            return failureOf(subjects.deleteSubject(subject)).isEmpty();
        };
        // One debug line is expected: either the provider's error or the trigger's text.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Error deleting |refused by the test"));
        QVERIFY(!remove());
        // Every earlier update and delete of the cascade was undone along with the refused row.
        QCOMPARE(everything(), before);

        dropTrigger.dismiss();
        QVERIFY(sql.exec(QString("drop trigger %1 on public.%2").arg(trigger, table)).ok());
        // With the trigger gone, the same delete succeeds and the row is removed.
        QVERIFY(remove());
        QCOMPARE(o.select(table, "id=eq." + target).size(), 0u);
    }

    // Positions are written as display orders; renaming keeps a class's order.
    void orderWrites() {
        const OwnerSession o(m_backend);
        const QString a = o.teacher("أ", Json{{"display_order", 0}});
        const QString b = o.teacher("ب", Json{{"display_order", 1}});
        const QString c = o.teacher("ج", Json{{"display_order", 2}});
        const Repositories repos(o.client());
        TeachersProvider teachers(repos.teachers, repos.school, repos.lessons);
        runTask(teachers.fetchTeachers(o.schoolId()));
        // The list is edited in place, as a screen would do. saveOrder writes each teacher's index
        // as its display order: ج 0, أ 1, ب 2.
        teachers.teachers().move(2, 0);  // the screen moves "ج" to the top
        runTask(teachers.saveOrder());
        QCOMPARE(o.select("teachers", "select=name&order=display_order"),
                 (Json::array({{{"name", "ج"}}, {{"name", "أ"}}, {{"name", "ب"}}})));

        // The given values need not be consecutive. The list is re-sorted by them (0, 3, 5), and
        // the call reports success.
        QVERIFY(runTask(teachers.updateDisplayOrders(OrderedMap<QString, int>{{b, 0}, {a, 5}, {c, 3}})));
        QCOMPARE(teacherNames(teachers), (QStringList{"ب", "ج", "أ"}));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Warning: Could not update display_order: "));
        // An unknown id makes the call report false and log a warning.
        QVERIFY(!runTask(teachers.updateDisplayOrders(OrderedMap<QString, int>{{"not-a-uuid", 1}})));

        // Three quick moves: the writes go one at a time, the middle order (replaced before its turn) is
        // never sent, and the last move's order is the one stored.
        FailingProxy proxy(m_backend.url());
        // The same owner's session, sent through a proxy that records each request so the writes
        // can be counted.
        SessionClient client(proxy.url(), m_backend, o.owner);
        const Repositories proxied(*client.client);
        TeachersProvider quick(proxied.teachers, proxied.school, proxied.lessons);
        runTask(quick.fetchTeachers(o.schoolId()));
        QCOMPARE(teacherNames(quick), (QStringList{"ب", "ج", "أ"}));
        std::vector<QCoro::Task<>> moves;
        // Each move swaps the first two teachers: ب ج أ becomes ج ب أ, then ب ج أ, then ج ب أ. All
        // three saves start before any of them is awaited.
        for (int i = 0; i < 3; ++i) {
            quick.teachers().move(0, 1);
            moves.push_back(quick.saveOrder());
        }
        for (QCoro::Task<>& move : moves)
            runTask(std::move(move));
        // Only the first order and the last order are sent.
        QCOMPARE(proxy.requests().count(QStringLiteral("POST /rest/v1/rpc/set_display_orders")), 2);
        QCOMPARE(o.select("teachers", "select=name&order=display_order"),
                 (Json::array({{{"name", "ج"}}, {{"name", "ب"}}, {{"name", "أ"}}})));

        ClassesProvider classes(repos.resources);
        runTask(classes.addClass(ClassModel{.name = "أول"}, o.schoolId()));  // not loaded yet: not mirrored
        runTask(classes.fetchClasses(o.schoolId()));
        runTask(classes.addClass(ClassModel{.name = "ثاني"}, o.schoolId()));
        QCOMPARE(classes.classes().size(), 2);
        // A class added after loading is mirrored with the next position, 1.
        QCOMPARE(classes.classes().at(1).displayOrder, 1);
        runTask(classes.updateClassName(classes.classes().at(1).id, "ثاني أ"));
        QCOMPARE(classes.classes().at(1).name, QStringLiteral("ثاني أ"));
        // Renaming keeps the display order.
        QCOMPARE(classes.classes().at(1).displayOrder, 1);
    }

    // addLesson stores into the active version or throws; updateLesson shows a lesson only in the
    // version the list holds.
    void lessonsProviderWrites() {
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        // One version 2 lesson with display order 4.
        o.lesson(subject, 2, Json{{"display_order", 4}});
        o.setActiveVersion(2);
        const Repositories repos(o.client());
        LessonsProvider p(repos.lessons, repos.school);
        QSignalSpy changed(&p, &LessonsProvider::changed);
        runTask(p.fetchLessons(o.schoolId()));
        QCOMPARE(changed.size(), 2);  // at the start and at the end
        QCOMPARE(p.scheduleVersion(), std::optional<int>(2));
        QCOMPARE(p.lessons().size(), 1);

        // Added under the active version 2, one past the highest loaded order: 5.
        runTask(p.addLesson(Lesson({.subjectId = subject, .classIds = {"c1"}, .periodsCount = 2, .duration = 1}),
                            o.schoolId()));
        QCOMPARE(p.lessons().size(), 2);
        QCOMPARE(p.lessons().at(1).scheduleVersion, 2);
        QCOMPARE(p.lessons().at(1).displayOrder, 5);

        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Error adding lesson: "));
        // A bad subject id fails the add, and the list is unchanged.
        QVERIFY(!failureOf(p.addLesson(Lesson({.subjectId = "not-a-uuid", .classIds = {"c1"}}), o.schoolId()))
                     .isEmpty());
        QCOMPARE(p.lessons().size(), 2);

        // A version 1 lesson, stored directly and so outside the loaded version.
        Lesson other = Lesson::fromJson(o.insertOne("lessons", Json{{"subject_id", s(subject)}, {"schedule_version", 1}}));
        other.periodsCount = 4;
        runTask(p.updateLesson(other));
        QCOMPARE(p.lessons().size(), 2);  // version 1: stored, not shown
        QCOMPARE(o.select("lessons", "id=eq." + other.id).at(0)["periods_count"], Json(4));

        Lesson moved = p.lessons().at(0);
        moved.duration = 2;
        runTask(p.updateLesson(moved));
        // A lesson of the loaded version is replaced in the list.
        QCOMPARE(p.lessons().at(0).duration, 2);

        // Two debug lines are expected, one of them exactly this message.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Error updating lesson: "));
        QTest::ignoreMessage(QtDebugMsg, "Error updating lesson: Failed to update lesson");
        moved.subjectId = "not-a-uuid";
        // The caller gets the provider's short message, not the backend's text.
        QCOMPARE(failureOf(p.updateLesson(moved)), QStringLiteral("Failed to update lesson"));
    }

    // Another school empties the lists at once without a notification; reset forgets the school and
    // notifies; a load that was running when the reset came stores nothing.
    void schoolChangeAndReset() {
        const OwnerSession o(m_backend);
        const OwnerSession other(m_backend);
        o.teacher("أ");
        o.teacher("ب");
        other.teacher("ج");
        const Repositories repos(o.client());
        TeachersProvider p(repos.teachers, repos.school, repos.lessons);
        runTask(p.fetchTeachers(o.schoolId()));
        QCOMPARE(p.teachers().size(), 2);

        QSignalSpy changed(&p, &TeachersProvider::changed);
        // The load starts at once: the list is emptied and the school switched before its first
        // wait, with no notification.
        auto running = p.fetchTeachers(other.schoolId());  // this owner cannot see that school's rows
        QVERIFY(p.teachers().isEmpty());
        QCOMPARE(p.currentSchoolId(), std::optional<QString>(other.schoolId()));
        QCOMPARE(changed.size(), 0);
        // This owner sees none of the other school's rows, so the finished load leaves the list
        // empty.
        runTask(std::move(running));
        QVERIFY(p.teachers().isEmpty());

        runTask(p.fetchTeachers(o.schoolId()));
        changed.clear();
        // reset empties the list, forgets the school and emits changed once.
        p.reset();
        QCOMPARE(changed.size(), 1);
        QVERIFY(p.teachers().isEmpty());
        QCOMPARE(p.currentSchoolId(), std::nullopt);

        // This load is started and is still waiting when the reset comes.
        auto stale = p.fetchTeachers(o.schoolId());
        QVERIFY(p.isLoading());
        // The reset ends the loading state at once. When the stale load finishes, it stores
        // nothing and sets no school.
        p.reset();
        QVERIFY(!p.isLoading());
        runTask(std::move(stale));
        QVERIFY(p.teachers().isEmpty());
        QCOMPARE(p.currentSchoolId(), std::nullopt);

        // Disposed: no more notifications.
        changed.clear();
        // After dispose, even reset emits nothing.
        p.dispose();
        p.reset();
        QCOMPARE(changed.size(), 0);
    }

    // A second load while one runs waits for it and sees its result; a load for another school waits,
    // then loads its own.
    void overlappingLoads() {
        const OwnerSession o(m_backend);
        o.teacher("أ");
        o.teacher("ب");
        o.insert("classes", Json::array({{{"name", "1"}}, {{"name", "2"}}}));
        const Repositories repos(o.client());
        TeachersProvider teachers(repos.teachers, repos.school, repos.lessons);
        ClassesProvider classes(repos.resources);

        // Counts the requests made from here on, by method and path.
        RequestCounter counter;
        auto first = teachers.fetchTeachers(o.schoolId());
        QVERIFY(teachers.isLoading());
        int seenBySecond = -1;
        // A second caller for the same school while the first load runs waits for that load and
        // sees its two teachers.
        auto secondCaller = [&]() -> QCoro::Task<> {
            co_await teachers.fetchTeachers(o.schoolId());
            seenBySecond = static_cast<int>(teachers.teachers().size());
        };
        runTask(secondCaller());
        QCOMPARE(seenBySecond, 2);
        runTask(std::move(first));
        // Both callers shared one request.
        QCOMPARE(counter.count("GET", "/rest/v1/teachers"), 1);

        // Two loads for the same school: awaiting the later one first still gives the full list,
        // and only one request is made.
        auto c1 = classes.fetchClasses(o.schoolId());
        auto c2 = classes.fetchClasses(o.schoolId());
        runTask(std::move(c2));
        QCOMPARE(classes.classes().size(), 2);
        runTask(std::move(c1));
        QCOMPARE(counter.count("GET", "/rest/v1/classes"), 1);

        // Another school: the running load ends first, then the provider switches.
        const OwnerSession other(m_backend);
        // The first load is still running when a load for another school is asked for.
        auto mine = classes.fetchClasses(o.schoolId());
        auto theirs = classes.fetchClasses(other.schoolId());
        // The second load waits for the first, then loads its own school. This owner cannot see
        // that school's rows, so the list is empty.
        runTask(std::move(theirs));
        QCOMPARE(classes.currentSchoolId(), std::optional<QString>(other.schoolId()));
        QVERIFY(classes.classes().isEmpty());
        runTask(std::move(mine));
        // When the first load finishes, it does not switch the provider back.
        QCOMPARE(classes.currentSchoolId(), std::optional<QString>(other.schoolId()));
    }

    // A failed load: the neutral form keeps the list and tells nobody; the strict form and every
    // caller that waited on a failing strict load get the failure.
    void failedLoads() {
        const OwnerSession o(m_backend);
        o.insert("subjects", Json{{"name", "رياضيات"}});
        const Repositories repos(o.client());
        SubjectsProvider subjects(repos.resources);
        runTask(subjects.fetchSubjects(o.schoolId()));
        QCOMPARE(subjects.subjects().size(), 1);

        // Every request now ends before any answer can arrive.
        o.client().setRequestTimeout(std::chrono::milliseconds(0));
        // The timeout was set on the client that all these repositories share, so every request
        // from here on fails, and this load logs the failure.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Error fetching subjects: "));
        runTask(subjects.fetchSubjects(o.schoolId()));
        // The failed neutral load keeps the subject that was already loaded.
        QCOMPARE(subjects.subjects().size(), 1);

        TeachersProvider teachers(repos.teachers, repos.school, repos.lessons);
        // The strict load passes the timeout to its caller as a failure.
        QVERIFY(failureOf(teachers.fetchTeachersStrict(o.schoolId())).contains(transportfailure::text(QNetworkReply::TimeoutError, true)));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Error fetching teachers: "));
        // The neutral load logs the failure and still ends the loading state.
        runTask(teachers.fetchTeachers(o.schoolId()));
        QVERIFY(!teachers.isLoading());

        ClassesProvider classes(repos.resources);
        // For overlapping class loads, both the load that ran and the caller that joined it report
        // the timeout.
        auto first = classes.fetchClasses(o.schoolId());
        auto second = classes.fetchClasses(o.schoolId());
        QVERIFY(failureOf(std::move(second)).contains(transportfailure::text(QNetworkReply::TimeoutError, true)));
        QVERIFY(failureOf(std::move(first)).contains(transportfailure::text(QNetworkReply::TimeoutError, true)));
        QVERIFY(!classes.isLoading());
        // The school id stays recorded after the failed load.
        QCOMPARE(classes.currentSchoolId(), std::optional<QString>(o.schoolId()));
    }

    // A provider disposed while its reads or writes are on the way: each await ends without touching it,
    // a caller that joined the same load is released, and a write still reaches the backend.
    void providerGoneDuringItsAwaits() {
        const OwnerSession o(m_backend);
        o.teacher("أحمد");
        const QString subject = o.subject();
        o.lesson(subject);
        o.insert("classes", Json{{"name", "1/أ"}, {"display_order", 0}});

        const Repositories repos(o.client());
        // Raw pointers, so each provider can be deleted while its tasks are still waiting.
        auto* teachers = new TeachersProvider(repos.teachers, repos.school, repos.lessons);
        QCoro::Task<> teachersLoad = teachers->fetchTeachers(o.schoolId());
        // Started while the first teachers load is running, so it joins that load.
        QCoro::Task<> teachersJoined = teachers->fetchTeachersStrict(o.schoolId());
        auto* classes = new ClassesProvider(repos.resources);
        QCoro::Task<> classesLoad = classes->fetchClasses(o.schoolId());
        auto* subjects = new SubjectsProvider(repos.resources);
        QCoro::Task<> subjectsAdd = subjects->addSubject(SubjectModel{.name = QStringLiteral("علوم")}, o.schoolId());
        auto* lessons = new LessonsProvider(repos.lessons, repos.school);
        QCoro::Task<> lessonsLoad = lessons->fetchLessons(o.schoolId());
        auto* edited = new SubjectsProvider(repos.resources);
        runTask(edited->fetchSubjects(o.schoolId()));
        // A rename and an order save, both started before the provider is deleted.
        QCoro::Task<> rename = edited->updateSubject(subject, QStringLiteral("#FF0000"), QStringLiteral("رياضيات"));
        QCoro::Task<> order = edited->saveOrder();
        // Every provider is deleted before any task is awaited.
        delete teachers;
        delete classes;
        delete subjects;
        delete lessons;
        delete edited;

        // Each task then finishes, and the joined strict load is released rather than left waiting
        // on a provider that no longer exists.
        runTask(std::move(teachersLoad));
        runTask(std::move(teachersJoined));
        runTask(std::move(classesLoad));
        runTask(std::move(subjectsAdd));
        runTask(std::move(lessonsLoad));
        runTask(std::move(rename));
        runTask(std::move(order));
        // The add reached the backend: the session's subject plus the new one.
        QCOMPARE(o.select("subjects").size(), size_t(2));
        // The rename reached the backend too.
        QCOMPARE(o.select("subjects", QStringLiteral("id=eq.") + subject).at(0).at("name"), Json("رياضيات"));
    }
};

TAVRO_TEST_GUILESS_MAIN(TestProviders)
#include "test_providers.moc"
