#include "utils/log_categories.h"

// QtInfoMsg: debug lines off unless QT_LOGGING_RULES turns them on; info and warnings shown.
Q_LOGGING_CATEGORY(lcData, "tavro.data", QtInfoMsg)
Q_LOGGING_CATEGORY(lcGeneration, "tavro.generation", QtInfoMsg)
Q_LOGGING_CATEGORY(lcEngine, "tavro.engine", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAuth, "tavro.auth", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUi, "tavro.ui", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPlatform, "tavro.platform", QtInfoMsg)
Q_LOGGING_CATEGORY(lcHttp, "tavro.backend.http", QtInfoMsg)
Q_LOGGING_CATEGORY(lcTimetable, "tavro.timetable", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSubstitution, "tavro.substitution", QtInfoMsg)
Q_LOGGING_CATEGORY(lcExport, "tavro.export", QtInfoMsg)
Q_LOGGING_CATEGORY(lcImport, "tavro.asc", QtInfoMsg)
Q_LOGGING_CATEGORY(lcTeacherApp, "tavro.teacherapp", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPlan, "tavro.plan", QtInfoMsg)
Q_LOGGING_CATEGORY(lcOperator, "tavro.operator", QtInfoMsg)
