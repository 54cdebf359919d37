/*
 * Ranks candidate block positions for a lesson and picks one of the best. _score starts at 100 and
 * moves up or down with terms for subject spread, teacher day load, first and last periods,
 * adjacency, breaks and class load, reading only counters in the index. The professional flag adds
 * extra first, last and break terms. chooseBest scores every day and start that passes the day
 * rules, the per-period rules and the policy, adds random noise scaled by amplitude, and picks
 * randomly among the top few. The fill path instead places the first position that passes tiered
 * tests.
 */
#include "logic/engine/timetable_solver.h"

#include <algorithm>
#include <cmath>

namespace {
// num.clamp: below lower gives lower, above upper gives upper.
double clampReal(double x, double lower, double upper)
{
    if (x < lower)
        return lower;
    if (x > upper)
        return upper;
    return x;
}

// Nearest integer, halves away from zero.
double roundHalfAway(double x) { return std::round(x); }

// x * 2^27 + y forms a 53-bit integer from 26 and 27 random bits; dividing it by 2^53 gives a
// value in [0, 1).
constexpr double kTwoPow27 = 134217728.0;
constexpr double kTwoPow53 = 9007199254740992.0;
}  // namespace

double TimetableSolver::_score(const EngineLesson& lesson, int day, int start, int length, const Idx& index,
                               const TimetableGenerationConstraints& constraints, bool professional) const
{
    const int d = day;
    const int b = start;
    const int n = length;
    const int P = index.periods();
    const int D = index.days();
    const int L = constraints.last_periods_limit_per_teacher;
    double s = 100.0;

    // 1. Class spread: periods of the subject the class already has that day.
    for (int sc : lesson.subjectClasses) {
        const int f = index.subjectClassDayCount(sc, d);
        if (f > 0)
            s -= 80 * f;
    }

    // 2. Teacher terms.
    if (!lesson.teacherId.isEmpty()) {
        const int t = lesson.teacher;
        // A teacher without a record counts as target 24, so h is 1. A target of 12 gives 0.5, and
        // 48 is clamped from 2 to 1.5; h scales the first- and last-period penalties.
        const double target = lesson.teacherRecord >= 0 ? m_ctx->teacherRecord(lesson.teacherRecord).targetPeriods : 24;
        const double h = clampReal(target / 24.0, 0.0, 1.5);

        const int e = index.tDay(t, d);
        // The day load penalty is quadratic, so 3 periods that day cost 270. An empty day instead
        // earns 35.
        s -= 30 * e * e;
        if (e == 0) {
            s += 20;
            s += 15;  // the day itself is a day without a period for the teacher
        }

        if (!professional && b == 0 && P > 0)
            s -= 9 * index.tFirstPeriodTotal(t);

        for (int p = b; p < b + n; ++p)
            s -= 22 * index.subjectPeriodCount(lesson.subject, d, p);

        // The block starts within the last L periods, e.g. with P 8 and L 2 that means b >= 6.
        // With h 1, D 5 and L 2, the base cost is 75 and cap is 5. A total of 6 last periods then
        // costs 50 * 2 * 2 = 200.
        if (b >= P - L) {
            s -= 25 * (2 * h + 1);
            const double cap = clampReal(D * L * (1 - 0.5 * h), L, D * L);
            const int o = index.tLastPeriodTotal(t);
            if (o >= cap)
                s -= 50 * (o - cap + 1) * (h + 1);
            else
                s -= 8 * o;
            s -= 10 * index.tLastCount(t, L);
        }

        if (professional) {
            if (b == 0) {
                const int o = index.tFirstPeriodTotal(t);
                // With D 5 and h 1, cap is 3; at or above it the cost grows with each first period
                // beyond cap - 1.
                const double cap = clampReal(D * (1 - 0.4 * h), 1.0, D);
                s -= 22 * h + 18;
                if (o >= cap)
                    s -= 40 * (o - cap + 1) * (0.5 * h + 1);
                else
                    s -= 12 * index.tFirstCount(t);
            } else if (b == 1) {
                s -= 8 * index.tFirstCount(t);
            }

            // l counts block periods in the last L, q1 those at the last period, and q2 those at
            // the second-to-last.
            int l = 0;
            int q1 = 0;
            int q2 = 0;
            for (int p = b; p < b + n; ++p) {
                if (p >= P - L)
                    ++l;
                if (p == P - 1)
                    ++q1;
                if (p == P - 2)
                    ++q2;
            }
            if (l > 0) {
                const int o2 = index.tLastOnDay(t, d, L);
                s -= 22 * l + 16 * o2;
                if (o2 + l > L)
                    s -= 70 * (o2 + l - L);
            }
            if (q1 > 0)
                s -= (45 * h + 55) * q1 + index.tPeriodCount(t, P - 1) * roundHalfAway(22 * h + 38);
            if (q2 > 0 && P > 1)
                s -= (16 * h + 24) * q2 + index.tPeriodCount(t, P - 2) * roundHalfAway(10 * h + 16);
        }

        // Favours starts near the middle of the day; with P 8 the middle is 3.5, so b = 0 costs
        // 8.75.
        s -= 2.5 * std::fabs(b - (P - 1) / 2.0);

        if (constraints.respect_teacher_target_weekly_periods && lesson.teacherRecord >= 0 &&
            index.tTotal(t) >= m_ctx->teacherRecord(lesson.teacherRecord).targetPeriods)
            s -= 30;

        // A teacher already busy directly before or after the block earns 6; hasTeacherGrid guards
        // the index read.
        if (index.hasTeacherGrid(t) &&
            ((b >= 1 && index.tBusy(t, d, b - 1)) || (b + n < P && index.tBusy(t, d, b + n))))
            s += 6;
    }

    // 3. Double blocks next to the breaks.
    if (professional && n > 1) {
        for (int e : m_ctx->breaks()) {
            // A block ending at period e earns 10, and one starting at e + 1 earns 12. A start one
            // or two periods away from e + 1 earns 6 or 3.
            if (e - n + 1 >= 0 && b == e - n + 1)
                s += 10;
            if (b == e + 1)
                s += 12;
            const int f = std::abs(b - e - 1);
            if (f >= 1 && f <= 2)
                s += 9 - 3 * f;
        }
        // A block at the day's first period costs 8, and one reaching the last period costs 10.
        if (b == 0)
            s -= 8;
        if (b + n >= P)
            s -= 10;
    }

    // 4. Class load of the day.
    for (int c : lesson.classes)
        if (index.hasClassGrid(c))
            s -= 3 * index.classTakenOnDay(c, d);

    return s;
}

std::optional<BlockPosition> TimetableSolver::chooseBest(const EngineLesson& lesson, int length, const Idx& index,
                                                         const TimetableGenerationConstraints& constraints,
                                                         double amplitude, EngineRandom& random,
                                                         bool professional) const
{
    QList<PlacementCandidate> candidates;
    for (int d = 0; d < index.days(); ++d) {
        // The block test's day rules (subject spread, one double a day) hold for every start alike.
        if (index.periods() - length < 0 || !blockDayOK(lesson, d, length, index))
            continue;
        for (int b = 0; b <= index.periods() - length; ++b) {
            // Unlike _validCount, candidates must also pass the teacher policy.
            if (!blockPeriodsOK(lesson, d, b, length, index, constraints) || !_enginePolicyOK(lesson, b, length, index))
                continue;
            const double v = _score(lesson, d, b, length, index, constraints, professional);
            // A uniform real in [0, 1) from 53 random bits, drawn as 26 then 27 bits.
            const auto x = static_cast<double>(random.nextInt(1ULL << 26));
            const auto y = static_cast<double>(random.nextInt(1ULL << 27));
            // The noise lies in [0, amplitude), so it only reorders scores closer than that.
            candidates.append({BlockPosition{d, b}, v + (x * kTwoPow27 + y) / kTwoPow53 * amplitude});
        }
    }
    return _pickDiversifiedCandidate(std::move(candidates), random, professional);
}

std::optional<BlockPosition> TimetableSolver::_best(const EngineLesson& lesson, int length, const Idx& index,
                                                    EngineRandom& random, bool professional) const
{
    // The amplitudes rise from default (2.5 or 1.0) through relaxed (3.0 or 1.2) to last resort
    // (4.0 or 1.5), making later choices more random.
    return chooseBest(lesson, length, index, defaultEngineConstraints, professional ? 2.5 : 1.0, random,
                      professional);
}

std::optional<BlockPosition> TimetableSolver::_bestRelaxed(const EngineLesson& lesson, int length, const Idx& index,
                                                           const TimetableGenerationConstraints& constraints,
                                                           EngineRandom& random, bool professional) const
{
    return chooseBest(lesson, length, index, relaxedChooserConstraints(constraints), professional ? 3.0 : 1.2,
                      random, professional);
}

std::optional<BlockPosition> TimetableSolver::_bestLastResort(const EngineLesson& lesson, int length,
                                                              const Idx& index, EngineRandom& random,
                                                              bool professional) const
{
    return chooseBest(lesson, length, index, lastResortConstraints, professional ? 4.0 : 1.5, random,
                      professional);
}

std::optional<BlockPosition> TimetableSolver::_pickDiversifiedCandidate(QList<PlacementCandidate> candidates,
                                                                        EngineRandom& random, bool professional)
{
    if (candidates.isEmpty())
        return std::nullopt;
    // The stable sort keeps scan order among equal values. The pick is one of the first min(size,
    // 6) when professional, or min(size, 3) otherwise.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const PlacementCandidate& a, const PlacementCandidate& b) { return a.value > b.value; });
    const qsizetype k = professional ? 6 : 3;
    const auto i = static_cast<qsizetype>(random.nextInt(static_cast<std::uint64_t>(std::min(candidates.size(), k))));
    return candidates.at(i).position;
}

bool TimetableSolver::_tryFillPlacementAsync(const EngineLesson& lesson, int length, Idx& index,
                                             const TimetableGenerationConstraints& constraints, bool professional)
{
    return _tryExhaustiveValidPlacementAsync(lesson, length, index, constraints, professional);
}

bool TimetableSolver::_tryExhaustiveValidPlacementAsync(const EngineLesson& lesson, int length, Idx& index,
                                                        const TimetableGenerationConstraints& constraints,
                                                        bool professional)
{
    // Four full scans run in order, and the first passing position is placed. Tier 0 uses the
    // given constraints, and tier 1 uses the relaxed fill set, both through the full block test.
    // Tier 2 applies only the minimal per-period test, with no day rules. Tier 3 applies the
    // per-period hard test with the given constraints, skipping both the day rules and the policy.
    const TimetableGenerationConstraints fill = _relaxedConstraintsForFill(constraints);
    const int interval = professional ? 22 : 28;
    int probes = 0;
    for (int tier = 0; tier < 4; ++tier) {
        for (int d = 0; d < index.days(); ++d) {
            // When the length exceeds the periods this loop never runs, so the function returns
            // false.
            for (int b = 0; b <= index.periods() - length; ++b) {
                // The probe counter runs across all tiers, yielding every 22nd or 28th probe.
                if (++probes % interval == 0)
                    yieldNow();
                bool ok = true;
                switch (tier) {
                case 0:
                    ok = _blockOK(lesson, d, b, length, index, constraints);
                    break;
                case 1:
                    ok = _blockOK(lesson, d, b, length, index, fill);
                    break;
                case 2:
                    for (int p = b; ok && p < b + length; ++p)
                        ok = minimalHardAt(lesson, d, p, index);
                    break;
                default:
                    for (int p = b; ok && p < b + length; ++p)
                        ok = hardOkAt(lesson, d, p, index, constraints);
                    break;
                }
                if (ok && tier < 3)
                    ok = _enginePolicyOK(lesson, b, length, index);
                if (ok) {
                    _placeBlock(lesson, d, b, length, index);
                    return true;
                }
            }
        }
    }
    return false;
}
