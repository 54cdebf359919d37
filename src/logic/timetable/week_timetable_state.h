#pragma once

#include "data/models/lesson.h"
#include "data/models/teacher.h"
#include "logic/timetable/drop_judgement.h"
#include "logic/timetable/master_timetable_state.h"
#include "logic/timetable/timetable_editor.h"
#include "logic/timetable/timetable_prompts.h"

#include <QCoroTask>

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

// Which week the state shows: one teacher's or one class's.
enum class WeekView {
    Teachers,
    Classes,
};

// The teacher and class timetables' state without widgets. Load, save, the unsaved-changes guard, the
// kick-out and the deletions run on the shared editing session (a MasterTimetableState under the
// teacher and class policy: stored locks, no clean-up, no refresh listener, no history); this adds the
// selection, the drops of these screens, the class view's searches and counts, the store lists and the
// lock entry points.
//
// A partner view stands for its primary block: a payload whose source cell holds a partner view moves
// or unplaces the primary block (and with it every partner view).
class WeekTimetableState : public QObject {
    Q_OBJECT
public:
    WeekTimetableState(WeekView view, QString schoolId, const TimetableInputs& inputs, TimetablePrompts* prompts,
                       QObject* parent = nullptr);
    ~WeekTimetableState() override;

    WeekView view() const { return m_view; }
    const QString& schoolId() const { return m_session->schoolId(); }
    MasterTimetableState& session() { return *m_session; }
    TimetableEditor& editor() { return m_session->editor(); }
    const TimetableEditor& editor() const { return m_session->editor(); }
    TeachersProvider& teachers() const { return m_session->teachers(); }
    SubjectsProvider& subjects() const { return m_session->subjects(); }
    ClassesProvider& classes() const { return m_session->classes(); }

    // --- Load, save, guard (the session's)

    bool isLoading() const { return m_session->isLoading(); }
    bool isSaving() const { return m_session->isSaving(); }
    const std::optional<QString>& loadError() const { return m_session->loadError(); }
    // The save button: enabled whenever no load or save runs; a press before a successful load is
    // refused with a message.
    bool saveEnabled() const { return !isLoading() && !isSaving(); }
    const QList<Lesson>& lessons() const { return m_session->lessons(); }
    const Lesson* lessonById(const QString& id) const { return m_session->lessonById(id); }
    const OrderedMap<QString, QString>& periodsTimings() const { return m_session->periodsTimings(); }
    QCoro::Task<> _loadData();
    QCoro::Task<bool> _saveAllChanges() { return m_session->_saveAllChanges(); }
    bool hasUnsavedChanges() const { return m_session->hasUnsavedChanges(); }
    QCoro::Task<bool> confirmNavigation() { return m_session->confirmNavigation(); }

    // --- Selection: the teacher (teacher view) or class (class view) shown

    const std::optional<QString>& selectedId() const { return m_selectedId; }
    void setSelectedId(std::optional<QString> id);

    // --- Carry mode and the pointer's conflict

    const std::optional<DraggableLessonData>& carriedLesson() const { return m_session->carriedLesson(); }
    void setCarriedLesson(std::optional<DraggableLessonData> carried) { m_session->setCarriedLesson(std::move(carried)); }
    const std::optional<QString>& hoveredCellKey() const { return m_hoveredCellKey; }
    const std::optional<QString>& hoverConflictText() const { return m_hoverConflictText; }
    const std::optional<SlotEntry>& hoverConflictSlot() const { return m_hoverConflictSlot; }
    void setHoveredCellKey(std::optional<QString> key);
    void setHoverConflict(std::optional<QString> text, std::optional<SlotEntry> slot);

    // --- Drops

    // A drop (or carry tap) on a cell of `teacherId`'s row, judged by judgeDrop: on a place closed to
    // the row's teacher nothing after a drag and a message after a tap (the lesson stays carried), else
    // carry mode ends and the drop is refused, asks (the conflict menu, not waited for) or places. The
    // payload is taken by value: it may be the carried lesson.
    void _handleDropOnGrid(int day, DraggableLessonData payload, int period, const QString& teacherId,
                           DropGesture gesture = DropGesture::Drag);
    void _assignLessonToSlot(const DraggableLessonData& payload, const QString& teacherId, int day, int period);
    // A placed block dropped on the store leaves the map; a store card changes nothing.
    void _handleDropToUnassigned(const DraggableLessonData& payload);
    // The conflict menu ("إزالة التعارض ووضع الحصة" / "إلغاء") and its kick-out.
    QCoro::Task<> _showConflictMenu(SlotEntry conflict, DraggableLessonData payload, QString teacherId, int day,
                                    int period);
    // Removes every colliding block as a whole, places the block, deletes the removed periods in the
    // backend in one request (the map keeps the change when that fails).
    QCoro::Task<> _kickOutAndPlace(SlotEntry conflict, DraggableLessonData payload, QString teacherId, int day,
                                   int period);
    // The payload of a placed card: the plan's lesson (or a fallback built from the entry, without a
    // teacher and of one period), the card's row (teacher view: the shown teacher; class view: the
    // entry's row, none when empty), the day and the block's first period. A partner view's card
    // carries its primary block.
    DraggableLessonData cardPayload(const SlotEntry& entry, int day, int period) const;
    // The payload with its source moved from a partner view to the primary block it stands for.
    DraggableLessonData withPrimarySource(const DraggableLessonData& payload) const;

    // --- Class view and stores (read from the core's cell index)

    // The entry a class cell shows: the class's non-partner entry in its own lesson teacher's row, else
    // the first one in map order, else a row kept aside there for the class.
    const SlotEntry* _findSlotForClass(const QString& classId, int day, int period) const;
    // The occupant's row teacher, else the lesson's teacher (none for a vacant lesson).
    std::optional<QString> _targetTeacherForClassCell(const QString& classId, int day, int period,
                                                      const Lesson& lesson) const;
    // Distinct cells where the class has a placed (non-partner) entry.
    int _assignedPeriodCountForClass(const QString& classId) const;
    // Distinct cells of the lesson's non-partner entries whose lesson lists the class.
    int _assignedPeriodCountForLessonInClass(const QString& lessonId, const QString& classId) const;
    // The teacher's own lessons with unplaced periods in his row, in plan order; none taught to nobody (its
    // classes all deleted).
    QList<Lesson> _getUnassignedLessonsForTeacher(const std::optional<QString>& teacherId) const;
    // The class's lessons (any teacher, vacant included) with fewer distinct placed cells in the class
    // than their weekly periods, in plan order.
    QList<Lesson> _getUnassignedLessonsForClass(const std::optional<QString>& classId) const;
    // What a store card shows as "باقي": weekly periods minus the placed count of this view.
    int remainingForStoreCard(const Lesson& lesson) const;

    // --- Texts of the overlays

    // The cursor badge's line: the carried lesson's subject ("حصة"), teacher ("معلم") and classes
    // ("فصل" each); none without a carried lesson.
    std::optional<QString> cursorBadgeLine() const;
    // Its conflict line: "تعارض: " and the conflicting slot's subject, teacher and classes, else
    // "تعارض مع: " and the stored name, else none.
    std::optional<QString> cursorBadgeConflict() const;
    // The hover menu: the colliding entry's row teacher, classes, its own day and period.
    QString hoverMenuLabel(const SlotEntry& entry, int day, int period) const {
        return m_session->placeLabel(entry, day, period);
    }
    // The lesson info box's detail line, for the card's teacher.
    QString lessonInfoLabel(const SlotEntry& entry, int day, int period, const QString& teacherId) const {
        return m_session->lessonInfoLabel(entry, day, period, teacherId);
    }
    QString teacherName(const QString& teacherId) const { return m_session->teacherName(teacherId); }

    // --- Unavailable slots and locks

    // A double tap on a cell of `teacherId` (class view: the occupant's row teacher).
    void _handleSlotDoubleTap(const QString& teacherId, int day, int period);
    QCoro::Task<> _toggleTeacherLock(Teacher teacher);

signals:
    void loadingChanged(bool loading);
    void savingChanged(bool saving);
    void loadFinished();
    void selectionChanged();
    void carriedLessonChanged();
    void hoverChanged();
    void hideHoverMenuRequested();
    void hideCursorOverlayRequested();

private:
    void show(const QString& text, PromptTone tone, int durationMs) const;
    void rebuildClassCounts() const;

    WeekView m_view;
    TimetablePrompts* m_prompts;
    MasterTimetableState* m_session;
    std::optional<QString> m_selectedId;
    std::optional<QString> m_hoveredCellKey;
    std::optional<QString> m_hoverConflictText;
    std::optional<SlotEntry> m_hoverConflictSlot;

    // Class counts, rebuilt once after each change of the slot map.
    mutable bool m_classCountsValid = false;
    mutable QHash<QString, QSet<quint64>> m_cellsByClass;
    mutable QHash<QString, QSet<quint64>> m_cellsByLessonClass;  // lesson id + '\x1f' + class id
};
