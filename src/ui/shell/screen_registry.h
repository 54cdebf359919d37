#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <map>

class QWidget;
struct AppServices;

// The screens the home shell can show. Sidebar positions differ for the operator, so screens are
// named here rather than by their index.
enum class ScreenId {
    SchoolData,
    Classes,
    Subjects,
    Teachers,
    Classrooms,
    LessonsPlan,
    PlanMatrix,
    GenerationDashboard,
    MasterTimetable,
    TeachersTimetable,
    ClassesTimetable,
    PrintTimetable,
    Statistics,
    Substitutions,
    SchoolAppAccess,
    SubjectsFixed,
    AdminContactMessages,
    AscImport,
};

// A sidebar entry: its label, the name of its icon and the screen it shows.
struct ScreenEntry {
    QString label;
    QString icon;
    ScreenId screen;
};

// Builds a screen for the school id (ignored by screens that are not bound to a school) over the
// application's services.
using ScreenFactory = std::function<QWidget*(const QString& schoolId, const AppServices& services)>;

// Where each screen plugs itself into the shell: a screen that is not registered shows a
// placeholder in its sidebar entry.
class ScreenRegistry {
public:
    void add(ScreenId id, ScreenFactory factory);
    bool has(ScreenId id) const;
    // A new screen, or null when none is registered for `id`.
    QWidget* create(ScreenId id, const QString& schoolId, const AppServices& services) const;

    // The application's screens, filled once by registerAppScreens().
    static const ScreenRegistry& app();

    // The sidebar's entries in their order, the same whichever screens are registered: 16, or 18 for the
    // operator (the fixed subjects and the inbox before the aSc import).
    static QList<ScreenEntry> sidebar(bool isOperator);

private:
    std::map<ScreenId, ScreenFactory> m_factories;
};

// Registers every screen the application has (screens/app_screens.cpp): one line per screen.
void registerAppScreens(ScreenRegistry& registry);
