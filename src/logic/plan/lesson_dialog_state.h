#pragma once

#include "data/models/classroom_model.h"
#include "data/models/lesson.h"
#include "data/models/subject_model.h"
#include "data/models/teacher.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

class Preferences;

// One entry of the subject or room drop-down: its label and the id it carries (none: no room).
struct LessonDialogChoice {
    QString label;
    std::optional<QString> id;

    bool operator==(const LessonDialogChoice&) const = default;
};

// What one save of the lesson dialog writes: the edited lesson kept in place (an edit) and the new
// lessons, in the order they are added.
struct LessonsToSave {
    std::optional<Lesson> kept;
    // The placed slots could not be read: the kept lesson's stored partner blocks stay as they are.
    bool keepStoredPartnerIndices = false;
    QList<Lesson> added;
};

// The state of the lesson dialog without its widgets: the choices, the remembered choices of the add
// mode, the summary texts, the partner blocks and the lessons a save writes.
class LessonDialogState {
public:
    // Add mode without a lesson, edit mode with one. `prefs`: the store of the remembered choices,
    // used in add mode only (none: nothing is remembered).
    LessonDialogState(QString schoolId, std::optional<Lesson> lesson, Preferences* prefs = nullptr);

    bool isEdit() const { return m_lesson.has_value(); }
    const std::optional<Lesson>& lesson() const { return m_lesson; }
    const QString& schoolId() const { return m_schoolId; }

    // --- Remembered choices ("last_…_" + school id)
    static QString _lastSubjectKey(const QString& schoolId);
    static QString _lastPeriodsKey(const QString& schoolId);
    static QString _lastMixedKey(const QString& schoolId);
    static QString _lastSingleKey(const QString& schoolId);
    static QString _lastDoubleKey(const QString& schoolId);
    // Applies the stored values that pass their rule; nothing when a key holds another type.
    void _loadLastSelections();
    // Writes the given values that pass their rule (add mode only).
    void _saveLastSelections(std::optional<QString> subjectId = std::nullopt,
                             std::optional<long long> periodsCount = std::nullopt,
                             std::optional<bool> mixedMode = std::nullopt,
                             std::optional<long long> singleCount = std::nullopt,
                             std::optional<long long> doubleCount = std::nullopt);

    // --- Choices
    const std::optional<QString>& subjectId() const { return m_selectedSubjectId; }
    const std::optional<QString>& teacherId() const { return m_selectedTeacherId; }
    const std::optional<QString>& partnerTeacherId() const { return m_partnerTeacherId; }
    const QStringList& classIds() const { return m_selectedClassIds; }
    bool showAllTeachers() const { return m_showAllTeachers; }
    bool isMergedClasses() const { return m_isMergedClasses; }
    long long periodsCount() const { return m_periodsCount; }
    long long duration() const { return m_duration; }
    bool mixedMode() const { return m_mixedMode; }
    long long singleCount() const { return m_singleCount; }
    long long doubleCount() const { return m_doubleCount; }
    const std::optional<QString>& specificRoomId() const { return m_specificRoomId; }
    const QStringList& workDays() const { return m_workDays; }

    void setSubject(const QString& subjectId);
    // Clears the chosen teacher (the partner stays).
    void setShowAllTeachers(bool on);
    // The picker's result: none clears the teacher; the current partner chosen as teacher clears the partner.
    void setTeacher(std::optional<QString> teacherId);
    void setPartner(std::optional<QString> teacherId);
    // Appends or removes the class; fewer than two classes switch merged classes off.
    void setClassSelected(const QString& classId, bool selected);
    bool mergedBoxEnabled() const { return m_selectedClassIds.size() >= 2; }
    void setMergedClasses(bool on);
    void setMixedMode(bool on);
    // Steppers: one up or down; a step below the stepper's floor (1 for the blocks per week, 0 for the
    // mixed counts) is ignored.
    void stepPeriodsCount(int delta);
    void stepSingleCount(int delta);
    void stepDoubleCount(int delta);
    bool canDecrementPeriods() const { return m_periodsCount >= 2; }
    bool canDecrementSingle() const { return m_singleCount >= 1; }
    bool canDecrementDouble() const { return m_doubleCount >= 1; }
    void setDuration(long long duration) { m_duration = duration; }
    void setSpecificRoom(std::optional<QString> roomId) { m_specificRoomId = std::move(roomId); }
    void setWorkDays(const QStringList& schoolWorkDays) { m_workDays = _normalizeDays(schoolWorkDays); }

    // Teachers the pickers offer: every teacher with the show-all switch on, else those of the chosen
    // subject; the partner picker leaves out the chosen teacher.
    QList<Teacher> eligibleTeachers(const QList<Teacher>& teachers) const;
    QList<Teacher> partnerCandidates(const QList<Teacher>& teachers) const;
    static bool teachesSubject(const Teacher& teacher, const QString& subjectId);

    // --- Summary
    long long totalPeriods() const;
    // "فترة واحدة", "فترتان", "6 فترات": the number with its unit, as Arabic counts.
    static QString periodsText(long long n);
    QString summaryLead() const { return QStringLiteral("نصاب المعلم الأسبوعي: "); }
    QString breakdownText() const;

    // --- Drop-downs
    static QList<LessonDialogChoice> _subjectDropdownItems(const QList<SubjectModel>& subjects,
                                                           const std::optional<QString>& chosen);
    static QList<LessonDialogChoice> _roomDropdownItems(const QList<ClassroomModel>& rooms,
                                                        const std::optional<QString>& chosen);
    // The chosen id when exactly one entry carries it.
    static std::optional<QString> _formFieldValue(const QList<LessonDialogChoice>& items,
                                                  const std::optional<QString>& chosen);
    static QString roomTypeLabel(const QString& roomType);
    static QStringList _normalizeDays(const QStringList& names);

    // --- Partner blocks
    enum class PartnerSection { AddNote, Loading, NotPlaced, Chips };
    PartnerSection partnerSection() const;
    void beginLoadingSlots() { m_loadingActualSlots = true; }
    bool loadingActualSlots() const { return m_loadingActualSlots; }
    // The placed slots read: one flag per placed block, from the lesson's stored partner blocks.
    void setActualSlots(const QList<QPair<int, int>>& cells);
    // The read failed: no chips; the kept lesson keeps its stored partner blocks on save.
    void actualSlotsFailed();
    const std::optional<QList<QPair<int, int>>>& actualSlots() const { return m_actualSlots; }
    bool slotsReadFailed() const { return m_slotsReadFailed; }
    const QList<bool>& partnerFlags() const { return m_partnerTakesLessonIndex; }
    void _updatePartnerTakesLessonIndexLength();
    // One label per placed block, in block order.
    QStringList partnerChipLabels() const;
    void setPartnerChip(int block, bool taught);
    static QString periodName(int periodIndex);

    std::optional<QList<int>> _partnerIndicesForSegment(long long start, long long count) const;
    std::optional<QList<int>> _partnerIndicesForSingleLesson() const;
    std::optional<QList<int>> _partnerIndicesForDoubleLesson() const;
    std::optional<QList<int>> _partnerIndicesFromActualSlots() const;

    // --- Save
    // The message of the first failing check, or none when the choices can be saved.
    std::optional<QString> validate() const;
    bool isMergedSave() const { return m_isMergedClasses && m_selectedClassIds.size() >= 2; }
    LessonsToSave lessonsToSave() const;
    // Writes the five remembered choices (add mode).
    void rememberAll();

private:
    Lesson _newLesson(QStringList classIds, bool merged, long long periods, long long duration,
                      std::optional<QList<int>> partnerIndices) const;
    int _placedBlockCount() const;
    int _storedDuration() const;

    QString m_schoolId;
    std::optional<Lesson> m_lesson;
    Preferences* m_prefs = nullptr;

    std::optional<QString> m_selectedSubjectId;
    std::optional<QString> m_selectedTeacherId;
    std::optional<QString> m_partnerTeacherId;
    QList<bool> m_partnerTakesLessonIndex;
    QStringList m_selectedClassIds;
    bool m_showAllTeachers = false;
    bool m_isMergedClasses = false;
    long long m_periodsCount = 1;
    long long m_duration = 1;
    bool m_mixedMode = false;
    long long m_singleCount = 0;
    long long m_doubleCount = 0;
    std::optional<QString> m_specificRoomId;
    QStringList m_workDays;
    std::optional<QList<QPair<int, int>>> m_actualSlots;
    bool m_loadingActualSlots = false;
    bool m_slotsReadFailed = false;
};
