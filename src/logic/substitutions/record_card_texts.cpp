#include "logic/substitutions/record_card_texts.h"

#include "utils/log_categories.h"
#include "utils/substitution_labels.h"

namespace recordtexts {

QString idKey(const QString& id) {
    return id.trimmed().toLower();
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

QString teacherName(const QList<Teacher>& teachers, const QString& id) {
    const Teacher* teacher = teacherById(teachers, id);
    return teacher ? teacher->name : QStringLiteral("غير معروف");
}

QString substituteSpecialization(const QList<Teacher>& teachers, const QList<SubjectModel>& subjects, const QString& id) {
    const Teacher* teacher = teacherById(teachers, id);
    return teacher ? specializationOf(*teacher, subjects, QStringLiteral("Subject not found for substitute teacher ID: "))
                   : QString();
}

QString slotTeacherName(const Json& slot, const QList<Teacher>& teachers, const QString& fallback) {
    const std::optional<QString> id = json::textOf(json::member(json::member(slot, "lesson"), "teacher_id"));
    const Teacher* teacher = id ? teacherById(teachers, *id) : nullptr;
    return teacher ? teacher->name : fallback;
}

QString slotSubjectName(const Json& slot) {
    const std::optional<QString> name =
        json::textOf(json::member(json::member(json::member(slot, "lesson"), "subject"), "name"));
    return name.value_or(QStringLiteral("غير محدد"));
}

QString slotTimeText(const Json& slot, const QStringList& workDays) {
    using namespace substitutionlabels;
    return dayLabel(slotDayIndex(slot), workDays) + QStringLiteral(" - الحصة ") + QString::number(slotPeriodIndex(slot) + 1);
}

}  // namespace recordtexts
