// The providers' rules that need no backend: planned quotas, the phone checks, the classroom
// delete messages, and the registry's order, laziness and resets.
#include "data/services/repositories.h"
#include "logic/providers/classes_provider.h"
#include "logic/providers/classrooms_provider.h"
#include "logic/providers/lessons_provider.h"
#include "logic/providers/provider_registry.h"
#include "logic/providers/schedule_refresh_notifier.h"
#include "logic/providers/subjects_provider.h"
#include "logic/providers/teachers_provider.h"
#include "platform/backend_client.h"
#include "platform/preferences.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include "test_main.h"

#include <type_traits>

namespace {

// A provider of the application's over the repositories it reads.
template <class T>
std::unique_ptr<T> providerOver(const Repositories& r) {
    // Chooses the constructor arguments by type at compile time. Teachers take the teachers,
    // school and lessons repositories; lessons take lessons and school; every other type takes the
    // resources repository alone. if constexpr keeps the branches not taken from being compiled
    // for T.
    if constexpr (std::is_same_v<T, TeachersProvider>)
        return std::make_unique<T>(r.teachers, r.school, r.lessons);
    else if constexpr (std::is_same_v<T, LessonsProvider>)
        return std::make_unique<T>(r.lessons, r.school);
    else
        return std::make_unique<T>(r.resources);
}

}  // namespace

// Tests the provider rules that work on in-memory data, and the provider registry, over a backend
// client that no test contacts.
class TestProviderRules : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // These are built in initTestCase in declaration order, each from the one before. Destruction
    // runs the other way, so each goes before the object it was built from, and the directory
    // holding the preferences file goes last.
    std::unique_ptr<Preferences> m_prefs;
    std::unique_ptr<BackendClient> m_client;  // never reached: these tests send nothing
    std::unique_ptr<Repositories> m_repositories;

private slots:
    void initTestCase() {
        // Turns on the data category's debug lines. The ignoreMessage checks below fail if the
        // line they expect is not logged.
        QLoggingCategory::setFilterRules(QStringLiteral("tavro.data.debug=true"));  // the lines checked below
        m_prefs = std::make_unique<Preferences>(m_dir.filePath("prefs.json"));
        m_client = std::make_unique<BackendClient>("http://127.0.0.1:9", "anon", *m_prefs);
        m_repositories = std::make_unique<Repositories>(*m_client);
    }

    void quotas_data() {
        QTest::addColumn<QByteArray>("lessons");  // JSON array of lesson rows
        QTest::addColumn<QByteArray>("expected");  // JSON object: teacher id → quota
        // Each block is duration periods long. The teacher gets 3 × 2 = 6; the partner shares only
        // blocks 0 and 2, so it gets 2 × 2 = 4.
        QTest::addRow("partner on two of three blocks")
            << QByteArray(R"([{"teacher_id":"t","periods_count":3,"duration":2,"partner_teacher_id":"p",)"
                          R"("partner_lesson_indices":[0,2]}])")
            << QByteArray(R"({"t":6,"p":4})");
        // Null indices share every block, so the partner also gets 3 × 2 = 6.
        QTest::addRow("partner on every block (null)")
            << QByteArray(R"([{"teacher_id":"t","periods_count":3,"duration":2,"partner_teacher_id":"p",)"
                          R"("partner_lesson_indices":null}])")
            << QByteArray(R"({"t":6,"p":6})");
        QTest::addRow("empty indices count as every block")
            << QByteArray(R"([{"teacher_id":"t","periods_count":3,"duration":2,"partner_teacher_id":"p",)"
                          R"("partner_lesson_indices":[]}])")
            << QByteArray(R"({"t":6,"p":6})");
        // A lesson with no teacher counts only for its partner (2 × 1 = 2), and no key is made for
        // the vacant side.
        QTest::addRow("vacant lesson adds to its partner only")
            << QByteArray(R"([{"teacher_id":null,"periods_count":2,"duration":1,"partner_teacher_id":"p"}])")
            << QByteArray(R"({"p":2})");
        // The first row has no periods, so it adds 0 × 3 = 0. The second has no duration, so it
        // adds 4 × 1 = 4.
        QTest::addRow("missing periods add 0, missing duration is 1")
            << QByteArray(R"([{"teacher_id":"t","duration":3},{"teacher_id":"t","periods_count":4}])")
            << QByteArray(R"({"t":4})");
        QTest::addRow("empty partner id is no partner")
            << QByteArray(R"([{"teacher_id":"t","periods_count":1,"duration":1,"partner_teacher_id":""}])")
            << QByteArray(R"({"t":1})");
        // Quotas ignore the schedule version, so the total is 2 + 2 = 4.
        QTest::addRow("same plan in two versions counts twice")
            << QByteArray(R"([{"teacher_id":"t","periods_count":2,"duration":1,"schedule_version":1},)"
                          R"({"teacher_id":"t","periods_count":2,"duration":1,"schedule_version":2}])")
            << QByteArray(R"({"t":4})");
    }
    void quotas() {
        QFETCH(QByteArray, lessons);
        QFETCH(QByteArray, expected);
        const Json rows = json::parse(lessons);
        QHash<QString, int> want;
        const Json quotas = json::parse(expected);
        for (const auto& [id, quota] : quotas.items())
            want.insert(QString::fromStdString(id), quota.get<int>());
        // The hash must match exactly, so an absent teacher or an empty partner id must produce no
        // entry at all.
        QCOMPARE(TeachersProvider::computeQuotas(QList<Json>(rows.begin(), rows.end())), want);
    }

    void phoneUniqueInMemory_data() {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("skip");
        QTest::addColumn<QString>("duplicateOf");  // "" when accepted
        // Teacher a holds 0501234567. With the 966 prefix, or with + and spaces, the number
        // normalises to the same one, so the error names أحمد.
        QTest::addRow("same number with 966") << "966501234567" << "" << "أحمد";
        QTest::addRow("same number with plus and spaces") << "+966 50 123 4567" << "" << "أحمد";
        // Skipping a lets a's own number through.
        QTest::addRow("the teacher itself") << "0501234567" << "a" << "";
        QTest::addRow("another number") << "0501234568" << "" << "";
        // Teacher b also holds 0123, but numbers this short are not compared.
        QTest::addRow("too short to compare") << "0123" << "" << "";
        QTest::addRow("no phone") << "" << "" << "";
    }
    void phoneUniqueInMemory() {
        QFETCH(QString, phone);
        QFETCH(QString, skip);
        QFETCH(QString, duplicateOf);
        TeachersProvider p(m_repositories->teachers, m_repositories->school, m_repositories->lessons);
        // teachers() gives the list itself, so the test sets the loaded teachers without any
        // backend read. Teacher c has no phone.
        p.teachers() = {Teacher{.id = "a", .name = "أحمد", .phone = "0501234567"},
                        Teacher{.id = "b", .name = "باسم", .phone = "0123"},
                        Teacher{.id = "c", .name = "جمال"}};
        // The data table holds plain strings, so an empty string stands for an absent phone or
        // skip id.
        const std::optional<QString> given = phone.isEmpty() ? std::nullopt : std::optional<QString>(phone);
        const std::optional<QString> skipped = skip.isEmpty() ? std::nullopt : std::optional<QString>(skip);
        // Either the check passes and no duplicate was expected, or it throws and the message must
        // name the expected teacher. An unexpected throw fails the comparison, because the
        // expected name is then empty.
        try {
            p._assertPhoneUniqueInMemory(given, skipped);
            QVERIFY2(duplicateOf.isEmpty(), "accepted a duplicate");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), "رقم الجوال مسجّل للمعلم «" + duplicateOf + "»");
        }
    }

    void uniqueViolation() {
        // In PostgreSQL, 23505 is the unique-violation code and 23503 the foreign-key-violation
        // code.
        QVERIFY(TeachersProvider::_isUniqueViolation(BackendError(409, "23505", "duplicate key")));
        // A REST error is judged by its code alone.
        QVERIFY(!TeachersProvider::_isUniqueViolation(
            BackendError(409, "23503", "duplicate key value violates unique constraint")));
        // Any other exception is judged by its text: the code, the phone index name, or the
        // database's duplicate-key wording each count as a violation.
        QVERIFY(TeachersProvider::_isUniqueViolation(std::runtime_error("ERROR 23505")));
        QVERIFY(TeachersProvider::_isUniqueViolation(std::runtime_error("index teachers_phone_normalized_unique")));
        QVERIFY(TeachersProvider::_isUniqueViolation(
            std::runtime_error("duplicate key value violates unique constraint \"x\"")));
        QVERIFY(!TeachersProvider::_isUniqueViolation(std::runtime_error("timeout")));
        // This is the message the user gets when the backend finds a duplicate phone.
        QCOMPARE(QString::fromUtf8(TeachersProvider::_phoneDuplicateException().what()),
                 QStringLiteral("رقم الجوال مسجّل لمعلم آخر في النظام (لا يُسمح بالتكرار)."));
    }

    void classroomDeleteMessages_data() {
        QTest::addColumn<int>("kind");  // 0 BackendError, 1 other failure
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        const QString linked = "لا يمكن حذف القاعة: لا تزال مرتبطة ببيانات لا يمكن إزالتها تلقائياً.";
        const QString denied = "لا تملك صلاحية حذف هذه القاعة.";
        const QString retry = "تعذّر حذف القاعة. حاول مرة أخرى.";
        // A foreign-key code, or foreign-key text in any letter case, means the room is still
        // referenced.
        QTest::addRow("23503") << 0 << 409 << "23503" << "update or delete violates" << linked;
        QTest::addRow("foreign key text") << 0 << 400 << "" << "Violates FOREIGN KEY constraint" << linked;
        // The permission code 42501, or text naming a policy or a permission in any letter case,
        // gives the denied message.
        QTest::addRow("42501") << 0 << 403 << "42501" << "denied" << denied;
        QTest::addRow("policy text") << 0 << 400 << "" << "new row violates row-level security POLICY" << denied;
        QTest::addRow("permission text") << 0 << 400 << "" << "Permission denied" << denied;
        // Any other backend error with a message gets the general text with its code appended.
        QTest::addRow("other message") << 0 << 500 << "XX000" << "boom"
                                       << "تعذّر الحذف: تعذّر على الخادم إتمام العملية؛ حاول مرة أخرى (الرمز XX000)";
        // With no message, the short failure text is used instead.
        QTest::addRow("empty message") << 0 << 500 << "XX000" << "" << "تعذّر حذف القاعة.";
        // Status 0 means no answer came back. A failure that is not a backend error is treated the
        // same way: try again.
        QTest::addRow("no answer") << 0 << 0 << "" << "network request timed out" << retry;
        QTest::addRow("not a backend error") << 1 << 0 << "" << "bad" << retry;
    }
    void classroomDeleteMessages() {
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(QString, expected);
        // Both kinds of failure reach the function as an exception_ptr, the form
        // std::current_exception gives inside a catch block.
        const std::exception_ptr failure = kind == 0
                                               ? std::make_exception_ptr(BackendError(status, code, message))
                                               : std::make_exception_ptr(std::logic_error(message.toStdString()));
        // Every row logs a debug line that begins with deleteClassroom. The line is expected and
        // kept out of the test output.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^deleteClassroom"));
        QCOMPARE(ClassroomsProvider::deleteClassroomMessage(failure), expected);
    }

    // The application's providers in their order; each is created by its first read.
    void registryOrderAndLaziness() {
        ProviderRegistry app;
        registerAppProviders(app, *m_repositories);
        // The application registers its providers in this order, and the registry reports their
        // names in the same order.
        QCOMPARE(app.registeredNames(),
                 (QStringList{"TeachersProvider", "SubjectsProvider", "SubjectsFixedProvider", "ClassesProvider",
                              "ClassroomsProvider", "LessonsProvider", "VersionsProvider", "StatisticsProvider",
                              "SubstitutionsProvider", "ScheduleRefreshNotifier"}));

        ProviderRegistry r;
        int created = 0;
        // The int is the provider's reset position. The factory counts how often it is called.
        r.add<TeachersProvider>(0, [&] {
            ++created;
            return providerOver<TeachersProvider>(*m_repositories);
        });
        // Registering a provider builds nothing.
        QVERIFY(!r.isCreated<TeachersProvider>());
        TeachersProvider& first = r.get<TeachersProvider>();
        // A second get returns the same object without calling the factory again.
        QCOMPARE(&r.get<TeachersProvider>(), &first);
        QCOMPARE(created, 1);
        // Getting a type that was never registered, and registering a type twice, both throw
        // logic_error.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, r.get<ClassesProvider>());
        QVERIFY_THROWS_EXCEPTION(std::logic_error, r.add<TeachersProvider>(0));
    }

    // The school-bound providers are reset in their reset order, created first where needed; the
    // fixed catalogue and the refresh signal are left alone.
    void registryResetsSchoolBound() {
        ProviderRegistry r;
        QStringList order;
        // Builds a factory for the type carried by the tag; std::type_identity only carries that
        // type into the generic lambda. Each provider the factory makes appends its name to order
        // whenever it emits changed.
        auto make = [&](auto tag, const QString& name) {
            using T = typename decltype(tag)::type;
            return [this, &order, name] {
                auto p = providerOver<T>(*m_repositories);
                QObject::connect(p.get(), &ChangeNotifier::changed, [&order, name] { order << name; });
                return p;
            };
        };
        r.add<TeachersProvider>(0, make(std::type_identity<TeachersProvider>{}, "teachers"));
        r.add<SubjectsProvider>(1, make(std::type_identity<SubjectsProvider>{}, "subjects"));
        // With no reset position, the fixed catalogue is never reset.
        r.add<SubjectsFixedProvider>(std::nullopt, make(std::type_identity<SubjectsFixedProvider>{}, "fixed"));
        r.add<ClassesProvider>(2, make(std::type_identity<ClassesProvider>{}, "classes"));
        // Classrooms are added before lessons but have the higher position, 4, so they reset after
        // lessons.
        r.add<ClassroomsProvider>(4, make(std::type_identity<ClassroomsProvider>{}, "classrooms"));
        r.add<LessonsProvider>(3, make(std::type_identity<LessonsProvider>{}, "lessons"));
        // Added with no factory and no position: the notifier is built only on demand and is not
        // bound to a school.
        r.add<ScheduleRefreshNotifier>();

        // Only the fixed catalogue exists before the reset. resetSchoolBound builds the other
        // school-bound providers itself, and each then resets once and emits changed once.
        r.get<SubjectsFixedProvider>();
        r.resetSchoolBound();
        // The order follows positions 0 to 4 rather than the order of adding, and "fixed" does not
        // appear.
        QCOMPARE(order, (QStringList{"teachers", "subjects", "classes", "lessons", "classrooms"}));
        // The reset did not build the notifier.
        QVERIFY(!r.isCreated<ScheduleRefreshNotifier>());

        // Disposed providers never notify again.
        ChangeNotifier& refresh = r.get<ScheduleRefreshNotifier>();
        QSignalSpy spy(&refresh, &ChangeNotifier::changed);
        // Before dispose, one notify emits changed once.
        static_cast<ScheduleRefreshNotifier&>(refresh).notifyListeners();
        QCOMPARE(spy.size(), 1);
        refresh.dispose();
        static_cast<ScheduleRefreshNotifier&>(refresh).notifyListeners();
        QCOMPARE(spy.size(), 1);
        // disposeAll also drops the built providers, so none of them counts as created any more.
        r.disposeAll();
        QVERIFY(!r.isCreated<TeachersProvider>());
    }
};

TAVRO_TEST_GUILESS_MAIN(TestProviderRules)
#include "test_provider_rules.moc"
