// The composition root: the application's services, made once at start-up from what the application's
// root holds (its client, providers, import service, picture cache and the system's browser, clipboard and
// print dialog), its settings, the process-wide preferences and sign-in router, and the system's file
// choosers.
#include "ui/shell/app_services.h"

#include "ui/shell/app_root.h"
#include "logic/providers/classes_provider.h"
#include "logic/providers/classrooms_provider.h"
#include "logic/providers/lessons_provider.h"
#include "logic/providers/provider_registry.h"
#include "logic/providers/schedule_refresh_notifier.h"
#include "logic/statistics/statistics_provider.h"
#include "logic/providers/subjects_provider.h"
#include "logic/substitutions/substitutions_provider.h"
#include "logic/providers/teachers_provider.h"
#include "logic/statistics/versions_provider.h"
#include "platform/auth_callback_router.h"
#include "platform/backend_client.h"
#include "platform/browser.h"
#include "platform/clipboard.h"
#include "platform/file_dialogs.h"
#include "platform/preferences.h"
#include "platform/print_dialogs.h"
#include "platform/settings.h"

namespace {

std::optional<quint64> seedSetting() {
    bool ok = false;
    const quint64 seed = qEnvironmentVariable("TAVRO_GENERATION_SEED").trimmed().toULongLong(&ok);
    return ok ? std::optional<quint64>(seed) : std::nullopt;
}

}  // namespace

AppServices AppServices::resolved(AppRoot& root, const Settings& settings) const {
    AppServices s = *this;
    if (!s.client)
        s.client = &root.client();
    if (!s.repositories)
        s.repositories = &root.repositories();
    ProviderRegistry& providers = root.providers();
    providers.fillUnset(s.teachers, s.subjects, s.classes, s.scheduleRefresh, s.classrooms, s.lessons, s.catalogue,
                        s.versions, s.statistics, s.substitutions);
    if (!s.prefs)
        s.prefs = &Preferences::global();
    if (!s.ascImport)
        s.ascImport = &root.ascImport();
    if (!s.images)
        s.images = &root.images();
    if (!s.authCallbacks)
        s.authCallbacks = AuthCallbackRouter::instance();

    if (s.loginEmailDomain.isEmpty())
        s.loginEmailDomain = settings.loginEmailDomain();
    if (s.siteUrl.isEmpty())
        s.siteUrl = settings.siteUrl();
    if (s.reportPageBaseUrl.isEmpty())
        s.reportPageBaseUrl = settings.reportPageBaseUrl();
    if (s.printPageBaseUrl.isEmpty())
        s.printPageBaseUrl = settings.printPageBaseUrl();
    if (s.webAppHost.isEmpty())
        s.webAppHost = settings.webAppHost();
    if (s.engineImageUrl.isEmpty())
        s.engineImageUrl = settings.engineImageUrl();

    if (!s.browser)
        s.browser = &root.browser();
    if (!s.fileDialogs)
        s.fileDialogs = &FileDialogs::system();
    if (!s.clipboard)
        s.clipboard = &root.clipboard();
    if (!s.printDialogs)
        s.printDialogs = &root.printDialogs();
    if (!s.generationSeed)
        s.generationSeed = seedSetting();
    if (!s.resetProviders)
        s.resetProviders = [registry = &providers] { registry->resetSchoolBound(); };
    return s;
}
