#pragma once

#include "logic/engine/engine_ids.h"
#include "logic/engine/engine_models.h"

#include <QList>
#include <QVarLengthArray>

#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

using EngineKeys = QVarLengthArray<int, 4>;

// Idx: the occupancy index of one attempt. It holds every placed slot and the counters derived from
// them, so that every placement test is a lookup. Ids are interned (EngineIds) and every per-id
// table is a dense day × period (or day) array; a teacher, class, room or subject key the index has
// never seen reads as free or 0.
//
// Slots are objects owned by the index and named by a SlotRef: `rem` takes out exactly the object
// that was added, and a removed slot can be added again (undoing a move) under the same SlotRef.
class Idx {
public:
    using SlotRef = int;

    Idx(int days, int periods, std::shared_ptr<EngineIds> ids);

    int days() const { return m_days; }
    int periods() const { return m_periods; }
    EngineIds& ids() { return *m_ids; }
    const EngineIds& ids() const { return *m_ids; }
    const std::shared_ptr<EngineIds>& sharedIds() const { return m_ids; }

    // A new slot object, not yet in the index. The first form interns the slot's ids as they are;
    // the second takes keys the caller has already interned for them.
    SlotRef makeSlot(const ScheduleSlot& slot);
    SlotRef makeSlot(const ScheduleSlot& slot, int lessonKey, int teacherKey, const EngineKeys& classKeys,
                     int roomKey);

    // subjectKey is a key of ids().subjects, or -1 for none. rem must get the key add was given.
    void add(SlotRef ref, int subjectKey);
    void rem(SlotRef ref, int subjectKey);
    SlotRef add(const ScheduleSlot& slot, const std::optional<QString>& subjectKey);
    void rem(SlotRef ref, const std::optional<QString>& subjectKey);

    const ScheduleSlot& slot(SlotRef ref) const { return m_slots[ref].slot; }
    int slotLessonKey(SlotRef ref) const { return m_slotLesson[ref]; }
    int slotTeacherKey(SlotRef ref) const { return m_slotTeacher[ref]; }
    // The partner teacher the slot's lesson keeps busy; -1 for none.
    int slotPartnerKey(SlotRef ref) const { return m_ids->lessonPartner(m_slotLesson[ref]); }
    const EngineKeys& slotClassKeys(SlotRef ref) const { return m_slots[ref].classes; }
    // The same keys from a flat array, for scans over many slots.
    std::span<const int> slotClassSpan(SlotRef ref) const
    {
        return {m_flatClasses.data() + m_classStart[ref], static_cast<size_t>(m_classLength[ref])};
    }
    bool contains(SlotRef ref) const { return m_slots[ref].placed > 0; }
    // A kept (locked) slot stays where it is: displacement and the passes never move it.
    void lock(SlotRef ref) { m_slotLocked[ref] = 1; }
    bool isLocked(SlotRef ref) const { return m_slotLocked[ref] != 0; }

    // The slots of a cell in the order of adding.
    const std::vector<SlotRef>& cell(int day, int period) const { return m_cells[cellAt(day, period)]; }
    // A lesson's slots (by its interned id) in the order of adding.
    const std::vector<SlotRef>& slotsOfLesson(int lessonKey) const;
    // A lesson's slots day by day, period by period, in cell order.
    std::vector<SlotRef> collectLessonSlots(int lessonKey) const;

    // A chain of single periods exchanged between two cells grows by what a period of it meets where it
    // goes: the slots at (day, period) of the lessons `holders` names (lesson keys, -1 for none). Each one
    // the chain does not hold yet is appended to it, and `side` to `sides`.
    void extendChain(std::span<const int> holders, int day, int period, quint8 side, std::vector<SlotRef>& chain,
                     std::vector<quint8>& sides) const;

    // Every slot, day by day, period by period, within a cell in the order of adding.
    QList<ScheduleSlot> flatten() const;
    std::vector<SlotRef> flattenRefs() const;
    int slotCount() const { return m_slotCount; }

    // Slot objects are reused: a slot taken out with rem stays valid (it can be added again) until
    // releaseRemovedSlots, after which its SlotRef may name a new slot. Call it only where no
    // caller still holds a removed slot to put back.
    void releaseRemovedSlots();
    // How many slot objects exist (placed, removed or free for reuse).
    int slotObjects() const { return static_cast<int>(m_slots.size()); }

    // Queries by interned key (-1 or an unseen key reads as absent).
    int teacherCell(int teacher, int day, int period) const;  // lesson key, or -1 when free
    int classCell(int cls, int day, int period) const;        // lesson key, or -1 when free
    // How many slots of the cell hold the teacher (as teacher or partner) or the class: the grids
    // above name one lesson per cell, so they tell every holder only while this is at most 1.
    int teacherHolds(int teacher, int day, int period) const;
    int classHolds(int cls, int day, int period) const;
    bool tBusy(int teacher, int day, int period) const { return teacherCell(teacher, day, period) >= 0; }
    bool hasTeacherGrid(int teacher) const { return teacher >= 0 && teacher < m_teacherCap; }
    bool hasClassGrid(int cls) const { return cls >= 0 && cls < m_classCap; }
    int tDay(int teacher, int day) const;
    int rConc(int room, int day, int period) const;
    int tTotal(int teacher) const;
    int tFirstPeriodTotal(int teacher) const;
    int tLastPeriodTotal(int teacher) const;
    int tPeriodCount(int teacher, int period) const;
    int tFirstCount(int teacher) const;
    int tLastCount(int teacher, int k) const;
    int tLastOnDay(int teacher, int day, int k) const;
    int subjectPeriodCount(int subject, int day, int period) const;
    int subjectClassDayCount(int subjectClass, int day) const;
    int classTakenOnDay(int cls, int day) const;  // periods of the day at which the class is taken
    bool classDayHasContiguousRunLen2Plus(int cls, int day) const;
    int teacherDayStreakPenalty(int teacher, int day) const;

    // The same queries with ids as text: a teacher, room or class id as the index stores it.
    bool tBusy(const QString& teacher, int day, int period) const;
    int tDay(const QString& teacher, int day) const;
    int rConc(const QString& room, int day, int period) const;
    int tTotal(const QString& teacher) const;
    int tFirstPeriodTotal(const QString& teacher) const;
    int tLastPeriodTotal(const QString& teacher) const;
    int tPeriodCount(const QString& teacher, int period) const;
    int tFirstCount(const QString& teacher) const;
    int tLastCount(const QString& teacher, int k) const;
    int tLastOnDay(const QString& teacher, int day, int k) const;
    // These two normalise the id they are given.
    bool classDayHasContiguousRunLen2Plus(const QString& cls, int day) const;
    int teacherDayStreakPenalty(const QString& teacher, int day) const;

private:
    struct StoredSlot {
        ScheduleSlot slot;
        int lesson = -1;
        int teacher = -1;  // -1: no teacher
        EngineKeys classes;
        int room = -1;  // -1: no room
        int placed = 0;
    };

    int cellAt(int day, int period) const { return day * m_periods + period; }
    int grid(int key, int day, int period) const { return (key * m_days + day) * m_periods + period; }
    void ensureTeacher(int teacher);
    void ensureClass(int cls);
    void ensureRoom(int room);
    void ensureSubject(int subject);
    void ensureSubjectClass(int subjectClass);
    void ensureLesson(int lesson);

    int m_days;
    int m_periods;
    std::shared_ptr<EngineIds> m_ids;
    std::deque<StoredSlot> m_slots;
    // Compact copies of what the displacement scans read for every slot of a cell.
    std::vector<int> m_slotLesson;
    std::vector<int> m_slotTeacher;
    std::vector<quint8> m_slotLocked;
    // Slot ref to its entries in m_flatClasses: first entry, count, and room reserved there.
    std::vector<int> m_classStart;
    std::vector<int> m_classLength;
    std::vector<int> m_classRoom;
    std::vector<int> m_flatClasses;
    std::vector<SlotRef> m_removed;    // taken out since the last release (may be added again)
    std::vector<SlotRef> m_freeSlots;  // free for makeSlot to reuse
    std::vector<quint8> m_slotFree;
    std::vector<std::vector<SlotRef>> m_cells;
    std::vector<std::vector<SlotRef>> m_lessonSlots;
    int m_slotCount = 0;

    int m_teacherCap = 0;
    std::vector<int> m_teacherGrid;  // lesson key per cell, -1 when free
    std::vector<int> m_teacherHold;  // slots holding the teacher per cell
    std::vector<int> m_teacherDay;
    std::vector<int> m_teacherTotal;
    std::vector<int> m_teacherFirst;
    std::vector<int> m_teacherLast;
    int m_classCap = 0;
    std::vector<int> m_classGrid;
    std::vector<int> m_classHold;
    int m_roomCap = 0;
    std::vector<int> m_roomCount;
    int m_subjectCap = 0;
    std::vector<int> m_subjectPeriod;
    int m_subjectClassCap = 0;
    std::vector<int> m_subjectClassDay;
};
