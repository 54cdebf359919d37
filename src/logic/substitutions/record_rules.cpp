#include "logic/substitutions/record_rules.h"

#include "data/models/names_by_id.h"
#include "logic/substitutions/record_card_texts.h"
#include "utils/log_categories.h"
#include "utils/substitution_labels.h"

namespace recordrules {

namespace {

std::string s(const QString& v) {
    return v.toStdString();
}

// An id member of a lesson: text when present, none when missing or null; another type is a fault.
std::optional<QString> idMember(const Json& lesson, const char* key) {
    const Json& v = json::member(lesson, key);
    if (v.is_null())
        return std::nullopt;
    if (!v.is_string())
        throw FormatError(std::string(key) + " is not text");
    return QString::fromStdString(v.get<std::string>());
}

}  // namespace

QList<TeacherAbsence> listedAbsences(const QList<TeacherAbsence>& absences, std::optional<QDate> start,
                                     std::optional<QDate> end) {
    QList<TeacherAbsence> listed;
    for (const TeacherAbsence& a : absences) {
        const QDate day = a.absenceDate.date();
        if ((start && day < *start) || (end && day > *end))
            continue;
        listed.append(a);
    }
    return listed;
}

QSet<QString> unavailableTeacherIds(const QList<TeacherAbsence>& absences, std::optional<QDate> day) {
    QSet<QString> ids;
    if (!day)
        return ids;
    for (const TeacherAbsence& a : absences)
        if (a.absenceDate.date() == *day && a.status == recordstatus::confirmed)
            ids.insert(a.teacherId);
    return ids;
}

QString absentTeacherSubject(const Teacher& teacher, const QList<SubjectModel>& subjects) {
    return recordtexts::specializationOf(teacher, subjects, QStringLiteral("Subject not found for ID: "));
}

Json absenceReportRow(const TeacherAbsence& absence, const QList<Teacher>& teachers,
                      const QList<SubjectModel>& subjects, const QDate& reportDate) {
    const Teacher* teacher = recordtexts::teacherById(teachers, absence.teacherId);
    QStringList periods;
    if (absence.absenceType == QLatin1String("partial"))
        for (const AffectedPeriod& p : absence.affectedPeriods)
            periods << substitutionlabels::periodLabel(p.value(QStringLiteral("period_index"), 0));
    Json row = Json::object();
    row["teacher_name"] = s(teacher ? teacher->name : QStringLiteral("غير معروف"));
    row["teacher_specialization"] = s(teacher ? absentTeacherSubject(*teacher, subjects) : QString());
    row["absence_date"] = s(reportDate.toString(Qt::ISODate));
    row["absence_type"] = s(substitutionlabels::absenceTypeText(absence.absenceType));
    row["affected_periods"] = s(periods.join(QStringLiteral(", ")));
    row["reason"] = s(absence.reason.value_or(QString()));
    row["status"] = s(substitutionlabels::statusReportText(absence.status));
    return row;
}

Json absenceReportRows(const QList<TeacherAbsence>& absences, const QList<Teacher>& teachers,
                       const QList<SubjectModel>& subjects, const QDate& reportDate) {
    Json rows = Json::array();
    for (const TeacherAbsence& a : absences)
        if (a.absenceDate.date() == reportDate)
            rows.push_back(absenceReportRow(a, teachers, subjects, reportDate));
    return rows;
}

QDate coverDisplayDate(const SubstituteAssignment& assignment, const QHash<QString, TeacherAbsence>& absences) {
    if (assignment.absenceId) {
        const auto found = absences.constFind(recordtexts::idKey(*assignment.absenceId));
        if (found != absences.constEnd())
            return found->absenceDate.date();
    }
    return assignment.createdAt.toLocalTime().date();
}

Json coverReportRow(const SubstituteAssignment& assignment, const Json& slot, const QList<Teacher>& teachers,
                    const QList<SubjectModel>& subjects, const QList<ClassModel>& classes, const QStringList& workDays,
                    const QDate& date) {
    using namespace substitutionlabels;
    using namespace recordtexts;
    const Json& subject = json::member(json::member(slot, "lesson"), "subject");
    const std::optional<QString> subjectName = json::textOf(json::member(subject, "name"));
    Json row = Json::object();
    row["substitute_teacher_name"] = s(teacherName(teachers, assignment.substituteTeacherId));
    row["substitute_teacher_specialization"] = s(substituteSpecialization(teachers, subjects, assignment.substituteTeacherId));
    row["absent_teacher_name"] = s(teacherName(teachers, assignment.originalTeacherId));
    row["day"] = s(dayLabel(slotDayIndex(slot), workDays));
    row["period"] = s(QString::number(slotPeriodIndex(slot) + 1));
    row["class_name"] = s(classNamesLine(slotClassIds(slot), namesById(classes), ClassLine::Card));
    row["subject_name"] = s(subjectName && !subjectName->isEmpty() ? *subjectName : QStringLiteral("غير محدد"));
    row["date"] = s(date.toString(Qt::ISODate));
    row["status"] = s(statusReportText(assignment.status));
    return row;
}

QSet<QString> absentInPeriod(const QList<TeacherAbsence>& absences, const QDate& day, int dayIndex, int periodIndex) {
    QSet<QString> ids;
    for (const TeacherAbsence& a : absences)
        if (a.status == recordstatus::confirmed && a.absenceDate.date() == day && a.holdsPeriod(dayIndex, periodIndex))
            ids.insert(a.teacherId);
    return ids;
}

QList<Teacher> teachersWhoMayCover(const Json& slot, const QList<Teacher>& teachers, const QList<Json>& cellSlots,
                                   const QSet<QString>& busySubstitutes, const QSet<QString>& absent) {
    // An absent teacher is never offered, whatever else goes wrong: they will not be there.
    QList<Teacher> present;
    for (const Teacher& t : teachers)
        if (!absent.contains(t.id))
            present.append(t);
    try {
        QSet<QString> excluded;
        for (const Json& cellSlot : cellSlots) {
            const Json& lesson = json::member(cellSlot, "lesson");
            if (!lesson.is_object())
                continue;
            for (const char* key : {"teacher_id", "partner_teacher_id"}) {
                const std::optional<QString> id = idMember(lesson, key);
                if (id && !id->isEmpty())
                    excluded.insert(*id);
            }
        }
        excluded.unite(busySubstitutes);
        if (const std::optional<QString> own = idMember(json::member(slot, "lesson"), "teacher_id"))
            excluded.insert(*own);
        QList<Teacher> free;
        for (const Teacher& t : present)
            if (!excluded.contains(t.id))
                free.append(t);
        return free;
    } catch (const std::exception& e) {
        qCDebug(lcSubstitution).noquote() << QStringLiteral("خطأ في جلب المعلمين المتاحين: ") + QString::fromUtf8(e.what());
        return present;
    }
}

QList<LessonSwap> listedSwaps(const QList<LessonSwap>& swaps, std::optional<QDate> day) {
    QList<LessonSwap> listed;
    for (const LessonSwap& swap : swaps)
        if (!day || swap.swapDate.date() == *day)
            listed.append(swap);
    return listed;
}

QList<LessonSwap> reportedSwaps(const QList<LessonSwap>& swaps, const QDate& day) {
    const QString dayText = day.toString(Qt::ISODate);
    QList<LessonSwap> reported;
    for (const LessonSwap& swap : swaps)
        if (recorddates::dayText(swap.swapDate) == dayText)
            reported.append(swap);
    return reported;
}

Json swapReportRow(const LessonSwap& swap, const Json& firstSlot, const Json& secondSlot, const QList<Teacher>& teachers,
                   const QList<ClassModel>& classes, const QStringList& workDays) {
    using namespace substitutionlabels;
    using namespace recordtexts;
    const QHash<QString, QString> names = namesById(classes);
    Json row = Json::object();
    const auto side = [&](const char* prefix, const Json& slot) {
        const std::string p(prefix);
        row[p + "_teacher_name"] = s(slotTeacherName(slot, teachers, QStringLiteral("غير معروف")));
        row[p + "_day"] = s(dayLabel(slotDayIndex(slot), workDays));
        row[p + "_period"] = s(QString::number(slotPeriodIndex(slot) + 1));
        row[p + "_class_name"] = s(classNamesLine(slotClassIds(slot), names, ClassLine::Card));
        row[p + "_subject_name"] = s(slotSubjectName(slot));
    };
    side("first", firstSlot);
    side("second", secondSlot);
    row["date"] = s(recorddates::dayText(swap.swapDate));
    row["reason"] = s(swap.reason.value_or(QString()));
    row["status"] = s(statusReportText(swap.status));
    return row;
}

}  // namespace recordrules
