#pragma once

#include "logic/providers/change_notifier.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeindex>
#include <vector>

// The app-wide providers. Each is registered once, in the application's order, and created by its
// first read (a screen's or a reset's); it then lives until disposeAll(). The application's registry is
// made at start-up and filled by registerAppProviders(); screens and logic are handed the providers they
// read, never the registry.
//
//   auto& teachers = registry.get<TeachersProvider>();
//   registry.resetSchoolBound();   // sign-out or another school
class ProviderRegistry {
public:
    using Factory = std::function<std::unique_ptr<ChangeNotifier>()>;

    ProviderRegistry() = default;
    ProviderRegistry(const ProviderRegistry&) = delete;
    ProviderRegistry& operator=(const ProviderRegistry&) = delete;
    ~ProviderRegistry();

    // Registers T with its factory (none: T's default constructor, for what needs no repository).
    // `resetRank` places a school-bound provider (a SchoolProvider) in the order resetSchoolBound() resets
    // them; providers without one are never reset.
    template <class T>
    void add(std::optional<int> resetRank = std::nullopt, Factory factory = nullptr) {
        if constexpr (std::is_default_constructible_v<T>) {
            if (!factory)
                factory = [] { return std::make_unique<T>(); };
        }
        if (!factory)
            throw std::logic_error(std::string("no factory for ") + T::staticMetaObject.className());
        _add(typeid(T), T::staticMetaObject.className(), std::move(factory), resetRank);
    }

    // The provider, created on first use. Throws std::logic_error for a type never registered.
    template <class T>
    T& get() {
        return static_cast<T&>(_get(typeid(T)));
    }

    // Points every unset pointer at the provider of its type, created on first use:
    //   registry.fillUnset(services.teachers, services.classes);
    template <class... T>
    void fillUnset(T*&... providers) {
        ((providers = providers ? providers : &get<T>()), ...);
    }

    template <class T>
    bool isCreated() const {
        return _isCreated(typeid(T));
    }

    // Class names in registration order.
    QStringList registeredNames() const;

    // Resets every school-bound provider in reset order, creating those not yet created. The first
    // failure stops the rest and reaches the caller.
    void resetSchoolBound();

    // Disposes and deletes the created providers, the last registered first. Call it before the
    // application object goes.
    void disposeAll();

private:
    struct Entry {
        std::type_index type;
        QString name;
        Factory factory;
        std::optional<int> resetRank;
        std::unique_ptr<ChangeNotifier> instance;
    };

    void _add(std::type_index type, const char* name, Factory factory, std::optional<int> resetRank);
    ChangeNotifier& _get(std::type_index type);
    bool _isCreated(std::type_index type) const;
    Entry* _find(std::type_index type);
    const Entry* _find(std::type_index type) const;

    std::vector<Entry> m_entries;
};

struct Repositories;

// Registers the application's providers over `repositories`, in the application's order
// (src/ui/shell/provider_registry.cpp, where the application is wired).
void registerAppProviders(ProviderRegistry& registry, const Repositories& repositories);
