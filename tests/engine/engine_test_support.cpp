/*
 * Two aids for engine tests: a canonical text dump of an index and a randomly drawn, fully booked
 * week. snapshot walks each day and period. For each cell it lists the cell's slots as sorted JSON
 * and every nonzero teacher, class, room and subject counter. It then adds per-day teacher and
 * subject-class counts, per-teacher totals and the slot count, so two indexes can be compared as
 * plain strings. drawFullWeek gives each cell of each class a teacher who is still free in that
 * cell, and records the busy marks, the cells and one lesson per class-teacher pair.
 */
#include "engine_test_support.h"

#include <QJsonDocument>

namespace enginetest {

// Line order is fixed by the loop nesting: day, then period, then entity index. Only the slots
// inside one cell are sorted, so the order in which they were placed never shows.
QString snapshot(const Idx& idx)
{
    QStringList out;
    const EngineIds& ids = idx.ids();
    for (int d = 0; d < idx.days(); ++d) {
        for (int p = 0; p < idx.periods(); ++p) {
            QStringList cell;
            for (Idx::SlotRef r : idx.cell(d, p))
                cell.append(QString::fromStdString(idx.slot(r).toJson().dump()));
            // Sorting without removing duplicates keeps the cell a multiset, so two identical
            // slots still print twice.
            cell.sort();
            if (!cell.isEmpty())
                out.append(QStringLiteral("cell %1/%2: %3").arg(d).arg(p).arg(cell.join(QLatin1Char(' '))));
            // A negative teacherCell means the teacher is free there. A value of zero or more is a
            // lesson index, printed back as its lesson id text.
            for (int t = 0; t < ids.teachers.size(); ++t)
                if (idx.teacherCell(t, d, p) >= 0)
                    out.append(QStringLiteral("teacher %1 %2/%3 = %4")
                                   .arg(ids.teachers.text(t))
                                   .arg(d)
                                   .arg(p)
                                   .arg(ids.lessons.text(idx.teacherCell(t, d, p))));
            for (int c = 0; c < ids.classes.size(); ++c)
                if (idx.classCell(c, d, p) >= 0)
                    out.append(QStringLiteral("class %1 %2/%3 = %4")
                                   .arg(ids.classes.text(c))
                                   .arg(d)
                                   .arg(p)
                                   .arg(ids.lessons.text(idx.classCell(c, d, p))));
            // Rooms print their concurrent-lesson count rather than a lesson, and only where it is
            // nonzero.
            for (int r = 0; r < ids.rooms.size(); ++r)
                if (idx.rConc(r, d, p) != 0)
                    out.append(QStringLiteral("room %1 %2/%3 = %4").arg(ids.rooms.text(r)).arg(d).arg(p).arg(idx.rConc(r, d, p)));
            for (int s = 0; s < ids.subjects.size(); ++s)
                if (idx.subjectPeriodCount(s, d, p) != 0)
                    out.append(QStringLiteral("subject %1 %2/%3 = %4")
                                   .arg(ids.subjects.text(s))
                                   .arg(d)
                                   .arg(p)
                                   .arg(idx.subjectPeriodCount(s, d, p)));
        }
        // Per-day counters are printed after all periods of that day, and zero counts are skipped.
        for (int t = 0; t < ids.teachers.size(); ++t)
            if (idx.tDay(t, d) != 0)
                out.append(QStringLiteral("teacher day %1 %2 = %3").arg(ids.teachers.text(t)).arg(d).arg(idx.tDay(t, d)));
        for (int sc = 0; sc < ids.subjectClasses.size(); ++sc)
            if (idx.subjectClassDayCount(sc, d) != 0)
                out.append(QStringLiteral("subject-class %1 %2 = %3")
                               .arg(ids.subjectClasses.text(sc))
                               .arg(d)
                               .arg(idx.subjectClassDayCount(sc, d)));
    }
    for (int t = 0; t < ids.teachers.size(); ++t) {
        // A teacher line appears when any of the three totals is nonzero, and it prints all three
        // in a fixed order.
        if (idx.tTotal(t) || idx.tFirstPeriodTotal(t) || idx.tLastPeriodTotal(t))
            out.append(QStringLiteral("teacher totals %1 = %2 %3 %4")
                           .arg(ids.teachers.text(t))
                           .arg(idx.tTotal(t))
                           .arg(idx.tFirstPeriodTotal(t))
                           .arg(idx.tLastPeriodTotal(t)));
    }
    // The slot count is always the last line, even for an empty index.
    out.append(QStringLiteral("slots %1").arg(idx.slotCount()));
    return out.join(QLatin1Char('\n'));
}

FullWeek drawFullWeek(EngineRandom& r, int classes, int teacherCount, int days, int periods)
{
    FullWeek w;
    w.days = days;
    w.periods = periods;
    w.busy.assign(teacherCount, std::vector<int>(days * periods, 0));
    for (int t = 0; t < teacherCount; ++t)
        w.teachers.append(teacher(QStringLiteral("t%1").arg(t), 24, periods));
    for (int c = 0; c < classes; ++c) {
        QHash<int, int> count;
        for (int cell = 0; cell < days * periods; ++cell) {
            QList<int> free;
            for (int t = 0; t < teacherCount; ++t)
                if (!w.busy[t][cell])
                    free.append(t);
            // Each earlier class has already taken one teacher in this cell, so free is non-empty
            // only while teacherCount is greater than the number of classes drawn so far. This
            // requires teacherCount >= classes.
            const int t = free.at(int(r.nextInt(quint64(free.size()))));
            w.busy[t][cell] = 1;
            // count holds the periods each teacher takes with this class and becomes the lesson's
            // periodsCount below.
            ++count[t];
            w.cells.append({QStringLiteral("c%1-t%2").arg(c).arg(t), cell / periods, cell % periods});
        }
        // QHash iteration order is unspecified, so a class's lessons may be appended in any
        // teacher order.
        for (auto it = count.cbegin(); it != count.cend(); ++it)
            w.lessons.append(lesson(QStringLiteral("c%1-t%2").arg(c).arg(it.key()), QStringLiteral("s%1").arg(it.key()),
                                    QStringLiteral("t%1").arg(it.key()), {QStringLiteral("c%1").arg(c)}, it.value()));
    }
    return w;
}

}  // namespace enginetest
