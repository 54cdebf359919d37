#pragma once

#include "logic/timetable/timetable_editor.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// How the saves name what they left out, so that every save names it alike.
namespace leftoutnames {

// A lesson as a message names it: "subject - teacher - (classes)", each name through `shownName` (as is
// without it); the teacher left out when no name is known, the classes when there are none.
QString lessonLabel(const QString& subject, const QString& teacher, const QStringList& classes,
                    const std::function<QString(const QString&)>& shownName);

// Periods a save left out, one text per lesson: "<label> (<day> الحصة n، …)"; the lessons in the order of
// their first period in the week, each one's periods in the week's order. `label` names a lesson by its id,
// `days` the days by their index.
QStringList periodNames(const QList<LessonCell>& cells, const QStringList& days,
                        const std::function<QString(const QString& lessonId)>& label);

}  // namespace leftoutnames
