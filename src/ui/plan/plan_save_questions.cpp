#include "ui/plan/plan_save_questions.h"

#include "logic/plan/lesson_dialog_state.h"
#include "logic/providers/classes_provider.h"
#include "logic/providers/classrooms_provider.h"
#include "logic/providers/subjects_provider.h"
#include "logic/providers/teachers_provider.h"
#include "ui/plan/plan_inputs.h"
#include "ui/widgets/changed_elsewhere_text.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/text_direction.h"
#include "utils/arabic_count.h"

#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace {

QString periodsText(long long n, arabiccount::Case grammaticalCase = arabiccount::Case::Subject) {
    return arabiccount::count(n, arabiccount::period(), grammaticalCase);
}

QString cellName(const PlanSlotRemoval& r) {
    const QString day = r.dayName.isEmpty() ? QStringLiteral("اليوم ") + QString::number(r.dayIndex + 1) : r.dayName;
    const QString cell = day + QStringLiteral(" - الحصة ") + QString::number(r.periodIndex + 1);
    // A period the user fixed in place is said so: saving takes it off all the same.
    return r.locked ? cell + QStringLiteral(" (مقفلة 🔒)") : cell;
}

QString lessonName(const QString& subject, const QString& classes) {
    QString name = textdir::isolated(subject.isEmpty() ? QStringLiteral("?") : subject);
    if (!classes.isEmpty())
        name += QStringLiteral(" (") + textdir::isolated(classes) + QLatin1Char(')');
    return name;
}

QString staleText(const QList<LessonFieldConflict>& conflicts, const PlanSaveSteps& steps) {
    QString text = QStringLiteral("غيّر جهاز آخر ما تحفظه هنا منذ فتح النافذة:");
    for (const LessonFieldConflict& c : conflicts) {
        text += QStringLiteral("\n• ");
        if (!c.subjectName.isEmpty() || !c.classNames.isEmpty())
            text += lessonName(c.subjectName, c.classNames) + QStringLiteral(" — ");
        text += changedelsewhere::fieldLine(lessonFieldLabel(c.field), steps.describe(c.field, c.loaded),
                                            steps.describe(c.field, c.stored), steps.describe(c.field, c.wanted));
    }
    text += QLatin1Char('\n') + changedelsewhere::overQuestion();
    return text;
}

QString removalsText(const QList<PlanSlotRemoval>& removals) {
    QList<PlanSlotRemoval> surplus;
    QList<PlanSlotRemoval> clashes;
    for (const PlanSlotRemoval& r : removals)
        (r.clash ? clashes : surplus).append(r);
    QString text;
    if (!surplus.isEmpty()) {
        text += QStringLiteral("يزيد ما في الجدول على عدد الحصص الجديد، فيُعيد الحفظ ") + periodsText(surplus.size(), arabiccount::Case::Object) +
                QStringLiteral(" من الجدول إلى المخزن");
        const auto locked = std::count_if(surplus.cbegin(), surplus.cend(), [](const PlanSlotRemoval& r) { return r.locked; });
        if (locked > 0)
            text += QStringLiteral("، منها ") + periodsText(locked) + QStringLiteral(" مقفلة");
        text += QLatin1Char(':');
        for (const PlanSlotRemoval& r : surplus)
            text += QStringLiteral("\n• ") + cellName(r) + QStringLiteral(" — ") + lessonName(r.subjectName, r.classNames);
    }
    if (!clashes.isEmpty()) {
        if (!text.isEmpty())
            text += QStringLiteral("\n\n");
        const bool classes = std::any_of(clashes.cbegin(), clashes.cend(),
                                         [](const PlanSlotRemoval& r) { return !r.className.isEmpty(); });
        // The busy teachers by name: the one the lesson newly names may be its teacher or its partner.
        QStringList teachers;
        for (const PlanSlotRemoval& r : clashes)
            if (!r.teacherName.isEmpty() && !teachers.contains(textdir::isolated(r.teacherName)))
                teachers.append(textdir::isolated(r.teacherName));
        QString busy;
        if (teachers.size() == 1)
            busy = QStringLiteral("للمعلم ") + teachers.first();
        else if (teachers.size() > 1)
            busy = QStringLiteral("للمعلمين ") + teachers.mid(0, teachers.size() - 1).join(QStringLiteral("، ")) +
                   QStringLiteral(" و") + teachers.last();
        const QString who = classes && !busy.isEmpty() ? QStringLiteral("للفصول الجديدة و") + busy
                            : !busy.isEmpty()          ? busy
                                                       : QStringLiteral("للفصول الجديدة");
        text += who + QStringLiteral(" حصص أخرى في أوقات هذه الحصة، فيُعيد الحفظ ") +
                periodsText(clashes.size(), arabiccount::Case::Object) + QStringLiteral(" من الجدول إلى المخزن");
        const auto locked = std::count_if(clashes.cbegin(), clashes.cend(), [](const PlanSlotRemoval& r) { return r.locked; });
        if (locked > 0)
            text += QStringLiteral("، منها ") + periodsText(locked) + QStringLiteral(" مقفلة");
        text += QLatin1Char(':');
        for (const PlanSlotRemoval& r : clashes) {
            text += QStringLiteral("\n• ") + cellName(r) + QStringLiteral(" — ") + lessonName(r.subjectName, r.classNames);
            if (!r.className.isEmpty())
                text += QStringLiteral(": تتعارض مع ") + textdir::isolated(r.otherSubjectName) +
                        QStringLiteral(" للفصل ") + textdir::isolated(r.className);
            else if (!r.teacherName.isEmpty())
                text += QStringLiteral(": تتعارض مع ") + textdir::isolated(r.otherSubjectName) +
                        QStringLiteral(" للمعلم ") + textdir::isolated(r.teacherName);
        }
    }
    text += QStringLiteral("\n\nهل تتابع الحفظ؟");
    return text;
}

QStringList slotIds(const QList<PlanSlotRemoval>& removals) {
    QStringList ids;
    for (const PlanSlotRemoval& r : removals)
        ids << r.slotId;
    return ids;
}

}  // namespace

QString lessonFieldLabel(const QString& field) {
    static const QHash<QString, QString> labels{
        {QStringLiteral("subject_id"), QStringLiteral("المادة")},
        {QStringLiteral("teacher_id"), QStringLiteral("المعلم")},
        {QStringLiteral("class_ids"), QStringLiteral("الفصول")},
        {QStringLiteral("is_merged_classes"), QStringLiteral("دمج الفصول")},
        {QStringLiteral("periods_count"), QStringLiteral("عدد الحصص")},
        {QStringLiteral("duration"), QStringLiteral("طول الحصة")},
        {QStringLiteral("specific_room_id"), QStringLiteral("القاعة")},
        {QStringLiteral("partner_teacher_id"), QStringLiteral("المعلم المشارك")},
        {QStringLiteral("partner_lesson_indices"), QStringLiteral("حصص المعلم المشارك")},
    };
    return labels.value(field, field);
}

std::function<QString(const QString& field, const Json& value)> lessonValueNames(const PlanInputs& inputs) {
    return [inputs](const QString& field, const Json& value) -> QString {
        if (value.is_null())
            return QStringLiteral("—");
        if (value.is_boolean())
            return value.get<bool>() ? QStringLiteral("نعم") : QStringLiteral("لا");
        if (value.is_number_integer())
            return QString::number(value.get<long long>());
        const auto nameOf = [&](const QString& id) -> QString {
            if (field == QLatin1String("teacher_id") || field == QLatin1String("partner_teacher_id")) {
                if (inputs.teachers)
                    for (const Teacher& t : inputs.teachers->teachers())
                        if (t.id == id)
                            return textdir::isolated(t.name);
            } else if (field == QLatin1String("subject_id")) {
                if (inputs.subjects)
                    for (const SubjectModel& s : inputs.subjects->subjects())
                        if (s.id == id)
                            return textdir::isolated(s.name);
            } else if (field == QLatin1String("class_ids")) {
                if (inputs.classes)
                    for (const ClassModel& c : inputs.classes->classes())
                        if (c.id == id)
                            return textdir::isolated(c.name);
            } else if (field == QLatin1String("specific_room_id")) {
                if (inputs.classrooms)
                    for (const ClassroomModel& r : inputs.classrooms->classrooms())
                        if (r.id == id)
                            return textdir::isolated(r.name);
            }
            return QStringLiteral("غير معروف");
        };
        if (value.is_string())
            return nameOf(QString::fromStdString(value.get<std::string>()));
        if (value.is_array()) {
            QStringList parts;
            for (const Json& v : value) {
                if (v.is_string())
                    parts << nameOf(QString::fromStdString(v.get<std::string>()));
                else if (v.is_number_integer())
                    parts << QString::number(v.get<long long>() + 1);  // partner blocks, counted from 1
            }
            return parts.isEmpty() ? QStringLiteral("—") : parts.join(QStringLiteral("، "));
        }
        return QStringLiteral("—");
    };
}

QString removedPeriodsNote(const QList<PlanSlotRemoval>& removed) {
    if (removed.isEmpty())
        return {};
    // A period the user had fixed in place is said so, as the question said it.
    const auto locked = std::count_if(removed.cbegin(), removed.cend(), [](const PlanSlotRemoval& r) { return r.locked; });
    if (locked == 1 && removed.size() == 1)
        return QStringLiteral("، وأُعيدت فترة واحدة مقفلة من الجدول إلى المخزن");
    QString text = QStringLiteral("، وأُعيدت ") + periodsText(removed.size()) + QStringLiteral(" من الجدول إلى المخزن");
    if (locked == removed.size())
        text += QStringLiteral("، كلها مقفلة");
    else if (locked > 0)
        text += QStringLiteral("، منها ") + periodsText(locked) + QStringLiteral(" مقفلة");
    return text;
}

QCoro::Task<std::optional<PlanSaveAnswer>> savePlanAsking(QWidget* parent, PlanSaveSteps steps) {
    QPointer<QWidget> where(parent);
    QStringList agreed;
    // Each question is asked at most once per change the server reports; a timetable that keeps changing
    // under the question asks again.
    for (;;) {
        QCoro::Task<PlanSaveAnswer> sending = steps.send(agreed);
        PlanSaveAnswer answer = co_await sending;
        if (answer.status == PlanSaveAnswer::Status::Saved)
            co_return answer;
        if (!where)
            co_return std::nullopt;
        if (answer.status == PlanSaveAnswer::Status::Stale) {
            const QString text = staleText(answer.conflicts, steps);
            const bool over = co_await ConfirmDialog::askOverChangedElsewhere(where, QStringLiteral("تعديل من جهاز آخر"), text,
                                                                              QStringLiteral("حفظ فوقه"));
            if (!where || !over)
                co_return std::nullopt;
            steps.overStale(answer.conflicts);
            continue;
        }
        const QString text = removalsText(answer.removals);
        // It takes placed periods off (locked ones too): Enter and Escape keep them.
        const bool go = co_await ConfirmDialog::askRemoving(where, QStringLiteral("تغيير في الجدول"), text,
                                                            QStringLiteral("حفظ"), ConfirmDialog::Look::FilledOrange);
        if (!where || !go)
            co_return std::nullopt;
        agreed = slotIds(answer.removals);
    }
}
