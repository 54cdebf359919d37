#pragma once

#include "data/models/lesson.h"
#include "data/models/teacher.h"
#include "logic/timetable/timetable_editor.h"
#include "logic/timetable/timetable_prompts.h"

#include <QCoroTask>

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class TeachersProvider;

// The preset lock reasons, in the order the reason dialog offers them.
const QStringList& presetLockReasons();
// A reason holding "تخفيف" (load relief) anywhere: a takhfeef exemption. A period without a reason
// is none.
bool isTakhfeefReason(const std::optional<QString>& reason);
// The number of unavailable periods over all days.
int countUnavailable(const UnavailableSlots& unavailable);
// The slots without their takhfeef exemptions; a day left empty goes. `removed` counts the periods
// taken out.
UnavailableSlots withoutTakhfeef(const UnavailableSlots& unavailable, int* removed = nullptr);

// What a lock or unlock makes of a teacher's unavailable slots, and the cells it closes.
struct LockChange {
    UnavailableSlots unavailable;
    QList<int> days;     // day indices of the closed cells (none for an unlock)
    QList<int> periods;  // their periods
    bool nextPeriodMissing = false;  // two periods were asked at the day's last period
};
// Unlock: the period leaves the day (and the day goes when left empty). Lock: the period (and the next
// one for two, when the day has it) gets the reason on the day, or on every work day.
LockChange applyLockChange(const UnavailableSlots& current, const QStringList& workDays, int periodsPerDay,
                           const QString& dayName, int period, bool unlock, const std::optional<QString>& reason,
                           int periodCount, bool allDays);

// Takes the lessons off the teacher's cells (each day at each period) in `editor`: whole blocks with their
// partner views (a partner view takes its primary block), and the teacher's rows kept aside there. Answers
// the stored periods they held. `lessonById`: the study plan's lesson, whose duration sizes a block.
QList<LessonCell> takeLessonsOffCells(TimetableEditor& editor, const QString& teacherId, const QList<int>& days,
                                      const QList<int>& periods,
                                      const std::function<const Lesson*(const QString&)>& lessonById);

// Writes of teacher records, one after another per teacher across every screen of the application:
// each change is made on the teacher as stored when its turn comes (read again, so that what another
// machine stored is kept) and writes only the fields it changes, against that stored row; when another
// write comes between the read and the write, the change is made again on what it stored.
class TeacherWrites : public QObject {
    Q_OBJECT
public:
    // Applies `change` to the teacher as stored now and writes the fields it changes. A change answering
    // none writes nothing. Yields the stored record, or none; throws the write's failure.
    // `store`, when given, writes the record instead (with the unavailable periods the change was made on,
    // which the write expects) and answers whether it did; the provider then takes the record as stored.
    static QCoro::Task<std::optional<Teacher>> update(TeachersProvider& provider, QString schoolId, Teacher teacher,
                                                      std::function<std::optional<Teacher>(const Teacher&)> change,
                                                      std::function<QCoro::Task<bool>(Teacher, Json)> store);
    // Not a coroutine: the empty store is made here, never inside an awaited expression.
    static QCoro::Task<std::optional<Teacher>> update(TeachersProvider& provider, QString schoolId, Teacher teacher,
                                                      std::function<std::optional<Teacher>(const Teacher&)> change) {
        return update(provider, std::move(schoolId), std::move(teacher), std::move(change), nullptr);
    }

signals:
    void released(const QString& teacherId);

private:
    explicit TeacherWrites(QObject* parent) : QObject(parent) {}
    static TeacherWrites* of(TeachersProvider& provider);
    QSet<QString> m_busy;
};

// What the lock actions of one timetable screen work on.
struct TimetableLockContext {
    QString schoolId;
    TimetableEditor* editor = nullptr;
    TeachersProvider* teachers = nullptr;
    TimetablePrompts* prompts = nullptr;
    // The study plan's lesson with that id (its duration sizes the block), or null.
    std::function<const Lesson*(const QString&)> lessonById;
    // Stores the teacher's unavailable periods and takes the lessons off the closed cells (days × periods),
    // in the backend in one write and then in the editor; false when nothing was written. Throws.
    // None: the teacher alone is written (the provider's update).
    // `expected`: the unavailable periods as stored when the change was made (the write refuses another).
    std::function<QCoro::Task<bool>(Teacher, QList<int>, QList<int>, Json)> storeUnavailable;
};

// Marking a teacher's periods unavailable (with or without a reason) and freeing them, from a double
// tap on a cell: the same dialogs and the same change in the master, teacher and class timetables.
//
// A lock stores the teacher's closed periods and deletes the lessons standing on them in one write, and
// only then takes them off the map: refused, nothing changes, stored, both are.
class TimetableLockActions : public QObject {
    Q_OBJECT
public:
    TimetableLockActions(TimetableLockContext context, QObject* parent = nullptr);

    // The lock choice or the unlock dialog for the teacher's cell; nothing for a teacher the provider
    // does not hold (the vacant row) or a day outside the work days.
    QCoro::Task<> _handleSlotDoubleTap(QString teacherId, int day, int period);
    // The reason dialog, then the lock with its answer.
    QCoro::Task<> _showLockReasonDialog(Teacher teacher, QString dayName, int period, LockReasonRequest request = {});
    // True when the teacher was stored.
    QCoro::Task<bool> _toggleLock(Teacher teacher, QString dayName, int period, bool unlock,
                                  std::optional<QString> reason, int periodCount, bool allDays);

private:
    void show(const QString& text, PromptTone tone, int durationMs = 4000) const;

    TimetableLockContext m_context;
};
