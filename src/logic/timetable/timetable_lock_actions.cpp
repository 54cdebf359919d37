/*
 * Locks and unlocks a teacher's periods from the timetable screens. Pure helpers reshape the
 * per-day unavailable-period maps, and `takeLessonsOffCells` clears the editor's cells that a lock
 * closes. `TeacherWrites` puts each teacher's writes in a queue, one per provider, reads the
 * stored row again for every attempt, and retries when another write gets between the read and the
 * write. `TimetableLockActions` runs the dialogs and then `_toggleLock`, whose `apply` closure
 * computes a `LockChange` on the fresh record inside `TeacherWrites::update`. Its `store` closure
 * then writes using the days and periods that the same attempt filled in.
 */
#include "logic/timetable/timetable_lock_actions.h"
#include "logic/timetable/timetable_failure_text.h"

#include "logic/providers/teachers_provider.h"

#include <QCoroSignal>
#include "platform/emitted_or_gone.h"

#include <QLoggingCategory>
#include <QPointer>

#include <stdexcept>

namespace {
// Defaults to info level, so the `qCDebug` line in `_toggleLock` stays silent unless the category
// is enabled.
Q_LOGGING_CATEGORY(lcLocks, "tavro.timetable.locks", QtInfoMsg)

const QString kTakhfeef = QStringLiteral("تخفيف");
}  // namespace

const QStringList& presetLockReasons() {
    static const QStringList reasons{
        QStringLiteral("تكليف"),      QStringLiteral("إعفاء"),       QStringLiteral("اجتماع"),
        QStringLiteral("اجتماع إداري"), QStringLiteral("إشراف"),       QStringLiteral("مقصف"),
        QStringLiteral("صندوق مالي"), QStringLiteral("تخفيف"),       QStringLiteral("تخفيف بداية"),
        QStringLiteral("تخفيف نهاية"),
    };
    return reasons;
}

// This is a substring match, so the two longer presets containing the word count too. A period
// with no reason never counts.
bool isTakhfeefReason(const std::optional<QString>& reason) {
    return reason && reason->contains(kTakhfeef);
}

// Sums the periods of each day, e.g. one day with 3 locked periods and another with 1 gives 4.
int countUnavailable(const UnavailableSlots& unavailable) {
    int n = 0;
    for (const auto& entry : unavailable)
        n += int(entry.second.size());
    return n;
}

// A day is dropped only when all its periods were takhfeef. For example, a day holding {1:
// takhfeef, 2: no reason} keeps {2}, and `*removed` becomes 1 when a counter is passed.
UnavailableSlots withoutTakhfeef(const UnavailableSlots& unavailable, int* removed) {
    UnavailableSlots out;
    int gone = 0;
    for (const auto& [day, periods] : unavailable) {
        DayUnavailability kept;
        for (const auto& [period, reason] : periods) {
            if (isTakhfeefReason(reason))
                ++gone;
            else
                kept.insert(period, reason);
        }
        if (!kept.isEmpty())
            out.insert(day, kept);
    }
    if (removed)
        *removed = gone;
    return out;
}

LockChange applyLockChange(const UnavailableSlots& current, const QStringList& workDays, int periodsPerDay,
                           const QString& dayName, int period, bool unlock, const std::optional<QString>& reason,
                           int periodCount, bool allDays) {
    LockChange change;
    change.unavailable = current;  // the maps share nothing once written
    if (unlock) {
        // `unavailableDayKey` finds the key under which the day is stored. When there is none, the
        // unlock leaves the map as it was. An unlock always leaves `days` and `periods` empty.
        if (const auto key = unavailableDayKey(change.unavailable, dayName)) {
            DayUnavailability* day = change.unavailable.find(*key);
            day->remove(period);
            if (day->isEmpty())
                change.unavailable.remove(*key);
        }
        return change;
    }
    change.periods.append(period);
    // Two periods at the day's last period lock only that one. With 7 periods per day and period
    // 6, 6 + 1 >= 7, so `periods` stays [6] and `nextPeriodMissing` is set.
    if (periodCount == 2) {
        if (period + 1 >= periodsPerDay)
            change.nextPeriodMissing = true;
        else
            change.periods.append(period + 1);
    }
    const QStringList days = allDays ? workDays : QStringList{dayName};
    for (const QString& name : days) {
        // An existing stored key for the day is reused, so no second entry appears for the same
        // day; otherwise the name becomes the new key.
        const QString key = unavailableDayKey(change.unavailable, name).value_or(name);
        // `operator[]` creates a missing day. Inserting overwrites the reason of a period that was
        // already locked.
        DayUnavailability& day = change.unavailable[key];
        for (int p : change.periods)
            day.insert(p, reason);
        // `days` collects unique indices into `workDays`. A name not among the work days is still
        // locked in the map but adds no index, so no cells are cleared for it.
        const qsizetype index = workDays.indexOf(name);
        if (index >= 0 && !change.days.contains(int(index)))
            change.days.append(int(index));
    }
    return change;
}

// --- TeacherWrites

TeacherWrites* TeacherWrites::of(TeachersProvider& provider) {
    // One queue per provider, found among its direct children and created on first use. Parenting
    // it to the provider makes it die with the provider, which is what the `QPointer`s in `update`
    // detect.
    if (auto* queue = provider.findChild<TeacherWrites*>(QString(), Qt::FindDirectChildrenOnly))
        return queue;
    return new TeacherWrites(&provider);
}

QList<LessonCell> takeLessonsOffCells(TimetableEditor& editor, const QString& teacherId, const QList<int>& days,
                                      const QList<int>& periods,
                                      const std::function<const Lesson*(const QString&)>& lessonById) {
    const auto durationOf = [&](const QString& lessonId) -> std::optional<int> {
        const Lesson* lesson = lessonById ? lessonById(lessonId) : nullptr;
        // Sizes the block by the plan's duration, at least 1. It gives none when there is no
        // lookup or the lesson is unknown.
        return lesson ? std::optional<int>(std::max(1, lesson->duration)) : std::nullopt;
    };
    QList<LessonCell> removed;
    for (int d : days) {
        for (int p : periods) {
            if (const SlotEntry* entry = editor._findSlot(teacherId, d, p); entry && !entry->lessonId.isEmpty())
                removed += editor.removeBlockAt(teacherId, d, p, durationOf(entry->lessonId));
            // The teacher's rows kept aside there leave too: the period is closed to all of them.
            while (const SlotEntry* aside = editor.slotMap().keptAsideAt(SlotKey{teacherId, d, p})) {
                // Each pass removes one kept-aside block at the cell. It stops on an empty result;
                // otherwise the same entry would be found again and the loop would never end.
                const QList<LessonCell> cells = editor.removeKeptAsideBlockAt(teacherId, d, p, durationOf(aside->lessonId));
                if (cells.isEmpty())
                    break;
                removed += cells;
            }
        }
    }
    return removed;
}

QCoro::Task<std::optional<Teacher>> TeacherWrites::update(TeachersProvider& provider, QString schoolId,
                                                          Teacher teacher,
                                                          std::function<std::optional<Teacher>(const Teacher&)> change,
                                                          std::function<QCoro::Task<bool>(Teacher, Json)> store) {
    QPointer<TeacherWrites> queue(of(provider));
    const QString id = teacher.id;
    // Many waiters wake on one `released` signal. The first to resume takes the id, and the others
    // find it busy again and keep waiting.
    while (queue && queue->m_busy.contains(id))
        co_await emittedOrGone(queue.data(), &TeacherWrites::released);
    // The queue is gone only when its provider was destroyed, so nothing may touch `provider` from
    // here on.
    if (!queue)
        throw std::runtime_error("the teachers are no longer loaded");
    queue->m_busy.insert(id);
    // Frees the teacher for the next write however this one ends.
    struct Release {
        QPointer<TeacherWrites> queue;
        QString id;
        // The destructor runs when the coroutine ends by `co_return` or by throwing. It frees the
        // id and wakes the writes waiting for it.
        ~Release() {
            if (queue) {
                queue->m_busy.remove(id);
                emit queue->released(id);
            }
        }
    } release{queue, id};

    // Another write between the read and the write: the change is made again on what it stored.
    constexpr int attemptsAtMost = 4;
    for (int attempt = 1;; ++attempt) {
        // The row is read again on every attempt, so the change is made on what another machine
        // stored meanwhile.
        const TeachersProvider::StoredTeacher stored = co_await provider.fetchStoredTeacher(schoolId, id);
        if (!queue)
            throw std::runtime_error("the teachers are no longer loaded");
        const std::optional<Teacher> next = change(stored.teacher);
        if (!next) {
            // Nothing is written, yet the provider still takes the freshly read record so its copy
            // matches the store.
            provider.takeStoredTeacher(stored.teacher);
            co_return std::nullopt;
        }
        if (store) {
            // The stored `unavailable_slots` value is what the store's write expects to find. When
            // it is missing or not an object, an empty object stands in.
            Json expected = json::member(stored.row, "unavailable_slots");
            if (!expected.is_object())
                expected = Json::object();
            bool written = false;
            try {
                written = co_await store(*next, expected);
            } catch (const std::exception& e) {
                // Only a row-changed refusal is retried, and only for attempts 1 to 3. Any other
                // failure, or the fourth, propagates, and `Release` still frees the teacher.
                if (attempt < attemptsAtMost && BackendError::isRowChangedElsewhere(e))
                    continue;
                throw;
            }
            if (!written)
                co_return std::nullopt;
            // `provider` is used only while the queue, its child, still exists.
            if (queue)
                provider.takeStoredTeacher(*next);
            co_return next;
        }
        // Only what the change changed is written, against what the stored row holds of it.
        const Json before = stored.teacher.toJson();
        const Json after = next->toJson();
        Json values = Json::object();
        Json expected = Json::object();
        for (auto it = after.begin(); it != after.end(); ++it) {
            if (it.key() == "id" || (before.contains(it.key()) && before.at(it.key()) == it.value()))
                continue;
            values[it.key()] = it.value();
            expected[it.key()] = json::member(stored.row, it.key().c_str());
        }
        // When the change altered nothing, no write is made and the stored record is the result.
        if (values.empty()) {
            provider.takeStoredTeacher(stored.teacher);
            co_return stored.teacher;
        }
        const CheckedRowWrite written =
            co_await provider.updateTeacherFields(schoolId, id, expected, values, stored.version);
        if (written.status == CheckedRowWrite::Status::Updated)
            co_return Teacher::fromJson(written.row);
        // A write that did not report `Updated` loops to read again. After the fourth attempt it
        // fails as a row-changed refusal, which `timetableFailureText` passes through as the
        // changed-elsewhere text.
        if (attempt >= attemptsAtMost)
            throw BackendError(412, BackendError::rowChangedCode, QStringLiteral("the teacher kept changing"));
    }
}

// --- TimetableLockActions

TimetableLockActions::TimetableLockActions(TimetableLockContext context, QObject* parent)
    : QObject(parent), m_context(std::move(context)) {}

void TimetableLockActions::show(const QString& text, PromptTone tone, int durationMs) const {
    // Without prompts, for example in tests, messages are dropped.
    if (m_context.prompts)
        m_context.prompts->showMessage(text, tone, durationMs);
}

QCoro::Task<> TimetableLockActions::_handleSlotDoubleTap(QString teacherId, int day, int period) {
    // Each dialog is awaited, during which this object may be destroyed. `self` is checked after
    // every await before anything else is touched.
    QPointer<TimetableLockActions> self(this);
    if (teacherId.isEmpty() || !m_context.prompts)
        co_return;
    std::optional<Teacher> teacher;
    for (const Teacher& t : m_context.teachers->teachers())
        if (t.id == teacherId)
            teacher = t;
    const QStringList& days = m_context.editor->days();
    if (!teacher || day < 0 || day >= days.size())
        co_return;
    const QString dayName = days.at(day);
    const auto key = unavailableDayKey(teacher->unavailableSlots, dayName);
    const DayUnavailability* periods = key ? teacher->unavailableSlots.find(*key) : nullptr;
    // A period present with no reason still counts as locked and opens the unlock dialog.
    if (periods && periods->contains(period)) {
        const std::optional<QString> current = periods->value(period);
        const UnlockChoice answer = co_await m_context.prompts->chooseUnlockAction(current);
        if (!self)
            co_return;
        if (answer == UnlockChoice::EditReason) {
            LockReasonRequest request;
            request.initialReason = current;
            request.dialogTitle = QStringLiteral("تعديل سبب القفل");
            request.confirmLabel = QStringLiteral("حفظ التعديل");
            co_await _showLockReasonDialog(*teacher, dayName, period, request);
        } else if (answer == UnlockChoice::Open) {
            // Opening always frees just this one period on this day.
            co_await _toggleLock(*teacher, dayName, period, true, std::nullopt, 1, false);
        }
        co_return;
    }
    const LockChoice answer = co_await m_context.prompts->chooseLockAction();
    if (!self)
        co_return;
    const LockReasonRequest defaults;
    if (answer == LockChoice::WithReason)
        co_await _showLockReasonDialog(*teacher, dayName, period, defaults);
    else if (answer == LockChoice::Plain)
        co_await _toggleLock(*teacher, dayName, period, false, std::nullopt, 1, false);
}

QCoro::Task<> TimetableLockActions::_showLockReasonDialog(Teacher teacher, QString dayName, int period,
                                                          LockReasonRequest request) {
    QPointer<TimetableLockActions> self(this);
    if (!m_context.prompts)
        co_return;
    const std::optional<LockReasonAnswer> answer = co_await m_context.prompts->askLockReason(request);
    if (!self || !answer)
        co_return;
    const QString reason = answer->reason.trimmed();
    if (reason.isEmpty()) {
        show(QStringLiteral("يرجى إدخال سبب القفل"), PromptTone::Warning);
        co_return;
    }
    // Any period count other than 2 becomes 1.
    co_await _toggleLock(teacher, dayName, period, false, reason, answer->periodCount == 2 ? 2 : 1, answer->allDays);
}

QCoro::Task<bool> TimetableLockActions::_toggleLock(Teacher teacher, QString dayName, int period, bool unlock,
                                                    std::optional<QString> reason, int periodCount, bool allDays) {
    QPointer<TimetableLockActions> self(this);
    TimetableEditor* editor = m_context.editor;
    const QStringList workDays = editor->days();
    const int periodsPerDay = editor->periodsPerDay();
    // The warning is shown up front, but the lock still goes ahead; `applyLockChange` then locks
    // only the current period.
    if (!unlock && periodCount == 2 && period + 1 >= periodsPerDay)
        show(QStringLiteral("لا توجد حصة تالية، سيتم قفل الحصة الحالية فقط"), PromptTone::Warning);

    LockChange change;
    // Captures `change` by reference. Each attempt inside `update` recomputes it from the freshly
    // stored slots, so `store` always sends the days and periods of the attempt being written.
    std::function<std::optional<Teacher>(const Teacher&)> apply = [&](const Teacher& current) -> std::optional<Teacher> {
        change = applyLockChange(current.unavailableSlots, workDays, periodsPerDay, dayName, period, unlock, reason,
                                 periodCount, allDays);
        return current.copyWithUnavailability(change.unavailable);
    };
    // A lock closes cells: the teacher and the lessons taken off them are one write of the timetable. An
    // unlock writes the teacher alone.
    std::function<QCoro::Task<bool>(Teacher, Json)> store;
    // Only a lock with `storeUnavailable` uses the combined write that also clears cells. An
    // unlock, or a context without it, takes the field-diff path in `update`.
    if (!unlock && m_context.storeUnavailable) {
        const auto storeUnavailable = m_context.storeUnavailable;
        // Copies the function instead of reading `m_context`, so the closure does not depend on
        // `this` surviving.
        store = [storeUnavailable, &change](Teacher next, Json expected) -> QCoro::Task<bool> {
            const bool written = co_await storeUnavailable(next, change.days, change.periods, expected);
            co_return written;
        };
    }
    std::optional<Teacher> stored;
    try {
        TeachersProvider& provider = *m_context.teachers;
        const QString schoolId = m_context.schoolId;
        stored = co_await TeacherWrites::update(provider, schoolId, teacher, apply, store);
    } catch (const std::exception& e) {
        // Every failure ends with nothing changed and `false`. The message is shown only while the
        // object still exists.
        if (self)
            show(QStringLiteral("تعذّر حفظ الحصة المقفلة، لم يتغير شيء: ") + timetableFailureText(e), PromptTone::Failure);
        co_return false;
    }
    if (!self)
        co_return bool(stored);
    if (stored)
        qCDebug(lcLocks) << "stored the unavailable periods of" << teacher.id;
    co_return bool(stored);
}
