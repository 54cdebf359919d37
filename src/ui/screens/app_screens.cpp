#include "ui/screens/generation_dashboard.h"
#include "ui/screens/screen_registry.h"

// Each screen adds one line here as it is built, e.g.
//   registry.add(ScreenId::Classes, [](const QString& schoolId) { return new ClassesScreen(schoolId); });
// The three timetable editors also implement UnsavedChangesGuard so that the shell asks them before
// the user leaves.
void registerAppScreens(ScreenRegistry& registry)
{
    registry.add(ScreenId::GenerationDashboard,
                 [](const QString& schoolId) { return new GenerationDashboard(schoolId); });
}
