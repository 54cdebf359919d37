#include "conflict_counts.h"

#include "utils/schedule_entity_ids.h"

#include <QHash>
#include <QSet>

#include <map>
#include <vector>

// Counted here with the checker's rules, cell by cell rather than over every pair of the week.
// One place to switch to the checker itself once the comparison no longer needs its own count.
ConflictCounts countConflicts(const BenchInstance& instance, const QList<BenchSlot>& slotList)
{
    static const QStringList fixedWeek = {
        QStringLiteral("الأحد"),     QStringLiteral("الاثنين"), QStringLiteral("الثلاثاء"),
        QStringLiteral("الأربعاء"), QStringLiteral("الخميس"),  QStringLiteral("الجمعة"),
        QStringLiteral("السبت"),
    };
    ConflictCounts out;

    // Cell pairs, in list order within each cell.
    std::map<std::pair<int, int>, std::vector<int>> cells;
    for (int i = 0; i < slotList.size(); ++i)
        cells[{slotList.at(i).dayIndex, slotList.at(i).periodIndex}].push_back(i);
    for (const auto& [cell, members] : cells) {
        if (members.size() < 2)
            continue;
        std::vector<QString> teachers;
        std::vector<QSet<QString>> classes;
        for (int i : members) {
            teachers.push_back(normalizeScheduleEntityId(slotList.at(i).teacherId));
            QSet<QString> set;
            for (const QString& c : slotList.at(i).classIds) {
                const QString n = normalizeScheduleEntityId(c);
                if (!n.isEmpty())
                    set.insert(n);
            }
            classes.push_back(set);
        }
        for (size_t a = 0; a < members.size(); ++a) {
            for (size_t b = a + 1; b < members.size(); ++b) {
                if (!teachers[a].isEmpty() && teachers[a] == teachers[b])
                    ++out.teacher;
                if (classes[a].intersects(classes[b]))
                    ++out.klass;
            }
        }
    }

    // Unavailable teachers.
    QHash<QString, const Teacher*> teachersById;
    for (const Teacher& t : instance.teachers)
        teachersById.insert(normalizeScheduleEntityId(t.id), &t);
    const QStringList& dayNames = instance.school.workDays;
    for (const BenchSlot& s : slotList) {
        const Teacher* t = teachersById.value(normalizeScheduleEntityId(s.teacherId));
        if (!t || s.teacherId.trimmed().isEmpty())
            continue;
        QString day;
        if (s.dayIndex >= 0 && s.dayIndex < dayNames.size())
            day = dayNames.at(s.dayIndex);
        else if (s.dayIndex >= 0 && s.dayIndex < fixedWeek.size())
            day = fixedWeek.at(s.dayIndex);
        else
            continue;
        if (!t->isAvailable(day, s.periodIndex))
            ++out.unavailable;
    }

    // Rooms over their maximum.
    if (!instance.classrooms.isEmpty()) {
        QHash<QString, const ClassroomModel*> rooms;
        for (const ClassroomModel& r : instance.classrooms)
            rooms.insert(normalizeScheduleEntityId(r.id), &r);
        QHash<QString, int> groups;
        for (const BenchSlot& s : slotList)
            if (s.assignedRoomId && !s.assignedRoomId->isEmpty())
                groups[QStringLiteral("%1_%2_%3").arg(s.dayIndex).arg(s.periodIndex).arg(*s.assignedRoomId)] += 1;
        for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
            const ClassroomModel* r = rooms.value(normalizeScheduleEntityId(it.key().section(QLatin1Char('_'), -1)));
            if (r && it.value() > r->maxConcurrentLessons)
                ++out.room;
        }
    }
    return out;
}
