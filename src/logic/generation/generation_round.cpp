#include "logic/generation/generation_round.h"

#include "logic/engine/conflict_checker.h"
#include "utils/arabic_count.h"
#include "logic/engine/timetable_solver.h"
#include "logic/generation/generation_diagnostics.h"
#include "utils/json.h"
#include "utils/log_categories.h"

#include <limits>
#include <stdexcept>

namespace {

QString n(long long v) {
    return QString::number(v);
}

// The kept rows' cells as the trim names them.
QSet<QString> keptCellsOf(const QList<Json>& lockedRows) {
    QSet<QString> out;
    for (const Json& row : lockedRows) {
        const std::optional<QString> id = json::textOf(json::member(row, "lesson_id"));
        const auto day = json::intOf(json::member(row, "day_index"));
        const auto period = json::intOf(json::member(row, "period_index"));
        if (id && day && period)
            out.insert(TimetableSolver::trimKeptCellKey(*id, int(*day), int(*period)));
    }
    return out;
}

struct RoundContext {
    const GenerationRoundInput& in;
    GenerationRoundView& view;
    QSet<QString> kept = keptCellsOf(in.lockedRows);

    // Kept slots stay unless nothing else clears a conflict; any that goes is told.
    QList<ScheduleSlot> trim(const QList<ScheduleSlot>& engineSlots) const {
        QList<ScheduleSlot> keptRemoved;
        QList<ScheduleSlot> out = TimetableSolver::_trimConflictingSlotsFromSchedule(
            engineSlots, in.classrooms, in.lessons, in.teachers, in.dayNames, kept, &keptRemoved);
        if (!keptRemoved.isEmpty())
            view.addLog(QStringLiteral("   ⚠️ أُزيلت ") + n(keptRemoved.size()) +
                        QStringLiteral(" خانة مقفولة لتعارض لا يُحل بغيرها."));
        return out;
    }
    QList<UnplacedLessonReport> store(const QList<ScheduleSlot>& engineSlots) const {
        return _unplacedReportsFromEngineSlots(in.names.classNames, in.lessons, engineSlots, in.names.subjectNames,
                                               in.names.teacherNames, in.days);
    }
    // A new engine for the fills, yielding through the view like the run's.
    void attach(TimetableSolver& solver) const {
        GenerationRoundView* v = &view;
        solver.yieldHook = [v] { v->yieldToEvents(); };
    }
};

}  // namespace

GenerationRoundOutcome runGenerationRound(const GenerationRoundInput& in, GenerationRoundView& view) {
    const RoundContext cx{in, view};
    GenerationRoundOutcome out;
    std::optional<QList<ScheduleSlot>> chosen;
    int bestStore = std::numeric_limits<int>::max();
    QSet<QString> wholeOnly;  // the engine's lessons whose refused kept block the fills do not cut

    // One round; the record keeps a list per round so that more rounds can be shown alike.
    const int r = 0;
    GenerationRoundRecord& record = out.record;
    {
        view.engineStarting(r);
        view.addLog(QStringLiteral("━━━━━━━━━━ تشغيل المحرك ━━━━━━━━━━"));
        view.showStage(QStringLiteral("جاري تشغيل المحرك..."), 0.12 + 0.58 * r / 1);

        TimetableSolver solver;
        cx.attach(solver);
        GenerationRoundView* v = &view;
        const GenerationProgress onProgress = [v, r](double fraction, int done, int total, const QString& label) {
            v->engineProgress(r, done, total, label, fraction);
        };
        const GenerationResult result = solver.generateTimetable(
            in.lessons, in.teachers, in.days, in.periods, in.breaks, in.names.classNames, in.classrooms, in.professional,
            in.lockedRows, onProgress, in.names.subjectNames, in.dayNames, in.seed);
        out.engineUnplaced = result.unplaced;
        wholeOnly = result.wholeOnly;
        {
            // Counted as every store of the run is (the distinct cells each lesson holds), not by the
            // engine's own running counts, so that this line, the log and the dialogs speak of one thing.
            const QList<UnplacedLessonReport> engineStore = cx.store(result.slotList);
            qCDebug(lcGeneration).noquote() << QStringLiteral("generation: engine result %1 slots, %2 periods missing in %3 lessons%4")
                                      .arg(result.slotList.size())
                                      .arg(_totalUnplacedPeriods(engineStore))
                                      .arg(engineStore.size())
                                      .arg(in.seed ? QStringLiteral(" (seed %1)").arg(*in.seed) : QString());
        }

        QList<ScheduleSlot> list = cx.trim(result.slotList);
        if (const qsizetype removed = result.slotList.size() - list.size(); removed > 0)
            view.addLog(QStringLiteral("   🧹 أُزيلت ") + n(removed) + QStringLiteral(" خانة متعارضة بعد المحرك."));

        record.storeAfterEngine = _totalUnplacedPeriods(cx.store(list));
        view.roundRecordChanged(r, record);
        view.addLog(QStringLiteral("   📦 المخزن بعد المحرك + التدقيق: ") + arabiccount::count(record.storeAfterEngine, arabiccount::missingPeriod()) +
                    QStringLiteral("."));

        const FillResult greedy = solver.greedyFillMissingSinglePeriods(
            in.classrooms, in.days, list, in.lessons, in.professional ? 5000 : 2500, in.periods, in.teachers, in.dayNames,
            wholeOnly);
        record.greedyFillAdditions = greedy.periodsPlaced;
        view.roundRecordChanged(r, record);
        if (greedy.periodsPlaced > 0)
            view.addLog(QStringLiteral("   ✨ ملء تكميلي: أُضيفت ") + arabiccount::count(greedy.periodsPlaced, arabiccount::period()) +
                        QStringLiteral(" من المخزن (واحدة تلو الأخرى)."));
        list = cx.trim(greedy.schedule);
        if (const qsizetype removed = greedy.schedule.size() - list.size(); removed > 0)
            view.addLog(QStringLiteral("   🧹 بعد الملء التكميلي: أُزيلت ") + n(removed) + QStringLiteral(" خانة متعارضة."));

        const FillResult sweep = solver.sweepFillMissingWithConflictChecker(
            in.classrooms, in.days, list, in.lessons, 14, in.periods, in.teachers, in.dayNames, wholeOnly);
        if (sweep.periodsPlaced > 0)
            view.addLog(QStringLiteral("   🎯 ملء تلقائي (نفس فحص الجدول اليدوي): أُضيفت ") + arabiccount::count(sweep.periodsPlaced, arabiccount::period()) +
                        QStringLiteral("."));
        list = cx.trim(sweep.schedule);
        if (const qsizetype removed = sweep.schedule.size() - list.size(); removed > 0)
            view.addLog(QStringLiteral("   🧹 بعد الملء التلقائي: أُزيلت ") + n(removed) + QStringLiteral(" خانة متعارضة."));

        record.finalStore = _totalUnplacedPeriods(cx.store(list));
        view.roundRecordChanged(r, record);
        view.addLog(QStringLiteral("   ✅ المخزن النهائي بعد التوليد: ") + arabiccount::count(record.finalStore, arabiccount::missingPeriod()) + QStringLiteral("."));

        if (record.finalStore < bestStore) {
            chosen = list;
            bestStore = record.finalStore;
            out.chosenRound = r;
        }
    }

    if (!chosen)
        throw std::runtime_error("فشل التوليد");
    out.chosen = *chosen;
    out.bestStore = bestStore;

    view.addLog(QStringLiteral("🏆 جاهز للحفظ — المخزن ") + arabiccount::count(bestStore, arabiccount::missingPeriod()) + QStringLiteral("."));
    view.showStage(QStringLiteral("باقي في المخزن ") + arabiccount::count(bestStore, arabiccount::period()) + QStringLiteral(" — جاري التحقق والحفظ"), 0.72);

    const auto measure = [&] {
        out.uniqueKeys = computeUniqueEngineKeys(out.chosen);
        out.storeReports = cx.store(out.chosen);
        out.store = _totalUnplacedPeriods(out.storeReports);
    };
    measure();
    const qsizetype slotCount = out.chosen.size();
    const qsizetype keyCount = out.uniqueKeys.size();
    if (keyCount != slotCount)
        view.addLog(QStringLiteral("⚠️ الجدول المختار فيه ") + n(slotCount - keyCount) +
                    QStringLiteral(" تكراراً لنفس (درس+يوم+حصة) — العرض والحفظ يعتمدان خانة واحدة لكل ثلاثي (قائمة طولها ") +
                    n(slotCount) + QStringLiteral("، فريد ") + n(keyCount) + QStringLiteral(")."));
    if (out.store > 0 && in.shortfall > 0)
        view.addLog(feasibilityComparisonLine(out.store, in.shortfall));

    int enginePeriods = 0;
    for (const Lesson& l : in.lessons)
        enginePeriods += l.weeklyLessons;
    view.addLog(QStringLiteral("📊 الجدول المُختار: ") + n(keyCount) + QStringLiteral(" خانة فريدة من أصل ") + n(enginePeriods) +
                QStringLiteral(" مطلوبة في الخطة (") + arabiccount::count(in.lessons.size(), arabiccount::lessonLine()) + QStringLiteral(")") +
                (slotCount != keyCount ? QStringLiteral(" — طول القائمة ") + n(slotCount) : QString()) + QStringLiteral("."));
    if (out.store == 0)
        view.addLog(QStringLiteral("✅ لا يوجد نقص في المخزن للجدول المُختار."));
    else
        view.addLog(QStringLiteral("⚠️ قبل الحفظ — المخزن المنطقي: ") + arabiccount::count(out.store, arabiccount::missingPeriod()) + QStringLiteral(" (") +
                    arabiccount::count(out.storeReports.size(), arabiccount::planLine()) + QStringLiteral(")."));

    const QList<Conflict> conflicts =
        ConflictChecker::check(out.chosen, in.teachers, in.classrooms, in.lessons, in.dayNames);
    if (!conflicts.isEmpty()) {
        view.addLog(QStringLiteral("⚠️ التحقق النهائي كشف ") + n(conflicts.size()) +
                    QStringLiteral(" تعارض. سيتم إنزال الحصص المتعارضة إلى المخزن وحفظ الباقي."));
        for (qsizetype i = 0; i < std::min<qsizetype>(8, conflicts.size()); ++i) {
            QStringList described;
            for (const QString& id : conflicts.at(i).lessonIds)
                described << _describeLessonForLog(id, in.lessons, in.names.subjectNames, in.names.classNames,
                                                   in.names.teacherNames);
            view.addLog(QStringLiteral("   - ") + conflicts.at(i).reason + QStringLiteral(": ") +
                        described.join(QStringLiteral(" <-> ")));
        }
        const QList<ScheduleSlot> trimmed = cx.trim(out.chosen);
        view.addLog(QStringLiteral("🧹 تنظيف تدريجي قبل الحفظ: أُزيلت ") + n(out.chosen.size() - trimmed.size()) +
                    QStringLiteral(" خانة متعارضة."));
        TimetableSolver solver;
        cx.attach(solver);
        const FillResult sweep = solver.sweepFillMissingWithConflictChecker(
            in.classrooms, in.days, trimmed, in.lessons, 10, in.periods, in.teachers, in.dayNames, wholeOnly);
        QList<ScheduleSlot> next = trimmed;
        if (sweep.periodsPlaced >= 1) {
            next = sweep.schedule;
            view.addLog(QStringLiteral("   🎯 بعد التنظيف: أُعيد وضع ") + arabiccount::count(sweep.periodsPlaced, arabiccount::period()) +
                        QStringLiteral(" بلا تعارض."));
        }
        out.chosen = cx.trim(next);
        const int before = out.store;
        measure();
        // What the dialogs will name is this timetable's store: the log says it too when it changed.
        if (out.store != before)
            view.addLog(QStringLiteral("⚠️ قبل الحفظ — المخزن المنطقي: ") + arabiccount::count(out.store, arabiccount::missingPeriod()) + QStringLiteral(" (") +
                        arabiccount::count(out.storeReports.size(), arabiccount::planLine()) + QStringLiteral(")."));
    }
    return out;
}
