/*
 * Converts a FET timetabling file into the benchmark's instance rows and into a reduced FET file
 * that asks only for what the instance can express. convertFet reads the days, hours, subjects,
 * teachers and students tree, and drops inactive activities and those with more than two teachers.
 * It expands students sets through StudentsExpansion into non-overlapping classes and merges
 * activities into lessons keyed by group, duration, teachers, subject and classes. It keeps
 * teachers' not-available times, break times and minimum-days constraints, then writes JSON rows
 * with ids derived from names. The reduced file's activity comments carry the lesson id so that a
 * FET result can be traced back through lessonIdFromComment, and every kept or dropped item is
 * tallied in a TallyList.
 */
#include "fet_converter.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QUuid>
#include <QXmlStreamWriter>

#include <algorithm>

// Searches linearly so entries stay in first-added order, which is the order the report prints
// them; a repeated kind adds to its existing count.
void TallyList::add(const QString& kind, int n)
{
    for (auto& e : m_entries) {
        if (e.first == kind) {
            e.second += n;
            return;
        }
    }
    m_entries.append({kind, n});
}

// A kind that was never added reads as 0.
int TallyList::value(const QString& kind) const
{
    for (const auto& e : m_entries)
        if (e.first == kind)
            return e.second;
    return 0;
}

namespace {

// Marks where the lesson id starts inside an activity's Comments in the reduced file.
const char* const lessonCommentPrefix = "tavro-lesson:";
constexpr int kMaxPeriodsPerDay = 10;

// The school's week starts on Sunday; FET's days map onto it in their order.
const QStringList& arabicWeek()
{
    // Index d of FET's day list takes the name at index d here, which is why a FET file may have
    // at most seven days.
    static const QStringList days = {
        QStringLiteral("الأحد"),     QStringLiteral("الاثنين"), QStringLiteral("الثلاثاء"),
        QStringLiteral("الأربعاء"), QStringLiteral("الخميس"),  QStringLiteral("الجمعة"),
        QStringLiteral("السبت"),
    };
    return days;
}

// Ids are UUIDs as the backend's are, derived from the names so that a conversion is repeatable.
QString stableId(const QString& kind, const QString& key)
{
    // This namespace is fixed: changing it changes every id, and instances or reduced files made
    // before would then no longer match new ones.
    static const QUuid ns(QStringLiteral("{6f1c2a7e-3b1d-4c55-9a4e-2d8f0b7c9e11}"));
    // The kind prefix keeps a teacher and a class with the same name from sharing an id, because
    // "teacher:X" and "class:X" hash to different UUIDs.
    return QUuid::createUuidV5(ns, kind + QLatin1Char(':') + key).toString(QUuid::WithoutBraces);
}

std::string s(const QString& q) { return q.toStdString(); }

bool isActive(const XmlNode& n)
{
    // A missing Active element counts as active. Only the text false, in any letter case, turns it
    // off.
    return n.childText(QStringLiteral("Active"), QStringLiteral("true")).compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
}

bool isFullWeight(const XmlNode& n)
{
    // A missing weight counts as 100. A weight that does not parse counts as below full, and so
    // does any value under 100.
    bool ok = false;
    const double w = n.childText(QStringLiteral("Weight_Percentage"), QStringLiteral("100")).toDouble(&ok);
    return ok && w >= 100.0;
}

// FET's students sets: years hold groups, groups hold subgroups; one name may sit under several
// parents (a subgroup shared by two groups, a group shared by two years).
struct StudentsTree {
    struct Group {
        QString name;
        QStringList subgroups;
    };
    struct Year {
        QString name;
        QList<Group> groups;
    };
    QList<Year> years;
    // Maps a year name to its position in years; a repeated year name points at the last one read.
    QHash<QString, int> yearIndex;
    QHash<QString, QStringList> groupSubgroups;  // union over every place the group appears
    // Maps a subgroup to every group it appears under; more than one parent marks the subgroup as
    // shared.
    QHash<QString, QSet<QString>> subgroupParents;
    // Maps a group to every year it appears under; more than one parent marks the group as shared.
    QHash<QString, QSet<QString>> groupParents;
    QSet<QString> subgroups;

    explicit StudentsTree(const XmlNode* list)
    {
        // A null list gives an empty tree, and every students name is then unknown.
        if (!list)
            return;
        for (const XmlNode* y : list->all(QStringLiteral("Year"))) {
            Year year{y->childText(QStringLiteral("Name")), {}};
            for (const XmlNode* g : y->all(QStringLiteral("Group"))) {
                Group group{g->childText(QStringLiteral("Name")), {}};
                for (const XmlNode* sg : g->all(QStringLiteral("Subgroup"))) {
                    const QString sgName = sg->childText(QStringLiteral("Name"));
                    group.subgroups.append(sgName);
                    subgroups.insert(sgName);
                    subgroupParents[sgName].insert(group.name);
                    // Skips duplicates, so a group listed under two years does not repeat its
                    // subgroups.
                    if (!groupSubgroups[group.name].contains(sgName))
                        groupSubgroups[group.name].append(sgName);
                }
                // A group without subgroups still gets an entry, because isKnown and unitsOf use
                // this hash to recognise groups.
                if (!groupSubgroups.contains(group.name))
                    groupSubgroups.insert(group.name, {});
                groupParents[group.name].insert(year.name);
                year.groups.append(group);
            }
            yearIndex.insert(year.name, int(years.size()));
            years.append(year);
        }
    }

    bool isKnown(const QString& name) const
    {
        return yearIndex.contains(name) || groupSubgroups.contains(name) || subgroups.contains(name);
    }
};

// Expands students sets to the lowest level the activities use, so that every class of the
// instance is a set no other class overlaps: a group goes down to its subgroups when an activity
// names one of them or when it shares a subgroup with another group; a year goes down to its groups
// when anything below it is named or when one of its groups also belongs to another year.
class StudentsExpansion {
public:
    // Decides once which groups and years go down a level; unitsOf only reads the two sets this
    // builds.
    StudentsExpansion(const StudentsTree& tree, const QSet<QString>& referenced) : m_tree(tree)
    {
        for (auto it = tree.groupSubgroups.cbegin(); it != tree.groupSubgroups.cend(); ++it) {
            bool down = false;
            for (const QString& sg : it.value())
                if (referenced.contains(sg) || tree.subgroupParents.value(sg).size() > 1)
                    down = true;
            // A group with no subgroups cannot go down, so it stays a unit whatever is named.
            if (down && !it.value().isEmpty())
                m_groupsDown.insert(it.key());
        }
        for (const auto& year : tree.years) {
            bool down = false;
            for (const auto& g : year.groups) {
                if (referenced.contains(g.name) || tree.groupParents.value(g.name).size() > 1)
                    down = true;
                for (const QString& sg : g.subgroups)
                    if (referenced.contains(sg))
                        down = true;
            }
            if (down && !year.groups.isEmpty())
                m_yearsDown.insert(year.name);
        }
    }

    // Checks a name as a year first, then as a group, then as a subgroup, so a name used at two
    // levels is treated as the higher one. Example: year Y has groups G1 (subgroups a, b) and G2
    // (b, c). Subgroup b has two parents, so both groups go down, and if an activity names G1, Y
    // goes down too and expands to a, b, c, each listed once. A name not in the tree gives an
    // empty list.
    QStringList unitsOf(const QString& name) const
    {
        if (m_tree.yearIndex.contains(name)) {
            const auto& year = m_tree.years.at(m_tree.yearIndex.value(name));
            if (!m_yearsDown.contains(name))
                return {name};
            QStringList out;
            for (const auto& g : year.groups)
                for (const QString& u : groupUnits(g.name))
                    if (!out.contains(u))
                        out.append(u);
            return out;
        }
        if (m_tree.groupSubgroups.contains(name))
            return groupUnits(name);
        if (m_tree.subgroups.contains(name))
            return {name};
        return {};
    }

private:
    QStringList groupUnits(const QString& group) const
    {
        return m_groupsDown.contains(group) ? m_tree.groupSubgroups.value(group) : QStringList{group};
    }

    // Holds a reference, so the tree must outlive the expansion, as it does inside convertFet.
    const StudentsTree& m_tree;
    QSet<QString> m_groupsDown;
    QSet<QString> m_yearsDown;
};

// One FET activity as read. classes and lessonKey are filled in only after the students sets are
// expanded.
struct Activity {
    int id = 0;
    int groupId = 0;
    int duration = 1;
    QStringList teachers;
    QString subject;
    QStringList students;  // as FET names them
    QStringList classes;   // expanded
    QString lessonKey;
};

// count is how many kept activities fell under this lesson's key; each of them adds duration
// periods to the week.
struct LessonDraft {
    QString key;
    QString id;
    QString subject;
    QStringList teachers;
    QStringList classes;
    int duration = 1;
    int count = 0;
};

void writeTextElement(QXmlStreamWriter& w, const char* name, const QString& text)
{
    w.writeTextElement(QString::fromLatin1(name), text);
}

}  // namespace

// This tag and lessonIdFromComment are inverses: tagging an id X gives the prefix followed by X,
// and X is read back from that.
QString lessonTagForComment(const QString& lessonId) { return QString::fromLatin1(lessonCommentPrefix) + lessonId; }

// The prefix may sit anywhere in the comment. The id is the first space-separated word after it,
// once trimmed. A comment without the prefix gives an empty string.
QString lessonIdFromComment(const QString& comment)
{
    const QString prefix = QString::fromLatin1(lessonCommentPrefix);
    const qsizetype at = comment.indexOf(prefix);
    if (at < 0)
        return {};
    return comment.mid(at + prefix.size()).trimmed().section(QLatin1Char(' '), 0, 0);
}

FetConversion convertFet(const XmlNode& root)
{
    // Only the root element's name is checked here; other missing parts are handled list by list
    // below.
    if (root.name != QLatin1String("fet"))
        throw ConversionError("not a FET file: the root element is not <fet>");
    FetConversion out;

    // Days and hours.
    QStringList dayNames, hourNames;
    if (const XmlNode* dl = root.child(QStringLiteral("Days_List")))
        for (const XmlNode* d : dl->all(QStringLiteral("Day")))
            dayNames.append(d->childText(QStringLiteral("Name")));
    if (const XmlNode* hl = root.child(QStringLiteral("Hours_List")))
        for (const XmlNode* h : hl->all(QStringLiteral("Hour")))
            hourNames.append(h->childText(QStringLiteral("Name")));
    if (dayNames.isEmpty() || hourNames.isEmpty())
        throw ConversionError("the FET file has no days or no hours");
    // A file with more days than there are names in the week would leave some days with no name to
    // map onto.
    if (dayNames.size() > arabicWeek().size())
        throw ConversionError("the FET file has more than seven days");
    // A school's day holds at most ten periods: the database refuses a longer one.
    if (hourNames.size() > kMaxPeriodsPerDay)
        throw ConversionError("the FET file has more than ten hours a day");
    const int D = int(dayNames.size());
    const int P = int(hourNames.size());
    QHash<QString, int> dayIndex, hourIndex;
    // A repeated day or hour name maps to its last index; this matters only for constraints that
    // name days or hours.
    for (int i = 0; i < D; ++i)
        dayIndex.insert(dayNames.at(i), i);
    for (int i = 0; i < P; ++i)
        hourIndex.insert(hourNames.at(i), i);

    // Subjects and teachers in the file's order; names an activity uses without a list entry are
    // added after them.
    QStringList subjects, teachers;
    // Skips empty and repeated names, so the first occurrence fixes the order.
    if (const XmlNode* sl = root.child(QStringLiteral("Subjects_List")))
        for (const XmlNode* sj : sl->all(QStringLiteral("Subject")))
            if (!sj->childText(QStringLiteral("Name")).isEmpty() && !subjects.contains(sj->childText(QStringLiteral("Name"))))
                subjects.append(sj->childText(QStringLiteral("Name")));
    if (const XmlNode* tl = root.child(QStringLiteral("Teachers_List")))
        for (const XmlNode* t : tl->all(QStringLiteral("Teacher")))
            if (!t->childText(QStringLiteral("Name")).isEmpty() && !teachers.contains(t->childText(QStringLiteral("Name"))))
                teachers.append(t->childText(QStringLiteral("Name")));

    const StudentsTree tree(root.child(QStringLiteral("Students_List")));

    // Activities: the inactive ones and those with more than two teachers are left out.
    QList<Activity> activities;
    if (const XmlNode* al = root.child(QStringLiteral("Activities_List"))) {
        for (const XmlNode* a : al->all(QStringLiteral("Activity"))) {
            Activity act;
            // A missing or non-numeric Id or group id reads as 0.
            act.id = a->childText(QStringLiteral("Id")).toInt();
            act.groupId = a->childText(QStringLiteral("Activity_Group_Id")).toInt();
            // A Duration below 1, or one that does not parse, becomes 1.
            act.duration = std::max(1, a->childText(QStringLiteral("Duration"), QStringLiteral("1")).toInt());
            for (const XmlNode* t : a->all(QStringLiteral("Teacher")))
                if (!t->text.isEmpty() && !act.teachers.contains(t->text))
                    act.teachers.append(t->text);
            act.subject = a->childText(QStringLiteral("Subject"));
            for (const XmlNode* st : a->all(QStringLiteral("Students")))
                if (!st->text.isEmpty() && !act.students.contains(st->text))
                    act.students.append(st->text);
            // A dropped activity adds nothing to the teacher, subject or class lists, and its id
            // stays out of keptActivities. Both the activity and its periods are tallied: dropping
            // one of duration 2 adds 1 and 2.
            if (!isActive(*a)) {
                out.leftOut.add(QStringLiteral("inactive activities"));
                out.leftOut.add(QStringLiteral("periods of inactive activities"), act.duration);
                continue;
            }
            if (act.teachers.size() > 2) {
                out.leftOut.add(QStringLiteral("activities with more than two teachers"));
                out.leftOut.add(QStringLiteral("periods of activities with more than two teachers"), act.duration);
                continue;
            }
            activities.append(act);
        }
    }

    // Only the sets named by kept activities drive the expansion.
    QSet<QString> referenced;
    for (const Activity& a : activities)
        for (const QString& st : a.students)
            referenced.insert(st);
    const StudentsExpansion expansion(tree, referenced);

    // Activity groups become lessons: sub-activities are the blocks, one lesson per duration (and
    // per teachers, subject and students, should a sub-activity have been changed on its own).
    QList<LessonDraft> lessons;
    QHash<QString, int> lessonIndex;
    QStringList classes;
    for (Activity& a : activities) {
        for (const QString& st : a.students) {
            // An unknown set is dropped from the activity, but the activity itself stays; if all
            // its sets are unknown, it becomes a lesson with no classes.
            if (!tree.isKnown(st)) {
                out.leftOut.add(QStringLiteral("unknown students sets named by activities"));
                continue;
            }
            for (const QString& u : expansion.unitsOf(st))
                if (!a.classes.contains(u))
                    a.classes.append(u);
        }
        if (!a.subject.isEmpty() && !subjects.contains(a.subject))
            subjects.append(a.subject);
        for (const QString& t : a.teachers)
            if (!teachers.contains(t))
                teachers.append(t);
        for (const QString& c : a.classes)
            if (!classes.contains(c))
                classes.append(c);
        // An activity without a group id stands alone under its own id.
        const int group = a.groupId > 0 ? a.groupId : a.id;
        // The key joins lists with the 0x1f control character, so ["a","b"] and ["a b"] give
        // different keys. Group 5, duration 2, teacher T1, subject M and class A give
        // "5|2|T1|M|A". Split activities that match in every field become one lesson whose count
        // is the number of parts, while parts of different durations become separate lessons.
        a.lessonKey = QStringLiteral("%1|%2|%3|%4|%5")
                          .arg(group)
                          .arg(a.duration)
                          .arg(a.teachers.join(QChar(0x1f)), a.subject, a.classes.join(QChar(0x1f)));
        auto it = lessonIndex.find(a.lessonKey);
        if (it == lessonIndex.end()) {
            LessonDraft l;
            l.key = a.lessonKey;
            l.id = stableId(QStringLiteral("lesson"), a.lessonKey);
            l.subject = a.subject;
            l.teachers = a.teachers;
            l.classes = a.classes;
            l.duration = a.duration;
            it = lessonIndex.insert(a.lessonKey, int(lessons.size()));
            lessons.append(l);
        }
        // count rises for every activity, whether its lesson is new or already exists.
        lessons[*it].count += 1;
    }
    // Classes in the order of the students list.
    QStringList orderedClasses;
    // Keeps only classes that some activity uses, in the students list's order; sets of the tree
    // that no activity uses get no row.
    auto takeClass = [&](const QString& name) {
        if (classes.contains(name) && !orderedClasses.contains(name))
            orderedClasses.append(name);
    };
    for (const auto& y : tree.years) {
        takeClass(y.name);
        for (const auto& g : y.groups) {
            takeClass(g.name);
            for (const QString& sg : g.subgroups)
                takeClass(sg);
        }
    }

    // Time constraints: teachers' not-available times and break times are kept; so are the
    // minimum days between activities, at their weight (the counterpart of the engine's subject
    // spread, which the engine prices rather than forbids), for the activities kept. Everything
    // else (and a not-available or break kind at a weight below 100%) is left out and counted.
    QHash<QString, QSet<int>> unavailable;  // teacher → day * P + hour
    QSet<int> breaks;
    struct MinDays {
        QString weight;
        QString consecutiveIfSameDay;
        QList<int> activityIds;
        QString minDays;
    };
    QList<MinDays> minDays;
    QSet<int> keptActivities;
    for (const Activity& a : activities)
        keptActivities.insert(a.id);
    // Numbers cells day by day: with P = 6, day 2 hour 3 is 2 * 6 + 3 = 15. An unknown day or hour
    // name leaves the cell unset and returns false.
    auto cellOf = [&](const XmlNode* n, int* cell) {
        const auto d = dayIndex.find(n->childText(QStringLiteral("Day")));
        const auto h = hourIndex.find(n->childText(QStringLiteral("Hour")));
        if (d == dayIndex.end() || h == hourIndex.end())
            return false;
        *cell = *d * P + *h;
        return true;
    };
    // Space constraints are walked too, so each one is counted as left out.
    for (const char* listName : {"Time_Constraints_List", "Space_Constraints_List"}) {
        const XmlNode* list = root.child(QString::fromLatin1(listName));
        if (!list)
            continue;
        for (const auto& c : list->children) {
            const QString& tag = c->name;
            // The basic compulsory constraints are neither tallied nor copied here; the reduced
            // file writes fresh ones.
            if (tag == QLatin1String("ConstraintBasicCompulsoryTime") || tag == QLatin1String("ConstraintBasicCompulsorySpace"))
                continue;
            if (!isActive(*c)) {
                out.leftOut.add(tag + QStringLiteral(" (inactive)"));
                continue;
            }
            if (tag == QLatin1String("ConstraintMinDaysBetweenActivities")) {
                // Keeps the weight, the same-day flag and the minimum days as FET's own text, and
                // writes them back unchanged.
                MinDays m{c->childText(QStringLiteral("Weight_Percentage"), QStringLiteral("100")),
                          c->childText(QStringLiteral("Consecutive_If_Same_Day"), QStringLiteral("false")),
                          {},
                          c->childText(QStringLiteral("MinDays"), QStringLiteral("1"))};
                // Takes only ids of kept activities, each once. A constraint left with fewer than
                // two such ids relates nothing and is dropped.
                for (const XmlNode* id : c->all(QStringLiteral("Activity_Id")))
                    if (keptActivities.contains(id->text.toInt()) && !m.activityIds.contains(id->text.toInt()))
                        m.activityIds.append(id->text.toInt());
                if (m.activityIds.size() < 2) {
                    out.leftOut.add(tag + QStringLiteral(" with fewer than two kept activities"));
                } else {
                    out.kept.add(tag);
                    minDays.append(m);
                }
                continue;
            }
            const bool kept = tag == QLatin1String("ConstraintTeacherNotAvailableTimes") || tag == QLatin1String("ConstraintBreakTimes");
            if (!kept) {
                out.leftOut.add(tag);
                continue;
            }
            // A kept kind with a partial weight is dropped whole, not rescaled.
            if (!isFullWeight(*c)) {
                out.leftOut.add(tag + QStringLiteral(" below 100%"));
                continue;
            }
            if (tag == QLatin1String("ConstraintTeacherNotAvailableTimes")) {
                const QString teacher = c->childText(QStringLiteral("Teacher"));
                // A teacher named only by this constraint is added, so that the unavailability
                // gets a teacher row.
                if (!teachers.contains(teacher))
                    teachers.append(teacher);
                for (const XmlNode* t : c->all(QStringLiteral("Not_Available_Time"))) {
                    int cell = 0;
                    if (cellOf(t, &cell))
                        unavailable[teacher].insert(cell);
                    else
                        out.leftOut.add(QStringLiteral("not-available times outside the days and hours"));
                }
            } else {
                for (const XmlNode* b : c->all(QStringLiteral("Break_Time"))) {
                    int cell = 0;
                    if (cellOf(b, &cell))
                        breaks.insert(cell);
                    else
                        out.leftOut.add(QStringLiteral("break times outside the days and hours"));
                }
            }
        }
    }
    // Rooms and buildings are not carried over, since the instance gets no classrooms; the tally
    // records how many were dropped.
    if (const XmlNode* rl = root.child(QStringLiteral("Rooms_List")))
        if (const int n = int(rl->all(QStringLiteral("Room")).size()))
            out.leftOut.add(QStringLiteral("rooms"), n);
    if (const XmlNode* bl = root.child(QStringLiteral("Buildings_List")))
        if (const int n = int(bl->all(QStringLiteral("Building")).size()))
            out.leftOut.add(QStringLiteral("buildings"), n);

    // Break times make every teacher unavailable.
    for (const QString& t : teachers)
        unavailable[t].unite(breaks);

    // Instance rows.
    const QString institution = root.childText(QStringLiteral("Institution_Name"));
    Json school = Json::object();
    // The id hashes the institution name, so two files with the same name get the same school id.
    school["id"] = s(stableId(QStringLiteral("school"), institution));
    school["name"] = s(institution);
    school["work_days"] = Json::array();
    for (int d = 0; d < D; ++d)
        school["work_days"].push_back(s(arabicWeek().at(d)));
    school["periods_count"] = P;
    // Breaks already reach the instance as teacher unavailability, so the school row itself
    // declares none.
    school["breaks_count"] = 0;
    school["breaks_after_periods"] = Json::array();
    school["active_schedule_version"] = 1;

    // Demand counts each lesson only for its first teacher: a lesson with count 3 and duration 2
    // adds 6 to that teacher, and the partner gets nothing from it.
    QHash<QString, int> demand;
    for (const LessonDraft& l : lessons)
        if (!l.teachers.isEmpty())
            demand[l.teachers.first()] += l.count * l.duration;

    Json teacherRows = Json::array();
    int unavailablePeriods = 0;
    for (int i = 0; i < teachers.size(); ++i) {
        const QString& name = teachers.at(i);
        // Sorts the cells so the JSON and the reduced file list them in a repeatable order.
        QList<int> cells(unavailable.value(name).cbegin(), unavailable.value(name).cend());
        std::sort(cells.begin(), cells.end());
        Json slotList = Json::object();
        for (int cell : cells)
            slotList[s(arabicWeek().at(cell / P))][std::to_string(cell % P)] = nullptr;
        Json row = Json::object();
        row["id"] = s(stableId(QStringLiteral("teacher"), name));
        row["name"] = s(name);
        row["color"] = "#FFFFFF";
        // The target is what the plan asks of the teacher, and the daily maximum the whole day:
        // FET's data has neither, so neither may limit our engine more than FET.
        row["target_periods_per_week"] = demand.value(name);
        row["max_periods_per_day"] = P;
        row["display_order"] = i;
        row["unavailable_slots"] = slotList;
        row["subjects_id"] = nullptr;
        row["is_timetable_locked"] = false;
        teacherRows.push_back(row);
        unavailablePeriods += int(cells.size());
    }

    Json subjectRows = Json::array();
    for (int i = 0; i < subjects.size(); ++i)
        subjectRows.push_back({{"id", s(stableId(QStringLiteral("subject"), subjects.at(i)))},
                               {"name", s(subjects.at(i))},
                               {"default_color", "#FF5733"},
                               {"display_order", i}});

    Json classRows = Json::array();
    for (int i = 0; i < orderedClasses.size(); ++i)
        classRows.push_back({{"id", s(stableId(QStringLiteral("class"), orderedClasses.at(i)))},
                             {"name", s(orderedClasses.at(i))},
                             {"display_order", i}});

    Json lessonRows = Json::array();
    int weekly = 0, vacant = 0, partnered = 0, merged = 0;
    for (int i = 0; i < lessons.size(); ++i) {
        const LessonDraft& l = lessons.at(i);
        Json classIds = Json::array();
        for (const QString& c : l.classes)
            classIds.push_back(s(stableId(QStringLiteral("class"), c)));
        Json row = Json::object();
        row["id"] = s(l.id);
        row["subject_id"] = s(stableId(QStringLiteral("subject"), l.subject));
        // A lesson with no teacher gets a null teacher_id and counts as vacant; a second teacher
        // becomes partner_teacher_id.
        row["teacher_id"] = l.teachers.isEmpty() ? Json(nullptr) : Json(s(stableId(QStringLiteral("teacher"), l.teachers.at(0))));
        row["class_ids"] = classIds;
        row["is_merged_classes"] = l.classes.size() > 1;
        // periods_count is the number of blocks and duration is their length, so the week holds
        // count × duration periods of this lesson.
        row["periods_count"] = l.count;
        row["duration"] = l.duration;
        row["required_room_type"] = "normal";
        row["specific_room_id"] = nullptr;
        row["display_order"] = i;
        row["partner_teacher_id"] = l.teachers.size() > 1 ? Json(s(stableId(QStringLiteral("teacher"), l.teachers.at(1)))) : Json(nullptr);
        row["partner_lesson_indices"] = nullptr;
        row["schedule_version"] = 1;
        lessonRows.push_back(row);
        weekly += l.count * l.duration;
        vacant += l.teachers.isEmpty() ? 1 : 0;
        partnered += l.teachers.size() > 1 ? 1 : 0;
        merged += l.classes.size() > 1 ? 1 : 0;
    }

    out.instance = Json::object();
    out.instance["school"] = school;
    out.instance["teachers"] = teacherRows;
    out.instance["subjects"] = subjectRows;
    out.instance["classes"] = classRows;
    out.instance["classrooms"] = Json::array();
    out.instance["lessons"] = lessonRows;
    out.instance["slots"] = Json::array();

    out.kept.add(QStringLiteral("days"), D);
    out.kept.add(QStringLiteral("periods per day"), P);
    out.kept.add(QStringLiteral("teachers"), int(teachers.size()));
    out.kept.add(QStringLiteral("subjects"), int(subjects.size()));
    out.kept.add(QStringLiteral("classes"), int(orderedClasses.size()));
    out.kept.add(QStringLiteral("activities"), int(activities.size()));
    out.kept.add(QStringLiteral("lessons"), int(lessons.size()));
    out.kept.add(QStringLiteral("weekly periods"), weekly);
    out.kept.add(QStringLiteral("merged lessons"), merged);
    out.kept.add(QStringLiteral("vacant lessons"), vacant);
    out.kept.add(QStringLiteral("lessons with a partner teacher"), partnered);
    out.kept.add(QStringLiteral("teacher unavailable periods"), unavailablePeriods);
    out.kept.add(QStringLiteral("break periods"), int(breaks.size()));

    // The reduced FET file: the same days, hours, subjects, teachers and activities, each class a
    // year of its own, and as constraints only the teachers' unavailable periods (breaks included)
    // and the minimum days between activities.
    QHash<int, int> groupTotals;
    // Sums the durations per group for Total_Duration: blocks of 2, 2 and 1 give 5. Activities
    // without a group all fall under key 0, but they write their own duration instead.
    for (const Activity& a : activities)
        groupTotals[a.groupId] += a.duration;
    QXmlStreamWriter w(&out.reducedFet);
    w.setAutoFormatting(true);
    // An indent of -1 makes QXmlStreamWriter indent with one tab per level.
    w.setAutoFormattingIndent(-1);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("fet"));
    const QString version = root.attribute(QStringLiteral("version"));
    // A missing version attribute gets a fixed fallback value.
    w.writeAttribute(QStringLiteral("version"), version.isEmpty() ? QStringLiteral("5.41.0") : version);
    writeTextElement(w, "Institution_Name", institution);
    writeTextElement(w, "Comments", QStringLiteral("Reduced to what the Tavro engine expresses"));
    w.writeStartElement(QStringLiteral("Days_List"));
    writeTextElement(w, "Number_of_Days", QString::number(D));
    for (const QString& d : dayNames) {
        w.writeStartElement(QStringLiteral("Day"));
        writeTextElement(w, "Name", d);
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("Hours_List"));
    writeTextElement(w, "Number_of_Hours", QString::number(P));
    for (const QString& h : hourNames) {
        w.writeStartElement(QStringLiteral("Hour"));
        writeTextElement(w, "Name", h);
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("Subjects_List"));
    for (const QString& sj : subjects) {
        w.writeStartElement(QStringLiteral("Subject"));
        writeTextElement(w, "Name", sj);
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEmptyElement(QStringLiteral("Activity_Tags_List"));
    w.writeStartElement(QStringLiteral("Teachers_List"));
    for (const QString& t : teachers) {
        w.writeStartElement(QStringLiteral("Teacher"));
        writeTextElement(w, "Name", t);
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("Students_List"));
    // Each class becomes a year of its own, so FET sees the same non-overlapping classes as the
    // instance.
    for (const QString& c : orderedClasses) {
        w.writeStartElement(QStringLiteral("Year"));
        writeTextElement(w, "Name", c);
        writeTextElement(w, "Number_of_Students", QStringLiteral("0"));
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("Activities_List"));
    // Activities keep their FET ids and group ids, so the minimum-days constraints written below
    // and FET's results still refer to them.
    for (const Activity& a : activities) {
        w.writeStartElement(QStringLiteral("Activity"));
        for (const QString& t : a.teachers)
            writeTextElement(w, "Teacher", t);
        writeTextElement(w, "Subject", a.subject);
        for (const QString& c : a.classes)
            writeTextElement(w, "Students", c);
        writeTextElement(w, "Duration", QString::number(a.duration));
        writeTextElement(w, "Total_Duration", QString::number(a.groupId > 0 ? groupTotals.value(a.groupId) : a.duration));
        writeTextElement(w, "Id", QString::number(a.id));
        writeTextElement(w, "Activity_Group_Id", QString::number(a.groupId));
        writeTextElement(w, "Active", QStringLiteral("true"));
        // This tag is what lets a FET result be traced back to the instance's lesson.
        writeTextElement(w, "Comments", lessonTagForComment(lessons.at(lessonIndex.value(a.lessonKey)).id));
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEmptyElement(QStringLiteral("Buildings_List"));
    w.writeEmptyElement(QStringLiteral("Rooms_List"));
    w.writeStartElement(QStringLiteral("Time_Constraints_List"));
    w.writeStartElement(QStringLiteral("ConstraintBasicCompulsoryTime"));
    writeTextElement(w, "Weight_Percentage", QStringLiteral("100"));
    writeTextElement(w, "Active", QStringLiteral("true"));
    w.writeEndElement();
    // Breaks were merged into every teacher's set earlier, so they arrive here as not-available
    // times; a teacher with nothing unavailable gets no constraint.
    for (const QString& t : teachers) {
        QList<int> cells(unavailable.value(t).cbegin(), unavailable.value(t).cend());
        if (cells.isEmpty())
            continue;
        std::sort(cells.begin(), cells.end());
        w.writeStartElement(QStringLiteral("ConstraintTeacherNotAvailableTimes"));
        writeTextElement(w, "Weight_Percentage", QStringLiteral("100"));
        writeTextElement(w, "Teacher", t);
        writeTextElement(w, "Number_of_Not_Available_Times", QString::number(cells.size()));
        for (int cell : cells) {
            w.writeStartElement(QStringLiteral("Not_Available_Time"));
            // Turns a cell back into names by dividing by P, the reverse of cellOf.
            writeTextElement(w, "Day", dayNames.at(cell / P));
            writeTextElement(w, "Hour", hourNames.at(cell % P));
            w.writeEndElement();
        }
        writeTextElement(w, "Active", QStringLiteral("true"));
        w.writeEndElement();
    }
    for (const MinDays& m : minDays) {
        w.writeStartElement(QStringLiteral("ConstraintMinDaysBetweenActivities"));
        writeTextElement(w, "Weight_Percentage", m.weight);
        writeTextElement(w, "Consecutive_If_Same_Day", m.consecutiveIfSameDay);
        writeTextElement(w, "Number_of_Activities", QString::number(m.activityIds.size()));
        for (int id : m.activityIds)
            writeTextElement(w, "Activity_Id", QString::number(id));
        writeTextElement(w, "MinDays", m.minDays);
        writeTextElement(w, "Active", QStringLiteral("true"));
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("Space_Constraints_List"));
    w.writeStartElement(QStringLiteral("ConstraintBasicCompulsorySpace"));
    writeTextElement(w, "Weight_Percentage", QStringLiteral("100"));
    writeTextElement(w, "Active", QStringLiteral("true"));
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}
