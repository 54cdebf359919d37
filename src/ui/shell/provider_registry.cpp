// The application's providers, registered where the application is wired.
#include "logic/providers/provider_registry.h"

#include "data/services/repositories.h"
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

// A factory of the provider over the given repositories (held by the application's root, which outlives
// the registry).
template <class T, class... Repository>
ProviderRegistry::Factory overRepositories(const Repository&... repositories) {
    return [&repositories...] { return std::make_unique<T>(repositories...); };
}

}  // namespace

void registerAppProviders(ProviderRegistry& registry, const Repositories& repositories) {
    const Repositories& r = repositories;
    // Registration order is the application's provider order; the ranks are the order in which a
    // sign-out or a change of school resets the school-bound ones.
    registry.add<TeachersProvider>(0, overRepositories<TeachersProvider>(r.teachers, r.school, r.lessons));
    registry.add<SubjectsProvider>(1, overRepositories<SubjectsProvider>(r.resources));
    registry.add<SubjectsFixedProvider>(std::nullopt, overRepositories<SubjectsFixedProvider>(r.resources));
    registry.add<ClassesProvider>(2, overRepositories<ClassesProvider>(r.resources));
    registry.add<ClassroomsProvider>(4, overRepositories<ClassroomsProvider>(r.resources));
    registry.add<LessonsProvider>(3, overRepositories<LessonsProvider>(r.lessons, r.school));
    registry.add<VersionsProvider>(5, overRepositories<VersionsProvider>(r.timetable));
    registry.add<StatisticsProvider>(6, overRepositories<StatisticsProvider>(r.statistics));
    registry.add<SubstitutionsProvider>(7, overRepositories<SubstitutionsProvider>(r.substitutions, r.school));
    registry.add<ScheduleRefreshNotifier>();
}
