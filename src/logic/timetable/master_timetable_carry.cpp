// Carry mode's hint and badge texts: who is in the way of the carried lesson and what is carried.
#include "logic/timetable/master_timetable_state.h"

#include "logic/providers/classes_provider.h"
#include "logic/providers/subjects_provider.h"
#include "logic/providers/teachers_provider.h"

namespace {

QString nameOfClass(const ClassesProvider& classes, const QString& id, const QString& fallback) {
    for (const ClassModel& c : classes.classes())
        if (c.id == id)
            return c.name;
    return fallback;
}

}  // namespace

void MasterTimetableState::clearConflictHint() {
    if (!m_conflictHint.teacherName && !m_conflictHint.slot)
        return;
    m_conflictHint = {};
    emit conflictHintChanged();
}

void MasterTimetableState::updateConflictHintAt(const QString& teacherId, int day, int period) {
    if (!m_carriedLesson)
        return clearConflictHint();
    const Lesson& lesson = m_carriedLesson->lesson;
    const TimetableEditor& ed = *m_editor;
    ConflictHint hint;
    const SlotEntry* in = nullptr;
    QString rowTeacher;
    if (ed._checkSlotStatus(teacherId, day, period, lesson) == slotClassConflict) {
        in = ed._findClassConflictSlotForBlock(lesson.classIds, day, period, lesson.id, std::max(1, lesson.duration));
        if (in)
            rowTeacher = in->teacherId;
    } else if (const SlotEntry* cell = ed._findSlot(teacherId, day, period); cell && cell->lessonId != lesson.id) {
        in = cell;
        rowTeacher = teacherId;
    }
    if (in) {
        hint.teacherName = teacherName(rowTeacher);
        if (in->lesson)
            hint.slot = *in;
    }
    const bool same = hint.teacherName == m_conflictHint.teacherName &&
                      (hint.slot ? m_conflictHint.slot && m_conflictHint.slot->key() == hint.slot->key() &&
                                       m_conflictHint.slot->lessonId == hint.slot->lessonId
                                 : !m_conflictHint.slot);
    if (same)
        return;
    m_conflictHint = std::move(hint);
    emit conflictHintChanged();
}

QString MasterTimetableState::carriedLessonLabel() const {
    if (!m_carriedLesson)
        return {};
    const Lesson& lesson = m_carriedLesson->lesson;
    QString subject = QStringLiteral("حصة");
    for (const SubjectModel& s : m_inputs.subjects->subjects())
        if (s.id == lesson.subjectId) {
            subject = s.name;
            break;
        }
    QString teacher = QStringLiteral("معلم");
    if (lesson.teacherId)
        for (const Teacher& t : m_inputs.teachers->teachers())
            if (t.id == *lesson.teacherId) {
                teacher = t.name;
                break;
            }
    QStringList classes;
    for (const QString& id : lesson.classIds)
        classes << shownName(nameOfClass(*m_inputs.classes, id, QStringLiteral("فصل")));
    return shownName(subject) + QStringLiteral(" - ") + shownName(teacher) + QStringLiteral(" - ") + bracketedNames(classes);
}

std::optional<QString> MasterTimetableState::conflictHintLabel() const {
    if (m_conflictHint.slot && m_conflictHint.slot->lesson) {
        const SlotEntry& entry = *m_conflictHint.slot;
        const SlotLesson& lesson = *entry.lesson;
        QString subject = lesson.subjectName;
        if (subject.isEmpty()) {
            const QString subjectId = json::textOf(json::member(lesson.map, "subject_id")).value_or(QString());
            for (const SubjectModel& s : m_inputs.subjects->subjects())
                if (!subjectId.isEmpty() && s.id == subjectId) {
                    subject = s.name;
                    break;
                }
        }
        if (subject.isEmpty())
            subject = QStringLiteral("مادة");
        QStringList classes;
        for (const SlotClassRef& c : lesson.classes)
            classes << shownName(c.name);
        if (classes.isEmpty())
            for (const QString& id : lesson.classIdsStored)
                classes << shownName(nameOfClass(*m_inputs.classes, id, QStringLiteral("فصل")));
        return QStringLiteral("تعارض: ") + shownName(subject) + QStringLiteral(" - ") + shownName(teacherName(entry.teacherId)) +
               QStringLiteral(" - ") + bracketedNames(classes);
    }
    if (m_conflictHint.teacherName)
        return QStringLiteral("تعارض مع: ") + shownName(*m_conflictHint.teacherName);
    return std::nullopt;
}
