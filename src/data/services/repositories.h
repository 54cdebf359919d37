#pragma once

#include "data/school_app_admin_repository.h"
#include "data/services/asc_import_repository.h"
#include "data/services/contact_repository.h"
#include "data/services/lessons_repository.h"
#include "data/services/resources_repository.h"
#include "data/services/school_repository.h"
#include "data/services/statistics_repository.h"
#include "data/services/substitutions_repository.h"
#include "data/services/teachers_repository.h"
#include "data/services/timetable_repository.h"

// The application's repositories, one per feature, each made once over its backend client. The
// composition root (ui/shell) keeps one of these and hands every screen and provider the repositories it
// uses; tests make their own over the test's client.
struct Repositories {
    explicit Repositories(BackendClient& client)
        : school(client), resources(client), teachers(client), lessons(client), timetable(client),
          substitutions(client), statistics(client), contact(client), schoolAppAdmins(client), ascImport(client) {}

    SchoolRepository school;                // the school row, its settings, the owner's school, public files
    ResourcesRepository resources;          // subjects (and the operator's catalogue), classes, classrooms
    TeachersRepository teachers;            // teachers and their availability per version
    LessonsRepository lessons;              // the study plan's lessons
    TimetableRepository timetable;          // slots: the editors, generation, copy between versions, snapshots
    SubstitutionsRepository substitutions;  // absences, covers, swaps
    StatisticsRepository statistics;       // stored timetable statistics
    ContactRepository contact;              // messages between the schools and the operator
    SchoolAppAdminRepository schoolAppAdmins;  // the school's admin accounts of the teacher app
    AscImportRepository ascImport;          // the aSc import's secret and its checks of stored ids
};
