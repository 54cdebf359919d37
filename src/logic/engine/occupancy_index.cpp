/*
 * Keeps which placed slots sit in each day-and-period cell and, per interned key, flat grids of
 * what each teacher, class, room and subject uses. Slots live in parallel arrays indexed by
 * SlotRef. makeSlot creates or recycles a slot, and add and rem put it into or take it out of
 * every grid and count. A slot whose placed count drops to zero is recycled only by
 * releaseRemovedSlots, so refs held across a rem still point at their slot until then. Grids grow
 * on demand, lookups beyond a grid's capacity return empty values, and the string overloads look
 * ids up in the shared EngineIds.
 */
#include "logic/engine/occupancy_index.h"

#include "utils/schedule_entity_ids.h"

#include <algorithm>

namespace {
const std::vector<Idx::SlotRef>& noSlots()
{
    static const std::vector<Idx::SlotRef> none;
    return none;
}
}  // namespace

// Negative days or periods are clamped to 0, and a fresh EngineIds is made when none is given.
Idx::Idx(int days, int periods, std::shared_ptr<EngineIds> ids)
    : m_days(std::max(0, days)), m_periods(std::max(0, periods)), m_ids(std::move(ids))
{
    if (!m_ids)
        m_ids = std::make_shared<EngineIds>();
    m_cells.resize(static_cast<size_t>(m_days) * m_periods);
}

// Grows every teacher array at once to at least teacher + 1 and to the number of interned
// teachers, so later teachers already known need no further growth. New grid cells read -1,
// meaning free, and new counters read 0.
void Idx::ensureTeacher(int teacher)
{
    if (teacher < m_teacherCap)
        return;
    const int cap = std::max(teacher + 1, m_ids->teachers.size());
    m_teacherGrid.resize(static_cast<size_t>(cap) * m_days * m_periods, -1);
    m_teacherHold.resize(static_cast<size_t>(cap) * m_days * m_periods, 0);
    m_teacherDay.resize(static_cast<size_t>(cap) * m_days, 0);
    m_teacherTotal.resize(cap, 0);
    m_teacherFirst.resize(cap, 0);
    m_teacherLast.resize(cap, 0);
    m_teacherCap = cap;
}

// Same growth rule for classes, rooms, subjects and subject-class pairs: one resize covers every
// key interned so far.
void Idx::ensureClass(int cls)
{
    if (cls < m_classCap)
        return;
    const int cap = std::max(cls + 1, m_ids->classes.size());
    m_classGrid.resize(static_cast<size_t>(cap) * m_days * m_periods, -1);
    m_classHold.resize(static_cast<size_t>(cap) * m_days * m_periods, 0);
    m_classCap = cap;
}

void Idx::ensureRoom(int room)
{
    if (room < m_roomCap)
        return;
    const int cap = std::max(room + 1, m_ids->rooms.size());
    m_roomCount.resize(static_cast<size_t>(cap) * m_days * m_periods, 0);
    m_roomCap = cap;
}

void Idx::ensureSubject(int subject)
{
    if (subject < m_subjectCap)
        return;
    const int cap = std::max(subject + 1, m_ids->subjects.size());
    m_subjectPeriod.resize(static_cast<size_t>(cap) * m_days * m_periods, 0);
    m_subjectCap = cap;
}

void Idx::ensureSubjectClass(int subjectClass)
{
    if (subjectClass < m_subjectClassCap)
        return;
    const int cap = std::max(subjectClass + 1, m_ids->subjectClasses.size());
    m_subjectClassDay.resize(static_cast<size_t>(cap) * m_days, 0);
    m_subjectClassCap = cap;
}

void Idx::ensureLesson(int lesson)
{
    if (lesson < static_cast<int>(m_lessonSlots.size()))
        return;
    m_lessonSlots.resize(std::max(lesson + 1, m_ids->lessons.size()));
}

// Interns the slot's ids; an empty teacher or room becomes -1, meaning none.
Idx::SlotRef Idx::makeSlot(const ScheduleSlot& slot)
{
    EngineKeys classes;
    for (const QString& c : slot.classIds)
        if (!c.isEmpty())  // an empty class id is ignored everywhere
            classes.append(m_ids->classes.intern(c));
    const int teacher = slot.teacherId.isEmpty() ? -1 : m_ids->teachers.intern(slot.teacherId);
    const int room = slot.assignedRoomId && !slot.assignedRoomId->isEmpty()
                         ? m_ids->rooms.intern(*slot.assignedRoomId)
                         : -1;
    return makeSlot(slot, m_ids->lessons.intern(slot.lessonId), teacher, classes, room);
}

// Reuses a freed ref when there is one, otherwise appends to every parallel array and returns the
// new last index. Class keys live in one shared flat array. A recycled ref keeps its region when
// the new classes fit; otherwise a larger region is appended at the end. For example, a ref with
// room for 2 classes given 3 gets a new region of 3.
Idx::SlotRef Idx::makeSlot(const ScheduleSlot& slot, int lessonKey, int teacherKey, const EngineKeys& classKeys,
                           int roomKey)
{
    const int classCount = static_cast<int>(classKeys.size());
    if (!m_freeSlots.empty()) {
        const SlotRef ref = m_freeSlots.back();
        m_freeSlots.pop_back();
        m_slotFree[ref] = 0;
        m_slots[ref] = StoredSlot{slot, lessonKey, teacherKey, classKeys, roomKey, 0};
        m_slotLesson[ref] = lessonKey;
        m_slotTeacher[ref] = teacherKey;
        // A recycled slot starts unlocked and with a placed count of zero.
        m_slotLocked[ref] = 0;
        if (classCount > m_classRoom[ref]) {
            m_classStart[ref] = static_cast<int>(m_flatClasses.size());
            m_classRoom[ref] = classCount;
            m_flatClasses.resize(m_flatClasses.size() + classCount);
        }
        std::copy(classKeys.begin(), classKeys.end(), m_flatClasses.begin() + m_classStart[ref]);
        m_classLength[ref] = classCount;
        return ref;
    }
    m_slots.push_back(StoredSlot{slot, lessonKey, teacherKey, classKeys, roomKey, 0});
    m_slotLesson.push_back(lessonKey);
    m_slotTeacher.push_back(teacherKey);
    m_slotLocked.push_back(0);
    m_slotFree.push_back(0);
    m_classStart.push_back(static_cast<int>(m_flatClasses.size()));
    m_classLength.push_back(classCount);
    m_classRoom.push_back(classCount);
    m_flatClasses.insert(m_flatClasses.end(), classKeys.begin(), classKeys.end());
    return static_cast<SlotRef>(m_slots.size() - 1);
}

// Frees only slots that are still out of the index and not already free; a slot added again since
// its rem keeps its ref. The slot's data is cleared when it is freed.
void Idx::releaseRemovedSlots()
{
    for (SlotRef ref : m_removed) {
        if (m_slots[ref].placed > 0 || m_slotFree[ref])
            continue;  // added again since, or already free
        m_slotFree[ref] = 1;
        m_slots[ref].slot = ScheduleSlot{};  // drop its texts now
        m_freeSlots.push_back(ref);
    }
    m_removed.clear();
}

// Checks for no clash: when two slots share a cell, the grids show the last one added, while the
// hold counters count both. Each add raises the slot's placed count.
void Idx::add(SlotRef ref, int subjectKey)
{
    StoredSlot& s = m_slots[ref];
    const int d = s.slot.dayIndex;
    const int p = s.slot.periodIndex;
    ++s.placed;
    ++m_slotCount;
    m_cells[cellAt(d, p)].push_back(ref);
    ensureLesson(s.lesson);
    m_lessonSlots[s.lesson].push_back(ref);

    if (s.teacher >= 0) {
        const int t = s.teacher;
        ensureTeacher(t);
        m_teacherGrid[grid(t, d, p)] = s.lesson;
        ++m_teacherHold[grid(t, d, p)];
        ++m_teacherDay[t * m_days + d];
        ++m_teacherTotal[t];
        // Counters of the teacher's periods in the first and last period of the day.
        if (m_periods > 0 && p == 0)
            ++m_teacherFirst[t];
        if (m_periods > 0 && p == m_periods - 1)
            ++m_teacherLast[t];
    }
    // A partner of the lesson is busy in the cell like a teacher but carries no counts.
    if (const int partner = m_ids->lessonPartner(s.lesson); partner >= 0 && partner != s.teacher) {
        // The partner teacher is busy in the cell, like a teacher, but carries no counts.
        ensureTeacher(partner);
        m_teacherGrid[grid(partner, d, p)] = s.lesson;
        ++m_teacherHold[grid(partner, d, p)];
    }
    for (int c : s.classes) {
        ensureClass(c);
        m_classGrid[grid(c, d, p)] = s.lesson;
        ++m_classHold[grid(c, d, p)];
    }
    if (s.room >= 0) {
        ensureRoom(s.room);
        ++m_roomCount[grid(s.room, d, p)];
    }
    // Subject counts change only when a subject key is given, and the subject-period count only
    // for slots with a teacher. rem must receive the same key, or the counts drift.
    if (subjectKey >= 0) {
        if (s.teacher >= 0) {
            ensureSubject(subjectKey);
            ++m_subjectPeriod[grid(subjectKey, d, p)];
        }
        for (int c : s.classes) {
            const int sc = m_ids->subjectClassKey(subjectKey, c);
            ensureSubjectClass(sc);
            ++m_subjectClassDay[sc * m_days + d];
        }
    }
}

// Returns at once when the ref is not in its cell, so a second rem of the same ref changes
// nothing.
void Idx::rem(SlotRef ref, int subjectKey)
{
    StoredSlot& s = m_slots[ref];
    const int d = s.slot.dayIndex;
    const int p = s.slot.periodIndex;
    std::vector<SlotRef>& cellSlots = m_cells[cellAt(d, p)];
    const auto it = std::find(cellSlots.begin(), cellSlots.end(), ref);
    if (it == cellSlots.end())
        return;  // not in the index: nothing to take out
    cellSlots.erase(it);
    // A slot whose placed count reaches zero is queued for releaseRemovedSlots.
    if (--s.placed == 0)
        m_removed.push_back(ref);
    --m_slotCount;
    std::vector<SlotRef>& mine = m_lessonSlots[s.lesson];
    mine.erase(std::find(mine.begin(), mine.end(), ref));

    if (s.teacher >= 0 && s.teacher < m_teacherCap) {
        const int t = s.teacher;
        // The grid holds one lesson per cell, so the cell is freed whatever else it holds.
        m_teacherGrid[grid(t, d, p)] = -1;
        --m_teacherHold[grid(t, d, p)];
        --m_teacherDay[t * m_days + d];
        --m_teacherTotal[t];
        if (m_periods > 0 && p == 0)
            m_teacherFirst[t] = std::clamp(m_teacherFirst[t] - 1, 0, 9999);
        if (m_periods > 0 && p == m_periods - 1)
            m_teacherLast[t] = std::clamp(m_teacherLast[t] - 1, 0, 9999);
    }
    if (const int partner = m_ids->lessonPartner(s.lesson);
        partner >= 0 && partner != s.teacher && partner < m_teacherCap) {
        --m_teacherHold[grid(partner, d, p)];
        // The partner's cell is cleared only when it still shows this lesson.
        if (m_teacherGrid[grid(partner, d, p)] == s.lesson)
            m_teacherGrid[grid(partner, d, p)] = -1;
    }
    for (int c : s.classes) {
        if (c < m_classCap) {
            m_classGrid[grid(c, d, p)] = -1;
            --m_classHold[grid(c, d, p)];
        }
    }
    if (s.room >= 0 && s.room < m_roomCap)
        --m_roomCount[grid(s.room, d, p)];
    if (subjectKey >= 0) {
        if (s.teacher >= 0 && subjectKey < m_subjectCap)
            --m_subjectPeriod[grid(subjectKey, d, p)];
        for (int c : s.classes) {
            const int sc = m_ids->subjectClassKey(subjectKey, c);
            if (sc < m_subjectClassCap)
                --m_subjectClassDay[sc * m_days + d];
        }
    }
}

Idx::SlotRef Idx::add(const ScheduleSlot& slot, const std::optional<QString>& subjectKey)
{
    const SlotRef ref = makeSlot(slot);
    add(ref, subjectKey ? m_ids->subjects.intern(*subjectKey) : -1);
    return ref;
}

void Idx::rem(SlotRef ref, const std::optional<QString>& subjectKey)
{
    rem(ref, subjectKey ? m_ids->subjects.intern(*subjectKey) : -1);
}

// Unknown or negative keys get a shared empty list.
const std::vector<Idx::SlotRef>& Idx::slotsOfLesson(int lessonKey) const
{
    if (lessonKey < 0 || lessonKey >= static_cast<int>(m_lessonSlots.size()))
        return noSlots();
    return m_lessonSlots[lessonKey];
}

std::vector<Idx::SlotRef> Idx::collectLessonSlots(int lessonKey) const
{
    // The lesson's list and every cell keep the order of adding, so a stable sort by cell gives
    // the cell order within a cell.
    std::vector<SlotRef> out = slotsOfLesson(lessonKey);
    std::stable_sort(out.begin(), out.end(), [this](SlotRef a, SlotRef b) {
        const ScheduleSlot& x = m_slots[a].slot;
        const ScheduleSlot& y = m_slots[b].slot;
        return x.dayIndex != y.dayIndex ? x.dayIndex < y.dayIndex : x.periodIndex < y.periodIndex;
    });
    return out;
}

// Refs of every placed slot in cell order.
std::vector<Idx::SlotRef> Idx::flattenRefs() const
{
    std::vector<SlotRef> out;
    out.reserve(m_slotCount);
    for (const auto& c : m_cells)
        out.insert(out.end(), c.begin(), c.end());
    return out;
}

// For each holding lesson key, appends that lesson's slots in the given cell that are not yet in
// the chain, tagging each with `side`. Negative keys mean a free cell and are skipped.
void Idx::extendChain(std::span<const int> holders, int day, int period, quint8 side, std::vector<SlotRef>& chain,
                      std::vector<quint8>& sides) const
{
    for (int key : holders) {
        if (key < 0)
            continue;
        for (SlotRef y : slotsOfLesson(key)) {
            if (slot(y).dayIndex != day || slot(y).periodIndex != period ||
                std::find(chain.begin(), chain.end(), y) != chain.end())
                continue;
            chain.push_back(y);
            sides.push_back(side);
        }
    }
}

QList<ScheduleSlot> Idx::flatten() const
{
    QList<ScheduleSlot> out;
    out.reserve(m_slotCount);
    for (const auto& c : m_cells)
        for (SlotRef r : c)
            out.append(m_slots[r].slot);
    return out;
}

int Idx::teacherCell(int teacher, int day, int period) const
{
    return hasTeacherGrid(teacher) ? m_teacherGrid[grid(teacher, day, period)] : -1;
}

int Idx::classCell(int cls, int day, int period) const
{
    return hasClassGrid(cls) ? m_classGrid[grid(cls, day, period)] : -1;
}

int Idx::teacherHolds(int teacher, int day, int period) const
{
    return hasTeacherGrid(teacher) ? m_teacherHold[grid(teacher, day, period)] : 0;
}

int Idx::classHolds(int cls, int day, int period) const
{
    return hasClassGrid(cls) ? m_classHold[grid(cls, day, period)] : 0;
}

int Idx::tDay(int teacher, int day) const
{
    return hasTeacherGrid(teacher) ? m_teacherDay[teacher * m_days + day] : 0;
}

int Idx::rConc(int room, int day, int period) const
{
    return room >= 0 && room < m_roomCap ? m_roomCount[grid(room, day, period)] : 0;
}

int Idx::tTotal(int teacher) const { return hasTeacherGrid(teacher) ? m_teacherTotal[teacher] : 0; }
int Idx::tFirstPeriodTotal(int teacher) const { return hasTeacherGrid(teacher) ? m_teacherFirst[teacher] : 0; }
int Idx::tLastPeriodTotal(int teacher) const { return hasTeacherGrid(teacher) ? m_teacherLast[teacher] : 0; }

// Counts the days on which the teacher's grid is taken at the given period.
int Idx::tPeriodCount(int teacher, int period) const
{
    if (!hasTeacherGrid(teacher) || period < 0 || period >= m_periods)
        return 0;
    int n = 0;
    for (int d = 0; d < m_days; ++d)
        if (m_teacherGrid[grid(teacher, d, period)] >= 0)
            ++n;
    return n;
}

int Idx::tFirstCount(int teacher) const { return m_periods > 0 ? tPeriodCount(teacher, 0) : 0; }

// Sums tLastOnDay over all days; with 7 periods and k = 2, periods 5 and 6 are counted on each
// day.
int Idx::tLastCount(int teacher, int k) const
{
    int n = 0;
    for (int d = 0; d < m_days; ++d)
        n += tLastOnDay(teacher, d, k);
    return n;
}

int Idx::tLastOnDay(int teacher, int day, int k) const
{
    if (!hasTeacherGrid(teacher))
        return 0;
    int n = 0;
    for (int p = std::max(0, m_periods - k); p < m_periods; ++p)
        if (m_teacherGrid[grid(teacher, day, p)] >= 0)
            ++n;
    return n;
}

int Idx::subjectPeriodCount(int subject, int day, int period) const
{
    return subject >= 0 && subject < m_subjectCap ? m_subjectPeriod[grid(subject, day, period)] : 0;
}

int Idx::subjectClassDayCount(int subjectClass, int day) const
{
    return subjectClass >= 0 && subjectClass < m_subjectClassCap ? m_subjectClassDay[subjectClass * m_days + day]
                                                                : 0;
}

int Idx::classTakenOnDay(int cls, int day) const
{
    if (!hasClassGrid(cls))
        return 0;
    int n = 0;
    for (int p = 0; p < m_periods; ++p)
        if (m_classGrid[grid(cls, day, p)] >= 0)
            ++n;
    return n;
}

// Looks for one lesson in two consecutive periods of the class's day. Example: lesson 4 in periods
// 2 and 3 gives true; two different lessons side by side reset the run to 1.
bool Idx::classDayHasContiguousRunLen2Plus(int cls, int day) const
{
    if (!hasClassGrid(cls))
        return false;
    int previous = -1;
    int run = 0;
    for (int p = 0; p < m_periods; ++p) {
        const int lesson = m_classGrid[grid(cls, day, p)];
        if (lesson < 0) {
            run = 0;
        } else if (lesson == previous) {
            if (++run >= 2)
                return true;
        } else {
            run = 1;
        }
        previous = lesson;
    }
    return false;
}

// Sum of the squares of the lengths of the teacher's busy runs. For example, busy in 0, 1 and 2,
// free in 3 and busy in 4 gives 9 + 1 = 10.
int Idx::teacherDayStreakPenalty(int teacher, int day) const
{
    if (!hasTeacherGrid(teacher))
        return 0;
    int sum = 0;
    int run = 0;
    for (int p = 0; p < m_periods; ++p) {
        if (m_teacherGrid[grid(teacher, day, p)] >= 0) {
            ++run;
        } else {
            sum += run * run;
            run = 0;
        }
    }
    return sum + run * run;
}

bool Idx::tBusy(const QString& teacher, int day, int period) const
{
    return tBusy(m_ids->teachers.find(teacher), day, period);
}
int Idx::tDay(const QString& teacher, int day) const { return tDay(m_ids->teachers.find(teacher), day); }
int Idx::rConc(const QString& room, int day, int period) const
{
    return rConc(m_ids->rooms.find(room), day, period);
}
int Idx::tTotal(const QString& teacher) const { return tTotal(m_ids->teachers.find(teacher)); }
int Idx::tFirstPeriodTotal(const QString& teacher) const { return tFirstPeriodTotal(m_ids->teachers.find(teacher)); }
int Idx::tLastPeriodTotal(const QString& teacher) const { return tLastPeriodTotal(m_ids->teachers.find(teacher)); }
int Idx::tPeriodCount(const QString& teacher, int period) const
{
    return tPeriodCount(m_ids->teachers.find(teacher), period);
}
int Idx::tFirstCount(const QString& teacher) const { return tFirstCount(m_ids->teachers.find(teacher)); }
int Idx::tLastCount(const QString& teacher, int k) const { return tLastCount(m_ids->teachers.find(teacher), k); }
int Idx::tLastOnDay(const QString& teacher, int day, int k) const
{
    return tLastOnDay(m_ids->teachers.find(teacher), day, k);
}

// The class id is normalised before lookup, unlike the teacher overloads above; an id that
// normalises to empty gives false.
bool Idx::classDayHasContiguousRunLen2Plus(const QString& cls, int day) const
{
    const QString c = normalizeScheduleEntityId(cls);
    return !c.isEmpty() && classDayHasContiguousRunLen2Plus(m_ids->classes.find(c), day);
}

// The teacher id is normalised before lookup; an id that normalises to empty gives 0.
int Idx::teacherDayStreakPenalty(const QString& teacher, int day) const
{
    const QString t = normalizeScheduleEntityId(teacher);
    return t.isEmpty() ? 0 : teacherDayStreakPenalty(m_ids->teachers.find(t), day);
}
