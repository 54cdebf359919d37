/*
 * Keeps the widget-free state of one teacher's or one class's week timetable on top of a
 * MasterTimetableState session, which it creates as its own QObject child. The session's signals
 * are forwarded, and the session's loadFinished also picks a first teacher or class when nothing
 * is selected yet. Drops first pass through withPrimarySource, so a partner view's card acts for
 * its primary block. judgeDrop then decides whether to refuse, ask through the conflict menu or
 * place, and placing and kicking out are handed to the session. Class-view counts are cached sets
 * of cells per class and per lesson–class pair, rebuilt lazily once slotMapChanged or a load marks
 * them stale.
 */
#include "logic/timetable/week_timetable_state.h"

#include "logic/providers/classes_provider.h"
#include "logic/providers/subjects_provider.h"
#include "logic/providers/teachers_provider.h"
#include "logic/timetable/drop_judgement.h"
#include "logic/timetable/timetable_failure_text.h"
#include "logic/timetable/timetable_lock_actions.h"
#include "utils/log_categories.h"

#include <QPointer>

namespace {

// Packs the day into the high 32 bits and the period into the low 32, so one quint64 names a cell:
// day 2, period 5 gives 0x0000000200000005. Casting the period through quint32 stops a negative
// value from sign-extending over the day bits.
quint64 cellOf(int day, int period) {
    return (quint64(quint32(day)) << 32) | quint32(period);
}

// The U+001F separator keeps the pairs ("ab","c") and ("a","bc") apart, as long as no id contains
// that character.
QString lessonClassKey(const QString& lessonId, const QString& classId) {
    return lessonId + QChar(0x1f) + classId;
}

}  // namespace

// The session gets this object as parent, so it is deleted with it, and its editor policy is fixed
// to teacherAndClass here.
WeekTimetableState::WeekTimetableState(WeekView view, QString schoolId, const TimetableInputs& inputs,
                                       TimetablePrompts* prompts, QObject* parent)
    : QObject(parent),
      m_view(view),
      m_prompts(prompts),
      m_session(new MasterTimetableState(std::move(schoolId), inputs, prompts, this,
                                         EditorPolicy::teacherAndClass())) {
    connect(m_session, &MasterTimetableState::loadingChanged, this, &WeekTimetableState::loadingChanged);
    connect(m_session, &MasterTimetableState::savingChanged, this, &WeekTimetableState::savingChanged);
    connect(m_session, &MasterTimetableState::carriedLessonChanged, this, &WeekTimetableState::carriedLessonChanged);
    connect(m_session, &MasterTimetableState::hideHoverMenuRequested, this,
            &WeekTimetableState::hideHoverMenuRequested);
    connect(m_session, &MasterTimetableState::hideCursorOverlayRequested, this,
            &WeekTimetableState::hideCursorOverlayRequested);
    // Any change of the slot map only marks the class counts stale; they are rebuilt lazily by the
    // next count query.
    connect(&editor(), &TimetableEditor::slotMapChanged, this, [this] { m_classCountsValid = false; });
    connect(m_session, &MasterTimetableState::loadFinished, this, [this] {
        m_classCountsValid = false;
        // Auto-selection runs only after a successful load and only with no current selection, so
        // a reload keeps the shown teacher or class. setSelectedId emits selectionChanged before
        // loadFinished is re-emitted below.
        if (!loadError() && !m_selectedId) {
            if (m_view == WeekView::Teachers && !teachers().teachers().isEmpty())
                setSelectedId(teachers().teachers().first().id);
            else if (m_view == WeekView::Classes && !classes().classes().isEmpty())
                setSelectedId(classes().classes().first().id);
        }
        emit loadFinished();
    });
}

WeekTimetableState::~WeekTimetableState() = default;

// With no prompts object, the message is dropped without notice.
void WeekTimetableState::show(const QString& text, PromptTone tone, int durationMs) const {
    if (m_prompts)
        m_prompts->showMessage(text, tone, durationMs);
}

QCoro::Task<> WeekTimetableState::_loadData() {
    co_await m_session->_loadData();
}

// An equal value, nullopt to nullopt included, returns without emitting, so repeated sets cause no
// redraw.
void WeekTimetableState::setSelectedId(std::optional<QString> id) {
    if (m_selectedId == id)
        return;
    m_selectedId = std::move(id);
    qCDebug(lcTimetable) << "week view selects" << m_selectedId.value_or(QString());
    emit selectionChanged();
}

void WeekTimetableState::setHoveredCellKey(std::optional<QString> key) {
    if (m_hoveredCellKey == key)
        return;
    m_hoveredCellKey = std::move(key);
    emit hoverChanged();
}

// Unlike setHoveredCellKey, this emits hoverChanged every time, even when both values are
// unchanged.
void WeekTimetableState::setHoverConflict(std::optional<QString> text, std::optional<SlotEntry> slot) {
    m_hoverConflictText = std::move(text);
    m_hoverConflictSlot = std::move(slot);
    emit hoverChanged();
}

// --- Drops

DraggableLessonData WeekTimetableState::cardPayload(const SlotEntry& entry, int day, int period) const {
    // Prefers the id of the entry's attached lesson when it is non-empty, else the entry's own
    // lessonId.
    const QString lessonId = entry.lesson && !entry.lesson->id.isEmpty() ? entry.lesson->id : entry.lessonId;
    DraggableLessonData d;
    if (const Lesson* l = lessonById(lessonId)) {
        d.lesson = *l;
    } else {
        LessonArgs a;
        a.id = lessonId;
        if (entry.lesson) {
            a.subjectId = json::textOf(json::member(entry.lesson->map, "subject_id")).value_or(QString());
            a.classIds = entry.lesson->classIdsStored;
        }
        a.weeklyLessons = 1;
        d.lesson = Lesson(a);
    }
    // Teacher view uses the selected teacher as the row. Class view uses the entry's own teacher,
    // and an empty teacherId leaves the source row unset.
    if (m_view == WeekView::Teachers)
        d.sourceTeacherId = m_selectedId;
    else if (!entry.teacherId.isEmpty())
        d.sourceTeacherId = entry.teacherId;
    d.sourceDay = day;
    // Moves the source back to the block's first period, so dragging any cell of a multi-period
    // block moves the whole block. With no teacher, an empty row id is passed.
    d.sourcePeriod = editor().blockStartAt(d.sourceTeacherId.value_or(QString()), day, period, d.lesson.duration);
    return withPrimarySource(d);
}

DraggableLessonData WeekTimetableState::withPrimarySource(const DraggableLessonData& payload) const {
    // A payload without a full source (a store card, for instance) passes through unchanged.
    if (!payload.sourceTeacherId || !payload.sourceDay || !payload.sourcePeriod)
        return payload;
    const TimetableEditor& ed = editor();
    const SlotEntry* e = ed._findSlot(*payload.sourceTeacherId, *payload.sourceDay, *payload.sourcePeriod);
    // Only a partner-view entry holding this same lesson is redirected; any other occupant, or no
    // entry at all, leaves the payload as it is.
    if (!e || !e->isPartnerView || !e->lesson || e->lessonId != payload.lesson.id)
        return payload;
    const SlotEntry* primary = ed.primaryOf(*e);
    if (!primary)
        return payload;
    const QString row = primary->teacherId;
    DraggableLessonData out = payload;
    out.sourceTeacherId = row;
    // The period becomes the start of the primary's block in the primary's row, found from the
    // partner entry's own day and period.
    out.sourcePeriod = ed.blockStartAt(row, e->dayIndex, e->periodIndex, payload.lesson.duration);
    return out;
}

void WeekTimetableState::_handleDropOnGrid(int day, DraggableLessonData payload, int period,
                                           const QString& teacherId, DropGesture gesture) {
    emit hideHoverMenuRequested();
    const auto shown = [this](const QString& name) { return m_session->shownName(name); };
    // A partner view's card stands for its primary block: that is the source the judgement reads.
    payload = withPrimarySource(payload);
    const DropVerdict verdict = judgeDrop(editor(), DropEditor::Week, gesture, payload, teacherId, day, period, shown);
    // When the verdict ends carry mode, the carried lesson is cleared before the outcome is acted
    // on, so a refused or conflicting drop also ends carrying.
    if (verdict.endsCarry && carriedLesson())
        setCarriedLesson(std::nullopt);
    switch (verdict.outcome) {
    case DropOutcome::Refuse:
        show(verdict.text, PromptTone::Failure, verdict.durationMs);
        return;
    case DropOutcome::Conflict:
        // The returned task is not awaited: the menu runs on its own and this handler returns at
        // once.
        _showConflictMenu(*verdict.entry, payload, teacherId, day, period);
        return;
    case DropOutcome::Place:
        _assignLessonToSlot(payload, teacherId, day, period);
        return;
    case DropOutcome::Ignore:
    case DropOutcome::Swap:  // never judged for these timetables
        return;
    }
}

void WeekTimetableState::_assignLessonToSlot(const DraggableLessonData& payload, const QString& teacherId, int day,
                                             int period) {
    m_session->_assignLessonToSlot(withPrimarySource(payload), teacherId, day, period);
}

void WeekTimetableState::_handleDropToUnassigned(const DraggableLessonData& payload) {
    // A store card dropped back on the store changes nothing.
    if (payload.fromStore())
        return;
    if (!payload.sourceTeacherId || !payload.sourcePeriod) {
        // Nothing to remove, but the drop still ends carry mode as one (empty) edit.
        editor().beginEdit();
        setCarriedLesson(std::nullopt);
        emit hideCursorOverlayRequested();
        editor().endEdit();
        return;
    }
    m_session->_handleDropToUnassigned(withPrimarySource(payload));
}

QCoro::Task<> WeekTimetableState::_showConflictMenu(SlotEntry conflict, DraggableLessonData payload,
                                                    QString teacherId, int day, int period) {
    // Guards the code after each co_await: if this object was deleted while the menu was open,
    // self turns null and nothing else is touched.
    QPointer<WeekTimetableState> self(this);
    if (!m_prompts)
        co_return;
    ConflictMenuInfo info = m_session->conflictMenuInfo(conflict, day, period);
    // The original payload is passed on below; _kickOutAndPlace applies withPrimarySource to it
    // again itself.
    info.alsoLeaving = m_session->alsoLeaving(conflict, withPrimarySource(payload), teacherId, day, period);
    const ConflictChoice choice = co_await m_prompts->chooseKickOutAction(info);
    // Any choice other than KickAndPlace, cancel included, ends here without changes.
    if (!self || choice != ConflictChoice::KickAndPlace)
        co_return;
    co_await _kickOutAndPlace(conflict, payload, teacherId, day, period);
}

QCoro::Task<> WeekTimetableState::_kickOutAndPlace(SlotEntry conflict, DraggableLessonData payload, QString teacherId,
                                                   int day, int period) {
    const DraggableLessonData primary = withPrimarySource(payload);
    co_await m_session->_kickOutAndPlace(conflict, primary, teacherId, day, period);
}

// --- Class view and stores

const SlotEntry* WeekTimetableState::_findSlotForClass(const QString& classId, int day, int period) const {
    // First pass over live entries: partner views and entries without a lesson are skipped. An
    // entry in its own lesson teacher's row wins at once, otherwise the first match is remembered.
    // For class C with entries in rows T2 then T1 and lesson teacher T1, T1's entry is returned;
    // with lesson teacher T3, T2's is.
    const SlotEntry* remembered = nullptr;
    for (const SlotEntry* e : editor().slotMap().entriesAt(day, period)) {
        if (e->isPartnerView || !e->lesson || !e->lesson->classIdsStored.contains(classId))
            continue;
        if (e->teacherId == e->lesson->teacherId.value_or(QString()))
            return e;
        if (!remembered)
            remembered = e;
    }
    if (remembered)
        return remembered;
    // A row kept aside holds its classes too: the cell shows it busy.
    for (const SlotEntry* e : editor().slotMap().keptAsideAt(day, period))
        if (e->lesson && e->lesson->classIdsStored.contains(classId))
            return e;
    // No live entry and no kept-aside row lists the class: the cell reads as empty.
    return nullptr;
}

std::optional<QString> WeekTimetableState::_targetTeacherForClassCell(const QString& classId, int day, int period,
                                                                      const Lesson& lesson) const {
    // An occupied cell targets the occupant's row, so the drop meets that occupant. An empty cell
    // falls back to the lesson's teacher, which is nullopt for a vacant lesson.
    if (const SlotEntry* occupant = _findSlotForClass(classId, day, period))
        return occupant->teacherId;
    return lesson.teacherId;
}

// A const method that refills the mutable caches, returning at once while they are valid. Cells go
// into sets, so two entries of one class in the same cell count once.
void WeekTimetableState::rebuildClassCounts() const {
    if (m_classCountsValid)
        return;
    m_cellsByClass.clear();
    m_cellsByLessonClass.clear();
    editor().slotMap().forEach([&](const SlotEntry& e) {
        // Partner views and entries without a lesson add no cells.
        if (e.isPartnerView || !e.lesson)
            return;
        const quint64 cell = cellOf(e.dayIndex, e.periodIndex);
        for (const QString& c : e.lesson->classIdsStored) {
            m_cellsByClass[c].insert(cell);
            m_cellsByLessonClass[lessonClassKey(e.lessonId, c)].insert(cell);
        }
    });
    // A teacher's second lesson in one period stays out of the grid but is stored: it counts.
    for (const SlotMap::KeptAside& aside : editor().slotMap().keptAside) {
        if (!aside.lesson)
            continue;
        // Kept-aside rows add their cells too; a cell already counted from the grid still counts
        // once.
        const quint64 cell = cellOf(aside.key.day, aside.key.period);
        for (const QString& c : aside.lesson->classIdsStored) {
            m_cellsByClass[c].insert(cell);
            m_cellsByLessonClass[lessonClassKey(aside.lessonId, c)].insert(cell);
        }
    }
    // Set only after both passes, and it stays true until the next slotMapChanged or loadFinished.
    m_classCountsValid = true;
}

int WeekTimetableState::_assignedPeriodCountForClass(const QString& classId) const {
    rebuildClassCounts();
    // QHash::value returns an empty set for an unknown class, so the count is 0.
    return int(m_cellsByClass.value(classId).size());
}

int WeekTimetableState::_assignedPeriodCountForLessonInClass(const QString& lessonId, const QString& classId) const {
    rebuildClassCounts();
    return int(m_cellsByLessonClass.value(lessonClassKey(lessonId, classId)).size());
}

QList<Lesson> WeekTimetableState::_getUnassignedLessonsForTeacher(const std::optional<QString>& teacherId) const {
    QList<Lesson> out;
    // With no teacher selected, the list is empty.
    if (!teacherId)
        return out;
    // The teacher's rows kept aside are his placed periods too.
    QHash<QString, int> aside;
    // Tallies this teacher's kept-aside rows per lesson id, which are added to the editor's slot
    // count below. With 3 weekly periods, 2 counted slots and 1 row aside, the total is 3, not
    // fewer than 3, so the lesson is left out.
    for (const SlotMap::KeptAside& a : editor().slotMap().keptAside)
        if (a.key.teacherId == *teacherId)
            ++aside[a.lessonId];
    // Compares two optionals, so a vacant lesson (no teacher) never matches a selected teacher.
    for (const Lesson& l : lessons())
        if (l.teacherId == teacherId &&
            editor()._countSlotsForLesson(*teacherId, l.id) + aside.value(l.id) < l.weeklyLessons &&
            !m_session->taughtToNobody(l))
            out.append(l);
    return out;
}

QList<Lesson> WeekTimetableState::_getUnassignedLessonsForClass(const std::optional<QString>& classId) const {
    QList<Lesson> out;
    if (!classId)
        return out;
    // Any teacher's lessons count here, vacant ones included. A lesson of 4 weekly periods placed
    // in 3 distinct cells of the class is listed.
    for (const Lesson& l : lessons())
        if (l.classIds.contains(*classId) && _assignedPeriodCountForLessonInClass(l.id, *classId) < l.weeklyLessons)
            out.append(l);
    return out;
}

int WeekTimetableState::remainingForStoreCard(const Lesson& lesson) const {
    // Teacher view subtracts the editor's placed count for the lesson. Class view subtracts the
    // distinct cells in the selected class, or 0 when nothing is selected.
    if (m_view == WeekView::Teachers)
        return lesson.weeklyLessons - editor().placedCountForLesson(lesson.id);
    const int placed = m_selectedId ? _assignedPeriodCountForLessonInClass(lesson.id, *m_selectedId) : 0;
    return lesson.weeklyLessons - placed;
}

// --- Texts of the overlays

namespace {

// Each id is looked up by a linear scan, with a fixed placeholder for ids not found. Every name
// passes through shown before bracketing.
QString classNamesOf(const QStringList& ids, const QList<ClassModel>& classes,
                     const std::function<QString(const QString&)>& shown) {
    QStringList names;
    for (const QString& id : ids) {
        QString name = QStringLiteral("فصل");
        for (const ClassModel& c : classes)
            if (c.id == id) {
                name = c.name;
                break;
            }
        names << shown(name);
    }
    return MasterTimetableState::bracketedNames(names);
}

}  // namespace

// nullopt when nothing is carried. The subject and teacher fall back to placeholder words when
// they are not found or the lesson has no teacher.
std::optional<QString> WeekTimetableState::cursorBadgeLine() const {
    const std::optional<DraggableLessonData>& carried = carriedLesson();
    if (!carried)
        return std::nullopt;
    const Lesson& l = carried->lesson;
    const SubjectModel* subject = editor().subjectById(l.subjectId);
    const QString subjectName = subject ? subject->name : QStringLiteral("حصة");
    const Teacher* teacher = l.teacherId ? editor().teacherById(*l.teacherId) : nullptr;
    const auto shown = [this](const QString& name) { return m_session->shownName(name); };
    return shown(subjectName) + QStringLiteral(" - ") + shown(teacher ? teacher->name : QStringLiteral("معلم")) +
           QStringLiteral(" - ") + classNamesOf(l.classIds, classes().classes(), shown);
}

std::optional<QString> WeekTimetableState::cursorBadgeConflict() const {
    const auto shown = [this](const QString& name) { return m_session->shownName(name); };
    // A stored conflict slot takes precedence over the plain conflict text.
    if (m_hoverConflictSlot) {
        const SlotEntry& slot = *m_hoverConflictSlot;
        QString subject;
        QString classText;
        if (slot.lesson) {
            // The subject comes from the slot's lesson name, else from a lookup of the raw
            // subject_id, else a placeholder word below.
            subject = slot.lesson->subjectName;
            if (subject.isEmpty()) {
                const QString id = json::textOf(json::member(slot.lesson->map, "subject_id")).value_or(QString());
                const SubjectModel* s = id.isEmpty() ? nullptr : editor().subjectById(id);
                subject = s ? s->name : QString();
            }
            // When the raw map holds a classes array, the names come from the slot's own class
            // refs; otherwise they are looked up from the stored class ids.
            if (json::member(slot.lesson->map, "classes").is_array()) {
                QStringList names;
                for (const SlotClassRef& c : slot.lesson->classes)
                    names << shown(c.name);
                classText = MasterTimetableState::bracketedNames(names);
            } else {
                classText = classNamesOf(slot.lesson->classIdsStored, classes().classes(), shown);
            }
        }
        if (subject.isEmpty())
            subject = QStringLiteral("مادة");
        // An empty class text is shown as "()".
        return QStringLiteral("تعارض: ") + shown(subject) + QStringLiteral(" - ") + shown(teacherName(slot.teacherId)) +
               QStringLiteral(" - ") + (classText.isEmpty() ? QStringLiteral("()") : classText);
    }
    if (m_hoverConflictText)
        return QStringLiteral("تعارض مع: ") + shown(*m_hoverConflictText);
    return std::nullopt;
}

// --- Unavailable slots and locks

void WeekTimetableState::_handleSlotDoubleTap(const QString& teacherId, int day, int period) {
    // In class view, an empty teacher id means the cell has no occupant row, so the tap does
    // nothing.
    if (m_view == WeekView::Classes && teacherId.isEmpty())
        return;
    // The same lock choice, reason and unlock dialogs and the same change as the master timetable.
    m_session->_handleSlotDoubleTap(teacherId, day, period);
}

QCoro::Task<> WeekTimetableState::_toggleTeacherLock(Teacher teacher) {
    // The lock write is awaited, so messages are shown only while this object still exists.
    QPointer<WeekTimetableState> self(this);
    // Through the teacher's write queue, flipped on the record as it stands when the earlier writes to
    // this teacher (an unavailable period being stored) have ended, so that neither is lost.
    std::function<std::optional<Teacher>(const Teacher&)> flip = [](const Teacher& current) -> std::optional<Teacher> {
        // Inverts the lock on the record the queue hands over, not on the `teacher` argument, so
        // earlier queued writes are kept.
        return current.copyWith(!current.isTimetableLocked);
    };
    // Defaults for the messages, replaced by the stored record's values after a successful write.
    bool locked = false;
    QString name = teacher.name;
    try {
        TeachersProvider& provider = teachers();
        const QString schoolId = m_session->schoolId();
        // A nullopt result returns without any message. A thrown exception shows a failure message
        // for 4000 ms if this object still exists.
        const std::optional<Teacher> stored = co_await TeacherWrites::update(provider, schoolId, teacher, flip);
        if (!stored)
            co_return;
        locked = stored->isTimetableLocked;
        name = stored->name;
    } catch (const std::exception& e) {
        if (self)
            show(QStringLiteral("خطأ: ") + timetableFailureText(e), PromptTone::Failure, 4000);
        co_return;
    }
    // The outcome message needs this object alive: a warning after locking and a success message
    // after unlocking, each for 2000 ms.
    if (!self)
        co_return;
    if (locked)
        show(QStringLiteral("تم قفل جدول \"") + m_session->shownName(name) + QStringLiteral("\" — لن يتأثر بالتوليد"), PromptTone::Warning,
             2000);
    else
        show(QStringLiteral("تم فتح جدول \"") + m_session->shownName(name) + QStringLiteral("\""), PromptTone::Success, 2000);
}
