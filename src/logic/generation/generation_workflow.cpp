// A generation run: reads, diagnostics, the round, the save, the verification and the report.
#include "logic/generation/generation_workflow.h"

#include "data/services/database_service.h"
#include "data/services/database_service_generation.h"
#include "logic/generation/generation_diagnostics.h"
#include "logic/providers/classes_provider.h"
#include "logic/providers/classrooms_provider.h"
#include "logic/providers/schedule_refresh_notifier.h"
#include "logic/providers/subjects_provider.h"
#include "logic/providers/teachers_provider.h"
#include "platform/backend_client.h"
#include "utils/log_categories.h"
#include "utils/schedule_entity_ids.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QSet>

#include <stdexcept>

namespace {

// Raised at the engine's next yield once the workflow is gone: the run stops without a word.
struct GenerationAbandoned {};

// Milliseconds between two turns of the event loop while the engine works.
constexpr int kYieldEveryMs = 8;

QString n(long long v) {
    return QString::number(v);
}

std::runtime_error readFailure(const QString& what, std::exception_ptr error) {
    return std::runtime_error((QStringLiteral("تعذّرت قراءة ") + what + QStringLiteral(" ولم يُحفظ شيء: ") +
                               errorText(error))
                                  .toStdString());
}

QString failureText(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
    }
    return QStringLiteral("خطأ غير متوقع");
}

}  // namespace

// The round's view of the workflow: it forwards while the workflow exists, turns the event loop at the
// engine's yields (never inside itself) and stops the engine once the workflow is gone.
class WorkflowRoundView : public GenerationRoundView {
public:
    explicit WorkflowRoundView(GenerationWorkflow* workflow) : m_workflow(workflow) { m_sinceYield.start(); }

    void addLog(const QString& line) override {
        if (m_workflow)
            emit m_workflow->logLine(line);
    }
    void showStage(const QString& status, double progress) override {
        if (m_workflow)
            emit m_workflow->stageChanged(status, progress);
    }
    void engineStarting(int round) override {
        if (m_workflow)
            emit m_workflow->engineStarting(round);
    }
    void engineProgress(int round, int placed, int total, const QString& label, double fraction) override {
        if (m_workflow)
            emit m_workflow->engineProgress(round, placed, total, label, fraction);
    }
    void roundRecordChanged(int round, const GenerationRoundRecord& record) override {
        m_finalStores[round] = record.finalStore;
        if (m_workflow)
            emit m_workflow->roundRecordChanged(round, record);
    }
    void yieldToEvents() override {
        if (!m_workflow)
            throw GenerationAbandoned{};
        if (m_yielding || m_sinceYield.elapsed() < kYieldEveryMs)
            return;
        m_yielding = true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, kYieldEveryMs);
        m_yielding = false;
        m_sinceYield.restart();
        if (!m_workflow)
            throw GenerationAbandoned{};
    }

    // The last store told for `round`; −1 when none was.
    int finalStoreOf(int round) const { return m_finalStores.value(round, -1); }

private:
    QPointer<GenerationWorkflow> m_workflow;
    QHash<int, int> m_finalStores;
    QElapsedTimer m_sinceYield;
    bool m_yielding = false;
};

GenerationWorkflow::GenerationWorkflow(QString schoolId, Sources sources, GenerationPrompts* prompts, QObject* parent)
    : QObject(parent), m_schoolId(std::move(schoolId)), m_sources(std::move(sources)), m_prompts(prompts) {}

QCoro::Task<> GenerationWorkflow::run(bool professional) {
    // Whatever the coroutine needs after an await is copied here: the workflow may be gone by then, and
    // `self` says so.
    QPointer<GenerationWorkflow> self = this;
    const QString schoolId = m_schoolId;
    const Sources sources = m_sources;
    GenerationPrompts* const prompts = m_prompts;
    const auto log = [&self](const QString& line) {
        if (self)
            emit self->logLine(line);
    };

    // 1. Start.
    emit started();
    emit stageChanged(QStringLiteral("جاري قراءة وتحليل البيانات..."), 0.1);
    log(professional ? QStringLiteral("🚀 بدء عملية توليد احترافي للجدول...")
                     : QStringLiteral("🚀 بدء عملية توليد سريع للجدول..."));

    // Set once the save has returned: from then on the new timetable is stored, and a later failure must
    // not read as a failed generation.
    bool saved = false;
    try {
        DatabaseService db = sources.client ? DatabaseService(*sources.client) : DatabaseService();

        // 2-4. Reads. A read that fails stops the run here, before anything is written: a failed read
        // taken for an empty list would save a timetable without those lessons, teachers or locks.
        log(QStringLiteral("📚 جاري تحميل بيانات المعلمين..."));
        try {
            co_await sources.teachers->fetchTeachersStrict(schoolId);
        } catch (...) {
            throw readFailure(QStringLiteral("بيانات المعلمين"), std::current_exception());
        }
        if (!self)
            co_return;
        const QList<Teacher> teachers = sources.teachers->teachers();
        log(QStringLiteral("✅ تم تحميل ") + n(teachers.size()) + QStringLiteral(" معلم"));

        log(QStringLiteral("🏫 جاري تحميل بيانات القاعات..."));
        try {
            co_await sources.classrooms->fetchClassrooms(schoolId);
        } catch (...) {
            throw readFailure(QStringLiteral("بيانات القاعات"), std::current_exception());
        }
        if (!self)
            co_return;
        const QList<ClassroomModel> classrooms = sources.classrooms->classrooms();
        log(QStringLiteral("✅ تم تحميل ") + n(classrooms.size()) + QStringLiteral(" قاعة"));

        log(QStringLiteral("📖 جاري تحميل بيانات المدرسة والحصص..."));
        School school;
        QList<Lesson> lessons;
        ScheduleSlotRows slotRows;
        try {
            school = co_await db.fetchSchoolDataStrict(schoolId);
        } catch (...) {
            throw readFailure(QStringLiteral("بيانات المدرسة"), std::current_exception());
        }
        if (!self)
            co_return;
        const int version = school.activeScheduleVersion;
        try {
            lessons = co_await db.fetchAllLessonsStrict(schoolId, version);
        } catch (...) {
            throw readFailure(QStringLiteral("الخطة الدراسية"), std::current_exception());
        }
        if (!self)
            co_return;
        try {
            slotRows = co_await db.fetchMasterScheduleStrict(schoolId, version);
        } catch (...) {
            throw readFailure(QStringLiteral("الجدول الحالي"), std::current_exception());
        }
        if (!self)
            co_return;
        log(QStringLiteral("✅ تم تحميل ") + n(lessons.size()) + QStringLiteral(" حصة (جدول ") + n(version) +
            QStringLiteral(")"));

        // 5. Lessons whose teacher is not among the loaded ones.
        if (const auto line = unknownTeacherDiagnostic(lessons, teachers))
            log(*line);

        // 6. The slots the run keeps in place.
        QSet<QString> lockedTeacherIds;
        for (const Teacher& t : teachers)
            if (t.isTimetableLocked)
                lockedTeacherIds.insert(t.id);
        const QStringList dayNames = normalizeWorkDays(school.workDays);
        const int days = int(dayNames.size());
        const int periods = school.periodsCount;
        const QList<Json> lockedSlots = selectLockedSlots(slotRows, version, days, lockedTeacherIds);

        // 7.
        emit stageChanged(QStringLiteral("جاري تشغيل محرك التوليد..."), 0.3);
        log(QStringLiteral("⚙️ تشغيل محرك التوليد الذكي..."));
        log(QStringLiteral("🔍 تحليل ") + n(lockedTeacherIds.size()) + QStringLiteral(" معلم مقفول..."));
        log(QStringLiteral("📌 تم العثور على ") + n(lockedSlots.size()) + QStringLiteral(" حصة مقفولة"));
        log(QStringLiteral("🎯 بدء توزيع ") + n(lessons.size()) + QStringLiteral(" حصة على الجدول..."));

        // 8. Subjects and classes name the lessons.
        co_await sources.subjects->fetchSubjects(schoolId);
        if (!self)
            co_return;
        co_await sources.classes->fetchClasses(schoolId);
        if (!self)
            co_return;
        const QList<SubjectModel> subjects = sources.subjects->subjects();
        const QList<ClassModel> classes = sources.classes->classes();
        GenerationNames names;
        for (const SubjectModel& s : subjects)
            names.subjectNames.insert(s.id, s.name);
        for (const ClassModel& c : classes)
            names.classNames.insert(c.id, c.name);

        // 9. Plan diagnostics.
        const PlanCapacityDiagnostic capacity = planCapacityDiagnostic(lessons, int(classes.size()), days, periods);
        for (const QString& line : capacity.lines)
            log(line);
        if (capacity.message && prompts)
            prompts->showMessage(*capacity.message, 8000);
        for (const QString& line : doubleLessonsDebugLines(lessons, subjects, teachers))
            qCDebug(lcGeneration).noquote() << line;
        log(workDayOrderLine(dayNames));
        const TeacherLoadDiagnostic load = teacherDemandVsDailyCap(lessons, dayNames, periods, teachers);
        for (const QString& line : load.lines)
            log(line);

        // 10.
        log(QStringLiteral("🎯 جولة توليد واحدة؛ يُحفظ الجدول الناتج بعد الملء التكميلي والتحقق من التعارضات."));
        for (const Teacher& t : teachers)
            names.teacherNames.insert(t.id.trimmed().toLower(), t.name);

        // 11-18. The round and the checks before the save.
        GenerationRoundInput input;
        input.lessons = lessons;
        input.teachers = teachers;
        input.classrooms = classrooms;
        input.days = days;
        input.periods = periods;
        input.breaks = school.breaksAfterPeriods;
        input.dayNames = dayNames;
        input.names = names;
        input.lockedRows = lockedSlots;
        input.professional = professional;
        input.seed = sources.seed;
        input.shortfall = load.shortfall;
        WorkflowRoundView view(this);
        GenerationRoundOutcome outcome;
        try {
            outcome = runGenerationRound(input, view);
        } catch (const GenerationAbandoned&) {
            qCDebug(lcGeneration).noquote() << QStringLiteral("generation: the screen was left; the run stops before its save");
            co_return;
        }
        if (!self)
            co_return;
        emit roundChosen(outcome.chosenRound);

        // Kept slots that are not in the timetable to be saved (refused by the engine or removed as
        // conflicting) are not kept beside it: they are reported and replaced like the others.
        const KeptSlotCheck kept = checkKeptSlots(lockedSlots, outcome.chosen);
        if (!kept.refused.isEmpty()) {
            log(QStringLiteral("⚠️ ") + n(kept.refused.size()) +
                QStringLiteral(" حصة مقفولة لم تدخل الجدول (رفضها المحرك أو تعارضت) — لن تُحفظ مقفولة:"));
            for (qsizetype i = 0; i < std::min<qsizetype>(20, kept.refused.size()); ++i) {
                const Json& row = kept.refused.at(i);
                const int day = int(json::intOf(json::member(row, "day_index")).value_or(-1));
                const int period = int(json::intOf(json::member(row, "period_index")).value_or(-1));
                log(QStringLiteral("   - ") +
                    _describeLessonForLog(json::textOr(row, "lesson_id"), lessons, names.subjectNames, names.classNames,
                                          names.teacherNames) +
                    QStringLiteral(" (") + dayNames.value(day, n(day)) + QStringLiteral("، الحصة ") + n(period + 1) +
                    QStringLiteral(")"));
            }
        }

        // A timetable without any slot replaces a stored one only when the user says so.
        bool allowEmpty = slotRows.isEmpty();
        if (outcome.chosen.isEmpty() && !slotRows.isEmpty()) {
            bool yes = false;
            if (prompts)
                yes = co_await prompts->confirmReplaceWithEmpty(int(slotRows.size()));
            if (!self)
                co_return;
            if (!yes) {
                emit stoppedWithoutSaving(QStringLiteral("لم يُحفظ الجدول الفارغ؛ بقي الجدول الحالي كما هو."));
                co_return;
            }
            allowEmpty = true;
        }

        // 19-20.
        log(QStringLiteral("✅ التحقق النهائي: الجدول النهائي الجاهز للحفظ بلا تعارضات."));
        emit stageChanged(QStringLiteral("جاري حفظ الجدول في قاعدة البيانات..."), 0.85);
        log(QStringLiteral("💾 جاري حفظ ناتج المحرك (") + n(outcome.chosen.size()) + QStringLiteral(" عنصر في القائمة، ") +
            n(outcome.uniqueKeys.size()) + QStringLiteral(" خانة فريدة)..."));

        // 21. Save.
        const SaveScheduleStats stats =
            co_await db.saveGeneratedSchedule(schoolId, outcome.chosen, keptSlotIds(kept.accepted), version, allowEmpty);
        saved = true;
        if (!self)
            co_return;

        // 22. Save report.
        log(QStringLiteral("──────── تفاصيل الحفظ ────────"));
        log(QStringLiteral("   schedule_version: ") + n(stats.scheduleVersion));
        log(QStringLiteral("   قائمة المحرك: ") + n(stats.engine));
        log(QStringLiteral("   حُذف (غير مقفول): ") + n(stats.deletedUnlocked));
        log(QStringLiteral("   مقفول مطلوب: ") + n(stats.requestedLocks));
        log(QStringLiteral("   مقفول فعلاً في DB بعد الحذف: ") + n(stats.lockedInDbAfterDelete));
        log(QStringLiteral("   تخطّي (فارغ): ") + n(stats.skippedEmpty));
        log(QStringLiteral("   تخطّي (مشغول بمقفول): ") + n(stats.skippedOccupied));
        log(QStringLiteral("   تخطّي (مكرر في القائمة): ") + n(stats.skippedDup));
        log(QStringLiteral("   صفوف أُدرجت: ") + n(stats.toInsert));
        log(QStringLiteral("   صفوف في DB بعد الحفظ: ") + n(stats.dbAfter));
        log(QStringLiteral("   المتوقع (مدرج + مقفول): ") + n(stats.expected()));
        if (stats.expected() == stats.dbAfter)
            log(QStringLiteral("   ✅ لا فجوة بين المتوقع والفعلي في DB."));
        else
            log(QStringLiteral("   ⚠️ فجوة: ") + n(stats.gap()) + QStringLiteral(" (DB أقل من المتوقع!)"));
        log(QStringLiteral("────────────────────────────"));

        // 23. Verification by counting what is stored. The timetable is saved whatever this read gives:
        // when it fails, the report counts from the saved engine result and the user is told the check
        // could not run.
        QHash<QString, int> counts;
        std::optional<QString> checkFailure;
        try {
            counts = co_await db.fetchRawSlotCountsByLesson(schoolId, version);
        } catch (...) {
            checkFailure = errorText(std::current_exception());
        }
        if (!self)
            co_return;
        long long stored = 0;
        for (const int c : counts)
            stored += c;
        long long matched = 0;
        for (const Lesson& l : lessons)
            matched += counts.value(normalizeLessonIdForSchedule(l.id), 0);
        if (checkFailure) {
            qCWarning(lcGeneration).noquote() << "generation: the timetable was saved; the check after the save could not run:"
                                              << *checkFailure;
            log(QStringLiteral("⚠️ حُفظ الجدول، لكن تعذّر التحقق منه بعد الحفظ: ") + *checkFailure +
                QStringLiteral(" — استخدام عدّ المحرك للتقرير."));
            counts = _slotCountsPerLessonFromEngine(outcome.chosen);
        } else if (stats.dbAfter > 0 && matched == 0) {
            if (stored != 0)
                log(QStringLiteral("⚠️ وُجد ") + n(stored) +
                    QStringLiteral(" موضعاً في DB لكن لا يطابق معرّفات دروس الخطة الحالية — استخدام عدّ المحرك للتقرير."));
            else
                log(QStringLiteral("⚠️ العد من القاعدة بعد الحفظ: 0 موضع مرتبط بخطة الجلسة رغم ") + n(stats.dbAfter) +
                    QStringLiteral(" صف — استخدام عدّ المحرك لتقرير «الحصص الناقصة» (غالباً اختلاف صيغة lesson_id)."));
            counts = _slotCountsPerLessonFromEngine(outcome.chosen);
        }

        // 24. Final report.
        GenerationSuccess result;
        result.finalReports = unplacedReportsFromCounts(lessons, counts, names);
        result.engineStore = outcome.store;
        result.engineStoreLines = int(outcome.storeReports.size());
        if (outcome.chosenRound >= 0)
            result.finalStore = view.finalStoreOf(outcome.chosenRound);
        const int missing = _totalUnplacedPeriods(result.finalReports);
        long long used = 0;
        for (const int c : counts)
            used += c;
        log(QStringLiteral("📦 fetchRawSlotCountsByLesson: ") + n(used) + QStringLiteral(" فريد (DB بعد الحفظ: ") +
            n(stats.dbAfter) + QStringLiteral(")"));
        if (missing != outcome.store || result.finalReports.size() != outcome.storeReports.size())
            log(QStringLiteral("ℹ️ فرق بين جدول المحرك والمخزن: الناقص بعد الحفظ ") + n(missing) + QStringLiteral(" فترة (") +
                n(result.finalReports.size()) + QStringLiteral(" سطر) مقابل ") + n(outcome.store) +
                QStringLiteral(" فترة (") + n(outcome.storeReports.size()) + QStringLiteral(" سطر) قبل الحفظ."));
        else if (missing > 0)
            log(QStringLiteral("📋 التقرير والمخزن: ") + n(missing) + QStringLiteral(" فترة ناقصة في ") +
                n(result.finalReports.size()) + QStringLiteral(" سطر خطة."));

        // 25. The master timetable reloads on this.
        sources.scheduleRefresh->notifyListeners();
        if (!self)
            co_return;

        // 26-27.
        log(QStringLiteral("✅ تم حفظ الجدول بنجاح!"));
        if (checkFailure)
            result.notice = QStringLiteral("تم حفظ الجدول، لكن تعذّر التحقق منه بعد الحفظ: ") + *checkFailure;
        emit succeeded(result);
    } catch (...) {
        const QString error = failureText(std::current_exception());
        if (saved) {
            qCWarning(lcGeneration).noquote() << "generation: the timetable was saved; what follows the save failed:"
                                              << error;
            if (self)
                emit self->savedWithFailureAfter(error);
        } else if (self) {
            emit self->failed(error);
        }
    }
}
