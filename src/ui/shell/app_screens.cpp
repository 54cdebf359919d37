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

// Each screen adds one line here as it is built, e.g.
//   registry.add(ScreenId::Classes, [](const QString& schoolId) { return new ClassesScreen(schoolId); });
// The three timetable editors also implement UnsavedChangesGuard so that the shell asks them before
// the user leaves.
void registerAppScreens(ScreenRegistry& registry)
{
    registry.add(ScreenId::GenerationDashboard,
                 [](const QString& schoolId) { return new GenerationDashboard(schoolId); });
    registry.add(ScreenId::SchoolAppAccess,
                 [](const QString& schoolId) { return new SchoolAppAccessScreen(schoolId); });
    registry.add(ScreenId::AscImport, [](const QString& schoolId) { return new AscImportScreen(schoolId); });
    registry.add(ScreenId::AdminContactMessages, [](const QString&) { return new AdminContactMessagesScreen; });
    registry.add(ScreenId::SchoolData, [](const QString& schoolId) { return new SchoolDataScreen(schoolId); });
    registry.add(ScreenId::MasterTimetable, [](const QString& schoolId) { return new MasterTimetableScreen(schoolId); });
    registry.add(ScreenId::Statistics, [](const QString& schoolId) { return new StatisticsScreen(schoolId); });
    registry.add(ScreenId::LessonsPlan, [](const QString& schoolId) { return new LessonsPlanScreen(schoolId); });
    registry.add(ScreenId::TeachersTimetable, [](const QString& schoolId) { return new TeachersTimetableScreen(schoolId); });
    registry.add(ScreenId::ClassesTimetable, [](const QString& schoolId) { return new ClassesTimetableScreen(schoolId); });
    registry.add(ScreenId::Substitutions,
                 [](const QString& schoolId) { return new SubstitutionsManagementScreen(schoolId); });
    registry.add(ScreenId::Teachers, [](const QString& schoolId) { return new TeachersScreen(schoolId); });
    registry.add(ScreenId::PlanMatrix, [](const QString& schoolId) { return new PlanMatrixScreen(schoolId); });
    registry.add(ScreenId::PrintTimetable, [](const QString& schoolId) { return new PrintTimetableScreen(schoolId); });
    registry.add(ScreenId::Subjects, [](const QString& schoolId) { return new SubjectsScreen(schoolId); });
    registry.add(ScreenId::Classes, [](const QString& schoolId) { return new ClassesScreen(schoolId); });
    registry.add(ScreenId::Classrooms, [](const QString& schoolId) { return new ClassroomsScreen(schoolId); });
    registry.add(ScreenId::SubjectsFixed, [](const QString& schoolId) { return new SubjectsScreenFixed(schoolId); });
}
