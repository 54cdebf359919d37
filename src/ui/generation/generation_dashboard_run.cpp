// The generation run of the dashboard: reads, diagnostics, the round, the save, the verification and
// the report.
#include "ui/generation/generation_dashboard.h"

#include "data/services/database_service.h"
#include "data/services/database_service_generation.h"
#include "logic/providers/classes_provider.h"
#include "logic/providers/classrooms_provider.h"
#include "logic/generation/generation_diagnostics.h"
#include "logic/generation/generation_reports.h"
#include "logic/generation/generation_round.h"
#include "logic/providers/schedule_refresh_notifier.h"
#include "logic/providers/subjects_provider.h"
#include "logic/providers/teachers_provider.h"
#include "platform/backend_client.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/message_bar.h"
#include "ui/generation/generation_log_view.h"
#include "utils/schedule_entity_ids.h"
#include "utils/log_categories.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSet>

#include <stdexcept>

namespace {

// Raised at the engine's next yield once the screen is gone: the run stops without a word.
struct GenerationAbandoned {};

// Milliseconds between two turns of the event loop while the engine works.
constexpr int kYieldEveryMs = 8;

QString n(long long v) {
    return QString::number(v);
}

QString savedButUncheckedText(const QString& error) {
    return QStringLiteral("تم حفظ الجدول، لكن تعذّر التحقق منه بعد الحفظ: ") + error;
}

std::runtime_error readFailure(const QString& what, std::exception_ptr error) {
    return std::runtime_error((QStringLiteral("تعذّرت قراءة ") + what + QStringLiteral(" ولم يُحفظ شيء: ") +
                               errorText(error))
                                  .toStdString());
}

}  // namespace

// The round's view of the screen: it forwards while the screen exists, turns the event loop at the
// engine's yields (never inside itself) and stops the engine once the screen is gone.
class DashboardRoundView : public GenerationRoundView {
public:
    explicit DashboardRoundView(GenerationDashboard* screen) : m_screen(screen) { m_sinceYield.start(); }

    void addLog(const QString& line) override {
        if (m_screen)
            m_screen->_addLog(line);
    }
    void showStage(const QString& status, double progress) override {
        if (!m_screen)
            return;
        m_screen->m_status = status;
        m_screen->m_progress = progress;
        m_screen->redraw();
    }
    void engineStarting(int) override {
        if (!m_screen)
            return;
        m_screen->m_lastEngineRedraw.reset();
        m_screen->m_lastEngineLabel.reset();
        m_screen->m_lastPlaced = -1;
    }
    void engineProgress(int round, int placed, int total, const QString& label, double fraction) override {
        if (m_screen)
            m_screen->_onMultiAttemptEngineProgress(round, placed, total, label, fraction);
    }
    void roundRecordChanged(int round, const GenerationRoundRecord& record) override {
        if (!m_screen)
            return;
        m_screen->m_storeAfterEngine[round] = record.storeAfterEngine;
        m_screen->m_greedyFillAdditions[round] = record.greedyFillAdditions;
        m_screen->m_finalStore[round] = record.finalStore;
        m_screen->redraw();
    }
    void yieldToEvents() override {
        if (!m_screen)
            throw GenerationAbandoned{};
        if (m_yielding || m_sinceYield.elapsed() < kYieldEveryMs)
            return;
        m_yielding = true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, kYieldEveryMs);
        m_yielding = false;
        m_sinceYield.restart();
        if (!m_screen)
            throw GenerationAbandoned{};
    }

private:
    QPointer<GenerationDashboard> m_screen;
    QElapsedTimer m_sinceYield;
    bool m_yielding = false;
};

QCoro::Task<> GenerationDashboard::_startGeneration(bool professional) {
    QPointer<GenerationDashboard> self = this;
    const QString schoolId = m_schoolId;
    const AppServices services = m_services;

    // 1. Start.
    m_generating = true;
    m_status = QStringLiteral("جاري قراءة وتحليل البيانات...");
    m_progress = 0.1;
    m_log.clear();
    m_logView->clear();
    m_heartbeatTicks = 0;
    m_lastEngineRedraw.reset();
    m_lastEngineLabel.reset();
    m_lastPlaced = -1;
    m_lastEngineAttempt = -1;
    m_highestPlaced = 0;
    m_storeAfterEngine = {-1};
    m_greedyFillAdditions = {0};
    m_finalStore = {-1};
    m_chosenRound = -1;
    redraw();
    _addLog(professional ? QStringLiteral("🚀 بدء عملية توليد احترافي للجدول...")
                         : QStringLiteral("🚀 بدء عملية توليد سريع للجدول..."));
    startHeartbeat();

    // Set once the save has returned: from then on the new timetable is stored, and a later failure must
    // not read as a failed generation.
    bool saved = false;
    try {
        DatabaseService db = services.client ? DatabaseService(*services.client) : DatabaseService();

        // 2-4. Reads. A read that fails stops the run here, before anything is written: a failed read
        // taken for an empty list would save a timetable without those lessons, teachers or locks.
        _addLog(QStringLiteral("📚 جاري تحميل بيانات المعلمين..."));
        try {
            co_await services.teachers->fetchTeachersStrict(schoolId);
        } catch (...) {
            throw readFailure(QStringLiteral("بيانات المعلمين"), std::current_exception());
        }
        if (!self)
            co_return;
        const QList<Teacher> teachers = services.teachers->teachers();
        _addLog(QStringLiteral("✅ تم تحميل ") + n(teachers.size()) + QStringLiteral(" معلم"));

        _addLog(QStringLiteral("🏫 جاري تحميل بيانات القاعات..."));
        try {
            co_await services.classrooms->fetchClassrooms(schoolId);
        } catch (...) {
            throw readFailure(QStringLiteral("بيانات القاعات"), std::current_exception());
        }
        if (!self)
            co_return;
        const QList<ClassroomModel> classrooms = services.classrooms->classrooms();
        _addLog(QStringLiteral("✅ تم تحميل ") + n(classrooms.size()) + QStringLiteral(" قاعة"));

        _addLog(QStringLiteral("📖 جاري تحميل بيانات المدرسة والحصص..."));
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
        _addLog(QStringLiteral("✅ تم تحميل ") + n(lessons.size()) + QStringLiteral(" حصة (جدول ") + n(version) +
                QStringLiteral(")"));

        // 5. Lessons whose teacher is not among the loaded ones.
        if (const auto line = unknownTeacherDiagnostic(lessons, teachers))
            _addLog(*line);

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
        m_status = QStringLiteral("جاري تشغيل محرك التوليد...");
        m_progress = 0.3;
        redraw();
        _addLog(QStringLiteral("⚙️ تشغيل محرك التوليد الذكي..."));
        _addLog(QStringLiteral("🔍 تحليل ") + n(lockedTeacherIds.size()) + QStringLiteral(" معلم مقفول..."));
        _addLog(QStringLiteral("📌 تم العثور على ") + n(lockedSlots.size()) + QStringLiteral(" حصة مقفولة"));
        _addLog(QStringLiteral("🎯 بدء توزيع ") + n(lessons.size()) + QStringLiteral(" حصة على الجدول..."));

        // 8. Subjects and classes name the lessons.
        co_await services.subjects->fetchSubjects(schoolId);
        if (!self)
            co_return;
        co_await services.classes->fetchClasses(schoolId);
        if (!self)
            co_return;
        const QList<SubjectModel> subjects = services.subjects->subjects();
        const QList<ClassModel> classes = services.classes->classes();
        GenerationNames names;
        for (const SubjectModel& s : subjects)
            names.subjectNames.insert(s.id, s.name);
        for (const ClassModel& c : classes)
            names.classNames.insert(c.id, c.name);

        // 9. Plan diagnostics.
        const PlanCapacityDiagnostic capacity = planCapacityDiagnostic(lessons, int(classes.size()), days, periods);
        for (const QString& line : capacity.lines)
            _addLog(line);
        if (capacity.message)
            MessageBar::info(this, *capacity.message, 8000);
        for (const QString& line : doubleLessonsDebugLines(lessons, subjects, teachers))
            qCDebug(lcGeneration).noquote() << line;
        _addLog(workDayOrderLine(dayNames));
        const TeacherLoadDiagnostic load = teacherDemandVsDailyCap(lessons, dayNames, periods, teachers);
        for (const QString& line : load.lines)
            _addLog(line);

        // 10.
        _addLog(QStringLiteral("🎯 جولة توليد واحدة؛ يُحفظ الجدول الناتج بعد الملء التكميلي والتحقق من التعارضات."));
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
        input.seed = services.generationSeed;
        input.shortfall = load.shortfall;
        DashboardRoundView view(this);
        GenerationRoundOutcome outcome;
        try {
            outcome = runGenerationRound(input, view);
        } catch (const GenerationAbandoned&) {
            qCDebug(lcGeneration).noquote() << QStringLiteral("generation: the screen was left; the run stops before its save");
            co_return;
        }
        if (!self)
            co_return;
        m_chosenRound = outcome.chosenRound;
        redraw();

        // Kept slots that are not in the timetable to be saved (refused by the engine or removed as
        // conflicting) are not kept beside it: they are reported and replaced like the others.
        const KeptSlotCheck kept = checkKeptSlots(lockedSlots, outcome.chosen);
        if (!kept.refused.isEmpty()) {
            _addLog(QStringLiteral("⚠️ ") + n(kept.refused.size()) +
                    QStringLiteral(" حصة مقفولة لم تدخل الجدول (رفضها المحرك أو تعارضت) — لن تُحفظ مقفولة:"));
            for (qsizetype i = 0; i < std::min<qsizetype>(20, kept.refused.size()); ++i) {
                const Json& row = kept.refused.at(i);
                const int day = int(json::intOf(json::member(row, "day_index")).value_or(-1));
                const int period = int(json::intOf(json::member(row, "period_index")).value_or(-1));
                _addLog(QStringLiteral("   - ") +
                        _describeLessonForLog(json::textOr(row, "lesson_id"), lessons, names.subjectNames,
                                              names.classNames, names.teacherNames) +
                        QStringLiteral(" (") + dayNames.value(day, n(day)) + QStringLiteral("، الحصة ") + n(period + 1) +
                        QStringLiteral(")"));
            }
        }

        // A timetable without any slot replaces a stored one only when the user says so.
        bool allowEmpty = slotRows.isEmpty();
        if (outcome.chosen.isEmpty() && !slotRows.isEmpty()) {
            const bool yes = co_await ConfirmDialog::ask(
                this, QStringLiteral("جدول فارغ"),
                QStringLiteral("لم يوزّع التوليد أي حصة. حفظ النتيجة يمسح الجدول الحالي (") + n(slotRows.size()) +
                    QStringLiteral(" حصة). هل تريد المتابعة؟"),
                QStringLiteral("مسح الجدول"));
            if (!self)
                co_return;
            if (!yes) {
                endWithoutSaving(QStringLiteral("لم يُحفظ الجدول الفارغ؛ بقي الجدول الحالي كما هو."));
                co_return;
            }
            allowEmpty = true;
        }

        // 19-20.
        _addLog(QStringLiteral("✅ التحقق النهائي: الجدول النهائي الجاهز للحفظ بلا تعارضات."));
        m_status = QStringLiteral("جاري حفظ الجدول في قاعدة البيانات...");
        m_progress = 0.85;
        redraw();
        _addLog(QStringLiteral("💾 جاري حفظ ناتج المحرك (") + n(outcome.chosen.size()) + QStringLiteral(" عنصر في القائمة، ") +
                n(outcome.uniqueKeys.size()) + QStringLiteral(" خانة فريدة)..."));

        // 21. Save.
        const SaveScheduleStats stats = co_await db.saveGeneratedSchedule(schoolId, outcome.chosen,
                                                                          keptSlotIds(kept.accepted), version, allowEmpty);
        saved = true;
        if (!self)
            co_return;

        // 22. Save report.
        _addLog(QStringLiteral("──────── تفاصيل الحفظ ────────"));
        _addLog(QStringLiteral("   schedule_version: ") + n(stats.scheduleVersion));
        _addLog(QStringLiteral("   قائمة المحرك: ") + n(stats.engine));
        _addLog(QStringLiteral("   حُذف (غير مقفول): ") + n(stats.deletedUnlocked));
        _addLog(QStringLiteral("   مقفول مطلوب: ") + n(stats.requestedLocks));
        _addLog(QStringLiteral("   مقفول فعلاً في DB بعد الحذف: ") + n(stats.lockedInDbAfterDelete));
        _addLog(QStringLiteral("   تخطّي (فارغ): ") + n(stats.skippedEmpty));
        _addLog(QStringLiteral("   تخطّي (مشغول بمقفول): ") + n(stats.skippedOccupied));
        _addLog(QStringLiteral("   تخطّي (مكرر في القائمة): ") + n(stats.skippedDup));
        _addLog(QStringLiteral("   صفوف أُدرجت: ") + n(stats.toInsert));
        _addLog(QStringLiteral("   صفوف في DB بعد الحفظ: ") + n(stats.dbAfter));
        _addLog(QStringLiteral("   المتوقع (مدرج + مقفول): ") + n(stats.expected()));
        if (stats.expected() == stats.dbAfter)
            _addLog(QStringLiteral("   ✅ لا فجوة بين المتوقع والفعلي في DB."));
        else
            _addLog(QStringLiteral("   ⚠️ فجوة: ") + n(stats.gap()) + QStringLiteral(" (DB أقل من المتوقع!)"));
        _addLog(QStringLiteral("────────────────────────────"));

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
            _addLog(QStringLiteral("⚠️ حُفظ الجدول، لكن تعذّر التحقق منه بعد الحفظ: ") + *checkFailure +
                    QStringLiteral(" — استخدام عدّ المحرك للتقرير."));
            counts = _slotCountsPerLessonFromEngine(outcome.chosen);
        } else if (stats.dbAfter > 0 && matched == 0) {
            if (stored != 0)
                _addLog(QStringLiteral("⚠️ وُجد ") + n(stored) +
                        QStringLiteral(" موضعاً في DB لكن لا يطابق معرّفات دروس الخطة الحالية — استخدام عدّ المحرك للتقرير."));
            else
                _addLog(QStringLiteral("⚠️ العد من القاعدة بعد الحفظ: 0 موضع مرتبط بخطة الجلسة رغم ") + n(stats.dbAfter) +
                        QStringLiteral(" صف — استخدام عدّ المحرك لتقرير «الحصص الناقصة» (غالباً اختلاف صيغة lesson_id)."));
            counts = _slotCountsPerLessonFromEngine(outcome.chosen);
        }

        // 24. Final report.
        const QList<UnplacedLessonReport> finalReports = unplacedReportsFromCounts(lessons, counts, names);
        const int missing = _totalUnplacedPeriods(finalReports);
        long long used = 0;
        for (const int c : counts)
            used += c;
        _addLog(QStringLiteral("📦 fetchRawSlotCountsByLesson: ") + n(used) + QStringLiteral(" فريد (DB بعد الحفظ: ") +
                n(stats.dbAfter) + QStringLiteral(")"));
        if (missing != outcome.store || finalReports.size() != outcome.storeReports.size())
            _addLog(QStringLiteral("ℹ️ فرق بين جدول المحرك والمخزن: الناقص بعد الحفظ ") + n(missing) + QStringLiteral(" فترة (") +
                    n(finalReports.size()) + QStringLiteral(" سطر) مقابل ") + n(outcome.store) + QStringLiteral(" فترة (") +
                    n(outcome.storeReports.size()) + QStringLiteral(" سطر) قبل الحفظ."));
        else if (missing > 0)
            _addLog(QStringLiteral("📋 التقرير والمخزن: ") + n(missing) + QStringLiteral(" فترة ناقصة في ") +
                    n(finalReports.size()) + QStringLiteral(" سطر خطة."));

        // 25. The master timetable reloads on this.
        services.scheduleRefresh->notifyListeners();

        // 26.
        _addLog(QStringLiteral("✅ تم حفظ الجدول بنجاح!"));
        m_status = QStringLiteral("تم الانتهاء بنجاح ✨");
        m_progress = 1.0;
        m_generating = false;
        redraw();
        stopHeartbeat();
        _addLog(QStringLiteral("🎉 تم إنشاء الجدول بنجاح!"));

        // 27. The success dialog lies above the report, which the user sees after closing it.
        if (!finalReports.isEmpty())
            _showUnplacedReportDialog(finalReports, outcome.store, int(outcome.storeReports.size()));
        const std::optional<int> finalStore =
            m_chosenRound >= 0 ? std::optional<int>(m_finalStore.value(m_chosenRound, -1)) : std::nullopt;
        _showSuccessDialog(finalStore, !finalReports.isEmpty());
        if (checkFailure)
            MessageBar::info(this, savedButUncheckedText(*checkFailure), 8000);
        emit generationEnded();
    } catch (...) {
        std::exception_ptr failure = std::current_exception();
        QString error = QStringLiteral("خطأ غير متوقع");
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            error = errorText(e);
        } catch (...) {
        }
        if (saved) {
            qCWarning(lcGeneration).noquote() << "generation: the timetable was saved; what follows the save failed:"
                                              << error;
            if (self)
                endSavedWithFailureAfter(error);
        } else if (self) {
            _showError(error);
        }
    }
}
