/*
 * Keeps the app-wide providers as entries in registration order, each with its type, class name,
 * factory, optional reset rank and the instance it creates lazily. Lookups walk the vector by
 * type; _get creates an instance on first read, resetSchoolBound walks the ranked entries in rank
 * order, and disposeAll walks every entry from the last registered back.
 */
#include "logic/providers/provider_registry.h"

#include "logic/providers/provider.h"

#include <algorithm>
#include <stdexcept>

ProviderRegistry::~ProviderRegistry() {
    disposeAll();
}

void ProviderRegistry::_add(std::type_index type, const char* name, Factory factory, std::optional<int> resetRank) {
    // The check runs before anything is pushed, so m_entries holds each type at most once.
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
    // A factory that throws leaves instance null, so the next read calls the factory again.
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
    // stable_sort keeps registration order among equal ranks: A, B, C ranked 2, 1, 1 are reset as
    // B, C, A.
    std::stable_sort(bound.begin(), bound.end(), [](const Entry* a, const Entry* b) { return *a->resetRank < *b->resetRank; });
    for (Entry* e : bound) {
        // Going through _get creates a provider not yet created so it is reset too; a ranked type
        // that is not a SchoolProvider throws and the entries after it are not reset.
        auto* provider = dynamic_cast<SchoolProvider*>(&_get(e->type));
        if (!provider)
            throw std::logic_error("not a school-bound provider: " + e->name.toStdString());
        provider->reset();
    }
}

void ProviderRegistry::disposeAll() {
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if (it->instance) {
            // dispose() runs on the live object before the unique_ptr deletes it.
            it->instance->dispose();
            it->instance.reset();
        }
    }
}
