// A generation run: reads, diagnostics, the round, the save, the verification and the report.
#include "logic/generation/generation_workflow.h"

#include "platform/transport_failure.h"
#include "utils/arabic_count.h"

#include "data/services/lessons_repository.h"
#include "data/services/save_schedule_stats.h"
#include "data/services/school_repository.h"
#include "data/services/substitutions_repository.h"
#include "data/services/timetable_repository.h"
#include "logic/generation/generation_diagnostics.h"
#include "logic/plan/lessons_plan_rules.h"
#include "logic/providers/classes_provider.h"
#include "logic/providers/classrooms_provider.h"
#include "logic/providers/schedule_refresh_notifier.h"
#include "logic/providers/subjects_provider.h"
#include "logic/providers/teachers_provider.h"
#include "logic/substitutions/record_card_texts.h"
#include "logic/substitutions/record_rules.h"
#include "utils/log_categories.h"
#include "utils/schedule_entity_ids.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QSet>

#include <stdexcept>
#include <type_traits>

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

private:
    QPointer<GenerationWorkflow> m_workflow;
    QElapsedTimer m_sinceYield;
    bool m_yielding = false;
};

GenerationWorkflow::GenerationWorkflow(QString schoolId, Inputs inputs, GenerationPrompts* prompts, QObject* parent)
    : QObject(parent), m_schoolId(std::move(schoolId)), m_inputs(std::move(inputs)), m_prompts(prompts) {}

namespace {

// What the steps of a run share: the workflow while it exists, and its log.
struct RunContext {
    QPointer<GenerationWorkflow> self;

    bool gone() const { return !self; }
    void log(const QString& line) const {
        if (self)
            emit self->logLine(line);
    }
};

// The repositories a run reads and writes through, copied into the run: the inputs' owner may go while
// it waits.
struct Stores {
    SchoolRepository school;
    LessonsRepository lessons;
    TimetableRepository timetable;
    SubstitutionsRepository substitutions;
};

// Whether the save was refused because another save changed the timetable after the run read it.
bool savedElsewhere(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return BackendError::isTimetableChangedElsewhere(e);
    } catch (...) {
        return false;
    }
}

// Whether no answer came (transportfailure::isUnanswered).
bool unanswered(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return transportfailure::isUnanswered(e);
    } catch (...) {
        return false;
    }
}

// What the reads give a run.
struct SchoolData {
    QList<Teacher> teachers;
    QList<ClassroomModel> classrooms;
    School school;
    QList<Lesson> lessons;
    ScheduleSlotRows slotRows;  // the stored timetable of the active version
    qint64 slotsRevision = 0;   // its revision: a save of it by another machine since refuses the run's save
};

// Awaits one strict read; a failure becomes the run's, naming what could not be read.
template <class T>
QCoro::Task<T> readOrStop(QCoro::Task<T> read, QString what) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(read);
        } else {
            T result = co_await std::move(read);
            co_return result;
        }
    } catch (...) {
        throw readFailure(what, std::current_exception());
    }
}

// 2-4. The reads. A read that fails stops the run here, before anything is written: a failed read taken
// for an empty list would save a timetable without those lessons, teachers or locks. None once the
// workflow is gone.
QCoro::Task<std::optional<SchoolData>> readSchool(const RunContext& run, const GenerationWorkflow::Inputs& sources,
                                                  const Stores& stores, const QString& schoolId) {
    SchoolData data;
    run.log(QStringLiteral("📚 جاري تحميل بيانات المعلمين..."));
    co_await readOrStop(sources.teachers->fetchTeachersStrict(schoolId), QStringLiteral("بيانات المعلمين"));
    if (run.gone())
        co_return std::nullopt;
    data.teachers = sources.teachers->teachers();
    run.log(QStringLiteral("✅ تم تحميل ") + n(data.teachers.size()) + QStringLiteral(" معلم"));

    run.log(QStringLiteral("🏫 جاري تحميل بيانات القاعات..."));
    co_await readOrStop(sources.classrooms->fetchClassrooms(schoolId), QStringLiteral("بيانات القاعات"));
    if (run.gone())
        co_return std::nullopt;
    data.classrooms = sources.classrooms->classrooms();
    run.log(QStringLiteral("✅ تم تحميل ") + n(data.classrooms.size()) + QStringLiteral(" قاعة"));

    run.log(QStringLiteral("📖 جاري تحميل بيانات المدرسة والحصص..."));
    data.school = co_await readOrStop(stores.school.fetchSchoolDataStrict(schoolId), QStringLiteral("بيانات المدرسة"));
    if (run.gone())
        co_return std::nullopt;
    const int version = data.school.activeScheduleVersion;
    data.lessons =
        co_await readOrStop(stores.lessons.fetchAllLessonsStrict(schoolId, version), QStringLiteral("الخطة الدراسية"));
    if (run.gone())
        co_return std::nullopt;
    ScheduleSlotsRead stored = co_await readOrStop(stores.timetable.fetchMasterScheduleRead(schoolId, version),
                                                   QStringLiteral("الجدول الحالي"));
    if (run.gone())
        co_return std::nullopt;
    data.slotRows = std::move(stored.rows);
    data.slotsRevision = stored.revision;
    run.log(QStringLiteral("✅ تم تحميل ") + n(data.lessons.size()) + QStringLiteral(" حصة (جدول ") + n(version) +
            QStringLiteral(")"));
    co_return data;
}

// Kept blocks that are not in the timetable to be saved (refused by the engine or removed as conflicting)
// are not kept beside it: they are reported, the first twenty by name, one line a block, and replaced
// like the others.
void logRefusedKeptSlots(const RunContext& run, const QList<QList<Json>>& refused, const QList<Lesson>& lessons,
                         const GenerationNames& names, const QStringList& dayNames) {
    if (refused.isEmpty())
        return;
    run.log(QStringLiteral("⚠️ ") + n(refused.size()) +
            QStringLiteral(" حصة مقفولة لم تدخل الجدول (رفضها المحرك أو تعارضت) — لن تُحفظ مقفولة:"));
    for (qsizetype i = 0; i < std::min<qsizetype>(20, refused.size()); ++i)
        run.log(QStringLiteral("   - ") + refusedLockLine(refused.at(i), lessons, names, dayNames));
}

// The covers the save may strip of their lesson: those of today and later, not cancelled, whose slot
// is a row of the version being replaced. Their slot ids, in lower case. Throws when the covers or their
// absences cannot be read: a failed read is not "no cover".
QCoro::Task<QStringList> coversOnTheVersion(const SubstitutionsRepository& substitutions, const QString& schoolId,
                                            const ScheduleSlotRows& versionRows) {
    QSet<QString> rowIds;
    for (const Json& row : versionRows)
        if (const auto id = json::textOf(json::member(row, "id")))
            rowIds.insert(recordtexts::idKey(*id));
    QList<SubstituteAssignment> onVersion;
    QStringList absenceIds;
    if (!rowIds.isEmpty()) {
        const QList<SubstituteAssignment> assignments =
            co_await substitutions.fetchSubstituteAssignmentsStrict(schoolId);
        for (const SubstituteAssignment& a : assignments)
            if (a.status != recordstatus::cancelled && rowIds.contains(recordtexts::idKey(a.slotId))) {
                onVersion.append(a);
                if (a.absenceId)
                    absenceIds.append(*a.absenceId);
            }
    }
    QStringList coverSlots;
    if (onVersion.isEmpty())
        co_return coverSlots;
    QHash<QString, TeacherAbsence> absences;
    if (!absenceIds.isEmpty())
        absences = co_await substitutions.fetchAbsencesByIdsStrict(absenceIds);
    const QDate today = QDate::currentDate();
    for (const SubstituteAssignment& a : onVersion)
        if (recordrules::coverDisplayDate(a, absences) >= today)
            coverSlots.append(recordtexts::idKey(a.slotId));
    co_return coverSlots;
}

// The same; none when they could not be read (logged, in the run's log too).
QCoro::Task<std::optional<QStringList>> coversBeforeTheSave(const RunContext& run,
                                                            const SubstitutionsRepository& substitutions,
                                                            const QString& schoolId,
                                                            const ScheduleSlotRows& versionRows) {
    std::optional<QString> failure;
    try {
        QStringList covers = co_await coversOnTheVersion(substitutions, schoolId, versionRows);
        co_return covers;
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    qCWarning(lcGeneration).noquote() << "generation: the covers could not be read before the save:" << *failure;
    run.log(QStringLiteral("⚠️ تعذّرت قراءة حصص الاحتياط المسجلة قبل الحفظ: ") + *failure);
    co_return std::nullopt;
}

// How many of those covers lost their slot in the save; none when the stored rows could not be read.
QCoro::Task<std::optional<int>> coversLostInTheSave(const TimetableRepository& timetable, const QString& schoolId,
                                                    int version, const QStringList& coverSlots) {
    if (coverSlots.isEmpty())
        co_return 0;
    QSet<QString> stored;
    try {
        const ScheduleSlotRows rows =
            co_await timetable._pagedSelectScheduleSlots(schoolId, version, QStringLiteral("id"));
        for (const Json& row : rows)
            if (const auto id = json::textOf(json::member(row, "id")))
                stored.insert(recordtexts::idKey(*id));
    } catch (const std::exception& e) {
        qCWarning(lcGeneration).noquote() << "generation: the covers' slots could not be read after the save:"
                                          << errorText(e);
        co_return std::nullopt;
    }
    int lost = 0;
    for (const QString& slot : coverSlots)
        if (!stored.contains(slot))
            ++lost;
    co_return lost;
}

// 22. What the save did.
void logSaveStats(const RunContext& run, const SaveScheduleStats& stats) {
    run.log(QStringLiteral("──────── تفاصيل الحفظ ────────"));
    run.log(QStringLiteral("   schedule_version: ") + n(stats.scheduleVersion));
    run.log(QStringLiteral("   قائمة المحرك: ") + n(stats.engine));
    run.log(QStringLiteral("   حُذف (غير مقفول): ") + n(stats.deletedUnlocked));
    run.log(QStringLiteral("   مقفول مطلوب: ") + n(stats.requestedLocks));
    run.log(QStringLiteral("   مقفول فعلاً في DB بعد الحذف: ") + n(stats.lockedInDbAfterDelete));
    run.log(QStringLiteral("   تخطّي (فارغ): ") + n(stats.skippedEmpty));
    run.log(QStringLiteral("   تخطّي (مشغول بمقفول): ") + n(stats.skippedOccupied));
    run.log(QStringLiteral("   تخطّي (مكرر في القائمة): ") + n(stats.skippedDup));
    if (stats.skippedMissingLesson > 0)
        run.log(QStringLiteral("   تخطّي (حصة حُذفت من الخطة أثناء التوليد): ") + n(stats.skippedMissingLesson));
    if (stats.skippedOverCount > 0)
        run.log(QStringLiteral("   تخطّي (يزيد على عدد حصص الدرس بعد تعديله أثناء التوليد): ") + n(stats.skippedOverCount));
    run.log(QStringLiteral("   صفوف أُدرجت: ") + n(stats.toInsert));
    run.log(QStringLiteral("   صفوف في DB بعد الحفظ: ") + n(stats.dbAfter));
    run.log(QStringLiteral("   المتوقع (مدرج + مقفول): ") + n(stats.expected()));
    if (stats.expected() == stats.dbAfter)
        run.log(QStringLiteral("   ✅ لا فجوة بين المتوقع والفعلي في DB."));
    else
        run.log(QStringLiteral("   ⚠️ فجوة: ") + n(stats.gap()) + QStringLiteral(" (DB أقل من المتوقع!)"));
    run.log(QStringLiteral("────────────────────────────"));
}

// What the report counts, per lesson.
struct ReportCounts {
    QHash<QString, int> counts;
    std::optional<QString> checkFailure;  // the count read back failed
};

// 23. Verification by counting what is stored. The timetable is saved whatever this read gives: when it
// fails, or finds nothing of the plan's lessons, the report counts from the saved engine result.
QCoro::Task<ReportCounts> countStored(const RunContext& run, const TimetableRepository& timetable,
                                      const QString& schoolId, int version, const QList<Lesson>& lessons,
                                      const QList<ScheduleSlot>& saved, int dbAfter) {
    ReportCounts out;
    try {
        out.counts = co_await timetable.fetchRawSlotCountsByLesson(schoolId, version);
    } catch (...) {
        out.checkFailure = errorText(std::current_exception());
    }
    if (run.gone())
        co_return out;
    long long stored = 0;
    for (const int c : out.counts)
        stored += c;
    long long matched = 0;
    for (const Lesson& l : lessons)
        matched += out.counts.value(normalizeLessonIdForSchedule(l.id), 0);
    if (out.checkFailure) {
        qCWarning(lcGeneration).noquote() << "generation: the timetable was saved; the check after the save could not run:"
                                          << *out.checkFailure;
        run.log(QStringLiteral("⚠️ حُفظ الجدول، لكن تعذّر التحقق منه بعد الحفظ: ") + *out.checkFailure +
                QStringLiteral(" — استخدام عدّ المحرك للتقرير."));
        out.counts = _slotCountsPerLessonFromEngine(saved);
    } else if (dbAfter > 0 && matched == 0) {
        if (stored != 0)
            run.log(QStringLiteral("⚠️ وُجد ") + n(stored) +
                    QStringLiteral(" موضعاً في DB لكن لا يطابق معرّفات دروس الخطة الحالية — استخدام عدّ المحرك للتقرير."));
        else
            run.log(QStringLiteral("⚠️ العد من القاعدة بعد الحفظ: 0 موضع مرتبط بخطة الجلسة رغم ") + n(dbAfter) +
                    QStringLiteral(" صف — استخدام عدّ المحرك لتقرير «الحصص الناقصة» (غالباً اختلاف صيغة lesson_id)."));
        out.counts = _slotCountsPerLessonFromEngine(saved);
    }
    co_return out;
}

// The run's lessons as stored now (`stored`): one changed during the run counts as it stands, one deleted
// leaves the report.
QList<Lesson> lessonsAsStored(const QList<Lesson>& planned, const QList<Lesson>& stored) {
    QHash<QString, const Lesson*> byId;
    for (const Lesson& l : stored)
        byId.insert(normalizeLessonIdForSchedule(l.id), &l);
    QList<Lesson> out;
    for (const Lesson& l : planned)
        if (const Lesson* now = byId.value(normalizeLessonIdForSchedule(l.id)))
            out.append(*now);
    return out;
}

// 24. The final report, against the engine's store before the save.
GenerationSuccess finalReport(const RunContext& run, const ReportCounts& counted, const QList<Lesson>& lessons,
                              const GenerationNames& names, const GenerationRoundOutcome& outcome, int dbAfter) {
    GenerationSuccess result;
    result.finalReports = unplacedReportsFromCounts(lessons, counted.counts, names);
    result.engineStore = outcome.store;
    result.engineStoreLines = int(outcome.storeReports.size());
    if (counted.checkFailure)
        result.notice = QStringLiteral("تم حفظ الجدول، لكن تعذّر التحقق منه بعد الحفظ: ") + *counted.checkFailure;
    const int missing = _totalUnplacedPeriods(result.finalReports);
    long long used = 0;
    for (const int c : counted.counts)
        used += c;
    run.log(QStringLiteral("📦 fetchRawSlotCountsByLesson: ") + n(used) + QStringLiteral(" فريد (DB بعد الحفظ: ") +
            n(dbAfter) + QStringLiteral(")"));
    if (missing != outcome.store || result.finalReports.size() != outcome.storeReports.size())
        run.log(QStringLiteral("ℹ️ فرق بين جدول المحرك والمخزن: الناقص بعد الحفظ ") + arabiccount::count(missing, arabiccount::period()) + QStringLiteral(" (") +
                arabiccount::count(result.finalReports.size(), arabiccount::line()) + QStringLiteral(") مقابل ") + arabiccount::count(outcome.store, arabiccount::period()) +
                QStringLiteral(" (") + arabiccount::count(outcome.storeReports.size(), arabiccount::line()) + QStringLiteral(") قبل الحفظ."));
    else if (missing > 0)
        run.log(QStringLiteral("📋 التقرير والمخزن: ") + arabiccount::count(missing, arabiccount::missingPeriod()) + QStringLiteral(" في ") +
                arabiccount::count(result.finalReports.size(), arabiccount::planLine()) + QStringLiteral("."));
    return result;
}

}  // namespace

QCoro::Task<> GenerationWorkflow::run(bool professional) {
    // Whatever the run needs after an await is copied here: the workflow may be gone by then, and
    // `ctx.self` says so.
    const RunContext ctx{this};
    const QString schoolId = m_schoolId;
    const Inputs sources = m_inputs;
    GenerationPrompts* const prompts = m_prompts;
    const std::function<QString(const QString&)> nameFormat = m_nameFormat;

    // 1. Start.
    emit started();
    emit stageChanged(QStringLiteral("جاري قراءة وتحليل البيانات..."), 0.1);
    ctx.log(professional ? QStringLiteral("🚀 بدء عملية توليد احترافي للجدول...")
                         : QStringLiteral("🚀 بدء عملية توليد سريع للجدول..."));

    // Set once the save has returned: from then on the new timetable is stored, and a later failure must
    // not read as a failed generation.
    bool saved = false;
    bool saving = false;  // the save was sent
    try {
        const Stores stores{*sources.school, *sources.lessons, *sources.timetable, *sources.substitutions};
        const std::optional<SchoolData> data = co_await readSchool(ctx, sources, stores, schoolId);
        if (!data)
            co_return;
        const QList<Teacher>& teachers = data->teachers;
        const QList<Lesson>& lessons = data->lessons;
        const int version = data->school.activeScheduleVersion;

        // 5. Lessons whose teacher is not among the loaded ones.
        if (const auto line = unknownTeacherDiagnostic(lessons, teachers))
            ctx.log(*line);

        // 6. The slots the run keeps in place.
        QSet<QString> lockedTeacherIds;
        for (const Teacher& t : teachers)
            if (t.isTimetableLocked)
                lockedTeacherIds.insert(t.id);
        const QStringList dayNames = normalizeWorkDays(data->school.workDays);
        const int days = int(dayNames.size());
        const int periods = data->school.periodsCount;
        const QList<Json> lockedSlots = selectLockedSlots(data->slotRows, version, days, lockedTeacherIds);

        // 7.
        emit stageChanged(QStringLiteral("جاري تشغيل محرك التوليد..."), 0.3);
        ctx.log(QStringLiteral("⚙️ تشغيل محرك التوليد الذكي..."));
        ctx.log(QStringLiteral("🔍 تحليل ") + n(lockedTeacherIds.size()) + QStringLiteral(" معلم مقفول..."));
        ctx.log(QStringLiteral("📌 تم العثور على ") + n(lockedSlots.size()) + QStringLiteral(" حصة مقفولة"));
        ctx.log(QStringLiteral("🎯 بدء توزيع ") + n(lessons.size()) + QStringLiteral(" حصة على الجدول..."));

        // 8. Subjects and classes name the lessons.
        co_await sources.subjects->fetchSubjects(schoolId);
        if (ctx.gone())
            co_return;
        co_await sources.classes->fetchClasses(schoolId);
        if (ctx.gone())
            co_return;
        const QList<SubjectModel> subjects = sources.subjects->subjects();
        const QList<ClassModel> classes = sources.classes->classes();
        GenerationNames names;
        for (const SubjectModel& s : subjects)
            names.subjectNames.insert(s.id, s.name);
        for (const ClassModel& c : classes)
            names.classNames.insert(c.id, c.name);
        for (const Teacher& t : teachers)
            names.teacherNames.insert(t.id.trimmed().toLower(), t.name);

        // Lessons whose classes were all deleted are taught to nobody: the run leaves them out (with their
        // kept slots) and names them, instead of placing them in the teachers' weeks for no class.
        QSet<QString> knownClassIds;
        for (const ClassModel& c : classes)
            knownClassIds.insert(c.id);
        QList<Lesson> planned;
        QList<Lesson> leftOut;
        QSet<QString> leftOutIds;
        for (const Lesson& l : lessons) {
            if (plan::namesOnlyDeletedClasses(l, knownClassIds)) {
                leftOut.append(l);
                leftOutIds.insert(normalizeLessonIdForSchedule(l.id));
            } else {
                planned.append(l);
            }
        }
        QList<Json> lockedRows;
        for (const Json& row : lockedSlots)
            if (!leftOutIds.contains(normalizeLessonIdForSchedule(json::textOf(json::member(row, "lesson_id")).value_or(QString()))))
                lockedRows.append(row);
        const QList<UnplacedLessonReport> leftOutReports = unplacedReportsFromCounts(leftOut, {}, names);
        for (const QString& line : leftOutLessonsLines(leftOutReports))
            ctx.log(line);

        // 9. Plan diagnostics.
        const PlanCapacityDiagnostic capacity = planCapacityDiagnostic(planned, int(classes.size()), days, periods);
        for (const QString& line : capacity.lines)
            ctx.log(line);
        if (capacity.message && prompts)
            prompts->showMessage(*capacity.message, 8000);
        for (const QString& line : doubleLessonsDebugLines(planned, subjects, teachers))
            qCDebug(lcGeneration).noquote() << line;
        ctx.log(workDayOrderLine(dayNames));
        const TeacherLoadDiagnostic load = teacherDemandVsDailyCap(planned, dayNames, periods, teachers);
        for (const QString& line : load.lines)
            ctx.log(line);

        // 10.
        ctx.log(QStringLiteral("🎯 جولة توليد واحدة؛ يُحفظ الجدول الناتج بعد الملء التكميلي والتحقق من التعارضات."));

        // 11-18. The round and the checks before the save.
        GenerationRoundInput input;
        input.lessons = planned;
        input.teachers = teachers;
        input.classrooms = data->classrooms;
        input.days = days;
        input.periods = periods;
        input.breaks = data->school.breaksAfterPeriods;
        input.dayNames = dayNames;
        input.names = names;
        input.lockedRows = lockedRows;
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
        if (ctx.gone())
            co_return;
        emit roundChosen(outcome.chosenRound);

        const KeptSlotCheck kept = checkKeptSlots(lockedRows, outcome.chosen, planned);
        logRefusedKeptSlots(ctx, kept.refused, planned, names, dayNames);

        // A timetable without any slot replaces a stored one only when the user says so.
        bool allowEmpty = data->slotRows.isEmpty();
        if (outcome.chosen.isEmpty() && !data->slotRows.isEmpty()) {
            bool yes = false;
            if (prompts)
                yes = co_await prompts->confirmReplaceWithEmpty(int(data->slotRows.size()));
            if (ctx.gone())
                co_return;
            if (!yes) {
                emit stoppedWithoutSaving(QStringLiteral("لم يُحفظ الجدول الفارغ؛ بقي الجدول الحالي كما هو."));
                co_return;
            }
            allowEmpty = true;
        }

        // The covers recorded on the version's rows, to tell afterwards which of them the save replaced;
        // none when they could not be read (the save goes on: only the count is lost).
        const std::optional<QStringList> coverSlots =
            co_await coversBeforeTheSave(ctx, stores.substitutions, schoolId, data->slotRows);
        if (ctx.gone())
            co_return;

        // 19-20.
        ctx.log(QStringLiteral("✅ التحقق النهائي: الجدول النهائي الجاهز للحفظ بلا تعارضات."));
        emit stageChanged(QStringLiteral("جاري حفظ الجدول في قاعدة البيانات..."), 0.85);
        ctx.log(QStringLiteral("💾 جاري حفظ ناتج المحرك (") + n(outcome.chosen.size()) + QStringLiteral(" عنصر في القائمة، ") +
                n(outcome.uniqueKeys.size()) + QStringLiteral(" خانة فريدة)..."));

        // 21. Save.
        saving = true;
        const SaveScheduleStats stats =
            co_await stores.timetable.saveGeneratedSchedule(schoolId, outcome.chosen, keptSlotIds(kept.accepted),
                                                            version, allowEmpty, data->slotsRevision);
        saved = true;
        if (ctx.gone())
            co_return;
        logSaveStats(ctx, stats);
        std::optional<int> coversLost;
        if (coverSlots) {
            coversLost = co_await coversLostInTheSave(stores.timetable, schoolId, version, *coverSlots);
            if (ctx.gone())
                co_return;
        }
        if (!coversLost)
            ctx.log(QStringLiteral("⚠️ تعذّر التحقق من حصص الاحتياط المسجلة: لا يُعرف كم منها فقد حصته في الجدول الجديد."));
        else if (*coversLost > 0)
            ctx.log(QStringLiteral("⚠️ حصص الاحتياط المسجلة لليوم وما بعده التي فقدت حصتها في الجدول الجديد: ") +
                    arabiccount::count(*coversLost, arabiccount::lesson()) + QLatin1Char('.'));

        // 23-24. Counted against the lessons as stored when the save is answered: the save keeps no more of a
        // lesson than its count then, and a lesson lowered during the run is whole at its new count.
        QList<Lesson> reported = planned;
        try {
            const QList<Lesson> stored = co_await stores.lessons.fetchAllLessonsStrict(schoolId, version);
            if (ctx.gone())
                co_return;
            reported = lessonsAsStored(planned, stored);
        } catch (...) {
            if (ctx.gone())
                co_return;
            ctx.log(QStringLiteral("⚠️ تعذّر قراءة الخطة بعد الحفظ؛ التقرير يعدّ على الخطة كما قُرئت قبل التوليد: ") +
                    errorText(std::current_exception()));
        }
        const ReportCounts counted =
            co_await countStored(ctx, stores.timetable, schoolId, version, reported, outcome.chosen, stats.dbAfter);
        if (ctx.gone())
            co_return;
        GenerationSuccess result = finalReport(ctx, counted, reported, names, outcome, stats.dbAfter);
        // The store the dialogs name is the one the log gave last before the save: that of the
        // timetable saved, after the final check.
        if (outcome.chosenRound >= 0)
            result.finalStore = outcome.store;
        for (const QList<Json>& block : kept.refused)
            result.refusedLocks << refusedLock(block, planned, names, dayNames);
        result.coversLost = coversLost;
        result.leftOutLessons = leftOutReports;
        result.overCountPeriods = int(stats.overCountRows.size());
        result.overCountLessons = overCountLessonNames(stats.overCountRows, lessons, names, dayNames, nameFormat);

        // 25. The master timetable reloads on this.
        sources.scheduleRefresh->notifyListeners();
        if (ctx.gone())
            co_return;

        // 26-27.
        ctx.log(QStringLiteral("✅ تم حفظ الجدول بنجاح!"));
        emit succeeded(result);
    } catch (...) {
        const QString error = errorText(std::current_exception());
        if (saved) {
            qCWarning(lcGeneration).noquote() << "generation: the timetable was saved; what follows the save failed:"
                                              << error;
            if (!ctx.gone())
                emit ctx.self->savedWithFailureAfter(error);
        } else if (!ctx.gone()) {
            // Another machine saved the timetable since the run read it (its locks among it): a new run
            // reads what was saved.
            if (savedElsewhere(std::current_exception()))
                emit ctx.self->failed(error + QStringLiteral("؛ أعد التوليد ليبني على الجدول المحفوظ."));
            else if (saving && unanswered(std::current_exception()))
                // Sent again under its id already, still unanswered: whether it was stored is not known.
                emit ctx.self->failed(QStringLiteral("لا يُعرف إن حُفظ الجدول، فلم يصل رد الخادم: ") + error +
                                      QStringLiteral(" افتح الجدول لترى ما حُفظ قبل التوليد مرة أخرى."));
            else
                emit ctx.self->failed(error);
        }
    }
}
