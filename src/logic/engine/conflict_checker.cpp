/*
 * Finds timetable conflicts in several passes over the slot list. check first derives each slot's
 * partner teacher with partnersOfSlots. It then feeds that one list both to checkCellPairs, which
 * compares slots sharing a day and period for a common teacher or class, and to
 * checkPartnersUnavailable, which reruns the availability test with the partner in the teacher's
 * place. _checkTeacherUnavailableSlots tests each slot's own teacher against its availability, and
 * _checkClassroomConstraints counts slots per room and cell against the room's limit.
 */
#include "logic/engine/conflict_checker.h"

#include "logic/engine/engine_ids.h"
#include "utils/schedule_entity_ids.h"

#include <QHash>
#include <QVarLengthArray>

#include <algorithm>

#include <vector>

namespace {
const QString kTeacherConflict = QStringLiteral("تعارض معلم");
const QString kClassConflict = QStringLiteral("تعارض فصل");

// Packs the day into the high 32 bits and the period into the low 32; going through quint32 keeps
// a negative period from spilling into the day half. Day 2, period 3 gives 0x0000000200000003.
quint64 cellKey(int day, int period) { return (quint64(quint32(day)) << 32) | quint32(period); }
}  // namespace

QList<Conflict> ConflictChecker::check(const QList<ScheduleSlot>& schedule, const QList<Teacher>& teachers,
                                       const std::optional<QList<ClassroomModel>>& classrooms,
                                       const QList<Lesson>& lessons, const QStringList& dayNames)
{
    QList<Conflict> out;
    const QStringList partners = partnersOfSlots(schedule, lessons);
    checkCellPairs(schedule, partners, out);
    out.append(_checkTeacherUnavailableSlots(schedule, teachers, dayNames));
    checkPartnersUnavailable(schedule, partners, teachers, dayNames, out);
    // Room limits are only checked when a room list is given and holds at least one room.
    if (classrooms && !classrooms->isEmpty())
        out.append(_checkClassroomConstraints(schedule, *classrooms, lessons));
    return out;
}

QStringList ConflictChecker::partnersOfSlots(const QList<ScheduleSlot>& schedule, const QList<Lesson>& lessons)
{
    // One entry per slot, all empty until a partnered lesson fills its slots.
    QStringList out(schedule.size());
    QHash<QString, const Lesson*> partnered;  // normalised lesson id to its lesson
    for (const Lesson& l : lessons) {
        const QString partner = normalizeScheduleEntityId(l.partnerTeacherId);
        const QString id = normalizeLessonIdForSchedule(l.id);
        // Only the first lesson with a given normalised id is kept; lessons without a partner or
        // an id never mark a slot.
        if (!partner.isEmpty() && !id.isEmpty() && !partnered.contains(id))
            partnered.insert(id, &l);
    }
    if (partnered.isEmpty())
        return out;
    QHash<QString, std::vector<qsizetype>> slotsOf;
    for (qsizetype i = 0; i < schedule.size(); ++i) {
        const QString id = normalizeLessonIdForSchedule(schedule.at(i).lessonId);
        if (partnered.contains(id))
            slotsOf[id].push_back(i);
    }
    for (auto it = slotsOf.begin(); it != slotsOf.end(); ++it) {
        const Lesson& lesson = *partnered.value(it.key());
        const QString partner = normalizeScheduleEntityId(lesson.partnerTeacherId);
        std::vector<qsizetype>& mine = it.value();
        // Stable, so slots of one lesson in the same cell keep their list order.
        std::stable_sort(mine.begin(), mine.end(), [&schedule](qsizetype a, qsizetype b) {
            const ScheduleSlot& x = schedule.at(a);
            const ScheduleSlot& y = schedule.at(b);
            return x.dayIndex != y.dayIndex ? x.dayIndex < y.dayIndex : x.periodIndex < y.periodIndex;
        });
        // A duration below 1 is treated as 1, so every slot is its own block.
        const int duration = std::max(1, lesson.duration);
        for (size_t r = 0; r < mine.size(); ++r) {
            // Blocks number consecutive runs of duration slots: with duration 2 and four slots, r
            // = 0..3 gives blocks 0, 0, 1, 1, and partnerLessonIndices {1} gives the partner to
            // the last two slots only. Without indices the partner takes every slot.
            const int block = static_cast<int>(r) / duration;
            if (!lesson.partnerLessonIndices || lesson.partnerLessonIndices->contains(block))
                out[mine[r]] = partner;
        }
    }
    return out;
}

void ConflictChecker::checkPartnersUnavailable(const QList<ScheduleSlot>& schedule, const QStringList& partners,
                                               const QList<Teacher>& teachers, const QStringList& dayNames,
                                               QList<Conflict>& out)
{
    QList<ScheduleSlot> asPartner;
    for (qsizetype i = 0; i < schedule.size(); ++i) {
        // A partner that is also the slot's own teacher is already covered by the teacher test, so
        // it is skipped rather than reported twice.
        if (partners.at(i).isEmpty() || partners.at(i) == normalizeScheduleEntityId(schedule.at(i).teacherId))
            continue;
        // A copy with the partner as its teacher lets the ordinary availability test produce the
        // partner's conflicts.
        ScheduleSlot s = schedule.at(i);
        s.teacherId = partners.at(i);
        asPartner.append(s);
    }
    if (!asPartner.isEmpty())
        out.append(_checkTeacherUnavailableSlots(asPartner, teachers, dayNames));
}

void ConflictChecker::checkCellPairs(const QList<ScheduleSlot>& schedule, const QStringList& partners,
                                     QList<Conflict>& out)
{
    // Only slots of one cell can clash, so each slot is compared with the later slots of its own
    // cell: the same findings in the same order as comparing every pair of the list.
    const qsizetype n = schedule.size();
    // Ids are interned so the pair tests compare integers; -1 marks no teacher or no partner.
    IdTable teacherIds;
    IdTable classIds;
    std::vector<int> teacher(n, -1);
    std::vector<int> partner(n, -1);
    std::vector<QVarLengthArray<int, 4>> classes(n);
    std::vector<int> positionInCell(n, 0);
    QHash<quint64, std::vector<int>> cells;
    for (qsizetype i = 0; i < n; ++i) {
        const ScheduleSlot& s = schedule.at(i);
        const QString t = normalizeScheduleEntityId(s.teacherId);
        if (!t.isEmpty())
            teacher[i] = teacherIds.intern(t);
        // A partner equal to the teacher stays -1 so it is not counted twice.
        if (!partners.at(i).isEmpty() && partners.at(i) != t)
            partner[i] = teacherIds.intern(partners.at(i));
        for (const QString& c : s.classIds) {
            const QString k = normalizeScheduleEntityId(c);
            if (!k.isEmpty())
                classes[i].append(classIds.intern(k));
        }
        // Each cell lists its slots in schedule order, and positionInCell records each slot's
        // place in that list.
        std::vector<int>& cell = cells[cellKey(s.dayIndex, s.periodIndex)];
        positionInCell[i] = static_cast<int>(cell.size());
        cell.push_back(static_cast<int>(i));
    }
    for (qsizetype i = 0; i < n; ++i) {
        const ScheduleSlot& a = schedule.at(i);
        const std::vector<int>& cell = cells[cellKey(a.dayIndex, a.periodIndex)];
        // Starting after the slot's own place pairs each two slots of a cell once, the earlier
        // slot first.
        for (size_t x = positionInCell[i] + 1; x < cell.size(); ++x) {
            const int j = cell[x];
            const ScheduleSlot& b = schedule.at(j);
            const auto teaches = [&](qsizetype k, int t) { return t >= 0 && (teacher[k] == t || partner[k] == t); };
            // A teacher clash occurs when either teacher of a, as teacher or as partner, is either
            // teacher of b.
            if (teaches(j, teacher[i]) || teaches(j, partner[i]))
                out.append({kTeacherConflict, {a.lessonId, b.lessonId}});
            // At most one class conflict per pair, however many classes the two slots share.
            bool shared = false;
            for (int c : classes[j]) {
                if (classes[i].contains(c)) {
                    shared = true;
                    break;
                }
            }
            if (shared)
                out.append({kClassConflict, {a.lessonId, b.lessonId}});
        }
    }
}

QList<Conflict> ConflictChecker::_checkTeacherUnavailableSlots(const QList<ScheduleSlot>& schedule,
                                                               const QList<Teacher>& teachers,
                                                               const QStringList& dayNames)
{
    // QHash::insert replaces, so of two teachers with one normalised id the later one is used.
    QHash<QString, const Teacher*> byId;
    for (const Teacher& t : teachers)
        byId.insert(normalizeScheduleEntityId(t.id), &t);
    QList<Conflict> out;
    for (const ScheduleSlot& s : schedule) {
        if (s.teacherId.isEmpty())
            continue;
        const Teacher* t = byId.value(normalizeScheduleEntityId(s.teacherId), nullptr);
        if (!t)
            continue;
        QString dayName;
        // The day name comes from dayNames when it covers the index, else from the seven Arabic
        // week days for 0..6; a slot with any other day is skipped.
        if (s.dayIndex >= 0 && s.dayIndex < dayNames.size())
            dayName = dayNames.at(s.dayIndex);
        else if (s.dayIndex >= 0 && s.dayIndex <= 6)
            dayName = arabicWeekDays().at(s.dayIndex);
        else
            continue;
        if (t->isAvailable(dayName, s.periodIndex))
            continue;
        // The period is shown 1-based: periodIndex 0 reads as period 1.
        out.append({QStringLiteral("المعلم \"") + t->name + QStringLiteral("\" غير متاح في ") + dayName +
                        QStringLiteral(" - الحصة ") + QString::number(s.periodIndex + 1),
                    {s.lessonId}});
    }
    return out;
}

QList<Conflict> ConflictChecker::_checkClassroomConstraints(const QList<ScheduleSlot>& schedule,
                                                            const QList<ClassroomModel>& classrooms,
                                                            const QList<Lesson>& /*lessons*/)
{
    QHash<QString, const ClassroomModel*> byId;
    for (const ClassroomModel& c : classrooms)
        byId.insert(normalizeScheduleEntityId(c.id), &c);

    struct Group {
        QString key;
        QStringList lessonIds;
    };
    QList<Group> groups;
    QHash<QString, qsizetype> groupOf;
    for (const ScheduleSlot& s : schedule) {
        if (!s.assignedRoomId || s.assignedRoomId->isEmpty())
            continue;
        // Slots are grouped by day, period and the room id as stored; the id is normalised only
        // for the lookup below.
        const QString key = QString::number(s.dayIndex) + QLatin1Char('_') + QString::number(s.periodIndex) +
                            QLatin1Char('_') + *s.assignedRoomId;
        const auto it = groupOf.constFind(key);
        // Groups keep the order of their first slot, and every later slot with the same key joins
        // that group.
        if (it == groupOf.cend()) {
            groupOf.insert(key, groups.size());
            groups.append({key, {s.lessonId}});
        } else {
            groups[*it].lessonIds.append(s.lessonId);
        }
    }

    QList<Conflict> out;
    for (const Group& g : groups) {
        // The room is the key's part after its last "_"; room ids are UUIDs and hold none.
        const QString roomId = normalizeScheduleEntityId(g.key.mid(g.key.lastIndexOf(QLatin1Char('_')) + 1));
        const ClassroomModel* room = byId.value(roomId, nullptr);
        // Rooms not in the list are ignored. A room allowing 2 raises a conflict only from the
        // third slot in one cell, and the conflict lists all of that cell's lessons.
        if (!room || g.lessonIds.size() <= room->maxConcurrentLessons)
            continue;
        out.append({QStringLiteral("تجاوز الحد الأقصى للحصص المتزامنة في القاعة \"") + room->name +
                        QStringLiteral("\" (المسموح: ") + QString::number(room->maxConcurrentLessons) +
                        QStringLiteral("، الفعلي: ") + QString::number(g.lessonIds.size()) + QLatin1Char(')'),
                    g.lessonIds});
    }
    return out;
}
