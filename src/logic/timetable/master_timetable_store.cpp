// The store and the whole-timetable operations of the master timetable: the drop on the store, the
// store's lessons, conflict detection and clearing.
#include "logic/timetable/master_timetable_state.h"

#include "logic/providers/classes_provider.h"
#include "logic/providers/subjects_provider.h"
#include "logic/providers/teachers_provider.h"
#include "logic/plan/lessons_plan_rules.h"
#include "logic/timetable/timetable_failure_text.h"

#include <QSet>

void MasterTimetableState::setStoreFilterTeacherId(std::optional<QString> id) {
    if (m_storeFilterTeacherId == id)
        return;
    m_storeFilterTeacherId = std::move(id);
    emit storeFilterChanged();
}

void MasterTimetableState::_handleDropToUnassigned(const DraggableLessonData& payload) {
    if (payload.fromStore() || !payload.sourceTeacherId || !payload.sourcePeriod)
        return;
    TimetableEditor& ed = *m_editor;
    ed.beginEdit();
    ed.removeSourceBlock(payload);
    setCarriedLesson(std::nullopt);
    emit hideCursorOverlayRequested();
    ed.endEdit();
}

QSet<QString> MasterTimetableState::_knownClassIds() const {
    QSet<QString> known;
    for (const ClassModel& c : m_inputs.classes->classes())
        known.insert(c.id);
    return known;
}

bool MasterTimetableState::taughtToNobody(const Lesson& lesson) const {
    return plan::namesOnlyDeletedClasses(lesson, _knownClassIds());
}

QList<Lesson> MasterTimetableState::_getUnassignedLessons(bool respectStoreFilter) const {
    QList<Lesson> out;
    const QSet<QString> known = _knownClassIds();
    for (const Lesson& l : m_lessons) {
        if (m_editor->placedCountForLesson(l.id) >= l.weeklyLessons)
            continue;
        if (plan::namesOnlyDeletedClasses(l, known))
            continue;
        if (respectStoreFilter && m_storeFilterTeacherId && l.teacherId != m_storeFilterTeacherId)
            continue;
        out.append(l);
    }
    return out;
}

QString MasterTimetableState::_formatConflictSlotLabel(const SlotEntry& entry) const {
    if (!entry.lesson)
        return QStringLiteral("حصة غير معروفة");
    const SlotLesson& lesson = *entry.lesson;
    QStringList classes;
    for (const SlotClassRef& c : lesson.classes)
        if (!c.name.isEmpty())
            classes << shownName(c.name);
    if (classes.isEmpty()) {
        for (const QString& id : lesson.classIdsStored) {
            if (id.isEmpty())
                continue;
            QString name = id;
            for (const ClassModel& c : m_inputs.classes->classes())
                if (c.id == id) {
                    name = c.name;
                    break;
                }
            classes << shownName(name);
        }
    }
    const QString classText = classes.isEmpty() ? QStringLiteral("فصل غير معروف") : classes.join(QStringLiteral(" / "));
    QString subject;
    const Json& embedded = json::member(lesson.map, "subject");
    if (embedded.is_object() && json::textOf(json::member(embedded, "name")))
        subject = *json::textOf(json::member(embedded, "name"));
    else {
        const QString subjectId = json::textOf(json::member(lesson.map, "subject_id")).value_or(QString());
        if (!subjectId.isEmpty())
            if (const SubjectModel* s = m_editor->subjectById(subjectId))
                subject = s->name;
        if (subject.isEmpty())
            subject = QStringLiteral("مادة غير معروفة");
    }
    QString teacherId = entry.teacherId;
    if (teacherId.isEmpty())
        teacherId = lesson.teacherId.value_or(QString());
    const Teacher* t = teacherId.isEmpty() ? nullptr : m_editor->teacherById(teacherId);
    const QString teacher = t ? t->name : QStringLiteral("معلم غير معروف");
    return classText + QStringLiteral(" - ") + shownName(subject) + QStringLiteral(" - ") + shownName(teacher);
}

ConflictReport MasterTimetableState::_detectAndFixConflicts() {
    ConflictReport report;
    try {
        QHash<QPair<int, int>, QList<const SlotEntry*>> groups;
        QList<QPair<int, int>> order;
        m_editor->slotMap().forEach([&](const SlotEntry& e) {
            if (e.isPartnerView)
                return;
            const QPair<int, int> cell{e.dayIndex, e.periodIndex};
            auto it = groups.find(cell);
            if (it == groups.end()) {
                order.append(cell);
                it = groups.insert(cell, {});
            }
            it->append(&e);
        });
        // The rows kept aside hold their classes as much as the grid's entries do; each comes after
        // the grid's entries of its cell, so that of a kept-aside row and a placed lesson of one class
        // the kept-aside row goes.
        for (const SlotMap::KeptAside& aside : m_editor->slotMap().keptAside) {
            const QPair<int, int> cell{aside.key.day, aside.key.period};
            auto it = groups.find(cell);
            if (it == groups.end()) {
                order.append(cell);
                it = groups.insert(cell, {});
            }
            it->append(&aside.entry);
        }
        struct Marked {
            SlotKey key;
            bool keptAside;
            QString lessonId;
        };
        QList<Marked> remove;
        QSet<QString> marked;
        QList<const SlotEntry*> removedEntries;
        for (const auto& cell : order) {
            const QList<const SlotEntry*>& group = groups[cell];
            for (qsizetype i = 0; i < group.size(); ++i)
                for (qsizetype j = i + 1; j < group.size(); ++j) {
                    const SlotEntry* a = group[i];
                    const SlotEntry* b = group[j];
                    if (!a->lesson || !b->lesson)
                        continue;
                    bool shared = false;
                    for (const QString& id : a->lesson->classIdsStored)
                        shared = shared || b->lesson->classIdsStored.contains(id);
                    if (!shared)
                        continue;
                    const QString key =
                        b->keptAside ? b->key().toString() + QStringLiteral("|aside|") + b->lessonId : b->key().toString();
                    if (!marked.contains(key)) {
                        marked.insert(key);
                        remove.append(Marked{b->key(), b->keptAside, b->lessonId});
                    }
                    removedEntries.append(b);
                }
        }
        if (remove.isEmpty()) {
            show(QStringLiteral("✅ لا توجد تعارضات في الجدول!"), PromptTone::Success, 2000);
            return report;
        }
        report.count = int(removedEntries.size());
        for (qsizetype i = 0; i < removedEntries.size() && i < 10; ++i)
            report.lines << _formatConflictSlotLabel(*removedEntries[i]);
        if (removedEntries.size() > 10)
            report.more = int(removedEntries.size() - 10);
        TimetableEditor& ed = *m_editor;
        ed.beginEdit();
        for (const Marked& m : remove) {
            if (m.keptAside)
                ed.removeKeptAsideRow(m.key, m.lessonId);
            else
                ed.removeEntry(m.key);
        }
        ed.endEdit();
        if (m_prompts)
            m_prompts->showConflictReport(report);
    } catch (const std::exception& e) {
        show(QStringLiteral("❌ خطأ أثناء الكشف عن التعارضات: ") + timetableFailureText(e), PromptTone::Failure);
    }
    return report;
}

QCoro::Task<> MasterTimetableState::_confirmClearSchedule() {
    QPointer<MasterTimetableState> self(this);
    if (!m_prompts)
        co_return;
    const bool yes = co_await m_prompts->confirmClearSchedule();
    if (self && yes)
        _clearSchedule();
}

void MasterTimetableState::_clearSchedule() {
    if (!m_editor->clearAll())
        return;
    m_wasCleared = true;
    setCarriedLesson(std::nullopt);
    setHighlightedTeacherId(std::nullopt);
    emit hideHoverMenuRequested();
    emit hideCursorOverlayRequested();
    show(QStringLiteral("تم مسح الجدول. لا تنس حفظ التعديلات."), PromptTone::Warning, 4000);
}
