#include "ui/shell/app_services.h"
#include "data/services/repositories.h"
#include "platform/backend_client.h"
#include "ui/admin/admin_contact_messages_screen.h"
#include "ui/asc/asc_import_screen.h"
#include "ui/generation/generation_dashboard.h"
#include "ui/timetable/master_timetable_screen.h"
#include "ui/print/print_timetable_screen.h"
#include "ui/plan/lessons_plan_screen.h"
#include "ui/plan/plan_matrix_screen.h"
#include "ui/access/school_app_access_screen.h"
#include "ui/settings/school_data_screen.h"
#include "ui/shell/screen_inputs.h"
#include "ui/shell/screen_registry.h"
#include "ui/statistics/statistics_screen.h"
#include "ui/timetable/week_timetable_screen.h"
#include "ui/substitutions/substitutions_management_screen.h"
#include "ui/teachers/teachers_screen.h"
#include "ui/resources/subjects_screen.h"
#include "ui/resources/classes_screen.h"
#include "ui/resources/classrooms_screen.h"
#include "ui/resources/subjects_screen_fixed.h"
#include "data/services/repositories.h"

namespace {

// The factory of a screen built for the school with what `inputs` takes from the application's services.
template <class Screen, class Inputs>
ScreenFactory with(Inputs (*inputs)(const AppServices&))
{
    return [inputs](const QString& schoolId, const AppServices& services) -> QWidget* {
        return new Screen(schoolId, inputs(services));
    };
}

}  // namespace

// Each screen adds one line here as it is built, handed what it reads (screen_inputs.h), e.g.
//   registry.add(ScreenId::Teachers, with<TeachersScreen>(teacherInputs));
// The three timetable editors also implement UnsavedChangesGuard so that the shell asks them before
// the user leaves.
void registerAppScreens(ScreenRegistry& registry)
{
    registry.add(ScreenId::GenerationDashboard, with<GenerationDashboard>(generationDashboardInputs));
    registry.add(ScreenId::SchoolAppAccess, with<SchoolAppAccessScreen>(schoolAppAccessInputs));
    registry.add(ScreenId::AscImport, with<AscImportScreen>(ascImportInputs));
    registry.add(ScreenId::AdminContactMessages, [](const QString&, const AppServices& services) {
        return new AdminContactMessagesScreen(services.repositories->contact, services.client->auth(),
                                              services.operatorEmail);
    });
    registry.add(ScreenId::SchoolData, with<SchoolDataScreen>(schoolDataInputs));
    registry.add(ScreenId::MasterTimetable, with<MasterTimetableScreen>(timetableScreenInputs));
    registry.add(ScreenId::Statistics, with<StatisticsScreen>(statisticsInputs));
    registry.add(ScreenId::LessonsPlan, with<LessonsPlanScreen>(planInputs));
    registry.add(ScreenId::TeachersTimetable, with<TeachersTimetableScreen>(timetableScreenInputs));
    registry.add(ScreenId::ClassesTimetable, with<ClassesTimetableScreen>(timetableScreenInputs));
    registry.add(ScreenId::Substitutions, with<SubstitutionsManagementScreen>(substitutionInputs));
    registry.add(ScreenId::Teachers, with<TeachersScreen>(teacherInputs));
    registry.add(ScreenId::PlanMatrix, with<PlanMatrixScreen>(planInputs));
    registry.add(ScreenId::PrintTimetable, [](const QString& schoolId, const AppServices& services) {
        return new PrintTimetableScreen(schoolId, services.repositories->school, services.printPageBaseUrl,
                                        *services.browser);
    });
    registry.add(ScreenId::Subjects, [](const QString& schoolId, const AppServices& services) {
        return new SubjectsScreen(schoolId, services.repositories->school, services.repositories->resources,
                                  *services.subjects, *services.fileDialogs, *services.images);
    });
    registry.add(ScreenId::Classes, [](const QString& schoolId, const AppServices& services) {
        return new ClassesScreen(schoolId, services.repositories->school, *services.classes);
    });
    registry.add(ScreenId::Classrooms, [](const QString& schoolId, const AppServices& services) {
        return new ClassroomsScreen(schoolId, services.repositories->school, *services.classrooms);
    });
    registry.add(ScreenId::SubjectsFixed, [](const QString& schoolId, const AppServices& services) {
        return new SubjectsScreenFixed(schoolId, services.repositories->school, *services.catalogue,
                                       *services.fileDialogs, *services.images);
    });
}
