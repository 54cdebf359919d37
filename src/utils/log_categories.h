#pragma once

// The application's debug log: one logging category per area. Debug lines are off by default so that a
// user's terminal stays quiet; warnings and info stay on. Turn an area's debug lines on with Qt's rules:
//   QT_LOGGING_RULES="tavro.generation.debug=true"   one area
//   QT_LOGGING_RULES="tavro.*.debug=true"            every area
// New code logs through these (qCDebug(lcData) << …, qCWarning(lcData) << … for real failures) and adds a
// category here only for an area that has none.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcData)          // tavro.data: the repositories and providers
Q_DECLARE_LOGGING_CATEGORY(lcGeneration)    // tavro.generation: the generation round, its diagnostics and save
Q_DECLARE_LOGGING_CATEGORY(lcEngine)        // tavro.engine: the solver's own figures (seed, size, attempts, time)
Q_DECLARE_LOGGING_CATEGORY(lcAuth)          // tavro.auth: sign-in, sign-up, recovery, session, callbacks
Q_DECLARE_LOGGING_CATEGORY(lcUi)            // tavro.ui: screens, widgets, the shell
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)      // tavro.platform: settings, preferences, seams, single instance
Q_DECLARE_LOGGING_CATEGORY(lcHttp)          // tavro.backend.http: one line per backend request
Q_DECLARE_LOGGING_CATEGORY(lcTimetable)     // tavro.timetable: the master, teacher and class timetable editors
Q_DECLARE_LOGGING_CATEGORY(lcSubstitution)  // tavro.substitution: absences and substitutions
Q_DECLARE_LOGGING_CATEGORY(lcExport)        // tavro.export: PDF, spreadsheets, printing
Q_DECLARE_LOGGING_CATEGORY(lcImport)        // tavro.asc: the aSc import
Q_DECLARE_LOGGING_CATEGORY(lcTeacherApp)    // tavro.teacherapp: teacher-app access, logins, notifications
Q_DECLARE_LOGGING_CATEGORY(lcPlan)          // tavro.plan: the study plan and its lesson dialog
Q_DECLARE_LOGGING_CATEGORY(lcOperator)      // tavro.operator: the operator's screens (inbox, catalogue)
