#pragma once

#include "data/services/lessons_repository.h"

#include <QCoroTask>

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;
struct PlanInputs;

// What a save of the study plan needs to ask before it writes.
struct PlanSaveSteps {
    // Sends the save; `agreed` holds the placed periods the user accepted to take off.
    std::function<QCoro::Task<PlanSaveAnswer>(QStringList agreed)> send;
    // Takes what another machine stored as the values the save is based on, for a save over them.
    std::function<void(const QList<LessonFieldConflict>&)> overStale;
    // A stored value of a lesson's column as the user reads it (a name for an id, a number, …).
    std::function<QString(const QString& field, const Json& value)> describe;
};

// Runs a save of the study plan: when another machine changed what it writes since the screen loaded it,
// asks with those values named whether to save over them; when it would take placed periods off the
// timetable, asks with each period named. Yields the answer of the save that wrote, or none when the
// user declined (nothing written). Throws the save's failure.
QCoro::Task<std::optional<PlanSaveAnswer>> savePlanAsking(QWidget* parent, PlanSaveSteps steps);

// "، وأُعيدت N فترات إلى المخزن" after a save that took periods off (and how many of them were locked);
// empty otherwise.
QString removedPeriodsNote(const QList<PlanSlotRemoval>& removed);

// The label of a lesson's column in the questions ("عدد الحصص", "المعلم", …).
QString lessonFieldLabel(const QString& field);

// Names a stored value of a lesson's column from the school's lists (a teacher's, subject's, class's or
// room's name; "—" for none).
std::function<QString(const QString& field, const Json& value)> lessonValueNames(const PlanInputs& inputs);
