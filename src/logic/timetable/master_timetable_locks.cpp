// The master timetable's unavailable periods, slot locks and teacher row actions.
#include "logic/timetable/master_timetable_state.h"

#include "data/services/timetable_repository.h"
#include "logic/providers/classes_provider.h"
#include "logic/providers/subjects_provider.h"
#include "logic/providers/teachers_provider.h"
#include "logic/timetable/timetable_failure_text.h"
#include "logic/timetable/timetable_lock_actions.h"

#include <QLoggingCategory>
#include <QSet>

#include <stdexcept>

namespace {
Q_LOGGING_CATEGORY(lcMasterLocks, "tavro.timetable.locks", QtInfoMsg)

QString quoted(const QString& name) {
    return QStringLiteral("\"") + name + QStringLiteral("\"");
}
}  // namespace

TimetableLockActions& MasterTimetableState::lockActions() {
    if (!m_lockActions) {
        TimetableLockContext context;
        context.schoolId = m_schoolId;
        context.editor = m_editor;
        context.teachers = m_inputs.teachers;
        context.prompts = m_prompts;
        context.lessonById = [this](const QString& id) { return lessonById(id); };
        context.storeUnavailable = [this](Teacher teacher, QList<int> days, QList<int> periods, Json expected) {
            return storeUnavailable(std::move(teacher), std::move(days), std::move(periods), std::move(expected));
        };
        m_lockActions = new TimetableLockActions(std::move(context), this);
    }
    return *m_lockActions;
}

QCoro::Task<bool> MasterTimetableState::storeUnavailable(Teacher teacher, QList<int> days, QList<int> periods,
                                                         Json expected) {
    const QString teacherId = teacher.id;
    const std::function<const Lesson*(const QString&)> lessonOf = [this](const QString& id) { return lessonById(id); };
    TakeOff takeOff = [teacherId, days, periods, lessonOf](TimetableEditor& ed) {
        return takeLessonsOffCells(ed, teacherId, days, periods, lessonOf);
    };
    const bool written = co_await _storeUnavailableTakingOff(std::move(teacher), std::move(takeOff), std::move(expected), true);
    co_return written;
}

QList<LeavingBlock> MasterTimetableState::blocksOfCells(const QList<LessonCell>& cells) const {
    QList<LeavingBlock> blocks;
    for (const LessonCell& cell : cells) {
        const SlotEntry* entry = nullptr;
        for (const SlotEntry* e : m_editor->slotMap().entriesAt(cell.day, cell.period))
            if (e->isPrimary() && e->lessonId == cell.lessonId) {
                entry = e;
                break;
            }
        if (!entry)
            for (const SlotEntry* e : m_editor->slotMap().keptAsideAt(cell.day, cell.period))
                if (e->lessonId == cell.lessonId) {
                    entry = e;
                    break;
                }
        if (!entry)
            continue;
        // The period after the last one of a block of the lesson on that day in that row: the same block.
        bool joined = false;
        for (LeavingBlock& block : blocks) {
            const LessonCell& last = block.cells.last();
            if (block.entry.lessonId == cell.lessonId && block.entry.teacherId == entry->teacherId &&
                last.day == cell.day && (last.period + 1 == cell.period || last.period == cell.period)) {
                block.cells.append(cell);
                joined = true;
                break;
            }
        }
        if (!joined)
            blocks.append({*entry, {cell}});
    }
    return blocks;
}

QCoro::Task<bool> MasterTimetableState::_storeUnavailableTakingOff(Teacher teacher, TakeOff takeOff, Json expected,
                                                                bool tellStore) {
    QPointer<MasterTimetableState> self(this);
    const TimetableRepository timetableRepository = *m_inputs.timetableRepository;
    const QString schoolId = m_schoolId;
    const QString teacherId = teacher.id;
    const Json unavailable = Teacher::unavailableSlotsToJson(teacher.unavailableSlots);
    TimetableEditor* editor = m_editor;
    // The cells are read from the map when the write is sent (after a reload, from the stored timetable).
    QList<LessonCell> deleted;
    AtOnceWrite write = [timetableRepository, schoolId, teacherId, unavailable, editor, takeOff, expected,
                         &deleted](int version, std::optional<qint64> basedOn) -> QCoro::Task<qint64> {
        const std::unique_ptr<TimetableEditor> sketch = editor->sketch();
        deleted = takeOff(*sketch);
        QList<TimetableRepository::SlotCell> cells;
        for (const LessonCell& c : deleted)
            cells.append({c.lessonId, c.day, c.period});
        const TimetableRepository::SlotWrite written = co_await timetableRepository.setTeacherUnavailableSlots(
            schoolId, version, teacherId, unavailable, cells, basedOn, expected);
        co_return written.revision;
    };
    AtOnceRebase rebase;
    rebase.againWhenUnanswered = true;  // the same periods closed, the lessons on them taken off if still there
    const bool written = co_await _writeAtOnce(write, false, rebase);
    if (!self || !written)
        co_return written;
    // Stored: the lessons leave the map as they stand there now, and the rows the backend deleted leave the
    // loaded copy, so that they count as no unsaved change.
    QList<LeavingBlock> leaving;
    if (tellStore) {
        const std::unique_ptr<TimetableEditor> sketch = m_editor->sketch();
        leaving = blocksOfCells(takeOff(*sketch));
    }
    const QList<LessonCell> removed = takeOff(*m_editor);
    m_editor->forgetInLoadedCopy(deleted);
    if (!removed.isEmpty() || !deleted.isEmpty())
        qCDebug(lcMasterLocks) << "took" << removed.size() << "periods off the map," << deleted.size()
                               << "stored ones, with the unavailable periods of" << teacherId;
    m_editor->notifyChanged();
    m_editor->_checkForUnsavedChanges();
    if (!leaving.isEmpty()) {
        QStringList lines;
        for (const LeavingBlock& block : leaving)
            lines << leavingLine(block);
        tellStored(lines);
    }
    co_return true;
}

QCoro::Task<> MasterTimetableState::_handleSlotDoubleTap(QString teacherId, int day, int period) {
    co_await lockActions()._handleSlotDoubleTap(teacherId, day, period);
}

QCoro::Task<> MasterTimetableState::_toggleSlotLock(QString teacherId, int day, int period) {
    QPointer<MasterTimetableState> self(this);
    try {
        if (!m_scheduleVersion)
            throw std::runtime_error("لم يتم تحميل الجدول بنجاح");
        const TimetableRepository timetableRepository = *m_inputs.timetableRepository;
        const QString schoolId = m_schoolId;
        TimetableEditor* editor = m_editor;
        // Locking or opening, as the user saw the cell: made again (a reload for another machine's write, or
        // after no answer) it sets the same, never flips a lock stored meanwhile.
        std::optional<bool> wanted;
        bool locked = false;
        QString lessonId;
        int d = 0;
        int p = 0;
        int rowsWritten = 0;
        // The cell's lesson as the map holds it when the write is sent (after a reload, the stored one).
        AtOnceWrite lock = [timetableRepository, schoolId, editor, teacherId, day, period, &wanted, &locked, &lessonId,
                            &d, &p, &rowsWritten](int version, std::optional<qint64> basedOn) -> QCoro::Task<qint64> {
            const SlotEntry* entry = editor->_findSlot(teacherId, day, period);
            if (!entry || entry->lessonId.isEmpty())
                throw std::runtime_error("لا توجد حصة في هذه الخانة");
            if (!wanted)
                wanted = !entry->locked();
            locked = *wanted;
            lessonId = entry->lessonId;
            d = entry->dayIndex;
            p = entry->periodIndex;
            const TimetableRepository::SlotWrite written =
                co_await timetableRepository.setSlotLocked(schoolId, version, lessonId, d, p, locked, basedOn);
            rowsWritten = written.rowCount;
            co_return written.revision;
        };
        AtOnceRebase rebase;
        rebase.againWhenUnanswered = true;
        const bool written = co_await _writeAtOnce(lock, false, rebase);
        if (!self || !written)
            co_return;
        if (rowsWritten == 0)
            throw std::runtime_error("لم تعد الحصة محفوظة في هذه الخانة، احفظ الجدول أو أعد تحميله");
        m_editor->setLockedAt(lessonId, d, p, locked);
        show(locked ? QStringLiteral("تم قفل الحصة") : QStringLiteral("تم فتح الحصة"), PromptTone::Neutral, 2000);
    } catch (const std::exception& e) {
        if (self)
            show(QStringLiteral("خطأ: ") + timetableFailureText(e), PromptTone::Failure);
    }
}

QCoro::Task<> MasterTimetableState::_deleteAllLockedSlotsForTeacher(Teacher teacher) {
    QPointer<MasterTimetableState> self(this);
    for (const Teacher& t : m_inputs.teachers->teachers())
        if (t.id == teacher.id)
            teacher = t;
    QList<SlotKey> lockedKeys;
    m_editor->slotMap().forEach([&](const SlotEntry& e) {
        if (e.teacherId == teacher.id && e.isPrimary() && e.locked())
            lockedKeys.append(e.key());
    });
    // The teacher's locked rows kept aside are the teacher's locked lessons too: counted and deleted
    // with the others (their unlocked ones stay, as in the grid).
    QList<QPair<SlotKey, QString>> lockedAside;  // key and lesson: the list may change while the dialog is open
    for (const SlotMap::KeptAside& a : m_editor->slotMap().keptAside)
        if (a.key.teacherId == teacher.id && a.entry.locked())
            lockedAside.append({a.key, a.lessonId});
    const int l = int(lockedKeys.size() + lockedAside.size());
    const int u = countUnavailable(teacher.unavailableSlots);
    const QString q = quoted(shownName(teacher.name));
    if (l == 0 && u == 0) {
        show(QStringLiteral("لا توجد حصص مقفلة لهذا المعلم"), PromptTone::Neutral);
        co_return;
    }
    QString text;
    if (u > 0 && l > 0)
        text = QStringLiteral("سيتم إزالة %1 حصة مسندة مقفلة وفتح %2 خانة رمادية لـ ").arg(l).arg(u) + q +
               QStringLiteral(". هل تتابع؟");
    else if (u > 0)
        text = QStringLiteral("سيتم فتح %1 خانة رمادية (وقت عدم توفر) لـ ").arg(u) + q + QStringLiteral(". هل تتابع؟");
    else
        text = QStringLiteral("سيتم إزالة %1 حصة مسندة مقفلة من جدول ").arg(l) + q + QStringLiteral(". هل تتابع؟");
    if (!m_prompts)
        co_return;
    const bool yes = co_await m_prompts->confirmDeleteLockedSlots(text);
    if (!self || !yes || !m_shown)
        co_return;

    // The locked blocks' rows and the teacher's unavailable periods are one write, both stored or neither;
    // the blocks leave the map once it succeeded. The blocks are the teacher's locked ones in the timetable
    // the write is made on (after a reload, the stored one).
    QHash<QString, int> durations;
    for (const Lesson& lesson : m_lessons)
        durations.insert(lesson.id, std::max(1, lesson.duration));
    QSet<QString> processed;  // blocks by lesson, day and start, of the map's own removal
    const QString teacherId = teacher.id;
    const auto lessonOf = [this](const QString& id) { return lessonById(id); };
    TakeOff takeOff = [teacherId, durations, lessonOf, &processed](TimetableEditor& ed) {
        processed.clear();
        QList<SlotKey> keys;
        ed.slotMap().forEach([&](const SlotEntry& e) {
            if (e.teacherId == teacherId && e.isPrimary() && e.locked())
                keys.append(e.key());
        });
        QList<QPair<SlotKey, QString>> aside;
        for (const SlotMap::KeptAside& a : ed.slotMap().keptAside)
            if (a.key.teacherId == teacherId && a.entry.locked())
                aside.append({a.key, a.lessonId});
        QList<LessonCell> cells;
        for (const SlotKey& key : keys) {
            const SlotEntry* e = ed.slotMap().find(key);
            if (!e || e->lessonId.isEmpty())
                continue;
            const QString lessonId = e->lessonId;
            const Lesson* lesson = lessonOf(lessonId);
            const std::optional<int> duration = lesson ? std::optional<int>(std::max(1, lesson->duration)) : std::nullopt;
            if (!lesson && !e->lesson)
                continue;  // nothing says how long the block is; it stays, counted
            const int n = std::max(1, duration.value_or(e->lesson ? e->lesson->duration : 1));
            const QList<LessonCell> block = ed.lessonBlockCells(teacherId, key.day, key.period, lessonId, n);
            if (block.isEmpty())
                continue;
            const QString id = lessonId + QStringLiteral("_%1_%2").arg(key.day).arg(block.first().period);
            if (processed.contains(id))
                continue;
            processed.insert(id);
            cells += ed.removeBlockAt(teacherId, key.day, key.period, duration);
        }
        for (const auto& [key, lessonId] : aside) {
            const QList<LessonCell> block = ed.keptAsideBlockAt(teacherId, key.day, key.period, durations, lessonId);
            if (block.isEmpty())
                continue;
            const QString id = lessonId + QStringLiteral("_%1_%2").arg(block.first().day).arg(block.first().period);
            if (processed.contains(id))
                continue;
            processed.insert(id);
            cells += ed.removeKeptAsideBlockAt(teacherId, block.first().day, block.first().period, durations, lessonId);
        }
        return cells;
    };
    try {
        std::function<std::optional<Teacher>(const Teacher&)> clear = [](const Teacher& current) -> std::optional<Teacher> {
            return current.copyWithUnavailability(UnavailableSlots{});
        };
        std::function<QCoro::Task<bool>(Teacher, Json)> store = [this, takeOff](Teacher next, Json expected) -> QCoro::Task<bool> {
            const bool written = co_await _storeUnavailableTakingOff(std::move(next), takeOff, std::move(expected));
            co_return written;
        };
        TeachersProvider& provider = *m_inputs.teachers;
        const QString schoolId = m_schoolId;
        const std::optional<Teacher> stored = co_await TeacherWrites::update(provider, schoolId, teacher, clear, store);
        if (!stored)
            co_return;
    } catch (const std::exception& e) {
        if (self)
            show(QStringLiteral("تعذّر حذف الحصص المقفلة وفتح الخانات الرمادية، لم يتغير شيء: ") + timetableFailureText(e),
                 PromptTone::Failure);
        co_return;
    }
    if (!self || !m_shown)
        co_return;
    const int b = int(processed.size());
    if (b == 0)
        show(QStringLiteral("تم فتح %1 خانة رمادية لـ ").arg(u) + q, PromptTone::Neutral);
    else if (u == 0)
        show(QStringLiteral("تم حذف %1 حصة مقفلة لـ ").arg(b) + q, PromptTone::Neutral);
    else
        show(QStringLiteral("تم حذف %1 حصة مسندة مقفلة وفتح %2 خانة رمادية لـ ").arg(b).arg(u) + q, PromptTone::Neutral);
}

QCoro::Task<> MasterTimetableState::_toggleTeacherLock(Teacher teacher) {
    QPointer<MasterTimetableState> self(this);
    if (teacher.id.isEmpty() || isVacantRowId(teacher.id))
        co_return;
    std::function<std::optional<Teacher>(const Teacher&)> flip = [](const Teacher& current) -> std::optional<Teacher> {
        return current.copyWith(!current.isTimetableLocked);
    };
    try {
        TeachersProvider& provider = *m_inputs.teachers;
        const QString schoolId = m_schoolId;
        const std::optional<Teacher> stored = co_await TeacherWrites::update(provider, schoolId, teacher, flip);
        if (!self || !m_shown || !stored)
            co_return;
        show((stored->isTimetableLocked ? QStringLiteral("تم قفل جدول المعلم ") : QStringLiteral("تم فتح جدول المعلم ")) +
                 quoted(shownName(stored->name)),
             PromptTone::Neutral, 2000);
    } catch (const std::exception& e) {
        if (self && m_shown)
            show(QStringLiteral("حدث خطأ أثناء تحديث حالة القفل: ") + timetableFailureText(e), PromptTone::Failure);
    }
}

QCoro::Task<> MasterTimetableState::_clearTakhfeefExemptions() {
    QPointer<MasterTimetableState> self(this);
    if (!m_prompts)
        co_return;
    const bool yes = co_await m_prompts->confirmClearTakhfeef();
    if (!self || !yes)
        co_return;
    // The teachers as listed now; each is written from its record as it stands when its turn comes.
    const QList<Teacher> teachers = m_inputs.teachers->teachers();
    int count = 0;
    for (const Teacher& teacher : teachers) {
        std::function<std::optional<Teacher>(const Teacher&)> strip = [](const Teacher& current) -> std::optional<Teacher> {
            int removed = 0;
            const UnavailableSlots kept = withoutTakhfeef(current.unavailableSlots, &removed);
            if (removed == 0)
                return std::nullopt;
            return current.copyWithUnavailability(kept);
        };
        try {
            TeachersProvider& provider = *m_inputs.teachers;
            const QString schoolId = m_schoolId;
            const std::optional<Teacher> stored = co_await TeacherWrites::update(provider, schoolId, teacher, strip);
            if (stored)
                ++count;
        } catch (const std::exception& e) {
            qCWarning(lcMasterLocks) << "takhfeef removal stopped at" << teacher.id << errorText(e);
            if (self && m_shown)
                show(QStringLiteral("تم تحديث %1 معلم فقط، ثم تعذّر حفظ ").arg(count) + quoted(shownName(teacher.name)) +
                         QStringLiteral(": ") + timetableFailureText(e),
                     PromptTone::Failure, 6000);
            co_return;
        }
        if (!self)
            co_return;
    }
    if (!m_shown)
        co_return;
    if (count == 0)
        show(QStringLiteral("لا توجد إعفاءات تحتوي على «تخفيف»"), PromptTone::Success);
    else
        show(QStringLiteral("تم إزالة إعفاءات التخفيف من %1 معلم").arg(count), PromptTone::Success);
}

LessonSheetLine MasterTimetableState::lessonSheetLine(const Lesson& lesson) const {
    LessonSheetLine line;
    line.title = QStringLiteral("?");
    for (const SubjectModel& s : m_inputs.subjects->subjects()) {
        if (s.id == lesson.subjectId) {
            line.title = shownName(s.name);
            break;
        }
    }
    QStringList names;
    for (const QString& id : lesson.classIds) {
        for (const ClassModel& c : m_inputs.classes->classes()) {
            if (c.id == id) {
                names << shownName(c.name);
                break;
            }
        }
    }
    line.classes = QStringLiteral("الفصل: ") + (names.isEmpty() ? QStringLiteral("—") : names.join(QStringLiteral("، ")));
    line.periods = QString::number(lesson.periodsCount) + QStringLiteral(" حصص × ") +
                   (lesson.duration == 1 ? QStringLiteral("مفردة") : QStringLiteral("مزدوجة"));
    return line;
}

QCoro::Task<> MasterTimetableState::_showEditLessonsForTeacher(Teacher teacher) {
    QPointer<MasterTimetableState> self(this);
    QList<Lesson> lessons;
    for (const Lesson& l : m_lessons)
        if (l.teacherId && *l.teacherId == teacher.id)
            lessons.append(l);
    if (lessons.isEmpty()) {
        show(QStringLiteral("لا توجد حصص لهذا المعلم في الخطة"), PromptTone::Neutral);
        co_return;
    }
    if (!m_prompts)
        co_return;
    QList<LessonSheetLine> lines;
    for (const Lesson& l : lessons)
        lines.append(lessonSheetLine(l));
    const QString title = QStringLiteral("اختر الحصة لتعديلها (") + shownName(teacher.name) + QStringLiteral(")");
    const std::optional<int> chosen = co_await m_prompts->chooseLessonToEdit(title, lines);
    if (!self || !chosen || *chosen < 0 || *chosen >= lessons.size() || !m_shown)
        co_return;
    const Lesson lesson = lessons.at(*chosen);
    // A saved lesson reloads the timetable, which would drop the grid's unsaved moves: the screen's own
    // question comes first ("حفظ والمتابعة" saves them).
    if (hasUnsavedChanges()) {
        const bool mayReload = co_await confirmNavigation();
        if (!self || !mayReload || !m_shown)
            co_return;
    }
    const QString schoolId = m_schoolId;
    const bool saved = co_await m_prompts->editLessonInPlan(schoolId, lesson);
    if (!self || !saved || !m_shown)
        co_return;
    co_await _loadData();
}
