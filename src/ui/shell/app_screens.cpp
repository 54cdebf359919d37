#include "logic/providers/app_services.h"
#include "ui/admin/admin_contact_messages_screen.h"
#include "ui/asc/asc_import_screen.h"
#include "ui/generation/generation_dashboard.h"
#include "ui/timetable/master_timetable_screen.h"
#include "ui/print/print_timetable_screen.h"
#include "ui/plan/lessons_plan_screen.h"
#include "ui/plan/plan_matrix_screen.h"
#include "ui/access/school_app_access_screen.h"
#include "ui/settings/school_data_screen.h"
#include "ui/shell/screen_registry.h"
#include "ui/statistics/statistics_screen.h"
#include "ui/timetable/week_timetable_screen.h"
#include "ui/substitutions/substitutions_management_screen.h"
#include "ui/teachers/teachers_screen.h"
#include "ui/resources/subjects_screen.h"
#include "ui/resources/classes_screen.h"
#include "ui/resources/classrooms_screen.h"
#include "ui/resources/subjects_screen_fixed.h"

namespace {

// The factory of a screen built for the school over the application's services.
template <class Screen>
ScreenFactory over()
{
    return [](const QString& schoolId, const AppServices& services) -> QWidget* { return new Screen(schoolId, services); };
}

}  // namespace

// Each screen adds one line here as it is built, e.g.
//   registry.add(ScreenId::Classes, over<ClassesScreen>());
// The three timetable editors also implement UnsavedChangesGuard so that the shell asks them before
// the user leaves.
void registerAppScreens(ScreenRegistry& registry)
{
    registry.add(ScreenId::GenerationDashboard, over<GenerationDashboard>());
    registry.add(ScreenId::SchoolAppAccess, over<SchoolAppAccessScreen>());
    registry.add(ScreenId::AscImport, over<AscImportScreen>());
    registry.add(ScreenId::AdminContactMessages, [](const QString&, const AppServices& services) {
        return new AdminContactMessagesScreen(services.client, services.operatorEmail);
    });
    registry.add(ScreenId::SchoolData, over<SchoolDataScreen>());
    registry.add(ScreenId::MasterTimetable, over<MasterTimetableScreen>());
    registry.add(ScreenId::Statistics, over<StatisticsScreen>());
    registry.add(ScreenId::LessonsPlan, over<LessonsPlanScreen>());
    registry.add(ScreenId::TeachersTimetable, over<TeachersTimetableScreen>());
    registry.add(ScreenId::ClassesTimetable, over<ClassesTimetableScreen>());
    registry.add(ScreenId::Substitutions, over<SubstitutionsManagementScreen>());
    registry.add(ScreenId::Teachers, over<TeachersScreen>());
    registry.add(ScreenId::PlanMatrix, over<PlanMatrixScreen>());
    registry.add(ScreenId::PrintTimetable, [](const QString& schoolId, const AppServices& services) {
        return new PrintTimetableScreen(schoolId, services.client);
    });
    registry.add(ScreenId::Subjects, over<SubjectsScreen>());
    registry.add(ScreenId::Classes, over<ClassesScreen>());
    registry.add(ScreenId::Classrooms, over<ClassroomsScreen>());
    registry.add(ScreenId::SubjectsFixed, over<SubjectsScreenFixed>());
}
