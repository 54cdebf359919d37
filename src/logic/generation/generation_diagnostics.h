#pragma once

#include "data/models/lesson.h"
#include "data/models/subject_model.h"
#include "data/models/teacher.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The checks a generation writes before the engine runs, telling in advance why periods may stay
// in the store. Each yields the lines to write; none changes data or stops the run.

// Plan lines whose teacher id matches no loaded teacher (ids compared trimmed and in lower case).
std::optional<QString> unknownTeacherDiagnostic(const QList<Lesson>& lessons, const QList<Teacher>& teachers);

// The timetable's capacity (classes × days × periods) against the plan's periods per class.
struct PlanCapacityDiagnostic {
    QStringList lines;
    std::optional<QString> message;  // for the bottom of the window when the two differ
};
PlanCapacityDiagnostic planCapacityDiagnostic(const QList<Lesson>& lessons, int classCount, int days, int periods);

// The double lessons, for the debug output.
QStringList doubleLessonsDebugLines(const QList<Lesson>& lessons, const QList<SubjectModel>& subjects,
                                    const QList<Teacher>& teachers);

QString workDayOrderLine(const QStringList& dayNames);

// Each teacher's planned periods against the daily maximum and against what the unavailable slots
// leave; `shortfall` is the total demand above the actual capacities.
struct TeacherLoadDiagnostic {
    QStringList lines;
    int shortfall = 0;
};
TeacherLoadDiagnostic teacherDemandVsDailyCap(const QList<Lesson>& lessons, const QStringList& dayNames, int periods,
                                              const QList<Teacher>& teachers);

// The store after generation (E) against the teachers' shortfall (S); written when both are above 0.
QString feasibilityComparisonLine(int store, int shortfall);
