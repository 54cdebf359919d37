#include "ui/shell/screen_registry.h"

void ScreenRegistry::add(ScreenId id, ScreenFactory factory)
{
    m_factories[id] = std::move(factory);
}

bool ScreenRegistry::has(ScreenId id) const
{
    return m_factories.count(id) != 0;
}

QWidget* ScreenRegistry::create(ScreenId id, const QString& schoolId, const AppServices& services) const
{
    const auto it = m_factories.find(id);
    return it == m_factories.end() ? nullptr : it->second(schoolId, services);
}

const ScreenRegistry& ScreenRegistry::app()
{
    static const ScreenRegistry registry = [] {
        ScreenRegistry r;
        registerAppScreens(r);
        return r;
    }();
    return registry;
}
