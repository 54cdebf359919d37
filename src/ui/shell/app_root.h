#pragma once

#include "data/services/asc_import_service.h"
#include "data/services/repositories.h"
#include "logic/providers/provider_registry.h"
#include "platform/backend_client.h"
#include "platform/browser.h"
#include "platform/clipboard.h"
#include "platform/print_dialogs.h"
#include "ui/widgets/network_image.h"

#include <memory>

class Preferences;
class Settings;

// What the application makes once at start-up and keeps until it quits: its backend client and, bound to
// that client, the repositories, the providers and the aSc import service; the picture cache; the system's browser,
// clipboard and print dialog. AppServices::resolved() points the services at these members, so nothing of
// it outlives the client or is shared between two of them. Made after the application object and
// dropped before it; the providers are disposed before the client goes.
class AppRoot {
public:
    // Over the backend the settings name; throws when they name none.
    AppRoot(const Settings& settings, Preferences& prefs);
    // Over a client made elsewhere (a test's).
    explicit AppRoot(std::unique_ptr<BackendClient> client);
    AppRoot(const AppRoot&) = delete;
    AppRoot& operator=(const AppRoot&) = delete;
    ~AppRoot();

    BackendClient& client() { return *m_client; }
    const Repositories& repositories() const { return m_repositories; }
    ProviderRegistry& providers() { return m_providers; }
    AscImportService& ascImport() { return m_ascImport; }
    NetworkImageCache& images() { return m_images; }
    Browser& browser() { return m_browser; }
    Clipboard& clipboard() { return m_clipboard; }
    PrintDialogs& printDialogs() { return m_printDialogs; }

private:
    // Declared first, so that it goes last.
    std::unique_ptr<BackendClient> m_client;
    Repositories m_repositories;
    ProviderRegistry m_providers;
    AscImportService m_ascImport;
    NetworkImageCache m_images;
    Browser m_browser;
    Clipboard m_clipboard;
    PrintDialogs m_printDialogs;
};
