/*
 * Builds an in-memory spreadsheet of the master timetable from a slot map and the teacher, class
 * and subject lists, and returns the workbook bytes. One pass over the slot map and its kept-aside
 * rows first gathers per-teacher counts, locked entries and the set of class ids in use. The
 * sheets are then written in a fixed order into one XlsxWorkbook, each written sheet with a header
 * in row 0 and data from row 1. The period grids share one column layout: column 0 names the row,
 * and each day takes a block of period columns after it. Name lookups go through a Lists helper
 * that falls back to ids or fixed text when a name is missing.
 */
#include "logic/timetable/master_timetable_export.h"

#include "data/models/names_by_id.h"
#include "platform/xlsx_workbook.h"

#include <QHash>

#include <algorithm>
#include <stdexcept>

namespace {

using Style = XlsxWorkbook::Style;

// Holds references to the caller's lists, so a Lists must not outlive them; it is built once per
// export and only read afterwards.
struct Lists {
    const QList<Teacher>& teachers;
    const QList<ClassModel>& classes;
    const QList<SubjectModel>& subjects;
    QHash<QString, QString> classNames;    // first class of each id
    QHash<QString, QString> subjectNames;  // first subject of each id
    QHash<QString, QString> teacherNames;  // first teacher of each id

    Lists(const QList<Teacher>& t, const QList<ClassModel>& c, const QList<SubjectModel>& s)
        : teachers(t), classes(c), subjects(s), classNames(namesById(c)), subjectNames(namesById(s)),
          teacherNames(namesById(t)) {
    }

    // Joins the names of every class id the lesson stores, in stored order, with ", "; an id with
    // no known class is written as the id itself, and a lesson with no classes gives an empty
    // string.
    QString classNamesOf(const SlotLesson& lesson) const {
        QStringList names;
        for (const QString& id : lesson.classIdsStored)
            names << classNames.value(id, id);
        return names.join(QStringLiteral(", "));
    }

    // Prefers a non-empty name inside an embedded "subject" object, then the subject list's name
    // for a non-empty "subject_id", and last a fixed fallback word.
    QString subjectNameOf(const SlotLesson& lesson) const {
        const Json& subject = json::member(lesson.map, "subject");
        if (subject.is_object()) {
            const QString name = json::textOf(json::member(subject, "name")).value_or(QString());
            if (!name.isEmpty())
                return name;
        }
        const QString id = json::textOf(json::member(lesson.map, "subject_id")).value_or(QString());
        const auto it = subjectNames.constFind(id);
        if (!id.isEmpty() && it != subjectNames.constEnd())
            return *it;
        return QStringLiteral("مادة");
    }

    // An empty "teacher_id" and an unknown one give the same fixed fallback word; unlike class
    // names, the raw id is never shown.
    QString teacherNameOf(const SlotLesson& lesson) const {
        const QString id = json::textOf(json::member(lesson.map, "teacher_id")).value_or(QString());
        if (id.isEmpty())
            return QStringLiteral("معلم");
        return teacherNames.value(id, QStringLiteral("معلم"));
    }
};

// Periods are 0-based here and 1-based on the sheet: day "X" with period 0 gives "X", a newline,
// the letter, then "1".
QString gridHeading(const QString& day, int period) {
    return day + QStringLiteral("\nح") + QString::number(period + 1);
}

}  // namespace

// Converts to bijective base 26, which has no zero digit, so each step subtracts one before taking
// the remainder and before dividing.
QString spreadsheetColumnName(int column) {
    QString name;
    // Trace for column 27: n = 28 gives letter index 27 % 26 = 1, "B", then n = 27 / 26 = 1 gives
    // index 0, "A", then n = 0 stops, so the result is "AB". A negative column starts at n <= 0
    // and yields an empty string.
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        name.prepend(QChar('A' + (n - 1) % 26));
    return name;
}

QByteArray buildMasterTimetableWorkbook(const SlotMap& slotMap, const QStringList& days, int periodsPerDay,
                                        const QList<Teacher>& teachers, const QList<ClassModel>& classes,
                                        const QList<SubjectModel>& subjects) {
    const Lists lists(teachers, classes, subjects);
    const int dayCount = int(days.size());
    // A negative periods-per-day is treated as zero, so the grids get no period columns and every
    // period loop is skipped instead of running with a bad bound.
    const int periods = std::max(0, periodsPerDay);

    // Counts over the map, once: own entries (not partner views) and their slot locks per teacher.
    QHash<QString, int> ownEntries;
    // Pointers into the map and its kept-aside list; they are read only later in this call, while
    // slotMap is still alive.
    QHash<QString, QList<const SlotEntry*>> ownLocked;
    int placed = 0;
    QSet<QString> usedClassIds;
    // Class ids are gathered before the partner-view check, so a class taught only through a
    // partner view still gets rows in the class sheets, while counts and locks include only a
    // teacher's own entries.
    slotMap.forEach([&](const SlotEntry& e) {
        if (e.lesson)
            for (const QString& id : e.lesson->classIdsStored)
                usedClassIds.insert(id);
        if (e.isPartnerView)
            return;
        ++placed;
        ownEntries[e.teacherId] += 1;
        if (e.locked())
            ownLocked[e.teacherId].append(&e);
    });
    // Rows a load kept out of the grid (a teacher's second lesson in one period) are stored and saved:
    // they count for their teacher and hold their classes' cells like any other.
    for (const SlotMap::KeptAside& aside : slotMap.keptAside) {
        const SlotEntry& e = aside.entry;
        if (e.lesson)
            for (const QString& id : e.lesson->classIdsStored)
                usedClassIds.insert(id);
        ++placed;
        ownEntries[e.teacherId] += 1;
        if (e.locked())
            ownLocked[e.teacherId].append(&e);
    }

    // The class cell text: the first entry of the cell, in map order, that teaches the class, else the
    // first row kept aside there that does.
    auto classCell = [&](const QString& classId, int day, int period) -> QString {
        for (const SlotEntry* e : slotMap.entriesAt(day, period)) {
            if (e->lesson && e->lesson->classIdsStored.contains(classId))
                return lists.subjectNameOf(*e->lesson) + QLatin1Char('\n') + lists.teacherNameOf(*e->lesson);
        }
        for (const SlotEntry* e : slotMap.keptAsideAt(day, period)) {
            if (e->lesson && e->lesson->classIdsStored.contains(classId))
                return lists.subjectNameOf(*e->lesson) + QLatin1Char('\n') + lists.teacherNameOf(*e->lesson);
        }
        return QString();
    };

    // Only classes that appear in some lesson get class rows; the summary sheet still counts the
    // whole class list.
    QList<ClassModel> exported;
    for (const ClassModel& c : classes)
        if (usedClassIds.contains(c.id))
            exported << c;
    // The stable sort keeps the provider's order among classes with equal displayOrder.
    std::stable_sort(exported.begin(), exported.end(),
                     [](const ClassModel& a, const ClassModel& b) { return a.displayOrder < b.displayOrder; });

    XlsxWorkbook book;
    // Added first and left empty, so it is the workbook's first sheet; its index is not kept.
    book.addSheet(QStringLiteral("Sheet1"));

    // ملخص
    {
        const int s = book.addSheet(QStringLiteral("ملخص"));
        book.writeText(s, 0, 0, QStringLiteral("البيان"), Style::Header);
        book.writeText(s, 0, 1, QStringLiteral("العدد"), Style::Header);
        // Counts come from the full input lists, not the exported subset; "placed" includes
        // kept-aside rows and leaves out partner views.
        const QList<QPair<QString, int>> rows = {
            {QStringLiteral("عدد المعلمين"), int(teachers.size())},
            {QStringLiteral("عدد الفصول"), int(classes.size())},
            {QStringLiteral("عدد المواد"), int(subjects.size())},
            {QStringLiteral("عدد أيام الدوام"), dayCount},
            {QStringLiteral("عدد الحصص في اليوم"), periods},
            {QStringLiteral("إجمالي الحصص الموزعة"), placed},
        };
        for (int i = 0; i < rows.size(); ++i) {
            book.writeText(s, i + 1, 0, rows[i].first);
            book.writeNumber(s, i + 1, 1, rows[i].second);
        }
    }

    // Writes the shared header row: day d, period p lands in column 1 + d * periods + p, so with 7
    // periods day 2 period 3 is column 18, and column 0 is left for the row label.
    auto gridHeadings = [&](int sheet) {
        for (int d = 0; d < dayCount; ++d)
            for (int p = 0; p < periods; ++p)
                book.writeText(sheet, 0, 1 + d * periods + p, gridHeading(days[d], p), Style::Header);
    };

    // الجدول العام: teachers by periods (a partner's row shows the lesson too).
    {
        const int s = book.addSheet(QStringLiteral("الجدول العام"));
        book.writeText(s, 0, 0, QStringLiteral("المعلم"), Style::Header);
        gridHeadings(s);
        int row = 1;
        for (const Teacher& t : teachers) {
            book.writeText(s, row, 0, t.name);
            for (int d = 0; d < dayCount; ++d)
                for (int p = 0; p < periods; ++p) {
                    // The teacher's entry here may be a partner view, so a shared lesson shows on
                    // every partner's row; an empty period gives an empty text, and the cell is
                    // still written with the centred style.
                    const SlotEntry* e = slotMap.find(t.id, d, p);
                    QStringList texts;
                    if (e && e->lesson)
                        texts << lists.classNamesOf(*e->lesson);
                    // The teacher's rows kept aside in that period stand beside it.
                    for (const SlotEntry* a : slotMap.keptAsideAt(d, p))
                        if (a->teacherId == t.id && a->lesson)
                            texts << lists.classNamesOf(*a->lesson);
                    // A period holding both a grid entry and kept-aside rows for this teacher
                    // lists every lesson's classes, grid entry first, separated by " / ".
                    const QString text = texts.join(QStringLiteral(" / "));
                    book.writeText(s, row, 1 + d * periods + p, text, Style::Centred);
                }
            ++row;
        }
    }

    // جدول الفصول: classes by periods.
    {
        const int s = book.addSheet(QStringLiteral("جدول الفصول"));
        book.writeText(s, 0, 0, QStringLiteral("الفصل"), Style::Header);
        gridHeadings(s);
        int row = 1;
        // classCell rescans the period's entries for each class and period, so work grows with
        // classes times cells times entries per cell.
        for (const ClassModel& c : exported) {
            book.writeText(s, row, 0, c.name, Style::Header);
            for (int d = 0; d < dayCount; ++d)
                for (int p = 0; p < periods; ++p)
                    book.writeText(s, row, 1 + d * periods + p, classCell(c.id, d, p), Style::Centred);
            ++row;
        }
    }

    // One sheet of classes per work day.
    for (int d = 0; d < dayCount; ++d) {
        // Each day sheet reuses classCell with the day fixed, so its cells match that day's block
        // in the combined class sheet; the sheet name is a fixed prefix followed by the day text.
        const int s = book.addSheet(QStringLiteral("فصول ") + days[d]);
        book.writeText(s, 0, 0, QStringLiteral("الفصل"), Style::Header);
        for (int p = 0; p < periods; ++p)
            book.writeText(s, 0, 1 + p, QStringLiteral("الحصة ") + QString::number(p + 1), Style::Header);
        int row = 1;
        for (const ClassModel& c : exported) {
            book.writeText(s, row, 0, c.name, Style::Header);
            for (int p = 0; p < periods; ++p)
                book.writeText(s, row, 1 + p, classCell(c.id, d, p), Style::Centred);
            ++row;
        }
    }

    // المعلمون
    {
        const int s = book.addSheet(QStringLiteral("المعلمون"));
        const QStringList heads = {QStringLiteral("اسم المعلم"), QStringLiteral("المادة"), QStringLiteral("الحصص المسندة"),
                                   QStringLiteral("النصاب")};
        for (int c = 0; c < heads.size(); ++c)
            book.writeText(s, 0, c, heads[c], Style::Header);
        int row = 1;
        for (const Teacher& t : teachers) {
            QString subject;
            // A single subject id takes precedence; if it is unset, empty or not in the subject
            // list, the name falls back to the list of subject ids.
            if (t.subjectsId && !t.subjectsId->isEmpty())
                subject = lists.subjectNames.value(*t.subjectsId);
            // Names follow the order of the subjects list, not of the teacher's ids, and ids with
            // no matching subject are left out.
            if (subject.isEmpty() && !t.subjectIds.isEmpty()) {
                QStringList names;
                for (const SubjectModel& m : subjects)
                    if (t.subjectIds.contains(m.id))
                        names << m.name;
                subject = names.join(QStringLiteral(", "));
            }
            book.writeText(s, row, 0, t.name, Style::Centred);
            book.writeText(s, row, 1, subject, Style::Centred);
            // ownEntries.value gives 0 for a teacher with no own entries, including one whose id
            // appears only in partner views.
            book.writeNumber(s, row, 2, ownEntries.value(t.id), Style::Centred);
            book.writeNumber(s, row, 3, t.targetPeriods, Style::Centred);
            ++row;
        }
    }

    // المواد, الفصول
    {
        const int s = book.addSheet(QStringLiteral("المواد"));
        book.writeText(s, 0, 0, QStringLiteral("اسم المادة"), Style::Header);
        for (int i = 0; i < subjects.size(); ++i)
            book.writeText(s, i + 1, 0, subjects[i].name, Style::Centred);
    }
    {
        const int s = book.addSheet(QStringLiteral("الفصول"));
        book.writeText(s, 0, 0, QStringLiteral("اسم الفصل"), Style::Header);
        for (int i = 0; i < classes.size(); ++i)
            book.writeText(s, i + 1, 0, classes[i].name, Style::Centred);
    }

    // الحصص الدراسية: locked lessons and unavailable periods per teacher.
    {
        const int s = book.addSheet(QStringLiteral("الحصص الدراسية"));
        const QStringList heads = {QStringLiteral("المعلم"), QStringLiteral("الحصص المسندة"), QStringLiteral("الحصص المقفلة"),
                                   QStringLiteral("تفاصيل الحصص المقفلة")};
        for (int c = 0; c < heads.size(); ++c)
            book.writeText(s, 0, c, heads[c], Style::Header);
        int row = 1;
        for (const Teacher& t : teachers) {
            QStringList details;
            // Locked entries are listed in the order they were met: map order first, then
            // kept-aside rows.
            const QList<const SlotEntry*> locked = ownLocked.value(t.id);
            for (const SlotEntry* e : locked) {
                // days.value gives an empty day name for an index outside the day list instead of
                // failing; the period is shown 1-based.
                QString item = days.value(e->dayIndex) + QStringLiteral(" ح") + QString::number(e->periodIndex + 1);
                if (e->lesson)
                    item += QStringLiteral(": ") + lists.classNamesOf(*e->lesson);
                details << item;
            }
            int unavailable = 0;
            // Each unavailable period adds one to the count and one detail item; an absent or
            // empty reason is written as a fixed fallback text.
            for (const auto& [day, periodsOfDay] : t.unavailableSlots) {
                for (const auto& [period, reason] : periodsOfDay) {
                    ++unavailable;
                    const QString why = reason && !reason->isEmpty() ? *reason : QStringLiteral("عدم توفر");
                    details << day + QStringLiteral(" ح") + QString::number(period + 1) + QStringLiteral(": ") + why;
                }
            }
            book.writeText(s, row, 0, t.name, Style::Centred);
            book.writeNumber(s, row, 1, ownEntries.value(t.id), Style::Centred);
            // The third column sums locked lessons and unavailable periods, so a teacher with 2
            // locked lessons and 3 unavailable periods shows 5.
            book.writeNumber(s, row, 2, int(locked.size()) + unavailable, Style::Centred);
            book.writeText(s, row, 3, details.join(QStringLiteral(" | ")), Style::Centred);
            ++row;
        }
    }

    // Any std::exception from writing the bytes is replaced by one runtime_error with a fixed
    // message, so callers catch a single type; exceptions not derived from std::exception pass
    // through unchanged.
    try {
        return book.close();
    } catch (const std::exception&) {
        throw std::runtime_error("فشل في إنشاء ملف Excel");
    }
}
