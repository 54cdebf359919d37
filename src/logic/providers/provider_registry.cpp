#include "logic/providers/provider_registry.h"

#include "logic/providers/classes_provider.h"
#include "logic/providers/classrooms_provider.h"
#include "logic/providers/lessons_provider.h"
#include "logic/providers/schedule_refresh_notifier.h"
#include "logic/statistics/statistics_provider.h"
#include "logic/providers/subjects_provider.h"
#include "logic/substitutions/substitutions_provider.h"
#include "logic/providers/teachers_provider.h"
#include "logic/statistics/versions_provider.h"

#include <algorithm>
#include <stdexcept>

ProviderRegistry::~ProviderRegistry() {
    disposeAll();
}

ProviderRegistry& ProviderRegistry::app() {
    static ProviderRegistry registry;
    static const bool registered = [] {
        // Registration order is the application's provider order; the ranks are the order in which a
        // sign-out or a change of school resets the school-bound ones (versions 5, statistics 6 and
        // substitutions 7 join with their features).
        registry.add<TeachersProvider>(0);
        registry.add<SubjectsProvider>(1);
        registry.add<SubjectsFixedProvider>();
        registry.add<ClassesProvider>(2);
        registry.add<ClassroomsProvider>(4);
        registry.add<LessonsProvider>(3);
        registry.add<VersionsProvider>(5);
        registry.add<StatisticsProvider>(6);
        registry.add<SubstitutionsProvider>(7);
        registry.add<ScheduleRefreshNotifier>();
        return true;
    }();
    Q_UNUSED(registered);
    return registry;
}

void ProviderRegistry::_add(std::type_index type, const char* name, Factory factory, std::optional<int> resetRank) {
    if (_find(type))
        throw std::logic_error(std::string("provider registered twice: ") + name);
    m_entries.push_back(Entry{type, QString::fromLatin1(name), std::move(factory), resetRank, nullptr});
}

ProviderRegistry::Entry* ProviderRegistry::_find(std::type_index type) {
    for (Entry& e : m_entries)
        if (e.type == type)
            return &e;
    return nullptr;
}

const ProviderRegistry::Entry* ProviderRegistry::_find(std::type_index type) const {
    for (const Entry& e : m_entries)
        if (e.type == type)
            return &e;
    return nullptr;
}

ChangeNotifier& ProviderRegistry::_get(std::type_index type) {
    Entry* e = _find(type);
    if (!e)
        throw std::logic_error(std::string("provider not registered: ") + type.name());
    if (!e->instance)
        e->instance = e->factory();
    return *e->instance;
}

bool ProviderRegistry::_isCreated(std::type_index type) const {
    const Entry* e = _find(type);
    return e && e->instance;
}

QStringList ProviderRegistry::registeredNames() const {
    QStringList names;
    for (const Entry& e : m_entries)
        names << e.name;
    return names;
}

void ProviderRegistry::resetSchoolBound() {
    std::vector<Entry*> bound;
    for (Entry& e : m_entries)
        if (e.resetRank)
            bound.push_back(&e);
    std::stable_sort(bound.begin(), bound.end(), [](const Entry* a, const Entry* b) { return *a->resetRank < *b->resetRank; });
    for (Entry* e : bound) {
        auto* provider = dynamic_cast<SchoolProvider*>(&_get(e->type));
        if (!provider)
            throw std::logic_error("not a school-bound provider: " + e->name.toStdString());
        provider->reset();
    }
}

void ProviderRegistry::disposeAll() {
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if (it->instance) {
            it->instance->dispose();
            it->instance.reset();
        }
    }
}
