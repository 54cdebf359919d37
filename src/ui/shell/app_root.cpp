#include "ui/shell/app_root.h"

#include "platform/settings.h"

AppRoot::AppRoot(const Settings& settings, Preferences& prefs) : AppRoot(BackendClient::fromSettings(settings, prefs)) {}

AppRoot::AppRoot(std::unique_ptr<BackendClient> client)
    : m_client(std::move(client)), m_repositories(*m_client), m_ascImport(m_repositories) {
    registerAppProviders(m_providers, m_repositories);
}

AppRoot::~AppRoot() {
    m_providers.disposeAll();
}
