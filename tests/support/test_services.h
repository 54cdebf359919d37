#pragma once

// The services of a screen under test: every provider and notifier over the test's client, an import
// service, the test's preferences, a browser that records what it was asked to open instead of
// opening it, and file choosers, a clipboard and a print dialog of the test's own (the choosers and the
// print dialog cancel unless a test scripts them; a test may point the services at its own). A fixture derives from it (or holds one), reads the providers by name and hands
// `services` to the screens and dialogs it builds.

#include "data/services/asc_import_service.h"
#include "data/services/repositories.h"
#include "logic/generation/generation_workflow.h"
#include "ui/shell/app_services.h"
#include "logic/providers/classes_provider.h"
#include "logic/providers/classrooms_provider.h"
#include "logic/providers/lessons_provider.h"
#include "logic/providers/schedule_refresh_notifier.h"
#include "logic/statistics/statistics_provider.h"
#include "logic/providers/subjects_provider.h"
#include "logic/substitutions/substitutions_provider.h"
#include "logic/providers/teachers_provider.h"
#include "logic/statistics/versions_provider.h"
#include "logic/timetable/master_timetable_state.h"
#include "ui/widgets/network_image.h"
#include "scripted_file_dialogs.h"
#include "test_browser.h"
#include "test_platform.h"

#include <QList>
#include <QUrl>

struct TestServices {
    explicit TestServices(BackendClient& client, Preferences* prefs = nullptr)
        : repositories(client), teachers(repositories.teachers, repositories.school, repositories.lessons),
          subjects(repositories.resources), classes(repositories.resources), classrooms(repositories.resources),
          lessons(repositories.lessons, repositories.school), catalogue(repositories.resources),
          versions(repositories.timetable), statistics(repositories.statistics), substitutions(repositories.substitutions, repositories.school),
          ascImport(repositories) {
        services.client = &client;
        services.repositories = &repositories;
        services.teachers = &teachers;
        services.subjects = &subjects;
        services.classes = &classes;
        services.scheduleRefresh = &scheduleRefresh;
        services.classrooms = &classrooms;
        services.lessons = &lessons;
        services.catalogue = &catalogue;
        services.versions = &versions;
        services.statistics = &statistics;
        services.substitutions = &substitutions;
        services.prefs = prefs;
        services.ascImport = &ascImport;
        services.images = &images;
        services.browser = &browser;
        services.fileDialogs = &fileDialogs;
        services.clipboard = &clipboard;
        services.printDialogs = &printDialogs;
        services.resetProviders = [] {};
    }
    TestServices(const TestServices&) = delete;
    TestServices& operator=(const TestServices&) = delete;

    Repositories repositories;
    TeachersProvider teachers;
    SubjectsProvider subjects;
    ClassesProvider classes;
    ScheduleRefreshNotifier scheduleRefresh;
    ClassroomsProvider classrooms;
    LessonsProvider lessons;
    SubjectsFixedProvider catalogue;
    VersionsProvider versions;
    StatisticsProvider statistics;
    SubstitutionsProvider substitutions;
    AscImportService ascImport;
    NetworkImageCache images;
    TestBrowser browser;
    QList<QUrl>& opened = browser.opened;  // the addresses the browser was asked to open, in order
    ScriptedFileDialogs fileDialogs;
    TestClipboard clipboard;
    TestPrintDialogs printDialogs;

    AppServices services;

    // What a generation run reads, from `services` as it stands.
    GenerationWorkflow::Inputs generationInputs() const {
        const Repositories& r = *services.repositories;
        return {&r.school,         &r.lessons,          &r.timetable,     &r.substitutions,
                services.teachers, services.classrooms, services.subjects, services.classes,
                services.scheduleRefresh, services.generationSeed};
    }
    // What a timetable state reads, from `services` as it stands.
    TimetableInputs timetableInputs() const {
        const Repositories& r = *services.repositories;
        return {&r.school,         &r.lessons,         &r.timetable, services.teachers, services.subjects,
                services.classes, services.scheduleRefresh, &r.substitutions};
    }
};
