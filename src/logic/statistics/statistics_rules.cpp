/*
 * Pure helpers for the statistics screen: placement rates and their text, how a load compares with
 * its target, reading members of stored statistics entries, ordering teacher and class entries by
 * the roster's display order, and Arabic labels with fallbacks. Entries are (id, value) pairs
 * taken from a JSON object.
 */
#include "logic/statistics/statistics_rules.h"

#include <algorithm>

namespace statistics_rules {

double placementRate(int totalLessons, int assignedLessons)
{
    // A zero total gives 0 instead of dividing by zero; otherwise 45 of 50 gives 90.0.
    if (totalLessons == 0)
        return 0.0;
    return static_cast<double>(assignedLessons) / static_cast<double>(totalLessons) * 100.0;
}

bool isGoodRate(double rate)
{
    // The bound is inclusive: exactly 90.0 counts as good.
    return rate >= 90.0;
}

QString rateText(double rate)
{
    // One decimal place: 87.66 becomes "87.7%".
    return QString::number(rate, 'f', 1) + QLatin1Char('%');
}

LoadTone loadTone(long long actual, long long target)
{
    if (actual == target)
        return LoadTone::Equal;
    return actual < target ? LoadTone::Below : LoadTone::Above;
}

long long intMember(const Json& entry, const char* key, long long fallback)
{
    // When the member does not yield an integer, the fallback is returned.
    return json::intOf(json::member(entry, key), true).value_or(fallback);
}

QString nameMember(const Json& entry)
{
    const Json& v = json::member(entry, "name");
    // A null name and a name that is not text both give the same fixed fallback label.
    if (v.is_null())
        return QStringLiteral("غير معروف");
    return json::textOf(v).value_or(QStringLiteral("غير معروف"));
}

namespace {

QList<Entry> entriesOf(const Json& doc)
{
    QList<Entry> out;
    // Input that is not an object gives an empty list. Pairs follow the JSON object's own
    // iteration order.
    if (!doc.is_object())
        return out;
    for (auto it = doc.begin(); it != doc.end(); ++it)
        out.append({QString::fromStdString(it.key()), it.value()});
    return out;
}

}  // namespace

QList<Entry> sortTeacherStatsEntries(const Json& teachersStats, const QList<Teacher>& teachers)
{
    QList<Entry> entries = entriesOf(teachersStats);
    // A roster teacher without a display order gets 999999 and an id missing from the roster gets
    // 2000000, so those teachers come before unknown ids.
    const auto keyOf = [&](const QString& id) -> long long {
        for (const Teacher& t : teachers)
            if (t.id == id)
                return t.displayOrder.value_or(999999);
        return 2000000;
    };
    // A name that is not a string compares as the empty text.
    const auto storedName = [](const Json& entry) {
        const Json& v = json::member(entry, "name");
        return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString();
    };
    // The stable sort keeps the document's order for entries with equal key and equal name.
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        const long long ka = keyOf(a.first);
        const long long kb = keyOf(b.first);
        if (ka != kb)
            return ka < kb;
        return storedName(a.second) < storedName(b.second);  // character codes
    });
    return entries;
}

QStringList subjectNamesForTeacher(const QString& teacherId, const QList<Teacher>& teachers,
                                    const QList<SubjectModel>& subjects)
{
    // The loop does not stop at a match, so when ids repeat the last matching teacher is used.
    const Teacher* teacher = nullptr;
    for (const Teacher& t : teachers)
        if (t.id == teacherId)
            teacher = &t;
    if (!teacher)
        return {};
    QStringList ids;
    // The single subjectsId comes first, then the trimmed subjectIds without repeats: " m1 " with
    // ["m1", "m2"] gives m1, m2.
    if (teacher->subjectsId && !teacher->subjectsId->trimmed().isEmpty())
        ids.append(teacher->subjectsId->trimmed());
    for (const QString& id : teacher->subjectIds) {
        const QString trimmed = id.trimmed();
        if (!trimmed.isEmpty() && !ids.contains(trimmed))
            ids.append(trimmed);
    }
    QStringList names;
    // Ids with no subject, or whose subject has an empty name, give no name; the first matching
    // subject is used.
    for (const QString& id : ids)
        for (const SubjectModel& s : subjects)
            if (s.id == id && !s.name.isEmpty()) {
                names.append(s.name);
                break;
            }
    return names;
}

QString subjectsLabelForTeacher(const QString& teacherId, const QList<Teacher>& teachers,
                                const QList<SubjectModel>& subjects)
{
    const QStringList names = subjectNamesForTeacher(teacherId, teachers, subjects);
    // No names gives a dash; otherwise the names are joined with an Arabic comma.
    return names.isEmpty() ? QStringLiteral("—") : names.join(QStringLiteral("، "));
}

QList<Entry> sortClassEntries(const Json& classesStats, const QList<ClassModel>& classes)
{
    QList<Entry> entries = entriesOf(classesStats);
    // Classes not in the list get 9999, and the stable sort keeps document order among equal
    // orders.
    const auto orderOf = [&](const QString& id) {
        for (const ClassModel& c : classes)
            if (c.id == id)
                return c.displayOrder;
        return 9999;
    };
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const Entry& a, const Entry& b) { return orderOf(a.first) < orderOf(b.first); });
    return entries;
}

QString roomName(const QString& roomId, const QList<ClassroomModel>& classrooms)
{
    for (const ClassroomModel& r : classrooms)
        if (r.id == roomId)
            return r.name;
    return QStringLiteral("قاعة غير معروفة");
}

QString periodLabel(const QString& key)
{
    bool ok = false;
    // Keys are zero-based: "0" is the first period. A key that is not a number counts as 0, and
    // "12" falls past the named periods to a numbered label of 13.
    int i = key.toInt(&ok);
    if (!ok)
        i = 0;
    static const QStringList names = {
        QStringLiteral("الحصة الأولى"),  QStringLiteral("الحصة الثانية"), QStringLiteral("الحصة الثالثة"),
        QStringLiteral("الحصة الرابعة"), QStringLiteral("الحصة الخامسة"), QStringLiteral("الحصة السادسة"),
        QStringLiteral("الحصة السابعة"), QStringLiteral("الحصة الثامنة"), QStringLiteral("الحصة التاسعة"),
        QStringLiteral("الحصة العاشرة")};
    if (i >= 0 && i < names.size())
        return names.at(i);
    // Widening before adding 1 keeps INT_MAX from overflowing.
    return QStringLiteral("الحصة ") + QString::number(static_cast<long long>(i) + 1);
}

QString dayLabel(const QString& key)
{
    bool ok = false;
    // Same scheme as periodLabel with five named days, so "6" gives a numbered label of 7.
    int i = key.toInt(&ok);
    if (!ok)
        i = 0;
    static const QStringList names = {QStringLiteral("الأحد"), QStringLiteral("الاثنين"), QStringLiteral("الثلاثاء"),
                                      QStringLiteral("الأربعاء"), QStringLiteral("الخميس")};
    if (i >= 0 && i < names.size())
        return names.at(i);
    return QStringLiteral("يوم ") + QString::number(static_cast<long long>(i) + 1);
}

}  // namespace statistics_rules
