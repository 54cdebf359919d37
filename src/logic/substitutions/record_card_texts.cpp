#include "logic/substitutions/record_card_texts.h"

#include "utils/log_categories.h"

namespace recordtexts {

QString idKey(const QString& id) {
    return id.trimmed().toLower();
}

QHash<QString, QString> classNamesById(const QList<ClassModel>& classes) {
    QHash<QString, QString> names;
    for (const ClassModel& c : classes)
        if (!names.contains(c.id))
            names.insert(c.id, c.name);
    return names;
}

const Teacher* teacherById(const QList<Teacher>& teachers, const QString& id) {
    for (const Teacher& t : teachers)
        if (t.id == id)
            return &t;
    return nullptr;
}

QString specializationOf(const Teacher& teacher, const QList<SubjectModel>& subjects, const QString& missingLogText) {
    QString id = teacher.subjectsId.value_or(QString());
    if (id.isEmpty() && !teacher.subjectIds.isEmpty())
        id = teacher.subjectIds.first();
    if (id.isEmpty())
        return {};
    for (const SubjectModel& subject : subjects)
        if (subject.id == id)
            return subject.name;
    qCDebug(lcSubstitution).noquote() << missingLogText + id + ", Teacher: " + teacher.name;
    return {};
}

}  // namespace recordtexts
