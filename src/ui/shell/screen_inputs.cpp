#include "ui/shell/screen_inputs.h"

#include "data/services/repositories.h"
#include "platform/backend_client.h"

StatisticsScreen::Inputs statisticsInputs(const AppServices& s)
{
    return {&s.repositories->school, s.teachers, s.subjects, s.classes, s.classrooms, s.versions, s.statistics};
}

AscImportScreen::Inputs ascImportInputs(const AppServices& s)
{
    return {&s.repositories->school, s.teachers, s.subjects, s.classes, s.classrooms, s.lessons, s.ascImport,
            s.fileDialogs};
}

SchoolAppAccessScreen::Inputs schoolAppAccessInputs(const AppServices& s)
{
    return {&s.repositories->school, &s.repositories->schoolAppAdmins, s.teachers, s.subjects, s.loginEmailDomain,
            s.clipboard, s.fileDialogs, s.printDialogs};
}

GenerationDashboard::Inputs generationDashboardInputs(const AppServices& s)
{
    const Repositories& r = *s.repositories;
    return {{&r.school, &r.lessons, &r.timetable, &r.substitutions, s.teachers, s.classrooms, s.subjects, s.classes,
             s.scheduleRefresh, s.generationSeed},
            s.clock,
            s.engineImageUrl};
}


SchoolDataScreen::Inputs schoolDataInputs(const AppServices& s)
{
    return {&s.client->auth(), &s.repositories->school, &s.repositories->timetable, &s.repositories->contact,
            s.teachers, s.browser, s.webAppHost, s.fileDialogs, s.images};
}

TeacherInputs teacherInputs(const AppServices& s)
{
    const Repositories* r = s.repositories;
    return {r ? &r->school : nullptr, s.teachers, s.subjects, s.clipboard, s.fileDialogs, s.printDialogs};
}

PlanInputs planInputs(const AppServices& s)
{
    const Repositories* r = s.repositories;
    return {r ? &r->school : nullptr, r ? &r->lessons : nullptr, s.teachers, s.subjects, s.classes, s.classrooms,
            s.lessons, s.prefs};
}

TimetableScreenInputs timetableScreenInputs(const AppServices& s)
{
    const Repositories& r = *s.repositories;
    return {{&r.school, &r.lessons, &r.timetable, s.teachers, s.subjects, s.classes, s.scheduleRefresh,
             &r.substitutions},
            planInputs(s),
            s.fileDialogs};
}

SubstitutionInputs substitutionInputs(const AppServices& s)
{
    return {&s.repositories->school, &s.client->transport(), s.teachers,   s.subjects,   s.classes,
            s.substitutions,         s.reportPageBaseUrl,     s.browser,    s.fileDialogs, s.clipboard,
            s.printDialogs};
}

SignInInputs signInInputs(const AppServices& s)
{
    return {&s.client->auth(), &s.repositories->school, s.loginEmailDomain, s.siteUrl, s.browser, s.authCallbacks};
}
