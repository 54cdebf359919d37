#pragma once

#include "data/models/lesson.h"
#include "logic/timetable/timetable_editor.h"
#include "logic/timetable/timetable_prompts.h"

#include <QCoroTask>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ClassesProvider;
class LessonsRepository;
class ScheduleRefreshNotifier;
class SchoolRepository;
class SubjectsProvider;
class SubstitutionsRepository;
class TeachersProvider;
class TimetableLockActions;
class TimetableRepository;
struct ManualSaveResult;

// What the timetable editors read: the school row, the plan's lessons and the slots through their
// repositories, and the loaded lists, each set; the schedule refresh notifier is optional (the master
// reloads on it), and so are the covers (without them a save does not look for the covers it moves).
struct TimetableInputs {
    const SchoolRepository* schoolRepository = nullptr;
    const LessonsRepository* lessonsRepository = nullptr;
    const TimetableRepository* timetableRepository = nullptr;
    TeachersProvider* teachers = nullptr;
    SubjectsProvider* subjects = nullptr;
    ClassesProvider* classes = nullptr;
    ScheduleRefreshNotifier* scheduleRefresh = nullptr;
    const SubstitutionsRepository* substitutions = nullptr;
};

// A block the kick-out took off the timetable: its entry (a partner view's primary; periodIndex the
// block's first period) and the stored periods that went with it.
struct LeavingBlock {
    SlotEntry entry;
    QList<LessonCell> cells;
};

// How a write made at once from an editor whose timetable another machine changed goes on without the
// question (MasterTimetableState::_writeAtOnce).
struct AtOnceRebase {
    // Nothing is unsaved but the write's own edit; none: nothing is unsaved at all.
    std::function<bool()> ownEditOnly;
    // Takes the write's own edit off the map before the reload (it was never stored).
    std::function<void()> retract;
    // Makes it again on the reloaded map; false: it no longer applies, nothing is written.
    std::function<bool()> redo;
    // Never reload: always the question (an undo's write-back brings back the timetable held here).
    bool alwaysAsk = false;
    // The write comes to the same whether or not it was stored before (made again on the reloaded timetable
    // it writes what is still to write): one that got no answer is made again that way, to learn its fate,
    // when nothing else is unsaved.
    bool againWhenUnanswered = false;
};

// The master timetable's state without widgets: the load of the active version into the editing core,
// the clean-up of lessons on unavailable slots, the save, undo and the unsaved-changes guard. The
// screen draws it, forwards the user's actions to it and answers its questions (TimetablePrompts).
//
// Loads are strict: a read that fails ends the load with loadError() set and nothing is saved until a
// load succeeds, so a failed read is never written back as an empty or default timetable. The version
// read by the load is the one that the save and every deletion write.
class MasterTimetableState : public QObject {
    Q_OBJECT
public:
    // `policy`: the master's by default; the teacher and class timetables run the same load and save
    // under their own.
    MasterTimetableState(QString schoolId, const TimetableInputs& inputs, TimetablePrompts* prompts,
                         QObject* parent = nullptr, EditorPolicy policy = EditorPolicy::master());
    ~MasterTimetableState() override;

    const QString& schoolId() const { return m_schoolId; }
    TimetableEditor& editor() { return *m_editor; }
    const TimetableEditor& editor() const { return *m_editor; }
    TeachersProvider& teachers() const { return *m_inputs.teachers; }
    SubjectsProvider& subjects() const { return *m_inputs.subjects; }
    ClassesProvider& classes() const { return *m_inputs.classes; }

    bool isShown() const { return m_shown; }
    bool isLoading() const { return m_isLoading; }
    bool isSaving() const { return m_isSaving; }
    bool wasCleared() const { return m_wasCleared; }
    void setWasCleared(bool cleared) { m_wasCleared = cleared; }
    // The failure of the last load, or none; while set the editor cannot save.
    const std::optional<QString>& loadError() const { return m_loadError; }
    bool canSave() const { return m_scheduleVersion.has_value() && !m_isLoading && !m_isSaving; }
    // The version the last successful load read; what the save and the deletions write.
    const std::optional<int>& scheduleVersion() const { return m_scheduleVersion; }
    const QList<Lesson>& lessons() const { return m_lessons; }
    // The period timings of the school the last successful load read.
    const OrderedMap<QString, QString>& periodsTimings() const { return m_periodsTimings; }
    const Lesson* lessonById(const QString& id) const;

    // The screen is shown (the schedule refresh signal reloads only then).
    void setShown(bool shown) { m_shown = shown; }

    // Loads or reloads everything. A reload asked for while one runs starts after it, so the newest
    // read is the one that stays; every caller resumes when a load started after its call has ended.
    QCoro::Task<> _loadData();
    // True when the timetable was written. A save based on a timetable that another save (another
    // machine) has changed since it was loaded is refused by the backend; the user then chooses to reload
    // (the edits here are dropped), to save over it knowingly, or neither (the edits stay, unsaved).
    QCoro::Task<bool> _saveAllChanges();
    // Restores the newest history copy. A step whose edit deleted stored rows in the backend (a
    // kick-out) writes them back first, lesson, cell, room and lock; when that fails the user is told
    // and the step stays. Completes at once for every other step; answers whether a step was undone.
    QCoro::Task<bool> _undo();
    bool hasUnsavedChanges() const { return m_editor->hasUnsavedChanges(); }
    QCoro::Task<bool> confirmNavigation();

    // Deletes the cells in the backend (the loaded version) and, once the backend confirmed, from the
    // loaded copy too; the stored rows that went are noted on history step `step` (when not 0), whose
    // undo writes them back. Failures are rethrown.
    QCoro::Task<> deleteCells(QList<LessonCell> cells, quint64 step = 0);
    // Stores the teacher's unavailable periods (`teacher` as it is to be stored) and takes the lessons off
    // the closed cells (each of `days` at each of `periods`, in the teacher's row) in one write: the
    // backend's rows and the teacher's record together or neither, then the map, the loaded copy and the
    // teachers' list. Made at once against the revision the editor holds. False when nothing was written
    // (another machine's change, and the user left the question); throws on failure. `expected`: the
    // teacher's unavailable periods as stored when `teacher` was made from them (null: no check); another
    // write of them since refuses it (BackendError::rowChangedCode).
    QCoro::Task<bool> storeUnavailable(Teacher teacher, QList<int> days, QList<int> periods, Json expected = nullptr);

    // --- Carry mode and highlights

    const std::optional<DraggableLessonData>& carriedLesson() const { return m_carriedLesson; }
    void setCarriedLesson(std::optional<DraggableLessonData> carried);
    const std::optional<QString>& highlightedTeacherId() const { return m_highlightedTeacherId; }
    void setHighlightedTeacherId(std::optional<QString> id);
    // The cell a drop has just filled, marked until 800 ms later.
    const std::optional<QString>& lastPlacedCellKey() const { return m_lastPlacedCellKey; }
    void setLastPlacedCellKey(std::optional<QString> key);

    // --- Texts of the cards and menus (master_timetable_drops.cpp)

    static QString slotKey(const QString& teacherId, int day, int period);
    // How a name or value stands inside the labels and messages composed here: the screens isolate it,
    // so that a Latin name keeps its reading order in an Arabic line. Unchanged until set.
    void setNameFormat(std::function<QString(const QString&)> format) { m_nameFormat = std::move(format); }
    QString shownName(const QString& name) const { return m_nameFormat ? m_nameFormat(name) : name; }
    // The teacher's name, or "معلم".
    QString teacherName(const QString& teacherId) const;
    // The entry's row teacher, " - (", its classes, ") : ", its day name and period number (the given
    // day and period where the entry has none in range).
    QString placeLabel(const SlotEntry& entry, int day, int period) const;
    // The same for the lesson-info card: the given teacher, day (the first work day when outside them)
    // and period.
    QString lessonInfoLabel(const SlotEntry& entry, int day, int period, const QString& teacherId) const;
    static QString subjectNameOf(const SlotEntry& entry, const QString& fallback);
    // "(a, b)" of names as shown, the brackets and commas laid out in the direction of the first name:
    // in a right-to-left line, brackets round a left-to-right name alone would mirror ("((10B(Sci))").
    static QString bracketedNames(const QStringList& shownNames);
    ConflictMenuInfo conflictMenuInfo(const SlotEntry& conflict, int day, int period) const;
    SwapDialogInfo swapDialogInfo(const SlotEntry& occupant, const DraggableLessonData& payload) const;

    // --- Store, conflict detection and clearing (master_timetable_store.cpp)

    // The teacher whose lessons the store shows; none shows all.
    const std::optional<QString>& storeFilterTeacherId() const { return m_storeFilterTeacherId; }
    void setStoreFilterTeacherId(std::optional<QString> id);
    // A placed block dropped on the store leaves the map (one edit); a store card changes nothing.
    void _handleDropToUnassigned(const DraggableLessonData& payload);
    // The lessons with periods still to place, in plan order; the filter applied when asked. A lesson whose
    // classes were all deleted is taught to nobody: it is not offered (nor counted as missing).
    QList<Lesson> _getUnassignedLessons(bool respectStoreFilter = true) const;
    bool taughtToNobody(const Lesson& lesson) const;
    QSet<QString> _knownClassIds() const;  // the ids of the classes the school holds now
    QString _formatConflictSlotLabel(const SlotEntry& entry) const;
    // Removes the later entry of every pair of one cell sharing a class (one edit) and reports.
    ConflictReport _detectAndFixConflicts();
    QCoro::Task<> _confirmClearSchedule();
    void _clearSchedule();

    // --- Drops (master_timetable_drops.cpp)

    // A drag's drop (with its position) or a carry-mode tap (without), judged by judgeDrop: refuses,
    // places, or asks. The payload is taken by value: the screens hand over the carried lesson, which a
    // tap or the placement clears.
    void _handleDropOnGrid(const QString& teacherId, int day, int period, DraggableLessonData payload,
                           std::optional<QPoint> position);
    void _assignLessonToSlot(const DraggableLessonData& payload, const QString& teacherId, int day, int period);
    QCoro::Task<> _showConflictMenu(SlotEntry conflict, DraggableLessonData payload, QString teacherId, int day,
                                    int period, std::optional<QPoint> position);
    // Removes every block in the way as a whole (another block of the moved lesson too), places the
    // block, then deletes the removed periods in the backend in one request, noted on the edit's history
    // step for its undo. Stored periods covered today or later are named and asked about first: declined,
    // nothing changes and it answers none. Says which blocks went to the store unless `tellStore` is false;
    // answers them.
    QCoro::Task<std::optional<QList<LeavingBlock>>> _kickOutAndPlace(SlotEntry shown, DraggableLessonData payload,
                                                                     QString teacherId, int day, int period,
                                                                     bool tellStore = true);
    // The lines of the blocks that the kick-out would take besides the one holding `shown`: what the
    // question names.
    QStringList alsoLeaving(const SlotEntry& shown, const DraggableLessonData& payload, const QString& teacherId,
                            int day, int period) const;
    QCoro::Task<> _showSwapDialog(SlotEntry occupant, DraggableLessonData payload, QString teacherId, int day,
                                  int period);
    void _performSwap(const SlotEntry& occupant, const DraggableLessonData& payload, const QString& teacherId, int day,
                      int period);
    // Whether the payload's block takes its partner's view along: the flag it was carried with, else
    // what its source block holds; none without a source (the lesson's own partner indices decide).
    std::optional<bool> keepPartnerOf(const DraggableLessonData& payload) const;

    // --- Carry mode's cursor badge (master_timetable_carry.cpp)

    // Who is in the way of the carried lesson at the cell under the pointer.
    struct ConflictHint {
        std::optional<QString> teacherName;
        std::optional<SlotEntry> slot;  // an entry with a lesson, or none
    };
    const ConflictHint& conflictHint() const { return m_conflictHint; }
    // Clears the hint; no signal when it was empty.
    void clearConflictHint();
    // The hint for the carried lesson at a cell of a teacher's row: the class conflict's entry and its
    // row teacher, else another lesson in the cell with the row's teacher, else none.
    void updateConflictHintAt(const QString& teacherId, int day, int period);
    // The badge's first line: subject - teacher - (classes) of the carried lesson; empty without one.
    QString carriedLessonLabel() const;
    // "تعارض: …" for the hint's entry, "تعارض مع: " and the name without one, none without a hint.
    std::optional<QString> conflictHintLabel() const;

    // --- Unavailable periods, slot locks and the teacher row actions (master_timetable_locks.cpp)

    // The lock dialogs of the three timetables, on this editor.
    TimetableLockActions& lockActions();
    // A double tap on a cell: the lock choice or unlock dialog of the row's teacher; nothing in the
    // vacant row or outside the work days.
    QCoro::Task<> _handleSlotDoubleTap(QString teacherId, int day, int period);
    // Flips the slot lock of the stored slot at the cell (the row of its primary for a partner view),
    // found by its cell since a save gives the rows new ids.
    QCoro::Task<> _toggleSlotLock(QString teacherId, int day, int period);
    // The teacher's slot-locked blocks leave the timetable and the backend, and all the teacher's
    // unavailable periods are freed, after the user confirms.
    QCoro::Task<> _deleteAllLockedSlotsForTeacher(Teacher teacher);
    QCoro::Task<> _toggleTeacherLock(Teacher teacher);
    // Removes every unavailable period whose reason holds "تخفيف" from every teacher, after asking.
    QCoro::Task<> _clearTakhfeefExemptions();
    // The teacher's own lessons of the plan in a sheet; the chosen one in the lesson dialog; a reload
    // after its save.
    QCoro::Task<> _showEditLessonsForTeacher(Teacher teacher);
    // The sheet's line of a lesson.
    LessonSheetLine lessonSheetLine(const Lesson& lesson) const;

signals:
    void loadingChanged(bool loading);
    void savingChanged(bool saving);
    // A load ended, successfully or not (then loadError() is set).
    void loadFinished();
    void carriedLessonChanged();
    void highlightsChanged();
    void scrollToTeacherRequested(const QString& teacherId);
    void hideHoverMenuRequested();
    void hideCursorOverlayRequested();
    void storeFilterChanged();
    void conflictHintChanged();
    // A deletion noted on a history step ended (deleteCells).
    void stepDeletionsEnded();
    // The load, save, undo or write made at once that held the backend's turn ended.
    void writeTurnFreed();

private:
    // The kick-out's removals on `ed` (the editor, or a sketch of it to tell what they would be).
    QList<LeavingBlock> clearTheWay(TimetableEditor& ed, const SlotEntry& shown, const DraggableLessonData& payload,
                                    const QString& teacherId, int day, int period) const;
    // Subject - row teacher - (classes) : day - first period.
    QString leavingLine(const LeavingBlock& block) const;
    // The lines of the blocks but the one holding `named`'s cell.
    QStringList leavingLines(const QList<LeavingBlock>& blocks, const SlotEntry& named) const;
    // "أُخرجت إلى المخزن: …" for the lines, after `before` when given (then in its blue notice).
    void tellStored(const QStringList& lines, const QString& before = {});
    void _onScheduleRefreshAfterGeneration();
    QCoro::Task<> _loadOnce();
    // The save, based on the revision loaded; `overRevision`: over the stored timetable of that revision
    // instead (the one the conflict question counted), so that a save made after the count is asked about
    // again.
    // `saySaved`: false when the caller says what the save did (a save over that left something out).
    QCoro::Task<bool> _save(std::optional<qint64> overRevision, bool saySaved = true);
    // A save's step before it is sent: the covers of today and later whose period it would move or take off
    // (a period of the loaded timetable that `saved`, the map the save writes, no longer holds) are named and
    // asked about. True: send it. A failed read of the covers is said and sends nothing. `saved` is read
    // before this returns.
    QCoro::Task<bool> _confirmMovingCovers(const SlotMap& saved);
    // A kick-out's step before it changes anything: the same question for the stored periods among `cells`
    // (what it would delete at once).
    QCoro::Task<bool> _confirmKickingOutCovers(QList<LessonCell> cells);
    // Both: the covers of today and later on `leaving` (the loaded entries by coveredperiods::periodKey).
    QCoro::Task<bool> _confirmLeavingCovers(QHash<QString, SlotEntry> leaving, CoveredPeriodsWrite write);
    // Whether a write that moves stored periods asks about their covers: the covers can be read.
    bool asksAboutCovers() const;
    // The loaded timetable's periods (primary entries and rows kept aside, by coveredperiods::periodKey)
    // that `saved` no longer holds; none when no cover is asked about.
    QHash<QString, SlotEntry> leavingPeriods(const SlotMap& saved) const;
    // Asks what to do with a save that another save's changes refused, and does it.
    QCoro::Task<bool> _resolveSaveConflict();
    // This editor's loads, saves, undo write-backs and writes made at once reach the backend one at a time,
    // each against the revision the one before left: waits for the turn and takes it (false: the state is
    // gone); _giveWriteTurn hands it on.
    QCoro::Task<bool> _takeWriteTurn();
    void _giveWriteTurn();
    // A write made at once (a lock, a kick-out's delete, an undo's write-back): `write` gets the version and
    // the revision the editor holds and yields the revision after it, which the editor takes. A save whose
    // answer was lost is sent again first (same id and rows), so that the write goes on from this editor's
    // own save rather than being refused for it. Refused because another machine wrote since:
    // - with nothing unsaved here (but the write's own edit, where `rebase` says so) the editor reloads and
    //   the write is made again on the stored timetable, without a question (`write` plans from the map when
    //   it is sent, or `rebase.redo` makes the edit again on the reloaded map);
    // - otherwise it is the save's question: reloaded or left, nothing is written (false); saved over, the
    //   editor's timetable is stored first and the write made on it.
    // With `keepTurn` the turn stays taken after a write made (the caller gives it back). Other failures
    // reach the caller.
    using AtOnceWrite = std::function<QCoro::Task<qint64>(int version, std::optional<qint64> basedOn)>;
    QCoro::Task<bool> _writeAtOnce(AtOnceWrite write, bool keepTurn, AtOnceRebase rebase);
    // Not a coroutine: the rebase's temporary ends here, never inside an awaited expression.
    QCoro::Task<bool> _writeAtOnce(AtOnceWrite write, bool keepTurn = false) {
        return _writeAtOnce(std::move(write), keepTurn, AtOnceRebase{});
    }
    // Holding the turn: the save whose answer was lost, sent again with its id and rows. Stored before, the
    // server answers it as the first time; its timetable is then the one the editor holds. Throws.
    // The editor's map as stored by a save, less the lessons and the rows past their weekly periods the save
    // left out.
    void _markSaved(SlotMap written, const ManualSaveResult& saved);
    QCoro::Task<> _resendUnansweredSave();
    // The cells of a deletion made at once and the history step its undo writes them back from; a kick-out
    // made again after a reload changes both.
    struct CellsToDelete {
        QList<LessonCell> cells;
        quint64 step = 0;
        QList<QList<LessonCell>> blocks;  // the cells by block, when they leave as blocks (a kick-out)
    };
    QCoro::Task<> _deleteCellsOf(std::shared_ptr<CellsToDelete> plan, AtOnceRebase rebase);
    // The lessons read again, after a write the backend took in part (a lesson changed elsewhere): the store
    // counts against them as stored. A failed read leaves them as they were.
    QCoro::Task<> _readStoredLessons();
    // Takes lessons off a timetable (the map, or a sketch of it) and answers the stored periods they held.
    using TakeOff = std::function<QList<LessonCell>(TimetableEditor&)>;
    // storeUnavailable's write: the teacher's unavailable periods stored with the deletion of what `takeOff`
    // takes from the timetable held when the request is sent, then `takeOff` on the map.
    // `tellStore`: say which blocks went to the store, naming them (a lock; the locked lessons' deletion says
    // what it did itself).
    QCoro::Task<bool> _storeUnavailableTakingOff(Teacher teacher, TakeOff takeOff, Json expected,
                                                 bool tellStore = false);
    // The blocks the cells make up as the map holds them now (the primaries of one lesson on one day in a
    // run): what "أُخرجت إلى المخزن" names.
    QList<LeavingBlock> blocksOfCells(const QList<LessonCell>& cells) const;
    // How the timetable held here differs from the one stored now, read for the conflict question.
    QCoro::Task<SaveConflictScope> _countSaveConflict();
    // What a save over the stored timetable cannot place as the editor holds it.
    struct LeftOut {
        int lostPeriods = 0;         // of lessons the school no longer holds
        QStringList lostLessons;     // those lessons, named
        QSet<QString> lostLessonIds;
        int unavailablePeriods = 0;  // in cells their teachers have made unavailable
        int roomsCleared = 0;        // periods whose room the school no longer holds (kept, without it)
        int overCountPeriods = 0;    // past their lesson's weekly periods as the school holds them
        QStringList overCountLessons;  // those lessons, named with the places left out
    };
    // Takes out of `ed` the periods of lessons not among `lessons` (the school's as read afresh) and the
    // blocks on cells their teachers (the provider's, read afresh) have made unavailable: the load's
    // clean-up rule.
    // `teacherNames`: teacher id → name as the editor knew them (a deleted teacher is named too). Lessons on
    // unavailable cells leave only under the editor's load rule (the week editors keep them). Rooms not among
    // `roomIds` (the school's, read afresh) are cleared, as the save clears them.
    // With `storedRows` (the stored timetable's rows, read afresh) a lesson's periods past its weekly periods
    // in `lessons` leave too, as the save leaves them out.
    LeftOut leaveOutUnkeepable(TimetableEditor& ed, const QList<Lesson>& lessons,
                               const QHash<QString, QString>& teacherNames = {},
                               const std::optional<QSet<QString>>& roomIds = std::nullopt,
                               const QList<Json>* storedRows = nullptr) const;
    // The rows of `ed` a save leaves out as past their lesson's weekly periods (`weekly`: lesson id → weekly
    // periods), chosen as the server chooses them: locked rows stay first, then those whose cell the stored
    // timetable (`storedRows`) holds, then the save's order.
    static QList<LessonCell> overCountRows(const TimetableEditor& ed, const QHash<QString, int>& weekly,
                                           const QList<Json>& storedRows);
    // Each lesson of the rows, named with the places they stand at in `ed`: "subject - teacher - (classes)
    // (day period، …)".
    QStringList overCountNames(const TimetableEditor& ed, const QList<LessonCell>& rows) const;
    // "subject - teacher - (classes)" of an entry's lesson, for the question.
    QString lessonLabel(const SlotEntry& entry, const QHash<QString, QString>& teacherNames) const;
    // What the load's clean-up took off, said on screen: teacher, day and period of each period.
    QString cleanUpText(const QList<LessonCell>& removed, const QList<Lesson>& lessons) const;
    void setLoading(bool loading);
    void setSaving(bool saving);
    void show(const QString& text, PromptTone tone, int durationMs = 4000) const;
    // The bar's text for a stored save, of which the server left out `rowsDropped` rows of deleted lessons and
    // the rows past their weekly periods that `overCount` names (`overCountPeriods` of them).
    static QString savedText(int rowsDropped, int overCountPeriods = 0, const QStringList& overCount = {});
    // A save whose answer was lost was found stored: said with the next message (a new one replaces the one
    // shown), or alone once sayNoteSoon's turn of the event loop comes without one.
    void noteSaveFoundStored(const QString& text);
    void sayNoteSoon();
    void clearHighlightLater(int ms);

    QString m_schoolId;
    TimetableInputs m_inputs;
    TimetablePrompts* m_prompts;
    TimetableEditor* m_editor;

    QList<Lesson> m_lessons;
    bool m_isLoading = true;
    bool m_isSaving = false;
    bool m_wasCleared = false;
    bool m_shown = false;
    std::optional<QString> m_loadError;
    std::optional<int> m_scheduleVersion;
    // The revision of the timetable the editor holds: the one loaded, then the one each save wrote.
    std::optional<qint64> m_loadedRevision;
    std::optional<DraggableLessonData> m_carriedLesson;
    std::optional<QString> m_highlightedTeacherId;
    std::optional<QString> m_lastPlacedCellKey;
    std::optional<QString> m_storeFilterTeacherId;
    OrderedMap<QString, QString> m_periodsTimings;
    ConflictHint m_conflictHint;
    std::function<QString(const QString&)> m_nameFormat;
    mutable QString m_savedNote;  // noteSaveFoundStored's text, until shown
    // While a write made at once is made again after it got no answer (the first send may have been stored).
    bool m_redoAfterNoAnswer = false;

    TimetableLockActions* m_lockActions = nullptr;
    bool m_loadRunning = false;
    bool m_undoRunning = false;
    bool m_writeRunning = false;  // the backend's turn (_takeWriteTurn)
    // The id of the save whose answer did not come: sent again with the next save, which the backend then
    // knows for this editor's own when it was stored.
    std::optional<QString> m_unansweredSaveId;
    // What that save sent, so that a write made at once can send it again before it writes.
    struct UnansweredSave {
        QString id;
        QList<Json> rows;
        SlotMap written;
        bool allowEmpty = false;
        std::optional<qint64> basedOn;
        int version = 0;
    };
    std::optional<UnansweredSave> m_unansweredSave;
    QHash<quint64, int> m_stepDeletions;  // history step → its deletions still running
    // The school's lessons as the last conflict question read them: what its save over keeps.
    std::optional<QList<Lesson>> m_lessonsAtCount;
    std::optional<QSet<QString>> m_roomsAtCount;  // and the school's rooms
    QList<Json> m_storedAtCount;                  // and the stored timetable's rows
    quint64 m_loadsAsked = 0;
    quint64 m_loadsDone = 0;
};
