// The application's own wiring, as main() builds it: what resolved() takes from the root and the settings,
// what the sign-in gate adds for its client, and what each screen is handed of it. Every setting has a value
// of its own, so that two members swapped anywhere on the way show.
#include "logic/providers/classes_provider.h"
#include "logic/providers/classrooms_provider.h"
#include "logic/providers/lessons_provider.h"
#include "logic/providers/schedule_refresh_notifier.h"
#include "logic/providers/subjects_provider.h"
#include "logic/providers/teachers_provider.h"
#include "logic/statistics/statistics_provider.h"
#include "logic/statistics/versions_provider.h"
#include "logic/substitutions/substitutions_provider.h"
#include "data/services/repositories.h"
#include "platform/auth_callback_router.h"
#include "platform/backend_client.h"
#include "platform/file_dialogs.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "ui/print/print_timetable_screen.h"
#include "ui/shell/app_root.h"
#include "ui/shell/auth_gate.h"
#include "ui/shell/screen_inputs.h"
#include "ui/shell/screen_registry.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <vector>

#include "test_main.h"

namespace {

Settings distinctSettings()
{
    Settings s;
    s.setBackendUrl(QStringLiteral("http://127.0.0.1:9"));
    s.setAnonKey(QStringLiteral("anon-key"));
    s.setSupportEmail(QStringLiteral("operator@tavro.test"));
    s.setLoginEmailDomain(QStringLiteral("login.tavro.test"));
    s.setSiteUrl(QStringLiteral("https://site.tavro.test"));
    s.setDownloadBaseUrl(QStringLiteral("https://download.tavro.test"));
    s.setWebAppHost(QStringLiteral("help.tavro.test"));
    s.setPrintPageBaseUrl(QStringLiteral("https://print.tavro.test"));
    s.setReportPageBaseUrl(QStringLiteral("https://report.tavro.test"));
    s.setEngineImageUrl(QStringLiteral("https://engine.tavro.test/engine.png"));
    return s;
}

}  // namespace

class TestAppWiring : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    std::unique_ptr<AppRoot> makeRoot(const Settings& settings, const QString& name)
    {
        m_prefs.push_back(std::make_unique<Preferences>(m_dir.filePath(name)));
        return std::make_unique<AppRoot>(settings, *m_prefs.back());
    }
    std::vector<std::unique_ptr<Preferences>> m_prefs;

private slots:
    void init() { qunsetenv("TAVRO_GENERATION_SEED"); }

    void resolvedTakesTheRootsMembersAndTheSettings()
    {
        const Settings settings = distinctSettings();
        const std::unique_ptr<AppRoot> root = makeRoot(settings, QStringLiteral("a.json"));
        AuthCallbackRouter router(&root->client().auth());
        AuthCallbackRouter::setInstance(&router);
        const auto unset = qScopeGuard([] { AuthCallbackRouter::setInstance(nullptr); });
        const AppServices s = AppServices{}.resolved(*root, settings);
        ProviderRegistry& p = root->providers();

        QCOMPARE(s.client, &root->client());
        QCOMPARE(s.teachers, &p.get<TeachersProvider>());
        QCOMPARE(s.subjects, &p.get<SubjectsProvider>());
        QCOMPARE(s.classes, &p.get<ClassesProvider>());
        QCOMPARE(s.scheduleRefresh, &p.get<ScheduleRefreshNotifier>());
        QCOMPARE(s.classrooms, &p.get<ClassroomsProvider>());
        QCOMPARE(s.lessons, &p.get<LessonsProvider>());
        QCOMPARE(s.catalogue, &p.get<SubjectsFixedProvider>());
        QCOMPARE(s.versions, &p.get<VersionsProvider>());
        QCOMPARE(s.statistics, &p.get<StatisticsProvider>());
        QCOMPARE(s.substitutions, &p.get<SubstitutionsProvider>());
        QCOMPARE(s.prefs, &Preferences::global());
        QCOMPARE(s.ascImport, &root->ascImport());
        QCOMPARE(s.images, &root->images());
        QCOMPARE(s.authCallbacks, &router);
        QCOMPARE(s.loginEmailDomain, settings.loginEmailDomain());
        QCOMPARE(s.siteUrl, settings.siteUrl());
        QCOMPARE(s.reportPageBaseUrl, settings.reportPageBaseUrl());
        QCOMPARE(s.printPageBaseUrl, settings.printPageBaseUrl());
        QCOMPARE(s.webAppHost, settings.webAppHost());
        QCOMPARE(s.engineImageUrl, settings.engineImageUrl());
        QCOMPARE(s.browser, &root->browser());
        QCOMPARE(s.fileDialogs, &FileDialogs::system());
        QCOMPARE(s.clipboard, &root->clipboard());
        QCOMPARE(s.printDialogs, &root->printDialogs());
        QVERIFY(!s.generationSeed);
        QVERIFY(s.resetProviders);
        // The account is the gate's to fill.
        QVERIFY(!s.signedInEmail && !s.signOut && s.operatorEmail.isEmpty() && s.downloadAddress.isEmpty());

        // A second root (another client) gets its own import service, picture cache and providers.
        const std::unique_ptr<AppRoot> other = makeRoot(settings, QStringLiteral("b.json"));
        const AppServices t = AppServices{}.resolved(*other, settings);
        QCOMPARE(t.client, &other->client());
        QCOMPARE(t.ascImport, &other->ascImport());
        QVERIFY(t.ascImport != s.ascImport);
        QCOMPARE(t.images, &other->images());
        QCOMPARE(t.teachers, &other->providers().get<TeachersProvider>());

        // What is given stays.
        AppServices given;
        AscImportService ownImport(other->repositories());
        given.ascImport = &ownImport;
        given.siteUrl = QStringLiteral("https://elsewhere.test");
        const AppServices kept = given.resolved(*root, settings);
        QCOMPARE(kept.ascImport, &ownImport);
        QCOMPARE(kept.siteUrl, QStringLiteral("https://elsewhere.test"));
    }

    void gateAndScreensAreHandedTheirShare()
    {
        const Settings settings = distinctSettings();
        const std::unique_ptr<AppRoot> root = makeRoot(settings, QStringLiteral("c.json"));
        AuthCallbackRouter router(&root->client().auth());
        AuthCallbackRouter::setInstance(&router);
        const auto unset = qScopeGuard([] { AuthCallbackRouter::setInstance(nullptr); });
        const AppServices resolved = AppServices{}.resolved(*root, settings);
        AuthGateOptions options;
        options.services = resolved;
        AuthGate gate(root->client(), settings, std::move(options));
        const AppServices& s = gate.services();

        // The gate adds the account for its client and the settings, and keeps the rest.
        QCOMPARE(s.client, &root->client());
        QCOMPARE(s.operatorEmail, settings.supportEmail());
        QCOMPARE(s.downloadAddress, QUrl(QStringLiteral("https://download.tavro.test/download/TavroTimeTable.rar")));
        QVERIFY(s.signedInEmail && s.signedInEmail().isEmpty());
        QVERIFY(s.signOut);
        QCOMPARE(s.teachers, resolved.teachers);
        QCOMPARE(s.repositories, &root->repositories());
        QCOMPARE(s.ascImport, resolved.ascImport);
        QCOMPARE(s.images, resolved.images);
        QCOMPARE(s.browser, resolved.browser);
        QCOMPARE(s.siteUrl, resolved.siteUrl);
        QCOMPARE(s.printPageBaseUrl, resolved.printPageBaseUrl);

        const StatisticsScreen::Inputs statistics = statisticsInputs(s);
        QCOMPARE(statistics.school, &s.repositories->school);
        QCOMPARE(statistics.teachers, s.teachers);
        QCOMPARE(statistics.subjects, s.subjects);
        QCOMPARE(statistics.classes, s.classes);
        QCOMPARE(statistics.classrooms, s.classrooms);
        QCOMPARE(statistics.versions, s.versions);
        QCOMPARE(statistics.statistics, s.statistics);

        const AscImportScreen::Inputs asc = ascImportInputs(s);
        QCOMPARE(asc.school, &s.repositories->school);
        QCOMPARE(asc.teachers, s.teachers);
        QCOMPARE(asc.subjects, s.subjects);
        QCOMPARE(asc.classes, s.classes);
        QCOMPARE(asc.classrooms, s.classrooms);
        QCOMPARE(asc.lessons, s.lessons);
        QCOMPARE(asc.ascImport, s.ascImport);
        QCOMPARE(asc.fileDialogs, s.fileDialogs);

        const SchoolAppAccessScreen::Inputs access = schoolAppAccessInputs(s);
        QCOMPARE(access.school, &s.repositories->school);
        QCOMPARE(access.admins, &s.repositories->schoolAppAdmins);
        QCOMPARE(access.teachers, s.teachers);
        QCOMPARE(access.subjects, s.subjects);
        QCOMPARE(access.loginEmailDomain, settings.loginEmailDomain());
        QCOMPARE(access.clipboard, s.clipboard);
        QCOMPARE(access.fileDialogs, s.fileDialogs);
        QCOMPARE(access.printDialogs, s.printDialogs);

        const GenerationDashboard::Inputs generation = generationDashboardInputs(s);
        QCOMPARE(generation.workflow.school, &s.repositories->school);
        QCOMPARE(generation.workflow.lessons, &s.repositories->lessons);
        QCOMPARE(generation.workflow.timetable, &s.repositories->timetable);
        QCOMPARE(generation.workflow.substitutions, &s.repositories->substitutions);
        QCOMPARE(generation.workflow.teachers, s.teachers);
        QCOMPARE(generation.workflow.classrooms, s.classrooms);
        QCOMPARE(generation.workflow.subjects, s.subjects);
        QCOMPARE(generation.workflow.classes, s.classes);
        QCOMPARE(generation.workflow.scheduleRefresh, s.scheduleRefresh);
        QCOMPARE(generation.workflow.seed, s.generationSeed);
        QCOMPARE(generation.engineImageUrl, settings.engineImageUrl());

        const SchoolDataScreen::Inputs schoolData = schoolDataInputs(s);
        QCOMPARE(schoolData.auth, &s.client->auth());
        QCOMPARE(schoolData.school, &s.repositories->school);
        QCOMPARE(schoolData.timetable, &s.repositories->timetable);
        QCOMPARE(schoolData.contact, &s.repositories->contact);
        QCOMPARE(schoolData.teachers, s.teachers);
        QCOMPARE(schoolData.browser, s.browser);
        QCOMPARE(schoolData.webAppHost, settings.webAppHost());
        QCOMPARE(schoolData.fileDialogs, s.fileDialogs);
        QCOMPARE(schoolData.images, s.images);

        const TeacherInputs teachers = teacherInputs(s);
        QCOMPARE(teachers.school, &s.repositories->school);
        QCOMPARE(teachers.teachers, s.teachers);
        QCOMPARE(teachers.subjects, s.subjects);
        QCOMPARE(teachers.clipboard, s.clipboard);
        QCOMPARE(teachers.fileDialogs, s.fileDialogs);
        QCOMPARE(teachers.printDialogs, s.printDialogs);

        const PlanInputs plan = planInputs(s);
        QCOMPARE(plan.school, &s.repositories->school);
        QCOMPARE(plan.lessonsRepository, &s.repositories->lessons);
        QCOMPARE(plan.teachers, s.teachers);
        QCOMPARE(plan.subjects, s.subjects);
        QCOMPARE(plan.classes, s.classes);
        QCOMPARE(plan.classrooms, s.classrooms);
        QCOMPARE(plan.lessons, s.lessons);
        QCOMPARE(plan.prefs, s.prefs);

        const TimetableScreenInputs timetable = timetableScreenInputs(s);
        QCOMPARE(timetable.timetable.schoolRepository, &s.repositories->school);
        QCOMPARE(timetable.timetable.lessonsRepository, &s.repositories->lessons);
        QCOMPARE(timetable.timetable.timetableRepository, &s.repositories->timetable);
        QCOMPARE(timetable.timetable.teachers, s.teachers);
        QCOMPARE(timetable.timetable.subjects, s.subjects);
        QCOMPARE(timetable.timetable.classes, s.classes);
        QCOMPARE(timetable.timetable.scheduleRefresh, s.scheduleRefresh);
        QCOMPARE(timetable.lessonDialog.lessons, s.lessons);
        QCOMPARE(timetable.lessonDialog.prefs, s.prefs);
        QCOMPARE(timetable.fileDialogs, s.fileDialogs);

        const SubstitutionInputs substitutions = substitutionInputs(s);
        QCOMPARE(substitutions.school, &s.repositories->school);
        QCOMPARE(substitutions.transport, &s.client->transport());
        QCOMPARE(substitutions.teachers, s.teachers);
        QCOMPARE(substitutions.subjects, s.subjects);
        QCOMPARE(substitutions.classes, s.classes);
        QCOMPARE(substitutions.substitutions, s.substitutions);
        QCOMPARE(substitutions.reportPageBaseUrl, settings.reportPageBaseUrl());
        QCOMPARE(substitutions.browser, s.browser);
        QCOMPARE(substitutions.fileDialogs, s.fileDialogs);
        QCOMPARE(substitutions.clipboard, s.clipboard);
        QCOMPARE(substitutions.printDialogs, s.printDialogs);

        const SignInInputs signIn = signInInputs(s);
        QCOMPARE(signIn.auth, &s.client->auth());
        QCOMPARE(signIn.school, &s.repositories->school);
        QCOMPARE(signIn.loginEmailDomain, settings.loginEmailDomain());
        QCOMPARE(signIn.siteUrl, settings.siteUrl());
        QCOMPARE(signIn.browser, s.browser);
        QCOMPARE(signIn.authCallbacks, &router);

        // The print screen, built as the shell builds it, opens the print page's address.
        const std::unique_ptr<QWidget> print(ScreenRegistry::app().create(ScreenId::PrintTimetable, QStringLiteral("s1"), s));
        auto* printScreen = qobject_cast<PrintTimetableScreen*>(print.get());
        QVERIFY(printScreen);
        QVERIFY(printScreen->_printTimetableUrl().startsWith(settings.printPageBaseUrl() + QStringLiteral("/")));
    }
};

TAVRO_TEST_MAIN(TestAppWiring)
#include "test_app_wiring.moc"
