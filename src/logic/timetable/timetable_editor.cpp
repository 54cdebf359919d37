#include "logic/timetable/timetable_editor.h"

#include <QLoggingCategory>

#include <algorithm>
#include <optional>
#include <utility>

namespace {
Q_LOGGING_CATEGORY(lcEditor, "tavro.timetable", QtInfoMsg)

int positive(int v) { return v > 0 ? v : 1; }

// The lesson of the kept-aside row under `at` (that of `onlyLessonId` when given, else the first row there)
// and the length of its blocks: the study plan's duration, else the row's lesson's.
std::optional<std::pair<QString, int>> keptAsideLessonAt(const QList<SlotMap::KeptAside>& aside, const SlotKey& at,
                                                         const QHash<QString, int>& durations,
                                                         const QString& onlyLessonId) {
    const auto hit = std::find_if(aside.cbegin(), aside.cend(), [&](const SlotMap::KeptAside& a) {
        return a.key == at && (onlyLessonId.isEmpty() || a.lessonId == onlyLessonId);
    });
    if (hit == aside.cend())
        return std::nullopt;
    return std::pair{hit->lessonId, positive(durations.value(hit->lessonId, hit->lesson ? hit->lesson->duration : 1))};
}

// The stored row of a primary entry: school_id, lesson_id, day_index, period_index, assigned_room_id,
// is_locked (null when the entry lacks it).
Json saveRowOf(const SlotEntry& e, const std::string& school) {
    Json row = Json::object();
    row["school_id"] = school;
    row["lesson_id"] = e.lessonId.toStdString();
    row["day_index"] = e.dayIndex;
    row["period_index"] = e.periodIndex;
    row["assigned_room_id"] = e.assignedRoomId;
    row["is_locked"] = e.isLocked.value_or(Json(nullptr));
    return row;
}

std::optional<QString> nonEmpty(const std::optional<QString>& s) {
    if (!s || s->isEmpty())
        return std::nullopt;
    return s;
}

bool intersects(const QStringList& classIds, const QSet<QString>& classSet) {
    if (classSet.isEmpty())
        return false;
    for (const QString& id : classIds)
        if (classSet.contains(id))
            return true;
    return false;
}

}  // namespace

TimetableEditor::TimetableEditor(EditorPolicy policy, const QList<Teacher>* teachers,
                                 const QList<SubjectModel>* subjects, const QList<ClassModel>* classes,
                                 QObject* parent)
    : QObject(parent),
      m_policy(policy),
      m_teachers(teachers),
      m_subjects(subjects),
      m_classes(classes),
      m_days(School::defaultWorkDays()) {}

void TimetableEditor::setWorkDays(QStringList days, int periodsPerDay) {
    m_days = std::move(days);
    m_periodsPerDay = periodsPerDay;
}

const Teacher* TimetableEditor::teacherById(const QString& id) const {
    if (!m_teachers || id.isEmpty())
        return nullptr;
    // The index is a hint: the provider may have replaced or reordered its list since.
    const auto it = m_teacherIndex.constFind(id);
    if (it != m_teacherIndex.cend() && *it < m_teachers->size() && m_teachers->at(*it).id == id)
        return &m_teachers->at(*it);
    m_teacherIndex.clear();
    const Teacher* found = nullptr;
    for (qsizetype i = 0; i < m_teachers->size(); ++i) {
        const QString& tid = m_teachers->at(i).id;
        if (!m_teacherIndex.contains(tid))
            m_teacherIndex.insert(tid, i);
        if (!found && tid == id)
            found = &m_teachers->at(i);
    }
    return found;
}

const SubjectModel* TimetableEditor::subjectById(const QString& id) const {
    if (!m_subjects)
        return nullptr;
    for (const SubjectModel& s : *m_subjects)
        if (s.id == id)
            return &s;
    return nullptr;
}

// --- Load and save

SlotMapLoadReport TimetableEditor::loadRows(const QList<SlotRow>& rows) {
    SlotMapLoadReport report;

    // Block index of every slot: a lesson's slots sorted by day, then period, numbered from 0, divided
    // by the duration of the first row's lesson.
    struct Pos {
        long long day;
        long long period;
    };
    QHash<QString, QList<Pos>> byLesson;
    QHash<QString, int> firstDuration;
    for (const SlotRow& row : rows) {
        if (!row.lesson || row.lesson->id.isEmpty())
            continue;
        const QString& id = row.lesson->id;
        if (!firstDuration.contains(id))
            firstDuration.insert(id, row.lesson->duration);
        byLesson[id].append(Pos{row.day.value_or(0), row.period.value_or(0)});
    }
    QHash<QString, QHash<QPair<long long, long long>, int>> blockIndex;
    for (auto it = byLesson.begin(); it != byLesson.end(); ++it) {
        QList<Pos>& list = *it;
        std::stable_sort(list.begin(), list.end(), [](const Pos& a, const Pos& b) {
            return a.day != b.day ? a.day < b.day : a.period < b.period;
        });
        const int d = firstDuration.value(it.key(), 1);
        auto& table = blockIndex[it.key()];
        for (qsizetype i = 0; i < list.size(); ++i)
            table.insert({list[i].day, list[i].period}, int(i / d));
    }

    // Vacant lessons: each run of one lesson's consecutive periods on a day takes the first vacant row
    // whose cells are all free, so that lessons of other classes at the same time show side by side
    // and a block stays in one row.
    QHash<QString, int> vacantRowOf;  // lesson id, day and period joined by "_" → row number
    {
        QHash<QString, QList<long long>> periodsOf;  // lesson id and day joined by "_" → periods
        QList<QPair<QString, long long>> order;
        for (const SlotRow& row : rows) {
            if (!row.lesson || !row.lesson->isVacant())
                continue;
            const long long day = row.day.value_or(-1);
            const std::optional<long long> period = row.period;
            if (day < 0 || day >= m_days.size() || !period)
                continue;
            const QString& lessonId = row.lessonId;
            const QString key = lessonId + QLatin1Char('_') + QString::number(day);
            auto it = periodsOf.find(key);
            if (it == periodsOf.end()) {
                it = periodsOf.insert(key, {});
                order.append({lessonId, day});
            }
            if (!it->contains(*period))
                it->append(*period);
        }
        QSet<QString> taken;  // row number, day and period joined by "_"
        const auto cell = [](int n, long long day, long long period) {
            return QString::number(n) + QLatin1Char('_') + QString::number(day) + QLatin1Char('_') +
                   QString::number(period);
        };
        for (const auto& [lessonId, day] : order) {
            QList<long long> periods = periodsOf.value(lessonId + QLatin1Char('_') + QString::number(day));
            std::sort(periods.begin(), periods.end());
            for (qsizetype first = 0; first < periods.size();) {
                qsizetype last = first;
                while (last + 1 < periods.size() && periods[last + 1] == periods[last] + 1)
                    ++last;
                int n = 1;
                for (;; ++n) {
                    bool free = true;
                    for (qsizetype i = first; free && i <= last; ++i)
                        free = !taken.contains(cell(n, day, periods[i]));
                    if (free)
                        break;
                }
                for (qsizetype i = first; i <= last; ++i) {
                    taken.insert(cell(n, day, periods[i]));
                    vacantRowOf.insert(lessonId + QLatin1Char('_') + QString::number(day) + QLatin1Char('_') +
                                           QString::number(periods[i]),
                                       n);
                }
                first = last + 1;
            }
        }
    }

    SlotMap map;
    QHash<QString, SlotLessonPtr> lessons;  // one shared lesson map per lesson of this load
    for (const SlotRow& row : rows) {
        if (!row.lesson) {
            ++report.skippedNoLesson;
            continue;
        }
        const QString& lessonId = row.lessonId;
        const QString& embeddedId = row.lesson->id;
        SlotLessonPtr lesson = lessons.value(embeddedId);
        if (!lesson || embeddedId.isEmpty()) {
            // The lesson's classes as the school names them, in the lesson's order; unknown ones left out.
            SlotRowLesson named = *row.lesson;
            QList<SlotClassRef> classes;
            Json classesJson = Json::array();
            for (const QString& cid : named.classIds) {
                if (!m_classes)
                    break;
                for (const ClassModel& cls : *m_classes)
                    if (cls.id == cid) {
                        classes.append(SlotClassRef{cls.id, cls.name});
                        classesJson.push_back(Json{{"id", cls.id.toStdString()}, {"name", cls.name.toStdString()}});
                        break;
                    }
            }
            named.classes = std::move(classes);
            named.row["classes"] = std::move(classesJson);
            lesson = SlotLesson::fromRow(std::move(named));
            if (!embeddedId.isEmpty())
                lessons.insert(embeddedId, lesson);
        }
        const long long day = row.day.value_or(-1);
        const std::optional<long long> period = row.period;
        if (day < 0 || day >= m_days.size() || !period) {
            ++report.skippedDays;
            continue;
        }
        QString teacher;
        if (const auto own = nonEmpty(lesson->teacherId))
            teacher = *own;
        else
            teacher = vacantRowId(vacantRowOf.value(lessonId + QLatin1Char('_') + QString::number(day) +
                                                        QLatin1Char('_') + QString::number(*period),
                                                    1));

        SlotEntry entry;
        entry.lessonId = lessonId;
        entry.teacherId = teacher;
        entry.dayIndex = int(day);
        entry.periodIndex = int(*period);
        entry.lesson = lesson;
        entry.loaded = true;
        entry.id = row.id;
        entry.schoolId = row.schoolId;
        entry.assignedRoomId = row.assignedRoomId;
        entry.scheduleVersion = row.scheduleVersion;
        const Json& stored = row.isLocked;
        if (m_policy.strictLockedValue)
            entry.isLocked = Json(_isLockedValue(stored));
        else
            entry.isLocked = stored;

        // A row of another lesson under a key a lesson already holds stays out of the grid but is
        // written back by the save: the backend keeps both.
        if (const SlotEntry* taken = map.find(entry.key()); taken && taken->isPrimary() && taken->lessonId != lessonId) {
            Json aside = Json::object();
            aside["school_id"] = entry.schoolId;
            aside["lesson_id"] = lessonId.toStdString();
            aside["day_index"] = entry.dayIndex;
            aside["period_index"] = entry.periodIndex;
            aside["assigned_room_id"] = entry.assignedRoomId;
            aside["is_locked"] = *entry.isLocked;
            SlotEntry asideEntry = entry;
            asideEntry.keptAside = true;
            map.keptAside.append(SlotMap::KeptAside{std::move(aside), entry.key(), lessonId, lesson, std::move(asideEntry)});
            ++report.keptAside;
            continue;
        }
        map.insert(entry);

        if (!lesson->partnerTeacherId)
            continue;
        bool partnerView = true;
        if (lesson->partnerLessonIndices) {
            const QList<int>& indices = *lesson->partnerLessonIndices;
            const auto table = blockIndex.constFind(embeddedId);
            const std::optional<int> b =
                table != blockIndex.cend() && table->contains({day, *period})
                    ? std::optional<int>(table->value({day, *period}))
                    : std::nullopt;
            partnerView = !indices.isEmpty() && b && indices.contains(*b);
        }
        if (!partnerView)
            continue;
        SlotEntry view = entry;
        view.teacherId = *lesson->partnerTeacherId;
        view.isPartnerView = true;
        // The partner's own lesson in that cell stays: a view is display only.
        if (const SlotEntry* there = map.find(view.key()); there && there->isPrimary())
            continue;
        map.insert(std::move(view));
    }
    map.keptAside.squeeze();
    m_slotMap = std::move(map);
    invalidateCounts();
    if (report.keptAside || report.skippedDays)
        qCDebug(lcEditor) << "load:" << report.keptAside << "rows kept aside," << report.skippedDays
                          << "rows outside the work days";
    emit slotMapChanged();
    return report;
}

QList<LessonCell> TimetableEditor::_cleanConflicts(const QHash<QString, int>& durations) {
    QList<LessonCell> removed;
    if (!m_teachers)
        return removed;
    for (const Teacher& teacher : *m_teachers) {
        for (const auto& [dayName, periods] : teacher.unavailableSlots) {
            // The work day this key stands for, by the same rule as the availability test.
            int day = -1;
            for (qsizetype d = 0; day < 0 && d < m_days.size(); ++d)
                if (unavailableDayKey(teacher.unavailableSlots, m_days.at(d)) == dayName)
                    day = int(d);
            if (day < 0)
                continue;
            for (const auto& [period, reason] : periods) {
                Q_UNUSED(reason);
                if (const SlotEntry* e = m_slotMap.find(teacher.id, day, period); e && !e->lessonId.isEmpty())
                    removed += removeBlockAt(teacher.id, day, period, positive(durations.value(e->lessonId, 1)));
                removed += removeKeptAsideBlockAt(teacher.id, day, period, durations);
            }
        }
    }
    if (!removed.isEmpty()) {
        qCDebug(lcEditor) << "⚠️ تم تنظيف الجدول: تم طرد حصص كانت في أماكن مقفلة.";
        emit slotMapChanged();
    }
    return removed;
}

QList<LessonCell> TimetableEditor::removeKeptAsideBlockAt(const QString& teacherId, int day, int period,
                                                          std::optional<int> duration) {
    QHash<QString, int> durations;
    if (duration)
        if (const SlotEntry* e = m_slotMap.keptAsideAt(SlotKey{teacherId, day, period}))
            durations.insert(e->lessonId, *duration);
    return removeKeptAsideBlockAt(teacherId, day, period, durations);
}

QList<LessonCell> TimetableEditor::keptAsideBlockAt(const QString& teacherId, int day, int period,
                                                    const QHash<QString, int>& durations,
                                                    const QString& onlyLessonId) const {
    const auto row = keptAsideLessonAt(m_slotMap.keptAside, {teacherId, day, period}, durations, onlyLessonId);
    return row ? lessonBlockCells(teacherId, day, period, row->first, row->second) : QList<LessonCell>{};
}

QList<LessonCell> TimetableEditor::removeKeptAsideBlockAt(const QString& teacherId, int day, int period,
                                                          const QHash<QString, int>& durations,
                                                          const QString& onlyLessonId) {
    const auto row = keptAsideLessonAt(m_slotMap.keptAside, {teacherId, day, period}, durations, onlyLessonId);
    return row ? removeLessonBlock(teacherId, day, period, row->first, row->second) : QList<LessonCell>{};
}

QList<LessonCell> TimetableEditor::lessonBlockCells(const QString& teacherId, int day, int period,
                                                    const QString& lessonId, int duration) const {
    // A row kept aside is part of its lesson like a grid entry: two lessons of a teacher stored in the
    // same periods load with their periods shared out between the grid and the list, in row order.
    QHash<int, int> asideRows;  // period → the lesson's rows kept aside there
    for (const SlotMap::KeptAside& a : m_slotMap.keptAside)
        if (a.lessonId == lessonId && a.key.teacherId == teacherId && a.key.day == day)
            ++asideRows[a.key.period];
    const auto inGrid = [&](int p) {
        const SlotEntry* e = m_slotMap.find(teacherId, day, p);
        return e && e->isPrimary() && e->lessonId == lessonId;
    };
    const auto holds = [&](int p) { return inGrid(p) || asideRows.contains(p); };
    QList<LessonCell> cells;
    if (!holds(period))
        return cells;
    const int n = positive(duration);
    int runStart = period;
    while (holds(runStart - 1))
        --runStart;
    const int start = runStart + ((period - runStart) / n) * n;
    for (int p = start; p < start + n; ++p) {
        if (inGrid(p))
            cells.append(LessonCell{lessonId, day, p});
        for (int i = asideRows.value(p); i > 0; --i)
            cells.append(LessonCell{lessonId, day, p});
    }
    return cells;
}

QList<LessonCell> TimetableEditor::removeLessonBlock(const QString& teacherId, int day, int period,
                                                     const QString& lessonId, int duration) {
    const QList<LessonCell> cells = lessonBlockCells(teacherId, day, period, lessonId, duration);
    QSet<int> periods;
    for (const LessonCell& cell : cells)
        periods.insert(cell.period);
    for (const int p : std::as_const(periods)) {
        const SlotKey own{teacherId, day, p};
        if (const SlotEntry* e = m_slotMap.find(own); e && e->isPrimary() && e->lessonId == lessonId) {
            const std::optional<QString> partner = e->lesson ? e->lesson->partnerTeacherId : std::nullopt;
            m_slotMap.remove(own);
            if (const auto theirs = nonEmpty(partner))
                if (const SlotEntry* v = m_slotMap.find(*theirs, day, p); v && v->lessonId == lessonId)
                    m_slotMap.remove(SlotKey{*theirs, day, p});
        }
        m_slotMap.keptAside.removeIf(
            [&](const SlotMap::KeptAside& a) { return a.lessonId == lessonId && a.key == own; });
    }
    if (!cells.isEmpty())
        invalidateCounts();
    return cells;
}

QList<LessonCell> TimetableEditor::sourceBlockCells(const DraggableLessonData& payload) const {
    if (!payload.sourceTeacherId || !payload.sourceDay || !payload.sourcePeriod)
        return {};
    return lessonBlockCells(*payload.sourceTeacherId, *payload.sourceDay, *payload.sourcePeriod, payload.lesson.id,
                            positive(payload.lesson.duration));
}

QList<LessonCell> TimetableEditor::removeSourceBlock(const DraggableLessonData& payload) {
    if (!payload.sourceTeacherId || !payload.sourceDay || !payload.sourcePeriod)
        return {};
    return removeLessonBlock(*payload.sourceTeacherId, *payload.sourceDay, *payload.sourcePeriod, payload.lesson.id,
                             positive(payload.lesson.duration));
}

bool TimetableEditor::removeKeptAsideRow(const SlotKey& key, const QString& lessonId) {
    QList<SlotMap::KeptAside>& aside = m_slotMap.keptAside;
    for (qsizetype i = 0; i < aside.size(); ++i)
        if (aside.at(i).key == key && aside.at(i).lessonId == lessonId) {
            aside.removeAt(i);
            invalidateCounts();
            return true;
        }
    return false;
}

void TimetableEditor::markSaved() {
    m_loadedSlotMap = m_slotMap;
    // The backend now holds this map: no step's deleted rows are to be written back any more.
    for (HistoryStep& step : m_historySteps)
        step.deletedInBackend = {};
    if (m_hasUnsavedChanges) {
        m_hasUnsavedChanges = false;
        emit unsavedChanged(false);
    }
}

void TimetableEditor::markSavedAs(SlotMap written) {
    m_loadedSlotMap = std::move(written);
    for (HistoryStep& step : m_historySteps)
        step.deletedInBackend = {};
    _checkForUnsavedChanges();
}

StoredRows TimetableEditor::forgetInLoadedCopy(const QList<LessonCell>& cells) {
    StoredRows gone;
    for (const LessonCell& cell : cells) {
        QList<SlotKey> keys;
        for (const SlotEntry* e : m_loadedSlotMap.entriesAt(cell.day, cell.period))
            if (e->lessonId == cell.lessonId) {
                keys.append(e->key());
                gone.entries.append(*e);
            }
        for (const SlotKey& k : keys)
            m_loadedSlotMap.remove(k);
        m_loadedSlotMap.keptAside.removeIf([&](const SlotMap::KeptAside& a) {
            const bool hit = a.lessonId == cell.lessonId && a.key.day == cell.day && a.key.period == cell.period;
            if (hit)
                gone.keptAside.append(a);
            return hit;
        });
    }
    return gone;
}

void TimetableEditor::restoreInLoadedCopy(const StoredRows& rows) {
    for (const SlotEntry& e : rows.entries)
        m_loadedSlotMap.insert(e);
    m_loadedSlotMap.keptAside.append(rows.keptAside);
}

QList<Json> TimetableEditor::insertRows(const StoredRows& rows, const QString& schoolId, int scheduleVersion) {
    QList<Json> out;
    // As the save writes them: a missing lock is false, a blank room none.
    const auto blockOf = [&rows](const QString& lessonId, int day, int period) -> Json {
        for (qsizetype i = 0; i < rows.blocks.size(); ++i)
            if (rows.blocks.at(i).contains(LessonCell{lessonId, day, period}))
                return QString::number(i).toStdString();
        return nullptr;
    };
    const auto complete = [&](Json row, Json block) {
        if (!block.is_null())
            row["block"] = std::move(block);
        row["school_id"] = schoolId.toStdString();
        row["schedule_version"] = scheduleVersion;
        if (row["is_locked"].is_null())
            row["is_locked"] = false;
        if (const auto room = json::textOf(row["assigned_room_id"]); !room || room->trimmed().isEmpty())
            row["assigned_room_id"] = nullptr;
        out.append(std::move(row));
    };
    for (const SlotEntry& e : rows.entries)
        if (!e.isPartnerView)
            complete(saveRowOf(e, {}), blockOf(e.lessonId, e.dayIndex, e.periodIndex));
    for (const SlotMap::KeptAside& aside : rows.keptAside)
        complete(aside.row, blockOf(aside.lessonId, aside.key.day, aside.key.period));
    return out;
}

QList<Json> TimetableEditor::saveRows(const QString& schoolId) const {
    QList<Json> rows;
    rows.reserve(m_slotMap.size() + m_slotMap.keptAside.size());
    const std::string school = schoolId.toStdString();
    m_slotMap.forEach([&](const SlotEntry& e) {
        if (!e.isPartnerView)
            rows.append(saveRowOf(e, school));
    });
    for (const SlotMap::KeptAside& aside : m_slotMap.keptAside) {
        Json row = aside.row;
        row["school_id"] = school;
        rows.append(std::move(row));
    }
    return rows;
}

int TimetableEditor::clearRoomsOutside(const QSet<QString>& roomIds) {
    const auto gone = [&](const Json& room) {
        const std::optional<QString> id = json::textOf(room);
        return id && !id->trimmed().isEmpty() && !roomIds.contains(id->trimmed().toLower());
    };
    int cleared = 0;
    QList<SlotEntry> changed;
    m_slotMap.forEach([&](const SlotEntry& e) {
        if (gone(e.assignedRoomId)) {
            changed.append(e);
            changed.last().assignedRoomId = nullptr;
            if (e.isPrimary())
                ++cleared;
        }
    });
    for (SlotEntry& e : changed)
        m_slotMap.insert(std::move(e));
    for (SlotMap::KeptAside& aside : m_slotMap.keptAside)
        if (gone(json::member(aside.row, "assigned_room_id"))) {
            aside.row["assigned_room_id"] = nullptr;
            aside.entry.assignedRoomId = nullptr;
            ++cleared;
        }
    if (cleared > 0)
        notifyChanged();
    return cleared;
}

// --- Primitives

const SlotEntry* TimetableEditor::_findSlot(const QString& teacherId, int day, int period) const {
    return m_slotMap.find(teacherId, day, period);
}

bool TimetableEditor::_isTeacherAvailable(const QString& teacherId, int day, int period) const {
    const bool inWeek = day >= 0 && day < m_days.size();
    if (!inWeek && !m_policy.outsideWorkDaysAvailable)
        return false;
    const Teacher* teacher = teacherById(teacherId);
    if (!teacher || !inWeek)
        return true;
    return teacher->isAvailable(m_days.at(day), period);
}

bool TimetableEditor::_isTeacherAvailableBlock(const QString& teacherId, int day, int start, int duration,
                                               const DraggableLessonData* moving) const {
    std::optional<LeftCells> left;
    if (m_policy.occupiedCellsUnavailable)
        left = leftBy(moving);
    for (int i = 0; i < duration; ++i) {
        const int p = start + i;
        if (p >= m_periodsPerDay)
            return false;
        if (!_isTeacherAvailable(teacherId, day, p))
            return false;
        if (m_policy.occupiedCellsUnavailable && cellTaken(teacherId, day, p, left))
            return false;
    }
    return true;
}

std::optional<TimetableEditor::LeftCells> TimetableEditor::leftBy(const DraggableLessonData* moving) const {
    if (!moving)
        return std::nullopt;
    const QList<LessonCell> cells = sourceBlockCells(*moving);
    if (cells.isEmpty())
        return std::nullopt;
    LeftCells left;
    left.lessonId = moving->lesson.id;
    left.row = *moving->sourceTeacherId;
    left.day = *moving->sourceDay;
    for (const LessonCell& cell : cells) {
        left.periods.insert(cell.period);
        if (const SlotEntry* e = m_slotMap.find(left.row, left.day, cell.period); e && e->lesson)
            if (const auto partner = nonEmpty(e->lesson->partnerTeacherId))
                left.partner = *partner;
    }
    return left;
}

bool TimetableEditor::cellTaken(const QString& teacherId, int day, int period,
                                const std::optional<LeftCells>& left) const {
    const bool leaving = left && left->day == day && left->periods.contains(period) &&
                         (teacherId == left->row || (!left->partner.isEmpty() && teacherId == left->partner));
    if (!leaving)
        return occupantAt(teacherId, day, period) != nullptr;
    const SlotKey key{teacherId, day, period};
    if (const SlotEntry* e = m_slotMap.find(key); e && e->lessonId != left->lessonId)
        return true;
    for (const SlotMap::KeptAside& a : m_slotMap.keptAside)
        if (a.key == key && a.lessonId != left->lessonId)
            return true;
    return false;
}

int TimetableEditor::_findBlockStartPeriod(const QString& teacherId, int day, int period,
                                           const QString& lessonId) const {
    int result = period;
    for (int p = period; p >= 0; --p) {
        const SlotEntry* e = m_slotMap.find(teacherId, day, p);
        if (!e || e->lessonId != lessonId)
            break;
        result = p;
    }
    return result;
}

int TimetableEditor::blockStartAt(const QString& teacherId, int day, int period, std::optional<int> duration) const {
    const SlotEntry* e = m_slotMap.find(teacherId, day, period);
    if (!e)
        return period;
    const int n = positive(duration.value_or(e->lesson ? e->lesson->duration : 1));
    const int runStart = _findBlockStartPeriod(teacherId, day, period, e->lessonId);
    return runStart + ((period - runStart) / n) * n;
}

int TimetableEditor::_countSlotsForLesson(const QString& teacherId, const QString& lessonId) const {
    int n = 0;
    m_slotMap.forEach([&](const SlotEntry& e) {
        if (!e.isPartnerView && e.teacherId == teacherId && e.lessonId == lessonId)
            ++n;
    });
    return n;
}

bool TimetableEditor::_blockHasPartnerSlot(const QString& teacherId, const QString& lessonId, int day, int start,
                                           int duration) const {
    const SlotEntry* e = m_slotMap.find(teacherId, day, start);
    if (!e || !e->lesson || !e->lesson->partnerTeacherId)
        return false;
    const QString& partner = *e->lesson->partnerTeacherId;
    for (int i = 0; i < duration; ++i) {
        const SlotEntry* p = m_slotMap.find(partner, day, start + i);
        if (p && p->lessonId == lessonId)
            return true;
    }
    return false;
}

void TimetableEditor::_putLessonBlockInMap(const Lesson& lesson, const QString& teacherId, int day, int start,
                                           std::optional<bool> keepPartner) {
    const int duration = positive(lesson.duration);
    std::optional<int> blockIndex;
    if (!keepPartner)
        blockIndex = _countSlotsForLesson(teacherId, lesson.id) / duration;
    for (int i = 0; i < duration; ++i)
        _putLessonInMap(lesson, teacherId, day, start + i, blockIndex, keepPartner);
}

SlotLessonPtr TimetableEditor::makeLessonMap(const Lesson& lesson, const QString& teacherId) const {
    Json map = lesson.toJson();
    map["id"] = lesson.id.toStdString();
    map["teacher_id"] = teacherId.toStdString();
    const SubjectModel* subject = subjectById(lesson.subjectId);
    SubjectModel placeholder;
    placeholder.name = QStringLiteral("?");
    placeholder.defaultColor = QStringLiteral("#FF5733");
    map["subject"] = (subject ? *subject : placeholder).toJson();
    Json classes = Json::array();
    if (m_classes)
        for (const ClassModel& c : *m_classes)
            if (lesson.classIds.contains(c.id)) {
                Json ref = Json::object();
                ref["id"] = c.id.toStdString();
                ref["name"] = c.name.toStdString();
                classes.push_back(std::move(ref));
            }
    map["classes"] = std::move(classes);
    return SlotLesson::fromMap(std::move(map));
}

void TimetableEditor::_putLessonInMap(const Lesson& lesson, const QString& teacherId, int day, int period,
                                      std::optional<int> blockIndex, std::optional<bool> keepPartner) {
    SlotEntry entry;
    entry.lessonId = lesson.id;
    entry.teacherId = teacherId;
    entry.dayIndex = day;
    entry.periodIndex = period;
    entry.lesson = makeLessonMap(lesson, teacherId);
    const SlotLessonPtr lessonMap = entry.lesson;
    m_slotMap.insert(std::move(entry));
    invalidateCounts();

    const std::optional<QString> partner = nonEmpty(lesson.partnerTeacherId);
    if (!partner)
        return;
    bool write;
    if (keepPartner)
        write = *keepPartner;
    else if (!lesson.partnerLessonIndices)
        write = true;
    else
        write = !lesson.partnerLessonIndices->isEmpty() && blockIndex &&
                lesson.partnerLessonIndices->contains(*blockIndex);
    if (!write)
        return;
    // A view is display only: the partner's own lesson in that cell is never overwritten by it.
    if (const SlotEntry* there = m_slotMap.find(*partner, day, period); there && there->isPrimary())
        return;
    SlotEntry view;
    view.lessonId = lesson.id;
    view.teacherId = *partner;
    view.dayIndex = day;
    view.periodIndex = period;
    view.isPartnerView = true;
    view.lesson = lessonMap;
    m_slotMap.insert(std::move(view));
}

QList<LessonCell> TimetableEditor::removeBlockAt(const QString& teacherId, int day, int period,
                                                 std::optional<int> durationOverride) {
    QList<LessonCell> cells;
    const SlotEntry* e = m_slotMap.find(teacherId, day, period);
    if (!e)
        return cells;
    const QString lessonId = e->lessonId;
    QString row = teacherId;
    if (e->isPartnerView) {
        // A view stands for its primary block.
        const SlotEntry* primary = primaryOf(*e);
        if (!primary) {
            m_slotMap.remove(SlotKey{teacherId, day, period});
            invalidateCounts();
            return cells;
        }
        e = primary;
        row = primary->teacherId;
    }
    const int duration = positive(durationOverride.value_or(e->lesson ? e->lesson->duration : 1));
    return removeLessonBlock(row, day, period, lessonId, duration);
}

const SlotEntry* TimetableEditor::primaryOf(const SlotEntry& entry) const {
    if (entry.isPrimary())
        return &entry;
    // The lesson's own row first (a vacant lesson's is one of the vacant rows).
    if (entry.lesson)
        if (const auto own = nonEmpty(entry.lesson->teacherId))
            if (const SlotEntry* p = m_slotMap.find(*own, entry.dayIndex, entry.periodIndex);
                p && p->isPrimary() && p->lessonId == entry.lessonId)
                return p;
    for (const SlotEntry* p : m_slotMap.entriesAt(entry.dayIndex, entry.periodIndex))
        if (p->isPrimary() && p->lessonId == entry.lessonId)
            return p;
    return nullptr;
}

void TimetableEditor::_saveHistory() {
    ++m_editsBegun;
    if (m_policy.historyLimit > 0) {
        m_history.append(m_slotMap);
        m_historySteps.append(HistoryStep{++m_lastStepId, {}});
        while (m_history.size() > m_policy.historyLimit) {
            m_history.removeFirst();
            m_historySteps.removeFirst();
        }
    }
    _checkForUnsavedChanges();
}

void TimetableEditor::_checkForUnsavedChanges() {
    bool changed = m_slotMap.size() != m_loadedSlotMap.size() ||
                   m_slotMap.keptAside.size() != m_loadedSlotMap.keptAside.size();
    // The vacant rows are one: which of them holds a teacherless lesson is not saved, so entries of
    // the vacant rows are compared by lesson and cell, as a count that must come out even.
    QHash<QString, int> vacant;
    const auto vacantKey = [](const SlotEntry& e) {
        return e.lessonId + QChar(0x1f) + QString::number(e.dayIndex) + QChar(0x1f) + QString::number(e.periodIndex) +
               (e.isPartnerView ? QStringLiteral("|view") : QString());
    };
    if (!changed) {
        // Same size: a key of the map missing from the copy, or one entry that differs, is a change;
        // with equal sizes no key of the copy can then be missing from the map.
        m_slotMap.forEach([&](const SlotEntry& e) {
            if (changed)
                return;
            if (isVacantRowId(e.teacherId)) {
                ++vacant[vacantKey(e)];
                return;
            }
            const SlotEntry* l = m_loadedSlotMap.find(e.key());
            changed = !l || l->lessonId != e.lessonId || l->dayIndex != e.dayIndex ||
                      l->periodIndex != e.periodIndex || l->teacherId != e.teacherId;
        });
    }
    if (!changed && !vacant.isEmpty()) {
        m_loadedSlotMap.forEach([&](const SlotEntry& e) {
            if (isVacantRowId(e.teacherId))
                --vacant[vacantKey(e)];
        });
        for (const int n : std::as_const(vacant))
            changed = changed || n != 0;
    }
    // The kept-aside rows are saved too: one removed (a kick-out, a deletion) is a change.
    if (!changed)
        for (const SlotMap::KeptAside& a : m_slotMap.keptAside) {
            bool found = false;
            for (const SlotMap::KeptAside& b : m_loadedSlotMap.keptAside)
                found = found || (b.key == a.key && b.lessonId == a.lessonId);
            if (!found) {
                changed = true;
                break;
            }
        }
    if (changed != m_hasUnsavedChanges) {
        m_hasUnsavedChanges = changed;
        emit unsavedChanged(changed);
    }
}

bool TimetableEditor::_isLockedValue(const Json& v) {
    return (v.is_boolean() && v.get<bool>()) || (v.is_string() && v.get<std::string>() == "true") ||
           (json::isInteger(v) && json::intOf(v) == 1);
}

void TimetableEditor::endEdit() {
    invalidateCounts();
    _checkForUnsavedChanges();
    emit slotMapChanged();
}

bool TimetableEditor::_undo() {
    if (m_history.isEmpty())
        return false;
    m_slotMap = m_history.takeLast();
    m_historySteps.removeLast();
    invalidateCounts();
    _checkForUnsavedChanges();
    emit slotMapChanged();
    return true;
}

bool TimetableEditor::noteDeletedInBackend(quint64 step, const StoredRows& rows) {
    for (HistoryStep& s : m_historySteps)
        if (s.id == step) {
            s.deletedInBackend.entries += rows.entries;
            s.deletedInBackend.keptAside += rows.keptAside;
            s.deletedInBackend.blocks += rows.blocks;
            return true;
        }
    return false;
}

StoredRows TimetableEditor::deletedInBackendBy(quint64 step) const {
    for (const HistoryStep& s : m_historySteps)
        if (s.id == step)
            return s.deletedInBackend;
    return {};
}

void TimetableEditor::forgetDeletedInBackendBy(quint64 step) {
    for (HistoryStep& s : m_historySteps)
        if (s.id == step)
            s.deletedInBackend = {};
}

std::unique_ptr<TimetableEditor> TimetableEditor::sketch() const {
    auto copy = std::make_unique<TimetableEditor>(m_policy, m_teachers, m_subjects, m_classes);
    copy->m_policy.historyLimit = 0;
    copy->m_days = m_days;
    copy->m_periodsPerDay = m_periodsPerDay;
    copy->m_slotMap = m_slotMap;
    return copy;
}

bool TimetableEditor::clearAll() {
    if (m_slotMap.isEmpty() && m_slotMap.keptAside.isEmpty())
        return false;
    beginEdit();
    m_slotMap.clear();
    endEdit();
    return true;
}

void TimetableEditor::replaceSlotMap(SlotMap map) {
    m_slotMap = std::move(map);
    invalidateCounts();
    emit slotMapChanged();
}

// --- Status and class searches

template <class F>
void TimetableEditor::forEachConflict(const QStringList& classIds, int day, int start, const QString& lessonId,
                                      int duration, F&& f) const {
    // The kept-aside rows hold their classes as much as the grid's entries do.
    for (int i = 0; i < duration; ++i) {
        for (const SlotEntry* e : m_slotMap.entriesAt(day, start + i))
            if (e->lessonId != lessonId && e->lesson && intersects(classIds, e->lesson->classSet))
                if (!f(e))
                    return;
        if (m_slotMap.keptAside.isEmpty())
            continue;
        for (const SlotEntry* e : m_slotMap.keptAsideAt(day, start + i))
            if (e->lessonId != lessonId && e->lesson && intersects(classIds, e->lesson->classSet))
                if (!f(e))
                    return;
    }
}

const SlotEntry* TimetableEditor::occupantAt(const QString& teacherId, int day, int period) const {
    const SlotKey key{teacherId, day, period};
    if (const SlotEntry* e = m_slotMap.find(key))
        return e;
    return m_slotMap.keptAside.isEmpty() ? nullptr : m_slotMap.keptAsideAt(key);
}

int TimetableEditor::_checkSlotStatus(const QString& teacherId, int day, int start, const Lesson& lesson,
                                      const DraggableLessonData* moving) const {
    const int n = positive(lesson.duration);
    if (moving && moving->lesson.id != lesson.id)
        moving = nullptr;
    if (const auto own = nonEmpty(lesson.teacherId); own && *own != teacherId) {
        // A vacant lesson taken from one vacant row is at home in any of them.
        if (!isVacantRowId(*own) || !isVacantRowId(teacherId))
            return slotWrongTeacher;
    }
    if (!_isTeacherAvailableBlock(teacherId, day, start, n, moving))
        return slotUnavailable;
    if (const auto partner = nonEmpty(lesson.partnerTeacherId)) {
        if (*partner == teacherId)
            return slotWrongTeacher;
        if (!_isTeacherAvailableBlock(*partner, day, start, n, moving))
            return slotUnavailable;
        if (!m_policy.occupiedCellsUnavailable)
            for (int i = 0; i < n; ++i)
                if (const SlotEntry* e = occupantAt(*partner, day, start + i); e && e->lessonId != lesson.id)
                    return slotOccupied;
    }
    bool conflict = false;
    forEachConflict(lesson.classIds, day, start, lesson.id, n, [&](const SlotEntry*) {
        conflict = true;
        return false;
    });
    if (conflict)
        return slotClassConflict;
    if (!m_policy.occupiedCellsUnavailable)
        for (int i = 0; i < n; ++i)
            if (const SlotEntry* e = occupantAt(teacherId, day, start + i); e && e->lessonId != lesson.id)
                return slotOccupied;
    return slotFree;
}

std::optional<QString> TimetableEditor::_checkClassBusy(const QStringList& classIds, int day, int start,
                                                        const QString& lessonId, int duration) const {
    const SlotEntry* hit = _findClassConflictSlotForBlock(classIds, day, start, lessonId, duration);
    if (!hit)
        return std::nullopt;
    QString name = QStringLiteral("معلم");
    if (hit->lesson)
        if (const Teacher* t = teacherById(hit->lesson->teacherId.value_or(QString())))
            name = t->name;
    return QStringLiteral("تعارض: الفصل مشغول مع (") + name + QStringLiteral(")!");
}

const SlotEntry* TimetableEditor::_findClassConflictSlotForBlock(const QStringList& classIds, int day, int start,
                                                                 const QString& lessonId, int duration) const {
    const SlotEntry* first = nullptr;
    forEachConflict(classIds, day, start, lessonId, duration, [&](const SlotEntry* e) {
        first = e;
        return false;
    });
    return first;
}

QList<const SlotEntry*> TimetableEditor::_findAllClassConflictsForBlock(const QStringList& classIds, int day,
                                                                        int start, const QString& lessonId,
                                                                        int duration) const {
    QList<const SlotEntry*> out;
    QSet<QString> seen;
    forEachConflict(classIds, day, start, lessonId, duration, [&](const SlotEntry* e) {
        if (!seen.contains(e->lessonId)) {
            seen.insert(e->lessonId);
            out.append(e);
        }
        return true;
    });
    return out;
}

QList<const SlotEntry*> TimetableEditor::classConflictEntriesForBlock(const QStringList& classIds, int day, int start,
                                                                      const QString& lessonId, int duration) const {
    QList<const SlotEntry*> out;
    forEachConflict(classIds, day, start, lessonId, duration, [&](const SlotEntry* e) {
        out.append(e);
        return true;
    });
    return out;
}

// --- Payloads and counts

Lesson TimetableEditor::lessonFromEntry(const SlotEntry& entry, const std::optional<QString>& teacherId) {
    const Json empty = Json::object();
    const Json& m = entry.lesson ? entry.lesson->map : empty;
    Lesson l;
    l.id = json::textOf(json::member(m, "id")).value_or(entry.lessonId);
    l.subjectId = json::textOf(json::member(m, "subject_id")).value_or(QString());
    l.teacherId = teacherId;
    for (const Json& c : json::member(m, "class_ids"))
        if (const auto t = json::textOf(c))
            l.classIds.append(*t);
    l.periodsCount = int(json::intOf(json::member(m, "periods_count"), true).value_or(1));
    l.duration = int(json::intOf(json::member(m, "duration"), true).value_or(1));
    const auto weekly = json::intOf(json::member(m, "weekly_lessons"), true);
    l.weeklyLessons = weekly ? int(*weekly) : l.periodsCount * l.duration;
    const Json& partner = json::member(m, "partner_teacher_id");
    if (!partner.is_null())
        l.partnerTeacherId = json::textOf(partner);
    l.partnerLessonIndices = readPartnerLessonIndices(json::member(m, "partner_lesson_indices"));
    l.isMergedClasses = false;
    l.requiredRoomType = QStringLiteral("normal");
    l.displayOrder = 0;
    l.scheduleVersion = 1;
    l.specificRoomId.reset();
    return l;
}

bool TimetableEditor::sourceHoldsLesson(const DraggableLessonData& payload) const {
    if (!payload.sourceTeacherId || !payload.sourceDay || !payload.sourcePeriod)
        return false;
    for (int i = 0; i < positive(payload.lesson.duration); ++i) {
        const SlotEntry* e = m_slotMap.find(*payload.sourceTeacherId, *payload.sourceDay, *payload.sourcePeriod + i);
        if (!e || !e->isPrimary() || e->lessonId != payload.lesson.id)
            return false;
    }
    return true;
}

std::optional<DraggableLessonData> TimetableEditor::payloadForCell(const QString& teacherId, int day,
                                                                   int period) const {
    const SlotEntry* e = m_slotMap.find(teacherId, day, period);
    if (!e)
        return std::nullopt;
    DraggableLessonData d;
    d.lesson = lessonFromEntry(*e, teacherId);
    d.sourceTeacherId = teacherId;
    d.sourceDay = day;
    d.sourcePeriod = blockStartAt(teacherId, day, period);
    return d;
}

void TimetableEditor::rebuildCounts() const {
    m_placedByTeacher.clear();
    m_placedByLesson.clear();
    m_slotMap.forEach([&](const SlotEntry& e) {
        if (e.isPartnerView)
            return;
        ++m_placedByTeacher[e.teacherId];
        ++m_placedByLesson[e.lessonId];
    });
    // A kept-aside row is stored and saved again: its lesson is placed there, so the store must not
    // offer that period a second time (two vacant lessons in one cell share the vacant row's key).
    for (const SlotMap::KeptAside& aside : m_slotMap.keptAside) {
        ++m_placedByLesson[aside.lessonId];
        ++m_placedByTeacher[aside.key.teacherId];
    }
    m_countsValid = true;
}

int TimetableEditor::placedCountForTeacher(const QString& teacherId) const {
    if (!m_countsValid)
        rebuildCounts();
    return m_placedByTeacher.value(teacherId, 0);
}

int TimetableEditor::placedCountForLesson(const QString& lessonId) const {
    if (!m_countsValid)
        rebuildCounts();
    return m_placedByLesson.value(lessonId, 0);
}

int TimetableEditor::setLockedAt(const QString& lessonId, int day, int period, bool locked) {
    const auto apply = [&](SlotMap& map) {
        QList<SlotEntry> changed;
        for (const SlotEntry* e : map.entriesAt(day, period))
            if (e->lessonId == lessonId)
                changed.append(*e);
        for (SlotEntry& e : changed) {
            e.isLocked = Json(locked);
            map.insert(e);
        }
        return int(changed.size());
    };
    const int n = apply(m_slotMap);
    apply(m_loadedSlotMap);
    for (SlotMap& copy : m_history)
        apply(copy);
    if (n > 0)
        notifyChanged();
    return n;
}
