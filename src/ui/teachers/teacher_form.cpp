#include "ui/teachers/teacher_form.h"
#include "ui/theme/theme.h"

#include <QHash>

namespace {

bool containsText(const QStringList& list, const QString& text) { return list.contains(text); }

}  // namespace

const QStringList& TeacherForm::readyNoteChips() {
    static const QStringList chips{
        QStringLiteral("وكيل شؤون طلاب"), QStringLiteral("مشرف الكنترول"), QStringLiteral("تكليف إداري"),
        QStringLiteral("إشراف"),          QStringLiteral("إذاعة المدرسة"), QStringLiteral("مسؤول مقصف"),
        QStringLiteral("الصندوق المالي"), QStringLiteral("مسؤول نشاط"),    QStringLiteral("تخفيف بداية"),
        QStringLiteral("تخفيف نهاية"),    QStringLiteral("إعفاء"),          QStringLiteral("مجلس طبي"),
        QStringLiteral("إجازة طبية"),     QStringLiteral("إجازة خاصة"),     QStringLiteral("انقطاع"),
        QStringLiteral("علاج بالخارج"),   QStringLiteral("تربية عملية"),
    };
    return chips;
}

const QStringList& TeacherForm::readyNotesRecognised() {
    static const QStringList notes{
        QStringLiteral("إذاعة المدرسة"), QStringLiteral("تكليف إداري"), QStringLiteral("إشراف"),
        QStringLiteral("مسؤول مقصف"),    QStringLiteral("مسؤول نشاط"),  QStringLiteral("رائد فصل"),
        QStringLiteral("وكيل شؤون طلاب"),
    };
    return notes;
}

TeacherForm TeacherForm::open(const std::optional<Teacher>& teacher) {
    TeacherForm form;
    if (!teacher)
        return form;
    const Teacher& t = *teacher;
    form.original = t;
    form.name = t.name;
    form.notes = t.notes.value_or(QString());
    form.color = teacherColorFromStored(t.color);
    form.subjectId = t.subjectsId;
    form.departmentHead = t.isDepartmentHead;
    if (!t.departmentHeadSubjectIds.isEmpty()) {
        for (const QString& id : t.departmentHeadSubjectIds)
            if (!form.departmentSubjects.contains(id))
                form.departmentSubjects.append(id);
    } else if (t.isDepartmentHead && t.subjectsId && !t.subjectsId->isEmpty()) {
        form.departmentSubjects.append(*t.subjectsId);
    }
    if (t.notes && containsText(readyNotesRecognised(), *t.notes))
        form.readyNote = *t.notes;
    for (const auto& [day, periods] : t.unavailableSlots) {
        QList<int>& list = form.unavailable[day];
        for (const auto& entry : periods)
            list.append(entry.first);
    }
    form.reasons = t.unavailableSlots;
    return form;
}

void TeacherForm::setDepartmentHead(bool on) {
    departmentHead = on;
    if (!on)
        departmentSubjects.clear();
}

void TeacherForm::toggleDepartmentSubject(const QString& id, bool selected) {
    if (selected) {
        if (!departmentSubjects.contains(id))
            departmentSubjects.append(id);
    } else {
        departmentSubjects.removeAll(id);
    }
}

void TeacherForm::chooseReadyNote(const QString& note, bool selected) {
    if (selected) {
        readyNote = note;
        notes = note;
    } else {
        readyNote.reset();
        notes.clear();
    }
}

void TeacherForm::editNotes(const QString& text) {
    notes = text;
    if (readyNote && text != *readyNote)
        readyNote.reset();
}

std::optional<QString> TeacherForm::departmentProblem() const {
    if (!departmentHead)
        return std::nullopt;
    if (!subjectId || subjectId->isEmpty())
        return QStringLiteral("رئيس القسم يحتاج اختيار مادة المعلم من القائمة أعلاه.");
    if (departmentSubjects.isEmpty())
        return QStringLiteral("اختر قسمًا واحدًا على الأقل (المواد المرتبطة برئيس القسم).");
    return std::nullopt;
}

UnavailableSlots TeacherForm::unavailableToWrite() const {
    UnavailableSlots out;
    for (const auto& [day, periods] : unavailable) {
        const DayUnavailability* stored = reasons.find(day);
        DayUnavailability written;
        for (int period : periods) {
            std::optional<QString> reason;
            if (stored)
                if (const std::optional<QString>* r = stored->find(period))
                    reason = *r;
            written.insert(period, reason);
        }
        out.insert(day, written);
    }
    return out;
}

Teacher TeacherForm::record() const {
    Teacher t;
    if (original) {
        // Columns the dialog does not show keep their stored values.
        t = *original;
    } else {
        t.targetPeriods = 0;
        t.maxPeriodsPerDay = 6;
        t.isTimetableLocked = false;
        t.phone.reset();
        t.loginPin.reset();
    }
    t.displayOrder.reset();
    t.name = name;
    t.color = teacherColorToStored(color);
    t.unavailableSlots = unavailableToWrite();
    t.subjectsId = subjectId;
    const QString trimmed = notes.trimmed();
    t.notes = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    const bool hasSubject = subjectId && !subjectId->isEmpty();
    t.isDepartmentHead = departmentHead && hasSubject && !departmentSubjects.isEmpty();
    t.departmentHeadSubjectIds = departmentHead ? departmentSubjects : QStringList();
    return t;
}

namespace {

bool holdsCell(const UnavailableSlots& map, const QString& day, int period) {
    const DayUnavailability* periods = unavailablePeriodsOn(map, day);
    return periods && periods->contains(period);
}

}  // namespace

UnavailableSlots mergeUnavailableEdits(const UnavailableSlots& opened, const UnavailableSlots& edited,
                                       const UnavailableSlots& stored) {
    UnavailableSlots merged = stored;
    for (const auto& [day, periods] : opened) {
        for (const auto& [period, reason] : periods) {
            Q_UNUSED(reason);
            if (holdsCell(edited, day, period))
                continue;
            const std::optional<QString> key = unavailableDayKey(merged, day);
            if (!key)
                continue;
            DayUnavailability* kept = merged.find(*key);
            DayUnavailability left;
            for (const auto& [p, r] : *kept)
                if (p != period)
                    left.insert(p, r);
            if (left.isEmpty())
                merged.remove(*key);
            else
                *kept = left;
        }
    }
    for (const auto& [day, periods] : edited) {
        for (const auto& [period, reason] : periods) {
            if (holdsCell(opened, day, period) || holdsCell(merged, day, period))
                continue;
            const QString key = unavailableDayKey(merged, day).value_or(day);
            merged[key].insert(period, reason);
        }
    }
    return merged;
}

UnavailableCellChanges unavailableCellChanges(const UnavailableSlots& from, const UnavailableSlots& to) {
    const auto named = [](const QString& day, int period) {
        return day.trimmed() + QStringLiteral(" الحصة ") + QString::number(period + 1);
    };
    UnavailableCellChanges changes;
    for (const auto& [day, periods] : to)
        for (const auto& [period, reason] : periods)
            if (!holdsCell(from, day, period))
                changes.added << named(day, period);
    for (const auto& [day, periods] : from)
        for (const auto& [period, reason] : periods)
            if (!holdsCell(to, day, period))
                changes.removed << named(day, period);
    return changes;
}

void toggleTimeOffSlot(TimeOffMap& map, const QString& day, int period) {
    QList<int>& list = map[day];
    if (list.contains(period))
        list.removeAll(period);
    else
        list.append(period);
    if (list.isEmpty())
        map.remove(day);
}

QColor teacherColorFromStored(const QString& text) {
    // "#" stands for an opaque alpha; the rest is the colour's hexadecimal value.
    QString hex = text.trimmed();
    if (hex.startsWith(QLatin1Char('#')))
        hex.remove(0, 1);
    bool ok = false;
    const uint value = hex.toUInt(&ok, 16);
    if (!ok || hex.isEmpty() || hex.size() > 6)
        return theme::colors::unknownColour();
    return QColor(QRgb(value));
}

QString teacherColorToStored(const QColor& color) {
    return color.name();
}

QString teacherSubjectLabel(const Teacher& teacher, const QHash<QString, QString>& subjectNames) {
    if (!teacher.subjectsId)
        return QStringLiteral("غير محددة");
    const auto it = subjectNames.constFind(*teacher.subjectsId);
    return it != subjectNames.constEnd() ? *it : *teacher.subjectsId;
}

QString saveErrorMessage(const QString& errorText) {
    QString text = errorText;
    const QString prefix = QStringLiteral("Exception:");
    if (text.startsWith(prefix)) {
        const QString rest = text.mid(prefix.size()).trimmed();
        if (!rest.isEmpty())
            return rest;
    }
    return text;
}
