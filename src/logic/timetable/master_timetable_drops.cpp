// The drop road of the master timetable: placement, conflict menu, kick-out, swap dialog and place swap.
#include "logic/timetable/master_timetable_state.h"

#include "logic/providers/teachers_provider.h"
#include "logic/timetable/covered_periods.h"
#include "logic/timetable/drop_judgement.h"

#include <QLoggingCategory>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <tuple>
#include <utility>

namespace {
Q_LOGGING_CATEGORY(lcDrops, "tavro.timetable.drops")

// "الأحد - 1" held on one line: a narrow card would otherwise break it before the period's number.
QString dayAndPeriod(const QString& dayName, int period) {
    return dayName + QStringLiteral("\u00A0-\u00A0") + QString::number(period);
}

}  // namespace

QString MasterTimetableState::slotKey(const QString& teacherId, int day, int period) {
    return SlotKey{teacherId, day, period}.toString();
}

QString MasterTimetableState::teacherName(const QString& teacherId) const {
    const Teacher* t = m_editor->teacherById(teacherId);
    return t ? t->name : QStringLiteral("معلم");
}

QString MasterTimetableState::placeLabel(const SlotEntry& entry, int day, int period) const {
    QStringList classes;
    if (entry.lesson)
        for (const SlotClassRef& c : entry.lesson->classes)
            classes << shownName(c.name);
    const QStringList& days = m_editor->days();
    const int d = entry.dayIndex >= 0 && entry.dayIndex < days.size() ? entry.dayIndex : day;
    const QString dayName = d >= 0 && d < days.size() ? days.at(d) : QString();
    Q_UNUSED(period);
    return shownName(teacherName(entry.teacherId)) + QStringLiteral(" - ") + bracketedNames(classes) +
           QStringLiteral(" : ") + dayAndPeriod(dayName, entry.periodIndex + 1);
}

QString MasterTimetableState::lessonInfoLabel(const SlotEntry& entry, int day, int period,
                                              const QString& teacherId) const {
    QStringList classes;
    if (entry.lesson)
        for (const SlotClassRef& c : entry.lesson->classes)
            classes << shownName(c.name);
    const QStringList& days = m_editor->days();
    const QString dayName = day >= 0 && day < days.size() ? days.at(day) : (days.isEmpty() ? QString() : days.first());
    return shownName(teacherName(teacherId)) + QStringLiteral(" - ") + bracketedNames(classes) +
           QStringLiteral(" : ") + dayAndPeriod(dayName, period + 1);
}

QString MasterTimetableState::bracketedNames(const QStringList& shownNames) {
    const QString group = QLatin1Char('(') + shownNames.join(QStringLiteral(", ")) + QLatin1Char(')');
    // The first strong letter of the first name, looking into its isolate: a first-strong isolate of the
    // whole would skip the names' own isolates and always run left to right.
    bool rightToLeft = false;
    const QString first = shownNames.value(0);
    for (const QChar c : first) {
        const QChar::Direction d = c.direction();
        if (d == QChar::DirL || d == QChar::DirR || d == QChar::DirAL) {
            rightToLeft = d != QChar::DirL;
            break;
        }
    }
    const bool isolatedNames = !first.isEmpty() && (first.front() == QChar(0x2066) || first.front() == QChar(0x2067) ||
                                                   first.front() == QChar(0x2068));
    if (!isolatedNames)
        return group;  // plain names (no direction marks asked for) stay plain
    return QChar(rightToLeft ? 0x2067 : 0x2066) + group + QChar(0x2069);
}

QString MasterTimetableState::subjectNameOf(const SlotEntry& entry, const QString& fallback) {
    if (entry.lesson && !entry.lesson->subjectName.isEmpty())
        return entry.lesson->subjectName;
    return fallback;
}

void MasterTimetableState::setCarriedLesson(std::optional<DraggableLessonData> carried) {
    m_carriedLesson = std::move(carried);
    emit carriedLessonChanged();
}

void MasterTimetableState::setHighlightedTeacherId(std::optional<QString> id) {
    if (m_highlightedTeacherId == id)
        return;
    m_highlightedTeacherId = std::move(id);
    emit highlightsChanged();
}

void MasterTimetableState::setLastPlacedCellKey(std::optional<QString> key) {
    if (m_lastPlacedCellKey == key)
        return;
    m_lastPlacedCellKey = std::move(key);
    emit highlightsChanged();
}

void MasterTimetableState::clearHighlightLater(int ms) {
    QTimer::singleShot(ms, this, [this] { setHighlightedTeacherId(std::nullopt); });
}

void MasterTimetableState::_handleDropOnGrid(const QString& teacherId, int day, int period,
                                             DraggableLessonData payload, std::optional<QPoint> position) {
    emit hideHoverMenuRequested();
    const DropGesture gesture = position ? DropGesture::Drag : DropGesture::Tap;
    const DropVerdict verdict =
        judgeDrop(*m_editor, DropEditor::Master, gesture, payload, teacherId, day, period, m_nameFormat);
    if (verdict.endsCarry && m_carriedLesson)
        setCarriedLesson(std::nullopt);
    switch (verdict.outcome) {
    case DropOutcome::Ignore:
        return;
    case DropOutcome::Refuse:
        show(verdict.text, PromptTone::Failure, verdict.durationMs);
        return;
    case DropOutcome::Conflict:
        _showConflictMenu(*verdict.entry, payload, teacherId, day, period, position);
        return;
    case DropOutcome::Swap:
        _showSwapDialog(*verdict.entry, payload, teacherId, day, period);
        return;
    case DropOutcome::Place:
        break;
    }
    _assignLessonToSlot(payload, teacherId, day, period);
    setHighlightedTeacherId(teacherId);
    setLastPlacedCellKey(slotKey(teacherId, day, period));
    if (payload.sourceTeacherId && !payload.fromStore() && *payload.sourceTeacherId != teacherId)
        emit scrollToTeacherRequested(teacherId);
    QTimer::singleShot(800, this, [this] { setLastPlacedCellKey(std::nullopt); });
}

std::optional<bool> MasterTimetableState::keepPartnerOf(const DraggableLessonData& payload) const {
    if (payload.keepPartner)
        return payload.keepPartner;
    if (!payload.sourceDay || !payload.sourceTeacherId || !payload.sourcePeriod)
        return std::nullopt;
    return m_editor->_blockHasPartnerSlot(*payload.sourceTeacherId, payload.lesson.id, *payload.sourceDay,
                                          *payload.sourcePeriod, std::max(1, payload.lesson.duration));
}

void MasterTimetableState::_assignLessonToSlot(const DraggableLessonData& payload, const QString& teacherId, int day,
                                               int period) {
    TimetableEditor& ed = *m_editor;
    ed.beginEdit();
    const std::optional<bool> keep = keepPartnerOf(payload);
    ed.removeSourceBlock(payload);
    ed._putLessonBlockInMap(payload.lesson, teacherId, day, period, keep);
    setCarriedLesson(std::nullopt);
    emit hideCursorOverlayRequested();
    ed.endEdit();
}

ConflictMenuInfo MasterTimetableState::conflictMenuInfo(const SlotEntry& conflict, int day, int period) const {
    ConflictMenuInfo info;
    info.label = placeLabel(conflict, day, period);
    const QString color = conflict.lesson ? conflict.lesson->subjectColor : QString();
    info.color = color.isEmpty() ? QStringLiteral("#666666") : color;
    return info;
}

QCoro::Task<> MasterTimetableState::_showConflictMenu(SlotEntry conflict, DraggableLessonData payload, QString teacherId,
                                                      int day, int period, std::optional<QPoint> position) {
    QPointer<MasterTimetableState> self(this);
    if (!m_prompts)
        co_return;
    ConflictMenuInfo info = conflictMenuInfo(conflict, day, period);
    info.alsoLeaving = alsoLeaving(conflict, payload, teacherId, day, period);
    const ConflictChoice choice = co_await m_prompts->chooseConflictAction(info, position);
    if (!self)
        co_return;
    if (choice == ConflictChoice::KickAndPlace) {
        co_await _kickOutAndPlace(conflict, payload, teacherId, day, period);
        co_return;
    }
    if (choice != ConflictChoice::SwapAndCarry)
        co_return;
    // A partner view stands for its primary block: that block is what gets carried.
    SlotEntry carried = conflict;
    if (conflict.isPartnerView)
        if (const SlotEntry* primary = m_editor->primaryOf(conflict))
            carried = *primary;
    const QString ct = carried.teacherId;
    const int cd = carried.dayIndex;
    const int start = carried.keptAside ? carried.periodIndex : m_editor->blockStartAt(ct, cd, carried.periodIndex);
    const Lesson rebuilt = TimetableEditor::lessonFromEntry(carried, ct);
    // Read before the kick-out empties the block: the carried lesson keeps its partner's view.
    const bool keep = !carried.keptAside &&
                      m_editor->_blockHasPartnerSlot(ct, rebuilt.id, cd, start, std::max(1, rebuilt.duration));
    const std::optional<QList<LeavingBlock>> left =
        co_await _kickOutAndPlace(conflict, payload, teacherId, day, period, false);
    if (!self || !left)
        co_return;
    const QList<LeavingBlock>& leaving = *left;
    DraggableLessonData next{rebuilt, ct, cd, start};
    next.keepPartner = keep;
    setCarriedLesson(next);
    setHighlightedTeacherId(ct);
    emit scrollToTeacherRequested(ct);
    const QString carriedText = QStringLiteral("تم حمل حصة ") +
                                shownName(subjectNameOf(carried, QStringLiteral("غير معروف"))) +
                                QStringLiteral(" للمعلم ") + shownName(teacherName(ct)) +
                                QStringLiteral(". انقر على مكان لوضعها");
    // The carried block is in hand; every other one that left went to the store.
    const QStringList stored = leavingLines(leaving, carried);
    if (stored.isEmpty() && m_prompts)
        m_prompts->showNotice(TimetableNotice{carriedText, PromptTone::Guidance, 4000, QStringLiteral("swap_horiz")});
    else
        tellStored(stored, carriedText);
    clearHighlightLater(1500);
}

QList<LeavingBlock> MasterTimetableState::clearTheWay(TimetableEditor& ed, const SlotEntry& shown,
                                                     const DraggableLessonData& payload, const QString& teacherId,
                                                     int day, int period) const {
    const Lesson& lesson = payload.lesson;
    const int duration = std::max(1, lesson.duration);
    // The moved block leaves its source first, whole with the rows of it kept aside: those are moved, not
    // in the way, so they are neither kicked out nor deleted in the backend (the save writes the move).
    ed.removeSourceBlock(payload);

    // Everything in the way goes as whole blocks: every class conflict, the shown entry, and whatever
    // else holds the target row's cells, another block of the moved lesson too, so that the placement
    // overwrites nothing it did not remove and leaves no conflict behind.
    // Rows kept aside in the way (their classes, the target teacher's cells) go too.
    struct Target {
        SlotKey key;
        bool keptAside;
        QString lessonId;  // a kept-aside target: that lesson's row; empty: every row under the key
    };
    QList<Target> targets;
    for (const SlotEntry* e : ed.classConflictEntriesForBlock(lesson.classIds, day, period, lesson.id, duration))
        targets.append({e->key(), e->keptAside, e->lessonId});
    targets.append({shown.key(), shown.keptAside, shown.lessonId});
    for (int i = 0; i < duration; ++i) {
        targets.append({SlotKey{teacherId, day, period + i}, false, {}});
        targets.append({SlotKey{teacherId, day, period + i}, true, {}});
    }
    QHash<QString, int> durations;
    for (const Lesson& l : m_lessons)
        durations.insert(l.id, l.duration);
    const auto firstPeriodOf = [](const QList<LessonCell>& cells) {
        int first = cells.first().period;
        for (const LessonCell& c : cells)
            first = std::min(first, c.period);
        return first;
    };
    QList<LeavingBlock> leaving;
    for (const Target& target : targets) {
        const SlotKey& key = target.key;
        if (target.keptAside) {
            // The rows kept aside under the key (the named lesson's only), one block at a time.
            for (;;) {
                std::optional<SlotEntry> row;
                for (const SlotMap::KeptAside& a : ed.slotMap().keptAside)
                    if (a.key == key && (target.lessonId.isEmpty() || a.lessonId == target.lessonId)) {
                        row = a.entry;
                        break;
                    }
                if (!row)
                    break;
                const QList<LessonCell> cells =
                    ed.removeKeptAsideBlockAt(key.teacherId, key.day, key.period, durations, target.lessonId);
                if (cells.isEmpty())
                    break;
                row->periodIndex = firstPeriodOf(cells);
                leaving.append({*row, cells});
            }
            continue;
        }
        const SlotEntry* e = ed.slotMap().find(key);
        if (!e)
            continue;
        const SlotEntry* primary = ed.primaryOf(*e);
        SlotEntry entry = primary ? *primary : *e;
        const QList<LessonCell> cells = ed.removeBlockAt(key.teacherId, key.day, key.period);
        if (cells.isEmpty())
            continue;
        entry.periodIndex = firstPeriodOf(cells);
        leaving.append({entry, cells});
    }
    return leaving;
}

QString MasterTimetableState::leavingLine(const LeavingBlock& block) const {
    return shownName(subjectNameOf(block.entry, QStringLiteral("غير معروف"))) + QStringLiteral(" - ") +
           placeLabel(block.entry, block.entry.dayIndex, block.entry.periodIndex);
}

QStringList MasterTimetableState::leavingLines(const QList<LeavingBlock>& blocks, const SlotEntry& named) const {
    QStringList lines;
    bool skipped = false;
    for (const LeavingBlock& block : blocks) {
        const bool isNamed = !skipped && block.entry.lessonId == named.lessonId &&
                             block.cells.contains(LessonCell{named.lessonId, named.dayIndex, named.periodIndex});
        if (isNamed) {
            skipped = true;
            continue;
        }
        lines << leavingLine(block);
    }
    return lines;
}

QStringList MasterTimetableState::alsoLeaving(const SlotEntry& shown, const DraggableLessonData& payload,
                                              const QString& teacherId, int day, int period) const {
    const std::unique_ptr<TimetableEditor> sketch = m_editor->sketch();
    return leavingLines(clearTheWay(*sketch, shown, payload, teacherId, day, period), shown);
}

void MasterTimetableState::tellStored(const QStringList& lines, const QString& before) {
    if (!m_prompts || (lines.isEmpty() && before.isEmpty()))
        return;
    QString text = before;
    if (!lines.isEmpty()) {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += lines.size() == 1 ? QStringLiteral("أُخرجت إلى المخزن: ") + lines.first()
                                  : QStringLiteral("أُخرجت إلى المخزن:\n• ") + lines.join(QStringLiteral("\n• "));
    }
    if (before.isEmpty())
        show(text, PromptTone::Warning, 6000);
    else
        m_prompts->showNotice(TimetableNotice{text, PromptTone::Guidance, 6000, QStringLiteral("swap_horiz")});
}

QCoro::Task<std::optional<QList<LeavingBlock>>> MasterTimetableState::_kickOutAndPlace(
    SlotEntry shown, DraggableLessonData payload, QString teacherId, int day, int period, bool tellStore) {
    QPointer<MasterTimetableState> self(this);
    TimetableEditor& ed = *m_editor;
    const std::optional<bool> keep = keepPartnerOf(payload);
    // What is in the way leaves `in`, the block is placed; answers the blocks that left with the periods
    // they no longer hold. `on` is the conflict as the map shows it.
    const auto clearAndPlace = [&](TimetableEditor& in, const SlotEntry& on) {
        QList<LeavingBlock> blocks = clearTheWay(in, on, payload, teacherId, day, period);
        in._putLessonBlockInMap(payload.lesson, teacherId, day, period, keep);
        // A period the timetable still holds after the drop (the dropped lesson put back where it stood) is
        // not deleted: the grid shows it, and it stays stored.
        const auto stillHeld = [&in](const LessonCell& c) {
            for (const SlotEntry* e : in.slotMap().entriesAt(c.day, c.period))
                if (e->isPrimary() && e->lessonId == c.lessonId)
                    return true;
            for (const SlotEntry* e : in.slotMap().keptAsideAt(c.day, c.period))
                if (e->lessonId == c.lessonId)
                    return true;
            return false;
        };
        for (LeavingBlock& block : blocks)
            block.cells.removeIf(stillHeld);
        blocks.removeIf([](const LeavingBlock& block) { return block.cells.isEmpty(); });
        return blocks;
    };
    // The periods it deletes at once that a substitute covers are asked about before anything changes,
    // again for any the map came to put in the way while the question was open.
    QSet<QString> asked;
    for (;;) {
        const std::unique_ptr<TimetableEditor> sketch = ed.sketch();
        QList<LessonCell> unasked;
        for (const LeavingBlock& block : clearAndPlace(*sketch, shown))
            for (const LessonCell& c : block.cells)
                if (!asked.contains(coveredperiods::periodKey(c.lessonId, c.day, c.period)))
                    unasked << c;
        if (unasked.isEmpty())
            break;
        const bool goOn = co_await _confirmKickingOutCovers(unasked);
        if (!self || !goOn)
            co_return std::nullopt;
        for (const LessonCell& c : unasked)
            asked.insert(coveredperiods::periodKey(c.lessonId, c.day, c.period));
    }

    const bool cleanBefore = !ed.hasUnsavedChanges();
    auto plan = std::make_shared<CellsToDelete>();
    quint64 editsAfter = 0;
    // The edit, with what it deletes in the backend.
    const auto kickOut = [&](const SlotEntry& on) {
        ed.beginEdit();
        editsAfter = ed.editsBegun();
        // The step whose undo writes back what this deletes in the backend.
        plan->step = ed.newestStep();
        const QList<LeavingBlock> blocks = clearAndPlace(ed, on);
        plan->cells.clear();
        plan->blocks.clear();
        for (const LeavingBlock& block : blocks) {
            plan->cells += block.cells;
            plan->blocks << block.cells;
        }
        ed.notifyChanged();
        return blocks;
    };
    QList<LeavingBlock> leaving = kickOut(shown);
    setCarriedLesson(std::nullopt);

    emit hideCursorOverlayRequested();
    setHighlightedTeacherId(teacherId);
    // The block was dropped on this row, which is in view: centring it would move the rows under the
    // pointer away, so the grid stays where it is.
    clearHighlightLater(800);

    // The moved lesson's stored periods (grid and rows kept aside) as a map holds them.
    const QString movedId = payload.lesson.id;
    const auto placedCellsIn = [movedId](const TimetableEditor& in) {
        QSet<SlotKey> cells;
        in.slotMap().forEach([&](const SlotEntry& e) {
            if (e.isPrimary() && e.lessonId == movedId)
                cells.insert(e.key());
        });
        for (const SlotMap::KeptAside& a : in.slotMap().keptAside)
            if (a.lessonId == movedId)
                cells.insert(a.key);
        return cells;
    };
    const auto placedCells = [&ed, placedCellsIn] { return placedCellsIn(ed); };
    QSet<SlotKey> heldBefore;  // where the lesson stood here before the kick-out
    bool stopped = false;

    // Behind another machine's write with nothing else unsaved, the kick-out is made again on the stored
    // timetable: the same drop, and whatever stands in its way there.
    AtOnceRebase rebase;
    // Made again on the stored timetable, the kick-out deletes what still stands in its way there.
    rebase.againWhenUnanswered = true;
    rebase.ownEditOnly = [&] { return cleanBefore && ed.editsBegun() == editsAfter; };
    rebase.retract = [&] {
        if (plan->step && ed.newestStep() == plan->step)
            ed._undo();
        heldBefore = placedCells();
    };
    rebase.redo = [&] {
        // The lesson as the school holds it now, and where the stored timetable has it: another machine may
        // have moved it since. The block is taken from where it stands now; where that cannot be told, or
        // the lesson is gone, nothing is placed, and that is said.
        const Lesson* now = lessonById(movedId);
        const int duration = std::max(1, payload.lesson.duration);
        const auto stop = [&] {
            stopped = true;
            leaving.clear();
            plan->cells.clear();
            plan->blocks.clear();
            const SubjectModel* subject = ed.subjectById(payload.lesson.subjectId);
            show(QStringLiteral("⚠️ لم تُوضع حصة ") + shownName(subject ? subject->name : QStringLiteral("غير معروف")) +
                     QStringLiteral(" للمعلم ") + shownName(teacherName(teacherId)) +
                     QStringLiteral(": نُقلت أو حُذفت على جهاز آخر منذ حُملت، فأُعيد تحميل الجدول كما حُفظ. ضعها من جديد."),
                 PromptTone::Warning, 8000);
            return false;
        };
        if (!now)
            return stop();
        const int weekly = std::max(1, now->weeklyLessons);
        const QSet<SlotKey> held = placedCells();
        if (!payload.fromStore() && !ed.sourceHoldsLesson(payload)) {
            const QSet<SlotKey> moved = held - heldBefore;
            if (!moved.isEmpty()) {
                // Moved on another machine: it is taken from there, when that is one whole block.
                const SlotKey first = *std::min_element(moved.begin(), moved.end(), [](const SlotKey& a, const SlotKey& b) {
                    return std::tie(a.teacherId, a.day, a.period) < std::tie(b.teacherId, b.day, b.period);
                });
                bool oneBlock = moved.size() == duration;
                for (int i = 0; oneBlock && i < duration; ++i)
                    oneBlock = moved.contains(SlotKey{first.teacherId, first.day, first.period + i});
                if (!oneBlock)
                    return stop();
                payload.sourceTeacherId = first.teacherId;
                payload.sourceDay = first.day;
                payload.sourcePeriod = first.period;
                if (!ed.sourceHoldsLesson(payload))
                    return stop();
            } else {
                // Taken off the timetable there: placed as from the store, when its week has room (below).
                payload.sourceTeacherId.reset();
                payload.sourceDay.reset();
                payload.sourcePeriod.reset();
            }
        }
        // A row kept aside is sought by its lesson under its key (none left: nothing to remove there).
        const SlotEntry* there = ed.slotMap().find(shown.key());
        SlotEntry on = shown;
        if (!shown.keptAside && (!there || there->lessonId != shown.lessonId)) {
            // The conflict is no longer there: only the target's cells and the classes' conflicts count.
            on = SlotEntry{};
            on.teacherId = teacherId;
            on.dayIndex = day;
            on.periodIndex = period;
        }
        // After no answer the first kick-out may have been stored: the blocks it took that the stored timetable
        // no longer holds went then, and are said with what this one takes.
        QList<LeavingBlock> goneBefore;
        if (m_redoAfterNoAnswer)
            for (const LeavingBlock& block : std::as_const(leaving)) {
                bool stillThere = false;
                for (const LessonCell& c : block.cells)
                    for (const SlotEntry* e : ed.slotMap().entriesAt(c.day, c.period))
                        stillThere = stillThere || (e->lessonId == c.lessonId);
                if (!stillThere)
                    goneBefore.append(block);
            }
        // Never more of the lesson than its week holds (a store card whose lesson was placed there meanwhile,
        // a block taken off there whose place is taken since): tried on a copy of the map first, so that a
        // kick-out refused here leaves nothing to undo, in the editors without a history too.
        {
            const std::unique_ptr<TimetableEditor> sketch = ed.sketch();
            clearAndPlace(*sketch, on);
            if (placedCellsIn(*sketch).size() > std::max<qsizetype>(weekly, held.size()))
                return stop();
        }
        leaving = goneBefore + kickOut(on);
        return true;
    };
    try {
        co_await _deleteCellsOf(plan, rebase);
    } catch (const std::exception& e) {
        qCDebug(lcDrops).noquote() << QStringLiteral("خطأ في حفظ إزالة التعارضات: ") + errorText(e);
    }
    if (!self)
        co_return leaving;
    ed._checkForUnsavedChanges();
    // Said once the write is made: made again on a reloaded timetable, it removed what stood there then.
    if (tellStore && !stopped) {
        QStringList lines;
        for (const LeavingBlock& block : leaving)
            lines << leavingLine(block);
        tellStored(lines);
    }
    co_return leaving;
}

SwapDialogInfo MasterTimetableState::swapDialogInfo(const SlotEntry& occupant, const DraggableLessonData& payload) const {
    SwapDialogInfo info;
    // A lesson whose source no longer holds it (carried after swap and carry) has no place to swap
    // with: it is placed as one from the store, by the kick-out.
    info.fromStore = payload.fromStore() || !m_editor->sourceHoldsLesson(payload);
    info.subjectName = subjectNameOf(occupant, QStringLiteral("غير معروف"));
    const int occupantDuration = occupant.lesson ? occupant.lesson->duration : 1;
    if (!info.fromStore) {
        const QStringList classIds = occupant.lesson ? occupant.lesson->classIdsStored : QStringList{};
        info.busyMessage = m_editor->_checkClassBusy(classIds, *payload.sourceDay, payload.sourcePeriod.value_or(0),
                                                     occupant.lessonId, occupantDuration);
    }
    // A kept-aside row never moves: it can only be removed.
    info.swapAllowed = info.fromStore ||
                       (!info.busyMessage && std::max(1, payload.lesson.duration) == 1 && occupantDuration == 1 &&
                        !occupant.isPartnerView && !occupant.keptAside);
    return info;
}

QCoro::Task<> MasterTimetableState::_showSwapDialog(SlotEntry occupant, DraggableLessonData payload, QString teacherId,
                                                    int day, int period) {
    QPointer<MasterTimetableState> self(this);
    if (!m_prompts)
        co_return;
    SwapDialogInfo info = swapDialogInfo(occupant, payload);
    info.alsoLeaving = alsoLeaving(occupant, payload, teacherId, day, period);
    const SwapChoice choice = co_await m_prompts->chooseSwapAction(info);
    if (!self)
        co_return;
    if (choice == SwapChoice::KickOut || (choice == SwapChoice::Swap && info.fromStore))
        co_await _kickOutAndPlace(occupant, payload, teacherId, day, period);
    else if (choice == SwapChoice::Swap && info.swapAllowed)
        _performSwap(occupant, payload, teacherId, day, period);
}

void MasterTimetableState::_performSwap(const SlotEntry& occupant, const DraggableLessonData& payload,
                                        const QString& teacherId, int day, int period) {
    TimetableEditor& ed = *m_editor;
    if (occupant.keptAside)
        return;
    ed.beginEdit();
    const QString occupantTeacher =
        occupant.lesson && occupant.lesson->teacherId && !occupant.lesson->teacherId->isEmpty()
            ? *occupant.lesson->teacherId
            : teacherId;
    const Lesson other = TimetableEditor::lessonFromEntry(occupant, occupantTeacher);
    if (payload.fromStore() || !ed.sourceHoldsLesson(payload)) {
        if (m_prompts)
            m_prompts->showErrorDialog(QStringLiteral("تنبيه"),
                                       QStringLiteral("لا يمكن التبديل لأن الحصة قادمة من المخزن (استخدم خيار الإزالة)"));
        return;
    }
    const Lesson& lesson = payload.lesson;
    const QString sourceTeacher = payload.sourceTeacherId.value_or(teacherId);
    const int sourceDay = *payload.sourceDay;
    const int sourcePeriod = payload.sourcePeriod.value_or(0);
    const int otherDuration = std::max(1, other.duration);
    const int otherStart = ed.blockStartAt(teacherId, day, period, otherDuration);
    const bool keepOwn = keepPartnerOf(payload).value_or(false);
    const bool keepOther = ed._blockHasPartnerSlot(occupantTeacher, other.id, day, otherStart, otherDuration);

    ed.removeSourceBlock(payload);
    ed.removeLessonBlock(occupantTeacher, day, otherStart, other.id, otherDuration);
    ed._putLessonBlockInMap(lesson, teacherId, day, otherStart, keepOwn);
    ed._putLessonBlockInMap(other, sourceTeacher, sourceDay, sourcePeriod, keepOther);
    ed.notifyChanged();
    setHighlightedTeacherId(teacherId);
    emit scrollToTeacherRequested(teacherId);
    clearHighlightLater(800);
    ed._checkForUnsavedChanges();
    DraggableLessonData next{other, sourceTeacher, sourceDay, sourcePeriod};
    next.keepPartner = keepOther;
    setCarriedLesson(next);
    setHighlightedTeacherId(sourceTeacher);
    if (m_prompts)
        m_prompts->showNotice(TimetableNotice{QStringLiteral("تم التبديل ✅ الآن اختر مكاناً للحصة المحمولة"),
                                              PromptTone::Guidance, 3000, QStringLiteral("swap_horiz"), true, true});
}
