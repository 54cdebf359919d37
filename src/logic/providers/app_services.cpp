/*
 * Fills every service a caller left unset and returns the completed copy, leaving the original as
 * it was. The client, preferences, import service and auth router fall back to their process-wide
 * instances. The provider members go together to the app registry's fillUnset. Strings are taken
 * from the global settings only when empty. The callbacks default to opening URLs in the current
 * browser and to resetting the app registry's school-bound providers.
 */
#include "logic/providers/app_services.h"

#include "data/services/asc_import_service.h"
#include "logic/providers/classes_provider.h"
#include "logic/providers/classrooms_provider.h"
#include "logic/providers/lessons_provider.h"
#include "logic/providers/provider_registry.h"
#include "logic/providers/schedule_refresh_notifier.h"
#include "logic/providers/statistics_provider.h"
#include "logic/providers/subjects_provider.h"
#include "logic/providers/substitutions_provider.h"
#include "logic/providers/teachers_provider.h"
#include "logic/providers/versions_provider.h"
#include "platform/auth_callback_router.h"
#include "platform/backend_client.h"
#include "platform/browser.h"
#include "platform/preferences.h"
#include "platform/settings.h"

namespace {

// Reads the seed from the environment and trims it first, so " 42 " gives 42. An unset, empty or
// non-numeric value such as "abc" gives none.
std::optional<quint64> seedSetting() {
    bool ok = false;
    const quint64 seed = qEnvironmentVariable("TAVRO_GENERATION_SEED").trimmed().toULongLong(&ok);
    return ok ? std::optional<quint64>(seed) : std::nullopt;
}

}  // namespace

AppServices AppServices::resolved() const {
    AppServices s = *this;
    if (!s.client)
        s.client = &BackendClient::instance();
    ProviderRegistry::app().fillUnset(s.teachers, s.subjects, s.classes, s.scheduleRefresh, s.classrooms, s.lessons,
                                      s.catalogue, s.versions, s.statistics, s.substitutions);
    if (!s.prefs)
        s.prefs = &Preferences::global();
    if (!s.ascImport)
        s.ascImport = &AscImportService::instance();
    if (!s.authCallbacks)
        s.authCallbacks = AuthCallbackRouter::instance();

    const Settings& settings = Settings::global();
    if (s.loginEmailDomain.isEmpty())
        s.loginEmailDomain = settings.loginEmailDomain();
    if (s.siteUrl.isEmpty())
        s.siteUrl = settings.siteUrl();
    if (s.reportPageBaseUrl.isEmpty())
        s.reportPageBaseUrl = settings.reportPageBaseUrl();

    if (!s.openUrl)
        s.openUrl = [](const QUrl& url) { return Browser::current().open(url); };
    // This tests whether the optional holds a value, so an explicit seed of 0 is kept and the
    // environment is read only when no seed was given.
    if (!s.generationSeed)
        s.generationSeed = seedSetting();
    // The default resets the app registry's providers, not necessarily the provider pointers held
    // in this copy.
    if (!s.resetProviders)
        s.resetProviders = [] { ProviderRegistry::app().resetSchoolBound(); };
    return s;
}
