// The application's providers, registered where the application is wired.
#include "logic/providers/provider_registry.h"

#include "logic/providers/classes_provider.h"
#include "logic/providers/classrooms_provider.h"
#include "logic/providers/lessons_provider.h"
#include "logic/providers/schedule_refresh_notifier.h"
#include "logic/providers/subjects_provider.h"
#include "logic/providers/teachers_provider.h"
#include "logic/statistics/statistics_provider.h"
#include "logic/statistics/versions_provider.h"
#include "logic/substitutions/substitutions_provider.h"

namespace {

template <class T>
ProviderRegistry::Factory over(BackendClient& client) {
    return [&client] { return std::make_unique<T>(&client); };
}

}  // namespace

void registerAppProviders(ProviderRegistry& registry, BackendClient& client) {
    // Registration order is the application's provider order; the ranks are the order in which a
    // sign-out or a change of school resets the school-bound ones.
    registry.add<TeachersProvider>(0, over<TeachersProvider>(client));
    registry.add<SubjectsProvider>(1, over<SubjectsProvider>(client));
    registry.add<SubjectsFixedProvider>(std::nullopt, over<SubjectsFixedProvider>(client));
    registry.add<ClassesProvider>(2, over<ClassesProvider>(client));
    registry.add<ClassroomsProvider>(4, over<ClassroomsProvider>(client));
    registry.add<LessonsProvider>(3, over<LessonsProvider>(client));
    registry.add<VersionsProvider>(5, [&client] {
        return std::make_unique<VersionsProvider>(TimetableRepository(client));
    });
    registry.add<StatisticsProvider>(6, [&client] {
        return std::make_unique<StatisticsProvider>(StatisticsRepository(client));
    });
    registry.add<SubstitutionsProvider>(7, [&client] {
        return std::make_unique<SubstitutionsProvider>(SubstitutionsRepository(client), SchoolRepository(client));
    });
    registry.add<ScheduleRefreshNotifier>();
}
