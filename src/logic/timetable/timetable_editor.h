#pragma once

#include "data/models/class_model.h"
#include "data/models/lesson.h"
#include "data/models/school.h"
#include "data/models/subject_model.h"
#include "data/models/teacher.h"
#include "logic/timetable/slot_map.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// What placing a lesson block at a cell would mean.
enum SlotStatus : int {
    slotFree = 0,
    slotClassConflict = 1,  // another lesson, in any row, shares a class in some period of the block
    slotOccupied = 2,       // another lesson holds the target (or the partner) teacher's cell
    slotWrongTeacher = 3,   // the lesson belongs to another teacher, or the target is its partner
    slotUnavailable = 4,    // unavailable teacher or partner, or past the last period
};

// Where the three timetable editors differ. The master timetable uses master(); the teacher and class
// timetables teacherAndClass().
struct EditorPolicy {
    // is_locked made a strict truth value at load (else the stored value is kept as it is).
    bool strictLockedValue = true;
    // Lessons standing on a teacher's unavailable slot leave the timetable (and the backend) at load.
    bool cleanUpUnavailableAtLoad = true;
    // The editor reloads when a generated timetable replaced the version.
    bool listensToScheduleRefresh = true;
    // Undo depth; 0: no history at all.
    int historyLimit = 20;
    // A day index outside the work days counts as available (else as unavailable to every teacher).
    bool outsideWorkDaysAvailable = true;
    // A cell holding any entry makes the block unavailable: no slotOccupied, a busy partner gives
    // slotUnavailable.
    bool occupiedCellsUnavailable = false;
    // The toolbar offers clearing the whole timetable.
    bool hasClearCommand = true;
    // Saving an empty timetable over a loaded one asks first (else it is refused).
    bool asksBeforeEmptySave = true;

    static EditorPolicy master() { return {}; }
    static EditorPolicy teacherAndClass() {
        EditorPolicy p;
        p.strictLockedValue = false;
        p.cleanUpUnavailableAtLoad = false;
        p.listensToScheduleRefresh = false;
        p.historyLimit = 0;
        p.outsideWorkDaysAvailable = false;
        p.occupiedCellsUnavailable = true;
        p.hasClearCommand = false;
        p.asksBeforeEmptySave = true;
        return p;
    }
};

// The payload of a drag, of carry mode and of the carried lesson. From the store it has no source.
struct DraggableLessonData {
    Lesson lesson;
    std::optional<QString> sourceTeacherId;
    std::optional<int> sourceDay;
    std::optional<int> sourcePeriod;  // the first period of the source block
    // Whether the source block had its partner's view, taken when the lesson was carried out of the
    // grid (a kick-out empties the source, so it can no longer be read there); none: read the source.
    std::optional<bool> keepPartner{};

    bool fromStore() const { return !sourceDay.has_value(); }
};

// One period of one lesson in the backend: what deletions name.
struct LessonCell {
    QString lessonId;
    int day = 0;
    int period = 0;
    bool operator==(const LessonCell&) const = default;
};

// Stored rows as the loaded copy held them (lesson, cell, room, lock), with the partner views that stood
// for them there: what a deletion in the backend took away.
struct StoredRows {
    QList<SlotEntry> entries;
    QList<SlotMap::KeptAside> keptAside;
    // The blocks the rows left in (a lesson's periods taken off together): written back, each goes back
    // whole or not at all. A row of none goes back on its own.
    QList<QList<LessonCell>> blocks;
    bool isEmpty() const { return entries.isEmpty() && keptAside.isEmpty(); }
};

// What a load found besides the entries.
struct SlotMapLoadReport {
    int keptAside = 0;        // a teacher's rows of another lesson in a period the teacher already has
    int skippedDays = 0;      // rows on a day outside the work days
    int skippedNoLesson = 0;  // rows without their lesson
};

// The widget-free editing core shared by the master, teacher and class timetables: the slot map, its
// loaded copy and history, the unsaved-changes test, slot status and class searches, and the small
// operations every edit is built on. Screens draw from it and edit through it; it never talks to the
// backend.
//
// Every edit runs: _saveHistory(); changes; _checkForUnsavedChanges() (beginEdit/endEdit do both and
// tell the views).
class TimetableEditor : public QObject {
    Q_OBJECT
public:
    // The lists are the providers' (or a test's); they must outlive the editor.
    TimetableEditor(EditorPolicy policy, const QList<Teacher>* teachers, const QList<SubjectModel>* subjects,
                    const QList<ClassModel>* classes, QObject* parent = nullptr);

    const EditorPolicy& policy() const { return m_policy; }
    const SlotMap& slotMap() const { return m_slotMap; }
    const SlotMap& loadedSlotMap() const { return m_loadedSlotMap; }
    const QList<SlotMap>& history() const { return m_history; }
    bool hasUnsavedChanges() const { return m_hasUnsavedChanges; }

    const QStringList& days() const { return m_days; }
    int periodsPerDay() const { return m_periodsPerDay; }
    void setWorkDays(QStringList days, int periodsPerDay);

    const Teacher* teacherById(const QString& id) const;
    const SubjectModel* subjectById(const QString& id) const;

    // --- Load and save

    // Builds a new slot map from `schedule_slots` rows with their lesson and subject embedded (decoded by
    // decodeSlotRows): the block indices, the entries, their partner views. Does not touch the history
    // or the loaded copy.
    SlotMapLoadReport loadRows(const QList<SlotRow>& rows);
    // Removes the blocks that stand on a teacher's unavailable slot (a partner view there takes its
    // primary block with it) and answers the backend cells to delete. `durations`: lesson id → duration
    // of the study plan (1 when absent).
    QList<LessonCell> _cleanConflicts(const QHash<QString, int>& durations);
    // The loaded copy becomes a copy of the slot map; the unsaved flag clears.
    void markSaved();
    // The loaded copy becomes what a save wrote (the map as it stood when the save began); edits made
    // while the save ran stay unsaved.
    void markSavedAs(SlotMap written);
    // Cells the backend deleted also leave the loaded copy, so that the unsaved test sees them gone.
    // Answers the stored rows that left it.
    StoredRows forgetInLoadedCopy(const QList<LessonCell>& cells);
    // Rows written back to the backend stand in the loaded copy again.
    void restoreInLoadedCopy(const StoredRows& rows);
    // The rows to insert for them (partner views are none): saveRows' keys and schedule_version, and the
    // rows of one of `rows.blocks` one `block`, so that the backend leaves such a block out whole or not.
    static QList<Json> insertRows(const StoredRows& rows, const QString& schoolId, int scheduleVersion);
    // One row per primary entry in map order, then the rows kept aside: school_id, lesson_id,
    // day_index, period_index, assigned_room_id, is_locked (null when the entry lacks it).
    QList<Json> saveRows(const QString& schoolId) const;

    // --- Primitives of the slot map

    const SlotEntry* _findSlot(const QString& teacherId, int day, int period) const;
    bool _isTeacherAvailable(const QString& teacherId, int day, int period) const;
    // `moving`: the payload being placed. Under occupiedCellsUnavailable the cells its own source block
    // holds (its entries there, kept aside or not, and their partner views) do not close the block to
    // it: the move takes them away first, so a block may be moved over part of its own old place.
    bool _isTeacherAvailableBlock(const QString& teacherId, int day, int start, int duration,
                                  const DraggableLessonData* moving = nullptr) const;
    int _findBlockStartPeriod(const QString& teacherId, int day, int period, const QString& lessonId) const;
    // Where the block holding the cell starts: the run of the cell's lesson walked down to its first
    // period (_findBlockStartPeriod), cut into blocks of the lesson's duration, so that of two touching
    // doubles at 1–2 and 3–4 period 3 starts the second. The period itself for an empty cell.
    // `duration`: the study plan's when the caller knows it better than the entry.
    int blockStartAt(const QString& teacherId, int day, int period, std::optional<int> duration = std::nullopt) const;
    int _countSlotsForLesson(const QString& teacherId, const QString& lessonId) const;
    bool _blockHasPartnerSlot(const QString& teacherId, const QString& lessonId, int day, int start,
                              int duration) const;
    void _putLessonBlockInMap(const Lesson& lesson, const QString& teacherId, int day, int start,
                              std::optional<bool> keepPartner);
    void _putLessonInMap(const Lesson& lesson, const QString& teacherId, int day, int period,
                         std::optional<int> blockIndex, std::optional<bool> keepPartner);
    // The lesson's block holding (teacher, day, period) in that row: its run of periods there, the
    // grid's primary entries and the rows kept aside alike, cut into blocks of `duration`. One cell
    // per stored row (a period held in the grid and kept aside counts twice); empty when the lesson
    // does not stand there.
    QList<LessonCell> lessonBlockCells(const QString& teacherId, int day, int period, const QString& lessonId,
                                       int duration) const;
    // Removes that block whole: its grid entries with their partner views and its rows kept aside.
    // Answers lessonBlockCells as it was. Every road that takes a block off the timetable (a move, a
    // swap, the store, a kick-out, a lock's or the load's clean-up) goes through here, so that no
    // period of the block stays behind kept aside.
    QList<LessonCell> removeLessonBlock(const QString& teacherId, int day, int period, const QString& lessonId,
                                        int duration);
    // The payload's source block (lessonBlockCells); none from the store or when the source no longer
    // holds the lesson.
    QList<LessonCell> sourceBlockCells(const DraggableLessonData& payload) const;
    // Removes that block whole (removeLessonBlock).
    QList<LessonCell> removeSourceBlock(const DraggableLessonData& payload);
    // Removes the whole block holding (teacher, day, period) with its partner views and the lesson's
    // rows kept aside in it (removeLessonBlock); a partner view stands for its primary block. Answers
    // the removed periods.
    // `durationOverride`: the study plan's duration when the caller knows it better than the entry.
    QList<LessonCell> removeBlockAt(const QString& teacherId, int day, int period,
                                    std::optional<int> durationOverride = std::nullopt);
    // The block of the kept-aside row at (teacher, day, period) leaves, whole (removeLessonBlock: its
    // periods in the grid too); answers its periods.
    // `duration` (or `durations`, lesson id → duration): the study plan's, else the row's lesson's.
    QList<LessonCell> removeKeptAsideBlockAt(const QString& teacherId, int day, int period,
                                             std::optional<int> duration = std::nullopt);
    // `onlyLessonId`: that lesson's row under the key (else the first row there).
    QList<LessonCell> removeKeptAsideBlockAt(const QString& teacherId, int day, int period,
                                             const QHash<QString, int>& durations, const QString& onlyLessonId = {});
    // The cells of that block without removing them (the same block removeKeptAsideBlockAt takes);
    // empty when no kept-aside row is there.
    QList<LessonCell> keptAsideBlockAt(const QString& teacherId, int day, int period,
                                       const QHash<QString, int>& durations, const QString& onlyLessonId = {}) const;
    // Removes the one kept-aside row of the lesson under the key, nothing else (conflict detection
    // takes single periods out); false when there is none.
    bool removeKeptAsideRow(const SlotKey& key, const QString& lessonId);
    // What holds the teacher's cell: the grid's entry there, else a kept-aside row of the teacher.
    const SlotEntry* occupantAt(const QString& teacherId, int day, int period) const;
    // The primary entry a partner view stands for (the entry itself when it is one); none when the
    // lesson no longer stands in that period.
    const SlotEntry* primaryOf(const SlotEntry& entry) const;
    void _saveHistory();
    void _checkForUnsavedChanges();
    static bool _isLockedValue(const Json& value);

    // An edit: history first, then the changes, then the unsaved test and a redraw.
    void beginEdit() { _saveHistory(); }
    void endEdit();
    // Restores the newest history copy; false when there is none.
    bool _undo();
    // How many edits have begun (_saveHistory), with or without a history: tells whether the user edited
    // while a write was on its way.
    quint64 editsBegun() const { return m_editsBegun; }
    // The newest history step (0: none). Steps are numbered from 1 and never reused.
    quint64 newestStep() const { return m_historySteps.isEmpty() ? 0 : m_historySteps.last().id; }
    // The stored rows that the step's edit deleted in the backend, noted once the backend confirmed;
    // undoing the step puts them back there first. False when the step is no longer in the history.
    bool noteDeletedInBackend(quint64 step, const StoredRows& rows);
    StoredRows deletedInBackendBy(quint64 step) const;
    // The rows are stored again (or the backend no longer holds what came before the step).
    void forgetDeletedInBackendBy(quint64 step);
    // Empties the slot map as one edit (the rows kept aside go too); false when it was empty.
    bool clearAll();
    // Takes every period of the lessons out of the map (SlotMap::removeLessons): lessons the school no
    // longer holds. Not an edit by itself; answers the stored rows that left.
    int removeLessons(const QSet<QString>& lessonIds) {
        const int removed = m_slotMap.removeLessons(lessonIds);
        if (removed > 0)
            notifyChanged();
        return removed;
    }
    // Removes one stored row per cell given (SlotMap::removeOneRow): the rows a save left out. Not an edit
    // by itself; answers how many left.
    int removeRows(const QList<LessonCell>& rows) {
        int removed = 0;
        for (const LessonCell& row : rows)
            removed += m_slotMap.removeOneRow(row.lessonId, row.day, row.period) ? 1 : 0;
        if (removed > 0)
            notifyChanged();
        return removed;
    }
    // Clears the room of every entry and kept-aside row whose room is not among `roomIds` (lower-case ids: the
    // school's rooms as read afresh), as a save clears a room the school no longer holds. Not an edit by
    // itself; answers the stored rows changed.
    int clearRoomsOutside(const QSet<QString>& roomIds);
    // Removes one entry, nothing else (conflict detection takes single periods out).
    void removeEntry(const SlotKey& key) {
        m_slotMap.remove(key);
        invalidateCounts();
    }
    // Tells the views that the map changed in the middle of an edit that ends later.
    void notifyChanged() {
        invalidateCounts();
        emit slotMapChanged();
    }
    // Replaces everything with a new timetable (a load); the history stays.
    void replaceSlotMap(SlotMap map);
    // The slot lock of the stored slot (lesson, day, period) changed in the backend: every entry that
    // carries it (the primary and its partner views), in the map, the loaded copy and the history, so
    // that neither a save nor an undo brings the old value back. Answers the entries changed in the map.
    int setLockedAt(const QString& lessonId, int day, int period, bool locked);

    // --- Status and class searches

    // `moving`: as for _isTeacherAvailableBlock (used when it carries `lesson`).
    int _checkSlotStatus(const QString& teacherId, int day, int start, const Lesson& lesson,
                         const DraggableLessonData* moving = nullptr) const;
    std::optional<QString> _checkClassBusy(const QStringList& classIds, int day, int start, const QString& lessonId,
                                           int duration) const;
    const SlotEntry* _findClassConflictSlotForBlock(const QStringList& classIds, int day, int start,
                                                    const QString& lessonId, int duration) const;
    QList<const SlotEntry*> _findAllClassConflictsForBlock(const QStringList& classIds, int day, int start,
                                                           const QString& lessonId, int duration) const;
    // Every entry in the way of the block's classes, in map order, also several of one lesson (two
    // blocks of one lesson under a double): what a kick-out removes.
    QList<const SlotEntry*> classConflictEntriesForBlock(const QStringList& classIds, int day, int start,
                                                         const QString& lessonId, int duration) const;

    // --- Payloads and counts

    // The lesson of a placed entry, rebuilt from its lesson map with `teacherId` as its teacher.
    static Lesson lessonFromEntry(const SlotEntry& entry, const std::optional<QString>& teacherId);
    // The payload's source block still stands where the payload says: every period of it holds the
    // payload's lesson in the source row. False from the store, and after swap and carry (the carried
    // lesson was taken out, another may stand there now).
    bool sourceHoldsLesson(const DraggableLessonData& payload) const;
    // The payload of the block holding (teacher, day, period); none for an empty cell.
    std::optional<DraggableLessonData> payloadForCell(const QString& teacherId, int day, int period) const;
    // Primary entries whose key starts with the teacher id, and the teacher's rows kept aside.
    int placedCountForTeacher(const QString& teacherId) const;
    // Primary entries of the lesson, in any row (the store's "باقي").
    int placedCountForLesson(const QString& lessonId) const;

    // The lesson map of a placed entry: Lesson::toJson with id, the row's teacher, subject and classes.
    SlotLessonPtr makeLessonMap(const Lesson& lesson, const QString& teacherId) const;

    // A new editor on the same lists and week holding a copy of the slot map, without history: an edit
    // is tried out there to tell the user what it would do before it is made.
    std::unique_ptr<TimetableEditor> sketch() const;

signals:
    // The slot map changed (an edit, an undo, a load): views redraw.
    void slotMapChanged();
    void unsavedChanged(bool hasUnsavedChanges);

private:
    template <class F>
    void forEachConflict(const QStringList& classIds, int day, int start, const QString& lessonId, int duration,
                         F&& f) const;
    void invalidateCounts() const { m_countsValid = false; }
    // The cells a moving payload's source block holds: its lesson, the day, its periods, and the rows
    // (its own and its partner's) whose entries of the lesson there leave with it.
    struct LeftCells {
        QString lessonId;
        QString row;
        QString partner;
        int day = 0;
        QSet<int> periods;
    };
    std::optional<LeftCells> leftBy(const DraggableLessonData* moving) const;
    // Whether the teacher's cell holds an entry or a row kept aside, other than what `left` takes away.
    bool cellTaken(const QString& teacherId, int day, int period, const std::optional<LeftCells>& left) const;
    void rebuildCounts() const;

    EditorPolicy m_policy;
    const QList<Teacher>* m_teachers;
    const QList<SubjectModel>* m_subjects;
    const QList<ClassModel>* m_classes;

    SlotMap m_slotMap;
    SlotMap m_loadedSlotMap;
    QList<SlotMap> m_history;
    // One per history copy, in step: its number and the stored rows its edit deleted in the backend.
    struct HistoryStep {
        quint64 id = 0;
        StoredRows deletedInBackend;
    };
    QList<HistoryStep> m_historySteps;
    quint64 m_lastStepId = 0;
    quint64 m_editsBegun = 0;
    bool m_hasUnsavedChanges = false;
    QStringList m_days;
    int m_periodsPerDay = 7;

    mutable QHash<QString, qsizetype> m_teacherIndex;
    mutable bool m_countsValid = false;
    mutable QHash<QString, int> m_placedByTeacher;
    mutable QHash<QString, int> m_placedByLesson;
};
