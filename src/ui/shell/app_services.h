#pragma once

#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <optional>

class AppRoot;
class AscImportService;
class AuthCallbackRouter;
class BackendClient;
class Browser;
class ClassesProvider;
class ClassroomsProvider;
class Clipboard;
class FileDialogs;
class LessonsProvider;
class NetworkImageCache;
class Preferences;
class PrintDialogs;
struct Repositories;
class Settings;
class ScheduleRefreshNotifier;
class StatisticsProvider;
class SubjectsFixedProvider;
class SubjectsProvider;
class SubstitutionsProvider;
class TeachersProvider;
class VersionsProvider;

// Everything the application wires: the backend client, the providers, the notifiers, the settings the
// screens show or link to, the platform seams and the signed-in account. The application builds one at
// start-up (resolved() fills every member left unset from its AppRoot and settings) and the shell keeps it;
// each screen is handed only what it reads (screen_inputs.h). Tests build their own with doubles.
struct AppServices {
    BackendClient* client = nullptr;
    const Repositories* repositories = nullptr;  // one per feature, over `client`
    TeachersProvider* teachers = nullptr;
    SubjectsProvider* subjects = nullptr;
    ClassesProvider* classes = nullptr;
    ScheduleRefreshNotifier* scheduleRefresh = nullptr;
    ClassroomsProvider* classrooms = nullptr;
    LessonsProvider* lessons = nullptr;
    SubjectsFixedProvider* catalogue = nullptr;  // the operator's catalogue of fixed subjects, common to every school
    VersionsProvider* versions = nullptr;
    StatisticsProvider* statistics = nullptr;
    SubstitutionsProvider* substitutions = nullptr;
    Preferences* prefs = nullptr;                  // the remembered choices (the lesson dialog's add mode)
    AscImportService* ascImport = nullptr;         // the import of aSc exports
    NetworkImageCache* images = nullptr;           // the pictures shown by address (subjects, logos)
    AuthCallbackRouter* authCallbacks = nullptr;   // told that a browser sign-in has started

    // --- Settings
    QString loginEmailDomain;   // appended to a bare user name at sign-in
    QString siteUrl;            // the web site: the shell's link and the target of the sign-up e-mails
    QString reportPageBaseUrl;  // where the substitution report pages are served
    QString printPageBaseUrl;   // where the print page is served
    QString webAppHost;         // host of the help, privacy and terms pages
    QString engineImageUrl;     // the picture on the generation screen

    // --- Platform seams
    Browser* browser = nullptr;  // the system's web browser, the one way out to it
    FileDialogs* fileDialogs = nullptr;    // the system's file choosers (open, save as)
    Clipboard* clipboard = nullptr;        // the system's clipboard
    PrintDialogs* printDialogs = nullptr;  // the system's print dialog
    // Milliseconds of a steady clock (the generation's progress throttle); none: the steady clock.
    std::function<qint64()> clock;
    // A fixed engine seed, for comparing a run with the engine benchmark; none: a new seed every run.
    // The application takes it from the test-only setting TAVRO_GENERATION_SEED.
    std::optional<quint64> generationSeed;
    // Resets the school-bound providers (sign-out, another school); throws on failure.
    std::function<void()> resetProviders;

    // --- The signed-in account, as the home shell shows it (the sign-in gate fills these)
    std::function<QString()> signedInEmail;       // empty when nobody is signed in
    QString operatorEmail;                        // the operator's address
    QUrl downloadAddress;                         // "تحميل نسخة الكمبيوتر"
    std::function<QCoro::Task<void>()> signOut;  // throws on failure

    // The same with every member left unset taken from the application: the client, repositories, providers, import
    // service, picture cache, browser, clipboard and print dialog its root holds, its settings, the
    // process-wide preferences and sign-in router and the system's file choosers. The account members stay
    // as they are: the sign-in gate fills them for its own client. Defined in the shell (ui/shell), where
    // the application is wired.
    AppServices resolved(AppRoot& root, const Settings& settings) const;
};
