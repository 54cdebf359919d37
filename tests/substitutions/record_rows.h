#pragma once
// Teachers and slot rows as the substitution tabs' tests without a backend build them.
#include "data/models/teacher.h"
#include "utils/json.h"

#include <QString>
#include <QStringList>

// A teacher named `name`, or after its id when no name is given.
inline Teacher teacher(const QString& id, const QString& name = {}) {
    Teacher t;
    t.id = id;
    t.name = name.isEmpty() ? id : name;
    return t;
}

// A slot row whose lesson is the teacher's, for those classes, in the subject "علوم".
inline Json slotRow(const QString& id, int day, int period, const QString& teacher, const QStringList& classes) {
    Json ids = Json::array();
    for (const QString& c : classes)
        ids.push_back(c.toStdString());
    return Json{{"id", id.toStdString()},
                {"day_index", day},
                {"period_index", period},
                {"lesson", {{"teacher_id", teacher.toStdString()}, {"class_ids", ids}, {"subject", {{"name", "علوم"}}}}}};
}
