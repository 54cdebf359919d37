/*
 * Turns the engine's slots, the plan's lessons and the stored slot rows into the counts and text a
 * generation shows and logs. Lesson ids are compared through normalizeLessonIdForSchedule
 * throughout, so slots and lessons with differently formed ids still meet; names come from
 * GenerationNames lookups, with fallback text rather than failure when an id is unknown. Unplaced
 * reports come from per-lesson counts of distinct cells. The kept-slot path runs selectLockedSlots
 * over stored rows, then checkKeptSlots against the timetable to be saved, then refusedLock and
 * refusedLockLine for what was turned away and keptSlotIds for what the save keeps.
 */
#include "logic/generation/generation_reports.h"

#include "logic/engine/locked_blocks.h"
#include "logic/timetable/left_out_names.h"
#include "utils/arabic_count.h"
#include "utils/schedule_entity_ids.h"

#include <algorithm>

namespace {

// Day and period as "1_3"; used only inside one lesson's set, so the lesson id is not needed.
QString cellText(int day, int period) {
    return QString::number(day) + QLatin1Char('_') + QString::number(period);
}

// Lesson, day and period as "id|1|3", so one position of one lesson gives exactly one key.
QString cellKeyOf(const QString& normalizedLessonId, int day, int period) {
    return normalizedLessonId + QLatin1Char('|') + QString::number(day) + QLatin1Char('|') + QString::number(period);
}

// An integer from a value: integers as they are, anything else through its text.
std::optional<long long> integerOf(const Json& value) {
    // Text with surrounding spaces is accepted: " 3 " reads as 3, while "3.5" or empty text gives
    // no value.
    if (const auto i = json::intOf(value))
        return i;
    const std::optional<QString> text = json::textOf(value);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const long long parsed = text->trimmed().toLongLong(&ok);
    return ok ? std::optional<long long>(parsed) : std::nullopt;
}

// The plan lessons' durations by normalised id.
QHash<QString, int> durationsOf(const QList<Lesson>& lessons) {
    QHash<QString, int> out;
    // Durations below 1 are stored as 1; when two lessons share a normalised id, the later one's
    // duration replaces the earlier.
    for (const Lesson& l : lessons)
        out.insert(normalizeLessonIdForSchedule(l.id), std::max(1, l.duration));
    return out;
}

}  // namespace

QString blockLessonLabel(int duration) {
    switch (duration) {
    case 2:
        return QStringLiteral("حصة مزدوجة");
    case 3:
        return QStringLiteral("حصة ثلاثية");
    case 4:
        return QStringLiteral("حصة رباعية");
    default:
        // Durations 0, 1 and below give an empty label; 5 and above use the general form with the
        // count filled in.
        return duration < 2 ? QString() : QStringLiteral("حصة من %1 حصص متصلة").arg(duration);
    }
}

QString _lessonDisplayName(const Lesson& lesson, const QHash<QString, QString>& subjectNames) {
    QString label = subjectNames.value(lesson.subjectId, QStringLiteral("?"));
    if (lesson.duration >= 2)
        label += QStringLiteral(" (") + blockLessonLabel(lesson.duration) + QLatin1Char(')');
    return label;
}

QString generationClassName(const QString& classId, const QHash<QString, QString>& classNames) {
    // Exact id first, then the normalised one, then the raw id, so an unknown class still shows as
    // its id.
    if (const auto it = classNames.constFind(classId); it != classNames.cend())
        return *it;
    if (const auto it = classNames.constFind(normalizeScheduleEntityId(classId)); it != classNames.cend())
        return *it;
    return classId;
}

QString generationTeacherName(const Lesson& lesson, const QHash<QString, QString>& teacherNames) {
    // Teacher names are looked up trimmed and lower-cased, matching how GenerationNames keys them.
    if (!lesson.teacherId || lesson.teacherId->trimmed().isEmpty())
        return QStringLiteral("-");
    return teacherNames.value(lesson.teacherId->trimmed().toLower(), QStringLiteral("?"));
}

QList<UnplacedLessonReport> unplacedReportsFromCounts(const QList<Lesson>& lessons, const QHash<QString, int>& counts,
                                                      const GenerationNames& names) {
    QList<UnplacedLessonReport> reports;
    for (const Lesson& lesson : lessons) {
        const int placed = counts.value(normalizeLessonIdForSchedule(lesson.id), 0);
        // A lesson placed as often as its weekly periods, or more, gives no report; a lesson of 0
        // weekly periods never does.
        if (placed >= lesson.weeklyLessons)
            continue;
        UnplacedLessonReport report;
        report.subjectName = _lessonDisplayName(lesson, names.subjectNames);
        report.teacherName = generationTeacherName(lesson, names.teacherNames);
        QStringList classes;
        for (const QString& id : lesson.classIds)
            classes << generationClassName(id, names.classNames);
        report.classNames = classes.join(QStringLiteral("، "));
        report.weeklyLessons = lesson.weeklyLessons;
        report.placedCount = placed;
        reports.append(report);
    }
    return reports;
}

QList<UnplacedLessonReport> _unplacedReportsFromEngineSlots(const QHash<QString, QString>& classNames,
                                                            const QList<Lesson>& lessons,
                                                            const QList<ScheduleSlot>& engineSlots,
                                                            const QHash<QString, QString>& subjectNames,
                                                            const QHash<QString, QString>& teacherNames, int dayCount) {
    QList<ScheduleSlot> inRange;
    inRange.reserve(engineSlots.size());
    // Slots outside days 0 to dayCount − 1 are dropped before counting, so they never count as
    // placed.
    for (const ScheduleSlot& s : engineSlots)
        if (s.dayIndex >= 0 && s.dayIndex < dayCount)
            inRange.append(s);
    // GenerationNames takes subjects, classes, teachers in that order, unlike this function's
    // parameters, which put classNames first.
    return unplacedReportsFromCounts(lessons, _slotCountsPerLessonFromEngine(inRange),
                                     GenerationNames{subjectNames, classNames, teacherNames});
}

QString leftOutLessonsHeading(const QList<UnplacedLessonReport>& leftOut) {
    int periods = 0;
    for (const UnplacedLessonReport& r : leftOut)
        periods += r.weeklyLessons;
    return QStringLiteral("⚠️ لم يدخل التوليد ") + arabiccount::count(leftOut.size(), arabiccount::planLine()) +
           QStringLiteral(" (") + arabiccount::count(periods, arabiccount::period()) +
           QStringLiteral(") — السبب: حُذف كل فصل مذكور في السطر:");
}

QStringList leftOutLessonsLines(const QList<UnplacedLessonReport>& leftOut) {
    if (leftOut.isEmpty())
        return {};
    QStringList lines{leftOutLessonsHeading(leftOut)};
    for (const UnplacedLessonReport& r : leftOut)
        lines << QStringLiteral("   • ") + r.subjectName + QStringLiteral(" — ") + r.teacherName + QStringLiteral(" (") +
                     arabiccount::count(r.weeklyLessons, arabiccount::period()) + QStringLiteral(")");
    return lines;
}

int _totalUnplacedPeriods(const QList<UnplacedLessonReport>& reports) {
    int total = 0;
    for (const UnplacedLessonReport& r : reports)
        total += r.weeklyLessons - r.placedCount;
    return total;
}

QHash<QString, int> _slotCountsPerLessonFromEngine(const QList<ScheduleSlot>& engineSlots) {
    QHash<QString, QSet<QString>> cells;
    for (const ScheduleSlot& s : engineSlots) {
        // Cells are a set per lesson, so slots of one lesson at the same day and period count
        // once: a lesson shared by two classes at day 1, period 3 yields two slots but a count of
        // 1. Ids that normalise to empty are ignored.
        const QString id = normalizeLessonIdForSchedule(s.lessonId);
        if (!id.isEmpty())
            cells[id].insert(cellText(s.dayIndex, s.periodIndex));
    }
    QHash<QString, int> counts;
    for (auto it = cells.cbegin(); it != cells.cend(); ++it)
        counts.insert(it.key(), int(it.value().size()));
    return counts;
}

QSet<QString> computeUniqueEngineKeys(const QList<ScheduleSlot>& engineSlots) {
    QSet<QString> keys;
    for (const ScheduleSlot& s : engineSlots) {
        const QString id = normalizeLessonIdForSchedule(s.lessonId);
        if (!id.isEmpty())
            keys.insert(cellKeyOf(id, s.dayIndex, s.periodIndex));
    }
    return keys;
}

QString _describeLessonForLog(const QString& lessonId, const QList<Lesson>& lessons,
                              const QHash<QString, QString>& subjectNames, const QHash<QString, QString>& classNames,
                              const QHash<QString, QString>& teacherNames) {
    const QString loose = lessonId.trimmed().toLower();
    const Lesson* found = nullptr;
    for (const Lesson& l : lessons) {
        // An exact match is tried alongside the trimmed, lower-case one; the first lesson in plan
        // order matching either wins.
        if (l.id == lessonId || l.id.trimmed().toLower() == loose) {
            found = &l;
            break;
        }
    }
    if (!found)
        return lessonId;
    QString teacher = QStringLiteral("-");
    if (found->teacherId) {
        // Here the teacher key is normalizeScheduleEntityId, and an unknown teacher gives "-"
        // rather than "?".
        const QString key = normalizeScheduleEntityId(found->teacherId);
        if (!key.isEmpty() && teacherNames.contains(key))
            teacher = teacherNames.value(key);
    }
    QStringList classes;
    for (const QString& id : found->classIds)
        classes << generationClassName(id, classNames);
    return _lessonDisplayName(*found, subjectNames) + QStringLiteral(" - ") + teacher + QStringLiteral(" - ") +
           classes.join(QStringLiteral(" / "));
}

QList<Json> selectLockedSlots(const QList<Json>& slotRows, int version, int days,
                              const QSet<QString>& lockedTeacherIds) {
    QList<Json> kept;
    for (const Json& row : slotRows) {
        // day_index is read only as an integer value, unlike schedule_version below, which also
        // accepts text; a row with a missing or out-of-range day is dropped.
        const std::optional<long long> day = json::intOf(json::member(row, "day_index"));
        if (!day || *day < 0 || *day >= days)
            continue;
        const Json& lesson = json::member(row, "lesson");
        if (lesson.is_object()) {
            const std::optional<long long> lessonVersion = integerOf(json::member(lesson, "schedule_version"));
            // A lesson with no readable version stays in; only a readable version that differs
            // drops the row.
            if (lessonVersion && *lessonVersion != version)
                continue;
        }
        // Only the boolean counts as a slot lock: "true" or 1 written by another tool do not.
        const bool slotLocked = json::member(row, "is_locked") == Json(true);
        // The teacher id is compared as stored, without trimming or case folding; a row with no
        // embedded lesson object has an empty teacher id.
        const QString teacherId =
            lesson.is_object() ? json::textOf(json::member(lesson, "teacher_id")).value_or(QString()) : QString();
        if (slotLocked || lockedTeacherIds.contains(teacherId))
            kept.append(row);
    }
    return kept;
}

KeptSlotCheck checkKeptSlots(const QList<Json>& lockedRows, const QList<ScheduleSlot>& timetable,
                             const QList<Lesson>& lessons) {
    // Each timetable slot vouches for one locked row at its cell; repeated slots raise the count
    // so several rows can claim the same cell.
    QHash<QString, int> available;
    for (const ScheduleSlot& s : timetable) {
        const QString id = normalizeLessonIdForSchedule(s.lessonId);
        if (!id.isEmpty())
            ++available[cellKeyOf(id, s.dayIndex, s.periodIndex)];
    }
    const QHash<QString, int> durations = durationsOf(lessons);
    // Lessons missing from the plan count as duration 1 when rows are grouped into blocks.
    const auto durationOf = [&durations](const QString& lessonId) {
        return durations.value(normalizeLessonIdForSchedule(lessonId), 1);
    };
    KeptSlotCheck check;
    for (const QList<int>& block : lockedBlocks(lockedRows, durationOf)) {
        QList<int*> taken;
        for (int i : block) {
            const Json& row = lockedRows.at(i);
            const QString id = normalizeLessonIdForSchedule(json::textOf(json::member(row, "lesson_id")));
            const auto day = json::intOf(json::member(row, "day_index"));
            const auto period = json::intOf(json::member(row, "period_index"));
            int* left = nullptr;
            if (!id.isEmpty() && day && period) {
                const auto it = available.find(cellKeyOf(id, int(*day), int(*period)));
                if (it != available.end() && *it > 0)
                    left = &*it;
            }
            // A row without a lesson id, day or period, or whose cell has no count left, ends the
            // walk of its block.
            if (!left)
                break;
            // Pointers into available stay valid because no key is added to it during the loop;
            // find on a missing key does not insert.
            --*left;
            taken.append(left);
        }
        QList<Json> rows;
        for (int i : block)
            rows.append(lockedRows.at(i));
        if (taken.size() == block.size()) {
            for (const Json& row : rows)
                check.accepted.push_back(row);
        } else {
            // A refused block gives back what it took, so a later block at the same cells can
            // still claim them. Example: a two-row block whose first cell has count 1 and second
            // none takes the first to 0, fails on the second, then returns it to 1.
            for (int* left : taken)
                ++*left;
            check.refused.append(rows);
        }
    }
    return check;
}

std::optional<QSet<QString>> keptSlotIds(const QList<Json>& rows) {
    QSet<QString> ids;
    // Duplicate ids collapse to one; rows with no text id or an empty one are skipped.
    for (const Json& row : rows) {
        const QString id = json::textOf(json::member(row, "id")).value_or(QString());
        if (!id.isEmpty())
            ids.insert(id);
    }
    if (ids.isEmpty())
        return std::nullopt;
    return ids;
}

RefusedLock refusedLock(const QList<Json>& block, const QList<Lesson>& lessons, const GenerationNames& names,
                        const QStringList& dayNames) {
    // An empty block is read as an empty row, so the fields fall back: the day shows as "-1" and
    // the period as 0.
    const Json row = block.isEmpty() ? Json::object() : block.first();
    const QString lessonId = json::textOr(row, "lesson_id");
    const QString loose = normalizeLessonIdForSchedule(lessonId);
    const Lesson* lesson = nullptr;
    for (const Lesson& l : lessons)
        if (normalizeLessonIdForSchedule(l.id) == loose) {
            lesson = &l;
            break;
        }
    QString teacherId = json::textOf(json::member(json::member(row, "lesson"), "teacher_id")).value_or(QString());
    // The embedded lesson's teacher wins; the plan lesson's is used only when the embedded one is
    // blank.
    if (teacherId.trimmed().isEmpty() && lesson && lesson->teacherId)
        teacherId = *lesson->teacherId;
    RefusedLock lock;
    lock.teacher = teacherId.trimmed().isEmpty()
                       ? QStringLiteral("-")
                       : names.teacherNames.value(teacherId.trimmed().toLower(), QStringLiteral("?"));
    const int day = int(json::intOf(json::member(row, "day_index")).value_or(-1));
    // A day index outside dayNames shows as its number: with five day names, index 7 prints "7".
    lock.day = dayNames.value(day, QString::number(day));
    lock.period = int(json::intOf(json::member(row, "period_index")).value_or(-1)) + 1;
    // periods is the block's row count, at least 1, while duration comes from the plan lesson;
    // they come from different sources and need not agree.
    lock.periods = int(std::max<qsizetype>(1, block.size()));
    lock.lesson = lessonId;
    if (lesson) {
        lock.lesson = names.subjectNames.value(lesson->subjectId, QStringLiteral("?"));
        lock.duration = std::max(1, lesson->duration);
        for (const QString& id : lesson->classIds)
            lock.classes << generationClassName(id, names.classNames);
    }
    return lock;
}

QString refusedLockPeriods(const RefusedLock& lock) {
    if (lock.periods <= 1)
        return QStringLiteral("الحصة ") + QString::number(lock.period);
    // Each period named: a range "2–4" would read either way round in a right-to-left line.
    QStringList numbers;
    // Example: period 2 over 3 periods lists 2, 3 and 4.
    for (int p = lock.period; p < lock.period + lock.periods; ++p)
        numbers << QString::number(p);
    return QStringLiteral("الحصص ") + numbers.join(QStringLiteral(" و"));
}

QString refusedLockLine(const RefusedLock& lock) {
    QString what = lock.lesson;
    if (lock.duration >= 2)
        what += QStringLiteral(" (") + blockLessonLabel(lock.duration) + QLatin1Char(')');
    if (!lock.classes.isEmpty())
        what += QStringLiteral(" (") + lock.classes.join(QStringLiteral("، ")) + QLatin1Char(')');
    return lock.teacher + QStringLiteral(" — ") + lock.day + QStringLiteral("، ") + refusedLockPeriods(lock) +
           QStringLiteral(" — ") + what;
}

QString refusedLockLine(const QList<Json>& block, const QList<Lesson>& lessons, const GenerationNames& names,
                        const QStringList& dayNames) {
    return refusedLockLine(refusedLock(block, lessons, names, dayNames));
}

QStringList overCountLessonNames(const QList<LeftOutRow>& rows, const QList<Lesson>& lessons,
                                 const GenerationNames& names, const QStringList& dayNames,
                                 const std::function<QString(const QString&)>& shownName) {
    QList<LessonCell> cells;
    for (const LeftOutRow& r : rows)
        cells.append(LessonCell{r.lessonId, r.dayIndex, r.periodIndex});
    // The first plan lesson with the same normalised id names the row; a missing teacher, or one
    // absent from the lookup, gives empty text, and no matching lesson gives "?".
    const auto label = [&](const QString& lessonId) {
        const QString loose = normalizeLessonIdForSchedule(lessonId);
        for (const Lesson& l : lessons) {
            if (normalizeLessonIdForSchedule(l.id) != loose)
                continue;
            const QString teacher =
                l.teacherId ? names.teacherNames.value(l.teacherId->trimmed().toLower()) : QString();
            QStringList classes;
            for (const QString& id : l.classIds)
                classes << generationClassName(id, names.classNames);
            return leftoutnames::lessonLabel(names.subjectNames.value(l.subjectId, QStringLiteral("?")), teacher,
                                             classes, shownName);
        }
        return QStringLiteral("?");
    };
    return leftoutnames::periodNames(cells, dayNames, label);
}
