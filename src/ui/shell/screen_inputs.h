#pragma once

#include "ui/shell/app_services.h"
#include "ui/access/school_app_access_screen.h"
#include "ui/asc/asc_import_screen.h"
#include "ui/generation/generation_dashboard.h"
#include "ui/plan/plan_inputs.h"
#include "ui/settings/school_data_screen.h"
#include "ui/signin/sign_in_inputs.h"
#include "ui/statistics/statistics_screen.h"
#include "ui/substitutions/substitution_inputs.h"
#include "ui/teachers/teacher_inputs.h"
#include "ui/timetable/screen_timetable_prompts.h"

// What each screen takes, from the application's services: the shell hands a screen its inputs through
// these, and the tests build them the same way from their own services.
StatisticsScreen::Inputs statisticsInputs(const AppServices& services);
AscImportScreen::Inputs ascImportInputs(const AppServices& services);
SchoolAppAccessScreen::Inputs schoolAppAccessInputs(const AppServices& services);
GenerationDashboard::Inputs generationDashboardInputs(const AppServices& services);
SchoolDataScreen::Inputs schoolDataInputs(const AppServices& services);
TeacherInputs teacherInputs(const AppServices& services);
PlanInputs planInputs(const AppServices& services);
TimetableScreenInputs timetableScreenInputs(const AppServices& services);
SubstitutionInputs substitutionInputs(const AppServices& services);
SignInInputs signInInputs(const AppServices& services);
