/*
 * Runs timetable generation as a series of attempts and keeps the attempt that leaves the fewest
 * periods missing. generateTimetable prepares the run once, then calls _singleAttempt with a seed
 * derived from a base seed and the attempt number. It stops early when an attempt places
 * everything or when two attempts in a row fail to improve on the best. Each attempt builds a
 * fresh index and fresh reports and works in a fixed order: kept (locked) rows first, then a
 * sorted main placement, then fill cycles, then a chain of repair and improvement passes.
 * m_runBestMissing carries the best missing count across attempts, and the repair and spread time
 * counters span the whole run.
 */
#include "logic/engine/timetable_solver.h"

#include "logic/engine/locked_blocks.h"

#include "utils/log_categories.h"
#include "utils/schedule_entity_ids.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <limits>

namespace {
// Professional mode makes up to this many attempts; fast mode makes exactly one.
constexpr int kMaxProfessionalAttempts = 5;
// The run ends after this many attempts in a row that miss no fewer periods than the best. For
// example, if attempt 2 is the best and attempts 3 and 4 are no better, the run stops after
// attempt 4.
constexpr int kMissesBeforeStop = 2;
// lessonOrder reports progress and yields after every 22nd lesson and after the last one.
constexpr int kOrderNotifyEvery = 22;
// Attempt k gets the seed base ^ (k * step), so attempt 0 uses the base seed unchanged.
constexpr quint64 kAttemptSeedStep = 0xC2B2AE3DULL;
// The attempt's generator is seeded with (k * step) ^ attemptSeed, so attempt 0's generator also
// gets the base seed unchanged.
constexpr quint64 kGeneratorSeedStep = 0x9E3779B9ULL;

// FNV-1a over the id's UTF-16 units: the same value on every platform and Qt version.
quint64 stableHash(const QString& text)
{
    quint64 h = 0xcbf29ce484222325ULL;
    // Each UTF-16 unit is XORed into the state and then multiplied, with 64-bit wraparound.
    for (QChar c : text) {
        h ^= c.unicode();
        h *= 0x100000001b3ULL;
    }
    return h;
}

quint64 mix(quint64 h, quint64 v)
{
    // Combines the two values by XOR, then scrambles the result through splitMix64.
    std::uint64_t state = h ^ v;
    return EngineRandom::splitMix64(state);
}

QString subjectLabel(const UnplacedLessonReport* report)
{
    // Uses the same "?" that marks an unknown subject in the reports.
    return report ? report->subjectName : QStringLiteral("?");
}

void callProgress(const GenerationProgress& onProgress, int done, int total, const QString& label)
{
    // When total is below 1 nothing is reported, so progress never divides by zero.
    if (onProgress && total >= 1)
        onProgress(double(done) / total, done, total, label);
}

// The locked row's integer column; a missing or non-integer value counts as -1.
int rowInt(const Json& row, const char* key)
{
    // Values outside the int range also become -1. Every caller rejects -1 through the grid bounds
    // check, so such a row is dropped.
    const std::optional<long long> v = json::intOf(json::member(row, key), true);
    return v && *v >= std::numeric_limits<int>::min() && *v <= std::numeric_limits<int>::max() ? int(*v) : -1;
}
}  // namespace

QStringList TimetableSolver::runDayNames(const QStringList& given, int days)
{
    // The given names are used only when their count matches days exactly. For example, 5 names
    // for 6 days are ignored and all 6 names are generated.
    if (given.size() == days)
        return given;
    QStringList names;
    // Generated names cycle through the week every 7 days, so day 7 gets the name of day 0 again.
    for (int i = 0; i < days; ++i)
        names.append(arabicWeekDays().at(i % 7));
    return names;
}

quint64 TimetableSolver::clockSeed(int lessons, int teachers, int lockedRows)
{
    using namespace std::chrono;
    quint64 h = 0;
    // Two clock readings and the input sizes are mixed in, then a global random value below 2^30
    // is XORed in. Two runs started at the same moment with the same inputs therefore still get
    // different seeds.
    h = mix(h, quint64(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()));
    h = mix(h, quint64(QDateTime::currentMSecsSinceEpoch()));
    h = mix(h, quint64(lessons));
    h = mix(h, quint64(teachers));
    h = mix(h, quint64(lockedRows));
    return h ^ quint64(QRandomGenerator::global()->bounded(1 << 30));
}

void TimetableSolver::_notify(const GenerationProgress& onProgress, int done, int total, const QString& label)
{
    // Same guard as callProgress: without a callback or with a total of zero, nothing is reported.
    if (onProgress && total > 0)
        onProgress(double(done) / total, done, total, label);
}

QVarLengthArray<int, 8> TimetableSolver::allowedLengths(const EngineLesson& lesson, int remaining, bool doubleOnly)
{
    QVarLengthArray<int, 8> out;
    const int n = lesson.duration();
    // With doubleOnly, only whole blocks are allowed while a full block still fits. Worked cases:
    // duration 2 and 5 remaining gives {2}; duration 2 and 1 remaining gives {1}; duration 3 and 2
    // remaining starts the loop at 1, giving {1}; doubleOnly false with duration 2 and 3 remaining
    // gives {2, 1}.
    const bool only = doubleOnly && n >= 2 && remaining >= n;
    // Lengths are produced longest first, so callers that take the first length that fits prefer
    // whole blocks.
    for (int len = remaining < n ? 1 : n; len >= 1; --len) {
        if (len > remaining || (only && len != n))
            continue;
        out.append(len);
    }
    return out;
}

std::vector<const EngineLesson*> TimetableSolver::lackingLessons(const AttemptReports& reports) const
{
    std::vector<const EngineLesson*> out;
    // Keeps the context's lesson order and skips lessons without a report. A lesson holding at
    // least its weekly periods is left out.
    for (const EngineLesson& l : m_ctx->lessons())
        if (const UnplacedLessonReport* r = reports.of(l.key); r && r->placedCount < r->weeklyLessons)
            out.push_back(&l);
    return out;
}

void TimetableSolver::sortInFillOrder(std::vector<const EngineLesson*>& lessons)
{
    // Multi-period lessons come first, then longer durations, then more weekly periods. The sort
    // is stable, so full ties keep the context order.
    std::stable_sort(lessons.begin(), lessons.end(), [](const EngineLesson* a, const EngineLesson* b) {
        if ((a->duration() > 1) != (b->duration() > 1))
            return a->duration() > 1;
        if (a->duration() != b->duration())
            return a->duration() > b->duration();
        return a->weeklyLessons() > b->weeklyLessons();
    });
}

GenerationResult TimetableSolver::generateTimetable(const QList<Lesson>& lessons, const QList<Teacher>& teachers,
                                                    int days, int periods, const QList<int>& breaks,
                                                    const QHash<QString, QString>& classNames,
                                                    const QList<ClassroomModel>& classrooms, bool professional,
                                                    const QList<Json>& lockedRows,
                                                    const GenerationProgress& onProgress,
                                                    const QHash<QString, QString>& subjectNames,
                                                    const QStringList& givenDayNames, std::optional<quint64> seed)
{
    // Day names are set before prepareRun and hold for every attempt.
    dayNames = runDayNames(givenDayNames, days);
    prepareRun(lessons, teachers, classrooms, days, periods, breaks);
    // These counters are reset here and not per attempt, so the time bounds of the repair and
    // spread stages are shared by all attempts.
    m_repairSpentMs = 0;  // the repair's time bound holds for the whole run
    m_spreadSpentMs = 0;  // and so does the spread stage's
    const GenerationInputs inputs{lessons, teachers, classrooms, lockedRows, classNames,
                                  subjectNames, professional, onProgress};
    // The sum of weekly periods over the plan is the denominator of every progress report and log
    // line.
    int total = 0;
    for (const Lesson& l : lessons)
        total += l.weeklyLessons;

    // A given seed replaces the clock seed as the base of every attempt's seed.
    const quint64 base = seed ? *seed : clockSeed(int(lessons.size()), int(teachers.size()), int(lockedRows.size()));
    const int maxAttempts = professional ? kMaxProfessionalAttempts : 1;
    QElapsedTimer clock;
    clock.start();
    qCDebug(lcEngine).noquote() << QStringLiteral("engine: seed %1, %2 lessons, %3 periods, %4 teachers, %5 days x %6 "
                                                  "periods, %7 locked rows, %8")
                                       .arg(base)
                                       .arg(lessons.size())
                                       .arg(total)
                                       .arg(teachers.size())
                                       .arg(days)
                                       .arg(periods)
                                       .arg(lockedRows.size())
                                       .arg(professional ? QStringLiteral("professional") : QStringLiteral("fast"));
    int attempts = 0;
    GenerationResult best;
    // The high start makes the first attempt the best, provided it misses fewer than 999999
    // periods. m_runBestMissing starts at the int maximum so the first attempt always reaches
    // spreadStage.
    int bestSum = 999999;
    m_runBestMissing = std::numeric_limits<int>::max();
    int misses = 0;
    for (int k = 0; k < maxAttempts; ++k) {
        if (k > 0) {
            const QString label = QStringLiteral("إعادة محاولة عشوائية %1/%2...").arg(k + 1).arg(kMaxProfessionalAttempts);
            if (total > 0 && onProgress) {
                // The retry label shows the best attempt's placed count, clamped to 0..total.
                const int placed = std::clamp(total - bestSum, 0, total);
                onProgress(double(placed) / total, placed, total, label);
            }
            // The dashboard's pause before a retry, so that the label gets drawn.
            yieldNow();
        }
        const GenerationResult result = _singleAttempt(inputs, base ^ (quint64(k) * kAttemptSeedStep), k, total);
        ++attempts;
        int sum = 0;
        // Only reports still lacking periods are in unplaced, so each term is positive.
        for (const UnplacedLessonReport& r : result.unplaced)
            sum += r.weeklyLessons - r.placedCount;
        qCDebug(lcEngine).noquote() << QStringLiteral("engine: attempt %1: %2 of %3 periods placed, %4 slots, %5 ms so far")
                                           .arg(k + 1)
                                           .arg(total - sum)
                                           .arg(total)
                                           .arg(result.slotList.size())
                                           .arg(clock.elapsed());
        // Only a strictly smaller missing count replaces the best. A tie counts as a miss and the
        // earlier result stays.
        if (sum < bestSum) {
            best = result;
            bestSum = sum;
            m_runBestMissing = sum;
            misses = 0;
        } else {
            ++misses;
        }
        // An attempt with nothing missing ends the run at once, whatever attempts remain.
        if (sum == 0 || misses >= kMissesBeforeStop)
            break;
    }
    qCDebug(lcEngine).noquote() << QStringLiteral("engine: best of %1 attempts: %2 of %3 periods placed, %4 missing; "
                                                  "repair %5 ms, spread %6 ms, %7 ms in all")
                                       .arg(attempts)
                                       .arg(total - std::min(bestSum, total))
                                       .arg(total)
                                       .arg(std::min(bestSum, total))
                                       .arg(m_repairSpentMs)
                                       .arg(m_spreadSpentMs)
                                       .arg(clock.elapsed());
    return best;
}

AttemptReports TimetableSolver::makeReports(const GenerationInputs& inputs) const
{
    AttemptReports reports;
    // Each lesson id is interned into the shared ids, and the resulting key indexes the reports.
    EngineIds& ids = m_ctx->ids();
    for (const Lesson& l : inputs.lessons) {
        UnplacedLessonReport r;
        r.subjectName = inputs.subjectNames.value(l.subjectId, QStringLiteral("?"));
        // When teacherId tests false the lesson is vacant and gets "-". A teacher id that is not
        // found gets "?".
        if (!l.teacherId) {
            r.teacherName = QStringLiteral("-");
        } else {
            const Teacher* t = m_ctx->teacherById(normalizeScheduleEntityId(l.teacherId));
            r.teacherName = t ? t->name : QStringLiteral("?");
        }
        QStringList names;
        for (const QString& c : l.classIds) {
            // The class name is looked up by the raw id first, then by the normalised id. When
            // neither is found, the raw id itself is shown.
            auto it = inputs.classNames.constFind(c);
            if (it == inputs.classNames.cend())
                it = inputs.classNames.constFind(normalizeScheduleEntityId(c));
            names.append(it != inputs.classNames.cend() ? *it : c);
        }
        r.classNames = names.join(QStringLiteral("، "));
        r.weeklyLessons = l.weeklyLessons;
        // Two plan lessons with the same id share one key, and the later report replaces the
        // earlier.
        reports.add(ids.lessons.intern(l.id), r);
    }
    return reports;
}

namespace {
// What a kept row must pass: what the conflict checker holds a timetable to (one lesson per teacher
// and per class in a cell, a room's capacity, the unavailable periods). The daily maximum is a rule
// for what the engine places: a kept day that goes past it stays as it was made, rather than lose a
// period that the engine would then put somewhere else.
constexpr TimetableGenerationConstraints keptRowConstraints{true, true, true, true, false, false, true, 2, true};
}  // namespace

int TimetableSolver::placeLockedRows(const QList<Json>& rows, Idx& index, AttemptReports& reports) const
{
    EngineIds& ids = m_ctx->ids();
    // Rows outside the grid are left out before the blocks are formed.
    QList<Json> inGrid;
    QList<ScheduleSlot> keptSlots;
    for (const Json& row : rows) {
        ScheduleSlot slot;
        // A missing or non-integer day or period becomes -1 and fails the bounds check below.
        slot.dayIndex = rowInt(row, "day_index");
        slot.periodIndex = rowInt(row, "period_index");
        if (slot.dayIndex < 0 || slot.dayIndex >= index.days() || slot.periodIndex < 0 ||
            slot.periodIndex >= index.periods())
            continue;
        // A blank or absent room leaves assignedRoomId at its default.
        const QString room = json::textOf(json::member(row, "assigned_room_id")).value_or(QString()).trimmed();
        if (!room.isEmpty())
            slot.assignedRoomId = normalizeScheduleEntityId(room);
        const Json& embedded = json::member(row, "lesson");
        const Json& classes = json::member(embedded, "class_ids");
        if (classes.is_array()) {
            for (const Json& c : classes) {
                // Class ids that normalise to empty are dropped.
                const QString id = normalizeScheduleEntityId(json::textOf(c));
                if (!id.isEmpty())
                    slot.classIds.append(id);
            }
        }
        // The teacher is read from the embedded lesson, while lessonId comes from the row itself
        // and is not normalised here.
        slot.teacherId = normalizeScheduleEntityId(json::textOf(json::member(embedded, "teacher_id")));
        slot.lessonId = json::textOf(json::member(row, "lesson_id")).value_or(QString());
        // inGrid and keptSlots grow together, so an index in a block refers to the same row in
        // both.
        inGrid.append(row);
        keptSlots.append(slot);
    }

    // A block is kept whole or not at all: its lesson then places the whole block again.
    const auto durationOf = [&](const QString& lessonId) {
        // A lesson id the context does not know counts as duration 1.
        const EngineLesson* lesson = m_ctx->lessonByKey(ids.lessons.find(lessonId));
        return lesson ? lesson->duration() : 1;
    };
    int added = 0;
    for (const QList<int>& block : lockedBlocks(inGrid, durationOf)) {
        // A refused block's failure and whole-only mark go to the lesson of the block's first
        // slot.
        const int lessonKey = ids.lessons.find(keptSlots.at(block.first()).lessonId);
        // The whole block is checked before any slot is added, so a refused block leaves the index
        // untouched.
        const bool fits = std::all_of(block.cbegin(), block.cend(), [&](int i) {
            return _hardOK(keptSlots.at(i), index, keptRowConstraints);
        });
        if (!fits) {
            if (UnplacedLessonReport* r = reports.of(lessonKey))
                r->failures.append(PlacementFailure{});
            // Nothing of the refused block is counted as placed, so its periods stay missing for
            // the main placement to place again.
            reports.markWholeOnly(lessonKey);
            continue;
        }
        for (int i : block) {
            const ScheduleSlot& slot = keptSlots.at(i);
            // Each slot is counted against its own lesson's key, and an unknown key is ignored by
            // addPlaced.
            const int key = ids.lessons.find(slot.lessonId);
            const EngineLesson* lesson = m_ctx->lessonByKey(key);
            const Idx::SlotRef ref = index.makeSlot(slot);
            // A slot whose lesson is unknown is added with subject -1.
            index.add(ref, lesson ? lesson->subject : -1);
            index.lock(ref);
            reports.addPlaced(key, 1);
            ++added;
        }
    }
    // The count of kept periods becomes the attempt's starting progress.
    return added;
}

std::vector<const EngineLesson*> TimetableSolver::lessonOrder(const Idx& index, EngineRandom& random, quint64 seed,
                                                             int k, const GenerationProgress& onProgress, int done,
                                                             int total)
{
    QList<const EngineLesson*> copy;
    for (const EngineLesson& l : m_ctx->lessons())
        copy.append(&l);
    // The shuffle decides the order only among lessons whose every sort key, tie included, is
    // equal.
    random.shuffle(copy);

    struct Entry {
        const EngineLesson* lesson;
        int valid;
        quint64 tie;
    };
    std::vector<Entry> entries;
    entries.reserve(copy.size());
    const int n = int(copy.size());
    for (int i = 0; i < n; ++i) {
        const EngineLesson* l = copy.at(i);
        // The valid count is taken against the index that already holds the kept rows. The tie
        // value changes with the seed and k, so equal lessons come in a different order in each
        // attempt.
        entries.push_back({l, _validCount(*l, index), stableHash(l->id()) ^ seed ^ quint64(k)});
        // For example, with n = 50 progress is reported at 22, 44 and 50.
        if ((i + 1) % kOrderNotifyEvery == 0 || i + 1 == n) {
            _notify(onProgress, done, total, QStringLiteral("ترتيب الدروس (%1/%2)").arg(i + 1).arg(n));
            yieldNow();
        }
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        const bool am = a.lesson->duration() > 1;
        const bool bm = b.lesson->duration() > 1;
        if (am != bm)
            return am;
        if (a.lesson->duration() != b.lesson->duration())
            return a.lesson->duration() > b.lesson->duration();
        // After duration, lessons with fewer valid positions go first.
        if (a.valid != b.valid)
            return a.valid < b.valid;
        if (a.lesson->weeklyLessons() != b.lesson->weeklyLessons())
            return a.lesson->weeklyLessons() > b.lesson->weeklyLessons();
        return a.tie < b.tie;
    });
    std::vector<const EngineLesson*> out;
    out.reserve(entries.size());
    for (const Entry& e : entries)
        out.push_back(e.lesson);
    return out;
}

GenerationResult TimetableSolver::_singleAttempt(const GenerationInputs& inputs, quint64 seed, int k, int total)
{
    // currentLessons belongs to the attempt: cleared when it ends, also by an error.
    struct CurrentLessons {
        TimetableSolver* solver;
        // The destructor clears the current lessons however the attempt ends, including by an
        // exception.
        ~CurrentLessons() { solver->setCurrentLessons(std::nullopt); }
    } current{this};

    const bool professional = inputs.professional;
    const GenerationProgress& onProgress = inputs.onProgress;
    Idx index = m_ctx->newIndex();
    setCurrentLessons(inputs.lessons);
    EngineRandom random((quint64(k) * kGeneratorSeedStep) ^ seed);
    // Each attempt rebuilds the teachers' weekly demand from the plan before any placement.
    rebuildTeacherWeeklyDemand(inputs.lessons);
    AttemptReports reports = makeReports(inputs);

    int done = placeLockedRows(inputs.lockedRows, index, reports);
    _notify(onProgress, done, total, QStringLiteral("الحصص المقفولة"));
    yieldNow();

    const std::vector<const EngineLesson*> order = lessonOrder(index, random, seed, k, onProgress, done, total);
    _notify(onProgress, done, total, QStringLiteral("التوزيع الرئيسي"));
    yieldNow();

    // Main placement: whole blocks of the lesson's duration while enough periods remain.
    int started = 0;
    for (const EngineLesson* l : order) {
        UnplacedLessonReport* report = reports.of(l->key);
        // Lessons without a report, or already covered by kept rows, are skipped.
        int remaining = report ? report->missing() : 0;
        if (remaining <= 0)
            continue;
        ++started;
        // Progress is reported at the first lesson started and then at every fourth.
        if (started == 1 || started % 4 == 0) {
            _notify(onProgress, done, total, subjectLabel(report));
            yieldNow();
        }
        while (remaining > 0) {
            // Removed slots are released before each search for a block.
            index.releaseRemovedSlots();
            int placedLength = 0;
            for (int len : allowedLengths(*l, remaining, true)) {
                std::optional<BlockPosition> pos = _best(*l, len, index, random, professional);
                // Displacement is tried only when _best finds no position. If displacement
                // succeeds, the block counts as placed; otherwise the relaxed search and then the
                // last-resort search follow.
                if (!pos && _displace(*l, len, index, defaultEngineConstraints, random, professional)) {
                    placedLength = len;
                    break;
                }
                if (!pos)
                    pos = _bestRelaxed(*l, len, index, defaultEngineConstraints, random, professional);
                if (!pos)
                    pos = _bestLastResort(*l, len, index, random, professional);
                if (pos) {
                    _placeBlock(*l, pos->day, pos->start, len, index);
                    placedLength = len;
                    break;
                }
            }
            // When no length could be placed, one failure is recorded and the lesson keeps its
            // remaining periods for the fill cycles.
            if (placedLength == 0) {
                report->failures.append(PlacementFailure{});
                break;
            }
            report->placedCount += placedLength;
            done += placedLength;
            remaining -= placedLength;
            callProgress(onProgress, done, total, subjectLabel(report));
        }
    }

    // Fill cycles: one block per lesson and cycle, first fit or displacement.
    const int fillCycles = professional ? 48 : 40;
    // Professional mode allows up to 48 cycles, fast mode 40. The loop ends early when nothing
    // lacks periods or a whole cycle places nothing.
    for (int cycle = 0; cycle < fillCycles; ++cycle) {
        std::vector<const EngineLesson*> lacking = lackingLessons(reports);
        if (lacking.empty())
            break;
        sortInFillOrder(lacking);
        bool any = false;
        for (const EngineLesson* l : lacking) {
            yieldNow();
            UnplacedLessonReport* report = reports.of(l->key);
            // report is never null here, because lackingLessons returns only lessons that have a
            // report.
            const int remaining = report->missing();
            if (remaining <= 0)
                continue;
            for (int len : allowedLengths(*l, remaining, true)) {
                // At most one block per lesson per cycle: the first length that fits first, or
                // that displaces, wins.
                if (_tryFillPlacementAsync(*l, len, index, defaultEngineConstraints, professional) ||
                    _displace(*l, len, index, defaultEngineConstraints, random, professional)) {
                    report->placedCount += len;
                    done += len;
                    callProgress(onProgress, done, total, subjectLabel(report));
                    any = true;
                    break;
                }
            }
        }
        if (!any)
            break;
        yieldNow();
    }

    yieldNow();
    // Every pass budget is larger in professional mode.
    _repairPhase(index, reports, random, professional, professional ? 22 : 18);
    yieldNow();
    _postPassReduceUnplaced(index, reports, defaultEngineConstraints, onProgress, total, random, professional,
                            professional ? 95 : 72);
    yieldNow();
    // A second reduction pass runs under manualMatchConstraints with its own label.
    _postPassReduceUnplaced(index, reports, manualMatchConstraints, onProgress, total, random, professional,
                            professional ? 125 : 88, QStringLiteral("مطابقة الجدول اليدوي"));
    yieldNow();
    _conflictCheckerSaturationPass(index, reports, onProgress, total, random, professional ? 45 : 32);
    yieldNow();
    _finalConflictResolutionPass(index, reports, inputs.teachers, random, professional, professional ? 12 : 9);
    yieldNow();
    // Periods still missing after the passes: the repair stage, whose result stands only when it
    // places more.
    if (reports.unplacedSum() > 0) {
        repairStage(index, reports, random, professional, onProgress, total);
        yieldNow();
    }
    // Repeats of a subject on one day that the passes and the repair left: moved where they can go,
    // unless the attempt cannot become the run's result (an earlier one lacks no more periods).
    if (reports.unplacedSum() < m_runBestMissing) {
        // m_runBestMissing changes only between attempts, so here it holds the best count of the
        // earlier attempts.
        spreadStage(index, random, professional);
        yieldNow();
    }
    // Single lessons are swapped only when the attempt lacks nothing.
    if (reports.unplacedSum() == 0)
        _postOptimizeSwapSingles(index, inputs.teachers, random, professional ? 90 : 55);

    GenerationResult result;
    result.slotList = index.flatten();
    // Lessons still lacking periods are listed in plan order, the order in which the reports were
    // added.
    for (const UnplacedLessonReport& r : reports.all())
        if (r.placedCount < r.weeklyLessons)
            result.unplaced.append(r);
    // Keys without an engine lesson are skipped, and whole-only ids are stored normalised.
    for (int key : reports.keys())
        if (const EngineLesson* l = m_ctx->lessonByKey(key); l && reports.wholeOnly(key))
            result.wholeOnly.insert(normalizeLessonIdForSchedule(l->id()));
    return result;
}
