// The writes of the list providers, the study plan's order and the quick assignment as they go over the
// wire: each operation's requests (method, address, the headers that shape the answer, body), compared
// byte for byte with the requests these operations have always sent. Ids are written as {names}.
#include "backend_test_session.h"
#include "failing_proxy.h"
#include "session_client.h"
#include "test_services.h"
#include "ui/plan/lessons_plan_screen.h"
#include "ui/plan/quick_assign_dialog.h"
#include "ui/shell/screen_inputs.h"

#include <QWidget>

#include <functional>
#include "test_main.h"

namespace test_write_requests {

namespace {

// Json values here are built from std::string, so each id goes through this before it is put into
// a seeded row.
std::string s(const QString& v) {
    return v.toStdString();
}

}  // namespace

// One slot seeds a school directly, then runs each write through a recording proxy. It compares
// the non-GET exchanges with expected text, so headers, address, query and body key order must all
// match.
class TestWriteRequests : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();

private slots:
    // Qt Test calls this once before the test slot, so the log filter rules are set before any
    // request is made.
    void initTestCase() { QLoggingCategory::setFilterRules(kDiagnosticLogRules); }

    void requestsOfEachWrite() {
        // The owner session talks to the backend directly, not through the proxy built below, so
        // none of this seeding shows up among the recorded exchanges.
        const OwnerSession o(m_backend);
        const QString subject = o.subject(QStringLiteral("رياضيات"));
        const QString subject2 = o.subject(QStringLiteral("علوم"));
        const QString classA = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "الأول أ"}}));
        const QString classB = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "الأول ب"}}));
        const QString room = o.classroom(QStringLiteral("مختبر"));
        // The display orders 0 and 1 fix the order that the "teachers order" case expects: teacher
        // first, then teacher2.
        const QString teacher = o.teacher(QStringLiteral("أحمد"), Json{{"subjects_id", s(subject)}, {"display_order", 0}});
        const QString teacher2 = o.teacher(QStringLiteral("باسم"), Json{{"display_order", 1}});
        // The stored values here are what the quick assignment case expects as loaded:
        // periods_count 3 and no partner teacher.
        const QString lesson = o.lesson(subject, 1,
                                        Json{{"class_ids", Json::array({s(classA)})},
                                             {"teacher_id", s(teacher)},
                                             {"periods_count", 3},
                                             {"duration", 1},
                                             {"partner_lesson_indices", Json::array({1})}});
        const QString lesson2 = o.lesson(subject2, 1, Json{{"class_ids", Json::array({s(classB)})},
                                                           {"teacher_id", s(teacher2)}});

        // Only the session client goes through the proxy, so every exchange the proxy records
        // comes from the providers, screen or dialogs under test.
        FailingProxy proxy(m_backend.url());
        SessionClient session(proxy.url(), m_backend, o.owner);
        TestServices kit(*session.client);
        // Each saveOrder call below sends the list its provider holds, so these fetches must run
        // first. Their GETs fall before the first clearExchanges and are filtered out anyway.
        runTask(kit.teachers.fetchTeachers(o.schoolId()));
        runTask(kit.subjects.fetchSubjects(o.schoolId()));
        runTask(kit.classes.fetchClasses(o.schoolId()));
        runTask(kit.classrooms.fetchClassrooms(o.schoolId()));
        runTask(kit.catalogue.fetchSubjects());

        // Backend ids differ on every run. Swapping each one for its placeholder lets the expected
        // requests be fixed literals.
        const QList<QPair<QString, QString>> names = {
            {o.schoolId(), "{school}"}, {subject, "{subject}"}, {subject2, "{subject2}"}, {classA, "{classA}"},
            {classB, "{classB}"},       {room, "{room}"},       {teacher, "{teacher}"},   {teacher2, "{teacher2}"},
            {lesson, "{lesson}"},       {lesson2, "{lesson2}"},
        };
        // The writes an operation sent (reads left out), with the ids named.
        const auto writesOf = [&](const std::function<void()>& operation) {
            // Clearing first keeps the writes of earlier cases out of this operation's list.
            proxy.clearExchanges();
            operation();
            QStringList writes;
            // The loop variable is a copy, so the replacements below change this text and not the
            // proxy's record.
            for (QString exchange : proxy.exchanges()) {
                // An exchange's text starts with its method and a space, so reads are dropped by
                // that prefix alone.
                if (exchange.startsWith(QLatin1String("GET ")))
                    continue;
                // Each id is replaced wherever it appears, in the address as well as in the body.
                for (const auto& [id, name] : names)
                    exchange.replace(id, name);
                writes << exchange;
            }
            return writes;
        };
        // Runs a write whose answer does not matter here (the catalogue's writes are the operator's).
        const auto attempt = [](QCoro::Task<> task) {
            try {
                runTask(std::move(task));
            } catch (const std::exception&) {
            }
        };
        // Each expected exchange has the method and address line, header lines, a blank line, then
        // the body. PATCH also sends Prefer and Content-Type. DELETE has no Content-Type and no
        // body. RPC POSTs carry no Prefer.
        const QString patch = QStringLiteral("Accept: application/json\nPrefer: return=representation\n"
                                             "Content-Type: application/json\n\n");
        const QString remove = QStringLiteral("Accept: application/json\nPrefer: return=representation\n\n");
        const QString rpc = QStringLiteral("Accept: application/json\nContent-Type: application/json\n\n");

        // The expected catalogue body numbers subjects by their position in the held list, because
        // heldCatalogue.size() before each append is that index. For example, three held subjects
        // give display orders 0, 1 and 2.
        QStringList heldCatalogue;
        for (const SubjectModel& subject : kit.catalogue.subjects())
            heldCatalogue << QStringLiteral("{\"id\":\"%1\",\"display_order\":%2}").arg(subject.id).arg(heldCatalogue.size());
        const QString catalogueOrders = heldCatalogue.join(QLatin1Char(','));

        // what labels a mismatch in the report, and expected is the full list of writes the
        // operation should send, in order.
        struct Case {
            const char* what;
            std::function<void()> operation;
            QStringList expected;
        };
        // The window parents the screen and dialogs built inside the cases, and it outlives all of
        // them.
        QWidget window;
        // The cases run in list order against shared backend state, so later cases depend on
        // earlier ones. Lesson ordering depends on the typed teacher orders, and quick deletion
        // runs after the quick assignment has saved.
        const QList<Case> cases = {
            {"subject name and colour",
             [&] { runTask(kit.subjects.updateSubject(subject, QStringLiteral("#112233"), QStringLiteral("جبر"))); },
             {"PATCH /rest/v1/subjects?id=eq.{subject}&select=id\n" + patch +
              QStringLiteral("{\"name\":\"جبر\",\"default_color\":\"#112233\"}")}},
            {"subject image",
             [&] { runTask(kit.subjects.updateSubjectImage(subject, QStringLiteral("https://x.test/a.png"))); },
             {"PATCH /rest/v1/subjects?id=eq.{subject}&select=id\n" + patch + QStringLiteral("{\"image_url\":\"https://x.test/a.png\"}")}},
            {"subject image cleared", [&] { runTask(kit.subjects.updateSubjectImage(subject, std::nullopt)); },
             {"PATCH /rest/v1/subjects?id=eq.{subject}&select=id\n" + patch + QStringLiteral("{\"image_url\":null}")}},
            {"subjects order", [&] { runTask(kit.subjects.saveOrder()); },
             {"POST /rest/v1/rpc/set_display_orders\n" + rpc +
              QStringLiteral("{\"p_table\":\"subjects\",\"p_school_id\":\"{school}\",\"p_orders\":[{\"id\":\"{subject}\",\"display_order\":0},{\"id\":\"{subject2}\",\"display_order\":1}]}")}},
            {"catalogue subject name and colour",
             [&] { attempt(kit.catalogue.updateSubject(subject, QStringLiteral("#445566"), QStringLiteral("لغة"))); },
             {"PATCH /rest/v1/subjects_fixed?id=eq.{subject}&select=id\n" + patch +
              QStringLiteral("{\"name\":\"لغة\",\"default_color\":\"#445566\"}")}},
            {"catalogue subject image",
             [&] { attempt(kit.catalogue.updateSubjectImage(subject, QStringLiteral("https://x.test/b.png"))); },
             {"PATCH /rest/v1/subjects_fixed?id=eq.{subject}&select=id\n" + patch +
              QStringLiteral("{\"image_url\":\"https://x.test/b.png\"}")}},
            // The catalogue is shared by every school (other tests may be filling it): its orders as held.
            {"catalogue order", [&] { attempt(kit.catalogue.saveOrder()); },
             {"POST /rest/v1/rpc/set_display_orders\n" + rpc +
              QStringLiteral("{\"p_table\":\"subjects_fixed\",\"p_school_id\":null,\"p_orders\":[") +
              catalogueOrders + QStringLiteral("]}")}},
            {"class name", [&] { runTask(kit.classes.updateClassName(classB, QStringLiteral("الثاني ب"))); },
             {"PATCH /rest/v1/classes?id=eq.{classB}&select=id\n" + patch + QStringLiteral("{\"name\":\"الثاني ب\"}")}},
            {"classes order", [&] { runTask(kit.classes.saveOrder()); },
             {"POST /rest/v1/rpc/set_display_orders\n" + rpc +
              QStringLiteral("{\"p_table\":\"classes\",\"p_school_id\":\"{school}\",\"p_orders\":[{\"id\":\"{classA}\",\"display_order\":0},{\"id\":\"{classB}\",\"display_order\":1}]}")}},
            {"classroom name", [&] { runTask(kit.classrooms.updateClassroomName(room, QStringLiteral("مختبر 2"))); },
             {"PATCH /rest/v1/classrooms?id=eq.{room}&select=id\n" + patch + QStringLiteral("{\"name\":\"مختبر 2\"}")}},
            {"classroom capacity", [&] { runTask(kit.classrooms.updateClassroomConstraints(room, 2)); },
             {"PATCH /rest/v1/classrooms?id=eq.{room}&select=id\n" + patch + QStringLiteral("{\"max_concurrent_lessons\":2}")}},
            {"classrooms order", [&] { runTask(kit.classrooms.saveOrder()); },
             {"POST /rest/v1/rpc/set_display_orders\n" + rpc +
              QStringLiteral("{\"p_table\":\"classrooms\",\"p_school_id\":\"{school}\",\"p_orders\":[{\"id\":\"{room}\",\"display_order\":0}]}")}},
            {"teachers order", [&] { runTask(kit.teachers.saveOrder()); },
             {"POST /rest/v1/rpc/set_display_orders\n" + rpc +
              QStringLiteral("{\"p_table\":\"teachers\",\"p_school_id\":\"{school}\",\"p_orders\":[{\"id\":\"{teacher}\",\"display_order\":0},{\"id\":\"{teacher2}\",\"display_order\":1}]}")}},
            {"teachers' typed orders",
             [&] {
                 // The expected body lists teacher2 before teacher, in the order inserted here. It
                 // keeps the typed values 0 and 5 as given rather than renumbering them.
                 OrderedMap<QString, int> orders;
                 orders.insert(teacher2, 0);
                 orders.insert(teacher, 5);
                 // On failure QVERIFY records it and returns from this lambda, so the writes so
                 // far are still compared.
                 QVERIFY(runTask(kit.teachers.updateDisplayOrders(orders)));
             },
             {"POST /rest/v1/rpc/set_display_orders\n" + rpc +
              QStringLiteral("{\"p_table\":\"teachers\",\"p_school_id\":\"{school}\",\"p_orders\":[{\"id\":\"{teacher2}\",\"display_order\":0},{\"id\":\"{teacher}\",\"display_order\":5}]}")}},
            {"lessons by teacher order",
             [&] {
                 // The previous case left teacher2 at order 0 and teacher at order 5. Reordering
                 // by teacher order therefore puts lesson2 (teacher2) first at 0 and lesson at 1.
                 LessonsPlanScreen screen(o.schoolId(), planInputs(kit.services), &window, 3600 * 1000);
                 runTask(screen._loadScheduleAndStream());
                 runTask(screen._reorderByTeacherOrder());
             },
             {"POST /rest/v1/rpc/set_display_orders\n" + rpc +
              QStringLiteral("{\"p_table\":\"lessons\",\"p_school_id\":\"{school}\",\"p_orders\":[{\"id\":\"{lesson2}\",\"display_order\":0},{\"id\":\"{lesson}\",\"display_order\":1}]}")}},
            {"quick assignment of a stored lesson",
             [&] {
                 // The row is read back directly so the dialog opens on the lesson as stored, with
                 // periods_count 3 and no partner.
                 const Lesson stored = Lesson::fromJson(o.select("lessons", "id=eq." + lesson).at(0));
                 QuickAssignDialog::Cell cell{o.schoolId(), subject, classA, QStringLiteral("رياضيات"),
                                              QStringLiteral("الأول أ"), stored};
                 QuickAssignDialog dialog(&window, cell, planInputs(kit.services));
                 // Two changes are made: the partner goes from null to teacher2, and one step
                 // raises periods_count from 3 to 4. p_kept sends only these plus the id, and
                 // p_loaded their values at opening.
                 dialog.setPartnerTeacher(teacher2);
                 dialog.stepCount(1);
                 runTask(dialog._saveLesson());
                 // An accepted result shows the save ran to completion rather than stopping on an
                 // error.
                 QCOMPARE(dialog.result(), int(QDialog::Accepted));
             },
             // Only what the dialog changed, each against its value as the dialog opened on it.
             {"POST /rest/v1/rpc/save_plan_lessons\n" + rpc +
              QStringLiteral("{\"p_school_id\":\"{school}\",\"p_kept\":{\"periods_count\":4,\"partner_teacher_id\":\"{teacher2}\",\"id\":\"{lesson}\"},\"p_new\":[],\"p_loaded\":{\"periods_count\":3,\"partner_teacher_id\":null},\"p_agreed_removals\":[]}")}},
            {"quick deletion",
             [&] {
                 // The lesson is read again so the dialog opens on its state after the quick
                 // assignment's save.
                 const Lesson stored = Lesson::fromJson(o.select("lessons", "id=eq." + lesson).at(0));
                 QuickAssignDialog::Cell cell{o.schoolId(), subject, classA, QStringLiteral("رياضيات"),
                                              QStringLiteral("الأول أ"), stored};
                 QuickAssignDialog dialog(&window, cell, planInputs(kit.services));
                 // Only the school id and lesson id are sent, through the delete_lesson RPC.
                 runTask(dialog._deleteLesson());
                 QCOMPARE(dialog.result(), int(QDialog::Accepted));
             },
             {"POST /rest/v1/rpc/delete_lesson\n" + rpc +
              QStringLiteral("{\"p_school_id\":\"{school}\",\"p_lesson_id\":\"{lesson}\"}")}},
            {"class deletion", [&] { runTask(kit.classes.deleteClass(classB)); },
             {"DELETE /rest/v1/classes?id=eq.{classB}&select=id\n" + remove}},
        };
        // Mismatches are gathered over all cases, so a single run reports every operation whose
        // writes changed instead of stopping at the first.
        QStringList faults;
        for (const Case& c : cases) {
            // QStringList equality requires the same count, order and text, so an extra, missing
            // or reordered write fails the case.
            const QStringList sent = writesOf(c.operation);
            if (sent != c.expected)
                faults << QStringLiteral("%1:\n  sent     %2\n  expected %3")
                              .arg(QLatin1String(c.what), sent.join(QStringLiteral("\n           ")),
                                   c.expected.join(QStringLiteral("\n           ")));
        }
        // The message lists each failing case with its sent and expected writes aligned under each
        // other.
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }
};

}  // namespace test_write_requests

using test_write_requests::TestWriteRequests;
TAVRO_TEST_MAIN(TestWriteRequests)
#include "test_write_requests.moc"
