#pragma once
// A study-plan screen with no backend behind it, for tests and benchmarks of what it draws: its own first
// read fails into an empty plan, and the lessons are handed to it with applyLessons.
#include "data/services/repositories.h"
#include "logic/providers/classes_provider.h"
#include "logic/providers/subjects_provider.h"
#include "logic/providers/teachers_provider.h"
#include "platform/backend_client.h"
#include "platform/preferences.h"
#include "ui/plan/lessons_plan_screen.h"

#include <QTemporaryDir>

struct OfflinePlanScreen {
    explicit OfflinePlanScreen(const QString& schoolId)
        : prefs(dir.filePath(QStringLiteral("prefs.json"))),
          client(QStringLiteral("http://127.0.0.1:9"), QStringLiteral("none"), prefs),
          repositories(client), subjects(repositories.resources),
          teachers(repositories.teachers, repositories.school, repositories.lessons), classes(repositories.resources),
          screen(schoolId, inputs(), nullptr, 3600 * 1000) {}

    QTemporaryDir dir;
    Preferences prefs;
    BackendClient client;
    Repositories repositories;
    SubjectsProvider subjects;
    TeachersProvider teachers;
    ClassesProvider classes;
    LessonsPlanScreen screen;

private:
    PlanInputs inputs() { return {&repositories.school, &repositories.lessons, &teachers, &subjects, &classes}; }
};
