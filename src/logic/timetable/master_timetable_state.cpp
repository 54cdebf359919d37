#include "logic/timetable/master_timetable_state.h"

#include "data/services/lessons_repository.h"
#include "data/services/school_repository.h"
#include "data/services/timetable_repository.h"
#include "logic/providers/classes_provider.h"
#include "logic/providers/schedule_refresh_notifier.h"
#include "logic/providers/subjects_provider.h"
#include "logic/providers/teachers_provider.h"
#include "logic/timetable/left_out_names.h"
#include "logic/timetable/timetable_failure_text.h"
#include "platform/backend_error.h"
#include "platform/emitted_or_gone.h"
#include "platform/transport_failure.h"
#include "utils/arabic_count.h"
#include "utils/week_days.h"

#include <QLoggingCategory>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <tuple>
#include <utility>

namespace {

// A count of periods in the form Arabic gives its number ("حصة واحدة", "حصتان", "5 حصص", "11 حصة").
QString periodsOf(qsizetype n, arabiccount::Case grammaticalCase = arabiccount::Case::Subject) {
    return arabiccount::count(n, arabiccount::lesson(), grammaticalCase);
}
Q_LOGGING_CATEGORY(lcMaster, "tavro.timetable.master", QtInfoMsg)

const QString changedElsewhereRefusal =
    QStringLiteral("تغيّر الجدول من جهاز آخر منذ فتحه، فلم يُحذف شيء من قاعدة البيانات.");

// The rows a save left out as past their lesson's weekly periods.
QList<LessonCell> overCountCells(const ManualSaveResult& saved) {
    QList<LessonCell> out;
    out.reserve(saved.overCount.size());
    for (const ManualSaveResult::Row& r : saved.overCount)
        out.append(LessonCell{r.lessonId, r.dayIndex, r.periodIndex});
    return out;
}

// The rows of a write-back that the backend stored: all but those it left out (with their partner views).
StoredRows storedOf(const StoredRows& rows, const QList<SlotRowsInserted::LeftOut>& leftOut) {
    if (leftOut.isEmpty())
        return rows;
    QList<LessonCell> out;
    for (const SlotRowsInserted::LeftOut& row : leftOut)
        out.append(LessonCell{row.lessonId, row.dayIndex, row.periodIndex});
    const auto isOut = [&out](const QString& lessonId, int day, int period) {
        for (const LessonCell& cell : out)
            if (cell.lessonId.compare(lessonId, Qt::CaseInsensitive) == 0 && cell.day == day && cell.period == period)
                return true;
        return false;
    };
    StoredRows kept;
    for (const SlotEntry& e : rows.entries)
        if (!isOut(e.lessonId, e.key().day, e.key().period))
            kept.entries.append(e);
    for (const SlotMap::KeptAside& a : rows.keptAside)
        if (!isOut(a.lessonId, a.key.day, a.key.period))
            kept.keptAside.append(a);
    return kept;
}

QList<TimetableRepository::SlotCell> toSlotCells(const QList<LessonCell>& cells) {
    QList<TimetableRepository::SlotCell> out;
    out.reserve(cells.size());
    for (const LessonCell& c : cells)
        out.append({c.lessonId, c.day, c.period});
    return out;
}

}  // namespace

MasterTimetableState::MasterTimetableState(QString schoolId, const TimetableInputs& inputs,
                                           TimetablePrompts* prompts, QObject* parent, EditorPolicy policy)
    : QObject(parent),
      m_schoolId(std::move(schoolId)),
      m_inputs(inputs),
      m_prompts(prompts),
      m_editor(new TimetableEditor(policy, &m_inputs.teachers->teachers(),
                                   &m_inputs.subjects->subjects(), &m_inputs.classes->classes(), this)) {
    if (m_inputs.scheduleRefresh && m_editor->policy().listensToScheduleRefresh)
        connect(m_inputs.scheduleRefresh, &ChangeNotifier::changed, this,
                &MasterTimetableState::_onScheduleRefreshAfterGeneration);
}

MasterTimetableState::~MasterTimetableState() = default;

const Lesson* MasterTimetableState::lessonById(const QString& id) const {
    for (const Lesson& l : m_lessons)
        if (l.id == id)
            return &l;
    return nullptr;
}

void MasterTimetableState::show(const QString& text, PromptTone tone, int durationMs) const {
    if (!m_prompts)
        return;
    if (!m_savedNote.isEmpty()) {
        // A new message replaces the one shown: the save found stored goes on the same one.
        m_prompts->showMessage(std::exchange(m_savedNote, QString()) + QLatin1Char('\n') + text, tone,
                               std::max(durationMs, 6000));
        return;
    }
    m_prompts->showMessage(text, tone, durationMs);
}

QString MasterTimetableState::savedText(int rowsDropped, int overCountPeriods, const QStringList& overCount) {
    QStringList parts;
    if (rowsDropped > 0)
        parts << QStringLiteral("دون ") + periodsOf(rowsDropped, arabiccount::Case::Object) + QStringLiteral(" من حصص حُذفت من الخطة على جهاز آخر");
    if (overCountPeriods > 0) {
        QString part = QStringLiteral("دون ") + periodsOf(overCountPeriods, arabiccount::Case::Object) + QStringLiteral(" تزيد على عدد حصص دروسها في الخطة");
        if (!overCount.isEmpty())
            part += QStringLiteral(": ") + overCount.join(QStringLiteral("؛ "));
        parts << part;
    }
    if (parts.isEmpty())
        return QStringLiteral("✅ تم حفظ الجدول بالكامل");
    return QStringLiteral("✅ تم حفظ الجدول ") + parts.join(QStringLiteral("، و")) + QLatin1Char('.');
}

QList<LessonCell> MasterTimetableState::overCountRows(const TimetableEditor& ed, const QHash<QString, int>& weekly,
                                                      const QList<Json>& storedRows) {
    QSet<QString> stored;
    const auto cellOf = [](const Json& row) {
        return json::textOr(row, "lesson_id") + QLatin1Char('|') + json::textOr(row, "day_index") + QLatin1Char('|') +
               json::textOr(row, "period_index");
    };
    for (const Json& row : storedRows)
        stored.insert(cellOf(row));
    // The save's rows per lesson, in the save's order.
    struct Row {
        LessonCell cell;
        bool locked = false;
        bool held = false;
        qsizetype order = 0;
    };
    QHash<QString, QList<Row>> byLesson;
    QStringList lessonOrder;
    const QList<Json> rows = ed.saveRows(QString());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Json& r = rows.at(i);
        const QString lessonId = json::textOr(r, "lesson_id");
        if (!weekly.contains(lessonId))
            continue;
        if (!byLesson.contains(lessonId))
            lessonOrder << lessonId;
        byLesson[lessonId].append(Row{LessonCell{lessonId, int(json::intOf(json::member(r, "day_index")).value_or(0)),
                                                 int(json::intOf(json::member(r, "period_index")).value_or(0))},
                                      TimetableEditor::_isLockedValue(json::member(r, "is_locked")),
                                      stored.contains(cellOf(r)), i});
    }
    QList<Row> over;
    for (const QString& lessonId : std::as_const(lessonOrder)) {
        QList<Row>& mine = byLesson[lessonId];
        const int allowed = std::max(1, weekly.value(lessonId));
        if (mine.size() <= allowed)
            continue;
        std::stable_sort(mine.begin(), mine.end(), [](const Row& a, const Row& b) {
            return std::tie(b.locked, b.held) < std::tie(a.locked, a.held);
        });
        over += mine.mid(allowed);
    }
    std::sort(over.begin(), over.end(), [](const Row& a, const Row& b) { return a.order < b.order; });
    QList<LessonCell> out;
    for (const Row& r : std::as_const(over))
        out.append(r.cell);
    return out;
}

QStringList MasterTimetableState::overCountNames(const TimetableEditor& ed, const QList<LessonCell>& rows) const {
    QHash<QString, QString> teacherNames;
    const auto label = [&](const QString& lessonId) {
        const SlotEntry* entry = nullptr;
        ed.slotMap().forEach([&](const SlotEntry& e) {
            if (!entry && e.lessonId == lessonId)
                entry = &e;
        });
        for (const SlotMap::KeptAside& a : ed.slotMap().keptAside)
            if (!entry && a.lessonId == lessonId)
                entry = &a.entry;
        if (!entry)
            return QStringLiteral("?");
        const QString teacherId = entry->lesson && entry->lesson->teacherId ? *entry->lesson->teacherId : QString();
        if (!teacherId.isEmpty() && !teacherNames.contains(teacherId))
            if (const Teacher* t = ed.teacherById(teacherId))
                teacherNames.insert(teacherId, t->name);
        return lessonLabel(*entry, teacherNames);
    };
    return leftoutnames::periodNames(rows, m_editor->days(), label);
}

void MasterTimetableState::noteSaveFoundStored(const QString& text) {
    m_savedNote = text;
}

void MasterTimetableState::sayNoteSoon() {
    if (m_savedNote.isEmpty())
        return;
    // Said with the message that the operation under way shows as it ends (a lock, a kick-out), or alone when
    // it says nothing.
    QTimer::singleShot(0, this, [this] {
        if (!m_savedNote.isEmpty())
            show(std::exchange(m_savedNote, QString()), PromptTone::Success, 6000);
    });
}

void MasterTimetableState::setLoading(bool loading) {
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    emit loadingChanged(loading);
}

void MasterTimetableState::setSaving(bool saving) {
    if (m_isSaving == saving)
        return;
    m_isSaving = saving;
    emit savingChanged(saving);
}

void MasterTimetableState::_onScheduleRefreshAfterGeneration() {
    if (m_shown)
        _loadData();
}

QCoro::Task<> MasterTimetableState::_loadData() {
    QPointer<MasterTimetableState> self(this);
    const quint64 wanted = ++m_loadsAsked;
    if (m_loadRunning) {
        // The running load read before this call: wait for the one that starts after it.
        while (self && m_loadsDone < wanted)
            co_await emittedOrGone(this, &MasterTimetableState::loadFinished);
        co_return;
    }
    m_loadRunning = true;
    while (self && m_loadsDone < m_loadsAsked) {
        const quint64 upTo = m_loadsAsked;
        co_await _loadOnce();
        if (!self)
            co_return;
        m_loadsDone = upTo;
        emit loadFinished();
    }
    if (self)
        m_loadRunning = false;
}

QCoro::Task<> MasterTimetableState::_loadOnce() {
    QPointer<MasterTimetableState> self(this);
    // A save or write that runs changes the timetable this load is to read: read after it.
    const bool turn = co_await _takeWriteTurn();
    if (!turn)
        co_return;
    struct TurnBack {
        QPointer<MasterTimetableState> state;
        ~TurnBack() {
            if (state)
                state->_giveWriteTurn();
        }
    } turnBack{self};
    setLoading(true);
    try {
        TeachersProvider& teachersProvider = *m_inputs.teachers;
        ClassesProvider& classesProvider = *m_inputs.classes;
        SubjectsProvider& subjectsProvider = *m_inputs.subjects;
        const QString schoolId = m_schoolId;
        // Read again on every load, a refresh's too: another machine's unavailable cells (drawn open here
        // while stored closed) and its new or renamed teachers come in with the timetable.
        co_await teachersProvider.fetchTeachers(schoolId);
        if (!self)
            co_return;
        // The classes too: a lesson whose classes are all gone is not offered, and a class added elsewhere
        // must not hide its lessons.
        co_await classesProvider.fetchClasses(schoolId);
        if (!self)
            co_return;
        co_await subjectsProvider.fetchSubjects(schoolId);
        if (!self)
            co_return;

        // Copies (one pointer each): the load goes on reading and deleting through them.
        const SchoolRepository schoolRepository = *m_inputs.schoolRepository;
        const LessonsRepository lessonsRepository = *m_inputs.lessonsRepository;
        const TimetableRepository timetableRepository = *m_inputs.timetableRepository;
        const School school = co_await schoolRepository.fetchSchoolDataStrict(schoolId);
        const int version = school.activeScheduleVersion;
        const QList<Lesson> lessons = co_await lessonsRepository.fetchAllLessonsStrict(schoolId, version);
        const ScheduleSlotsRead read = co_await timetableRepository.fetchMasterScheduleRead(schoolId, version);
        const ScheduleSlotRows& rows = read.rows;
        qint64 revision = read.revision;
        if (!self)
            co_return;
        // A save whose answer was lost: the stored timetable read now tells whether it went in.
        bool pendingSaveStored = false;
        if (m_unansweredSaveId && m_unansweredSave && m_unansweredSave->id == *m_unansweredSaveId &&
            m_unansweredSave->version == version) {
            const QString pending = *m_unansweredSaveId;
            const std::optional<QString> last = co_await timetableRepository.fetchLastSaveId(schoolId, version);
            if (!self)
                co_return;
            pendingSaveStored = last && last->compare(pending, Qt::CaseInsensitive) == 0;
        }

        m_editor->setWorkDays(normalizeWorkDays(school.workDays), school.periodsCount);
        const SlotMapLoadReport report = m_editor->loadRows(decodeSlotRows(rows));
        m_lessons = lessons;
        m_periodsTimings = school.periodsTimings;

        QString cleaned;
        if (m_editor->policy().cleanUpUnavailableAtLoad) {
            QHash<QString, int> durations;
            for (const Lesson& l : lessons)
                durations.insert(l.id, l.duration);
            const QList<LessonCell> removed = m_editor->_cleanConflicts(durations);
            cleaned = cleanUpText(removed, lessons);
            if (!removed.isEmpty()) {
                try {
                    // Against the revision read: a write from another machine since refuses it.
                    const QList<TimetableRepository::SlotCell> cells = toSlotCells(removed);
                    const TimetableRepository::SlotWrite cleaned =
                        co_await timetableRepository.deleteSlotCells(schoolId, cells, version, revision);
                    revision = cleaned.revision;
                } catch (const std::exception& e) {
                    // The next save replaces the version and drops those rows anyway (refused, it asks).
                    qCWarning(lcMaster) << "clean-up deletion failed:" << errorText(e);
                }
                if (!self)
                    co_return;
            }
        }

        m_editor->markSaved();
        m_wasCleared = false;
        m_loadError.reset();
        m_scheduleVersion = version;
        m_loadedRevision = revision;
        m_unansweredSaveId.reset();
        m_unansweredSave.reset();
        if (pendingSaveStored)
            noteSaveFoundStored(QStringLiteral("✅ تم حفظ الجدول: وصل الحفظ الذي انقطع رده إلى قاعدة البيانات."));
        setLoading(false);
        QStringList notes;
        if (!cleaned.isEmpty())
            notes << cleaned;
        if (report.keptAside > 0)
            notes << QStringLiteral("تنبيه: ") + periodsOf(report.keptAside) +
                         QStringLiteral(" مخزنة تتداخل مع حصة أخرى للمعلم نفسه في الحصة ذاتها؛ لا تظهر في "
                                        "الجدول وتبقى محفوظة كما هي.");
        if (!notes.isEmpty())
            show(notes.join(QLatin1Char('\n')), PromptTone::Warning, cleaned.isEmpty() ? 6000 : 10000);
        sayNoteSoon();
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        m_loadError = timetableFailureText(e);
        m_scheduleVersion.reset();
        m_loadedRevision.reset();
        qCWarning(lcMaster) << "load failed:" << *m_loadError;
        setLoading(false);
    }
}

QCoro::Task<bool> MasterTimetableState::_saveAllChanges() {
    const bool saved = co_await _save(std::nullopt);
    co_return saved;
}

QCoro::Task<bool> MasterTimetableState::_save(std::optional<qint64> overRevision, bool saySaved) {
    QPointer<MasterTimetableState> self(this);
    if (!m_scheduleVersion) {
        show(QStringLiteral("❌ فشل الحفظ: لم يتم تحميل الجدول بنجاح، أعد التحميل أولاً."), PromptTone::Failure);
        co_return false;
    }
    if (m_isSaving || m_isLoading || m_writeRunning) {
        // "حفظ والمتابعة" while a save, a refresh, an undo's write-back or a write made at once runs: wait
        // for them (a refresh may start while the save runs); what they left unsaved is saved now.
        while (self && (m_isSaving || m_isLoading || m_writeRunning)) {
            if (m_writeRunning)
                co_await emittedOrGone(this, &MasterTimetableState::writeTurnFreed);
            else if (m_isSaving)
                co_await emittedOrGone(this, &MasterTimetableState::savingChanged);
            else
                co_await emittedOrGone(this, &MasterTimetableState::loadingChanged);
        }
        if (!self)
            co_return false;
        if (!m_scheduleVersion) {
            show(QStringLiteral("❌ فشل الحفظ: لم يتم تحميل الجدول بنجاح، أعد التحميل أولاً."), PromptTone::Failure);
            co_return false;
        }
        if (!hasUnsavedChanges())
            co_return true;
    }
    const bool loadedEmpty = m_editor->loadedSlotMap().isEmpty() && m_editor->loadedSlotMap().keptAside.isEmpty();
    bool confirmedEmpty = false;
    // Whether the save would write no row (nothing but partner views), known without building the rows.
    bool savesNoRow = m_editor->slotMap().keptAside.isEmpty();
    m_editor->slotMap().forEach([&](const SlotEntry& e) { savesNoRow = savesNoRow && e.isPartnerView; });
    if (savesNoRow && !m_wasCleared && !loadedEmpty && m_editor->policy().asksBeforeEmptySave && m_prompts) {
        confirmedEmpty = co_await m_prompts->confirmSaveEmptySchedule();
        if (!self)
            co_return false;
        if (!confirmedEmpty) {
            setSaving(false);
            co_return false;
        }
    }
    // The rows are taken once the turn is this save's: an undo's write-back or a write made at once that
    // ran first is in them, and none runs while the save does.
    const bool turn = co_await _takeWriteTurn();
    if (!turn)
        co_return false;
    if (!m_scheduleVersion) {
        _giveWriteTurn();
        show(QStringLiteral("❌ فشل الحفظ: لم يتم تحميل الجدول بنجاح، أعد التحميل أولاً."), PromptTone::Failure);
        co_return false;
    }
    const int version = *m_scheduleVersion;
    const QList<Json> rows = m_editor->saveRows(m_schoolId);
    // What this save writes: the map as it stands now. Edits made while the request runs are not in it.
    SlotMap written = m_editor->slotMap();
    if (!m_unansweredSaveId)
        m_unansweredSaveId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString saveId = *m_unansweredSaveId;
    setSaving(true);
    // Asked once: a save over another machine's change follows a question already answered.
    if (!overRevision) {
        const bool goOn = co_await _confirmMovingCovers(written);
        if (!self)
            co_return false;
        if (!goOn) {
            if (!m_unansweredSave || m_unansweredSave->id != saveId)
                m_unansweredSaveId.reset();
            setSaving(false);
            _giveWriteTurn();
            co_return false;
        }
    }
    bool changedElsewhere = false;
    const bool allowEmpty = m_wasCleared || loadedEmpty || confirmedEmpty;
    const std::optional<qint64> basedOn = overRevision ? overRevision : m_loadedRevision;
    try {
        const TimetableRepository timetableRepository = *m_inputs.timetableRepository;
        const ManualSaveResult saved =
            co_await timetableRepository.saveManualChanges(m_schoolId, rows, allowEmpty, version, basedOn, saveId);
        if (!self)
            co_return true;
        m_loadedRevision = saved.revision;
        m_unansweredSaveId.reset();
        // Named before they leave the map.
        const QStringList overCount = overCountNames(*m_editor, overCountCells(saved));
        _markSaved(std::move(written), saved);
        m_wasCleared = false;
        // Periods past a lesson's count were left out: it was lowered elsewhere, and the store counts against
        // it as stored now.
        if (!saved.overCount.isEmpty()) {
            co_await _readStoredLessons();
            if (!self)
                co_return true;
        }
        if (saved.leftOutAny())
            show(savedText(saved.rowsDropped, int(saved.overCount.size()), overCount), PromptTone::Warning, 8000);
        else if (saySaved)
            show(savedText(0), PromptTone::Success);
        setSaving(false);
        _giveWriteTurn();
        co_return true;
    } catch (const std::exception& e) {
        if (!self)
            co_return false;
        setSaving(false);
        _giveWriteTurn();
        changedElsewhere = BackendError::isTimetableChangedElsewhere(e);
        if (!changedElsewhere) {
            if (transportfailure::isUnanswered(e)) {
                // No answer came: the save may have been stored. The next save carries the same id, and a
                // write made at once first sends this one again, to learn which.
                m_unansweredSave = UnansweredSave{saveId, rows, std::move(written), allowEmpty, basedOn, version};
                show(QStringLiteral("⚠️ لا يُعرف إن حُفظ الجدول، فلم يصل رد الخادم: ") + timetableFailureText(e),
                     PromptTone::Warning);
                co_return false;
            }
            if (!m_unansweredSave || m_unansweredSave->id != saveId) {
                // The server answered with a refusal: nothing was stored, and sending it again would only
                // be refused again. An earlier save under this id whose answer was lost stays to be sent.
                m_unansweredSaveId.reset();
            }
            show(QStringLiteral("❌ فشل الحفظ: ") + timetableFailureText(e), PromptTone::Failure);
            co_return false;
        }
        m_unansweredSaveId.reset();
    }
    const bool resolved = co_await _resolveSaveConflict();
    co_return resolved;
}

QCoro::Task<SaveConflictScope> MasterTimetableState::_countSaveConflict() {
    QPointer<MasterTimetableState> self(this);
    m_lessonsAtCount.reset();
    m_roomsAtCount.reset();
    m_storedAtCount.clear();
    if (!m_scheduleVersion)
        co_return SaveConflictScope{};
    const int version = *m_scheduleVersion;
    const QString schoolId = m_schoolId;
    const TimetableRepository timetableRepository = *m_inputs.timetableRepository;
    const LessonsRepository lessonsRepository = *m_inputs.lessonsRepository;
    TeachersProvider& teachersProvider = *m_inputs.teachers;
    try {
        const ScheduleSlotsRead stored = co_await timetableRepository.fetchMasterScheduleRead(schoolId, version);
        // The lessons and the teachers' unavailable cells are read after the slots: another machine's delete
        // or lock that takes stored periods with it after this moves the revision, and the save over is
        // asked again.
        const QList<Lesson> lessons = co_await lessonsRepository.fetchAllLessonsStrict(schoolId, version);
        const QSet<QString> rooms = co_await timetableRepository.fetchRoomIds(schoolId);
        if (!self)
            co_return SaveConflictScope{};
        QHash<QString, QString> teacherNames;
        for (const Teacher& t : teachersProvider.teachers())
            teacherNames.insert(t.id, t.name);
        co_await teachersProvider.fetchTeachersStrict(schoolId);
        if (!self)
            co_return SaveConflictScope{};
        // What saving over stores: the map without what it cannot place.
        const std::unique_ptr<TimetableEditor> sketch = m_editor->sketch();
        const LeftOut left = leaveOutUnkeepable(*sketch, lessons, teacherNames, rooms, &stored.rows);
        SaveConflictScope scope = SaveConflictScope::between(stored.rows, sketch->saveRows(schoolId), stored.revision);
        scope.lostPeriods = left.lostPeriods;
        scope.lostLessons = left.lostLessons;
        scope.unavailablePeriods = left.unavailablePeriods;
        scope.roomsCleared = left.roomsCleared;
        scope.overCountPeriods = left.overCountPeriods;
        scope.overCountLessons = left.overCountLessons;
        m_lessonsAtCount = lessons;
        m_roomsAtCount = rooms;
        m_storedAtCount = stored.rows;
        co_return scope;
    } catch (const std::exception& e) {
        qCWarning(lcMaster) << "conflict question: reading the stored timetable failed:" << errorText(e);
    }
    co_return SaveConflictScope{};
}

MasterTimetableState::LeftOut MasterTimetableState::leaveOutUnkeepable(TimetableEditor& ed,
                                                                     const QList<Lesson>& lessons,
                                                                     const QHash<QString, QString>& teacherNames,
                                                                     const std::optional<QSet<QString>>& roomIds,
                                                                     const QList<Json>* storedRows) const {
    LeftOut left;
    QSet<QString> held;
    QHash<QString, int> durations;
    for (const Lesson& l : lessons) {
        held.insert(l.id);
        durations.insert(l.id, l.duration);
    }
    const auto consider = [&](const SlotEntry& e) {
        if (e.lessonId.isEmpty() || held.contains(e.lessonId) || left.lostLessonIds.contains(e.lessonId))
            return;
        left.lostLessonIds.insert(e.lessonId);
        left.lostLessons << lessonLabel(e, teacherNames);
    };
    ed.slotMap().forEach(consider);
    for (const SlotMap::KeptAside& a : ed.slotMap().keptAside)
        consider(a.entry);
    left.lostPeriods = ed.removeLessons(left.lostLessonIds);
    if (ed.policy().cleanUpUnavailableAtLoad)
        left.unavailablePeriods = int(ed._cleanConflicts(durations).size());
    if (roomIds)
        left.roomsCleared = ed.clearRoomsOutside(*roomIds);
    if (storedRows) {
        QHash<QString, int> weekly;
        for (const Lesson& l : lessons)
            weekly.insert(l.id, l.weeklyLessons);
        const QList<LessonCell> over = overCountRows(ed, weekly, *storedRows);
        left.overCountLessons = overCountNames(ed, over);
        left.overCountPeriods = ed.removeRows(over);
    }
    return left;
}

QString MasterTimetableState::lessonLabel(const SlotEntry& entry, const QHash<QString, QString>& teacherNames) const {
    const QString teacherId = entry.lesson && entry.lesson->teacherId ? *entry.lesson->teacherId : QString();
    QStringList classes;
    if (entry.lesson)
        for (const SlotClassRef& c : entry.lesson->classes)
            classes << c.name;
    return leftoutnames::lessonLabel(subjectNameOf(entry, QStringLiteral("?")), teacherNames.value(teacherId), classes,
                                     m_nameFormat);
}

QString MasterTimetableState::cleanUpText(const QList<LessonCell>& removed, const QList<Lesson>& lessons) const {
    if (removed.isEmpty())
        return {};
    QHash<QString, QString> teacherOf;
    for (const Lesson& l : lessons)
        teacherOf.insert(l.id, l.teacherId.value_or(QString()));
    // Per teacher, in the order met: the day and period of each period taken off.
    QStringList teachers;
    QHash<QString, QStringList> places;
    const QStringList& days = m_editor->days();
    for (const LessonCell& cell : removed) {
        const QString teacher = teacherOf.value(cell.lessonId);
        if (!places.contains(teacher))
            teachers << teacher;
        places[teacher] << QStringLiteral("%1 الحصة %2").arg(days.value(cell.day), QString::number(cell.period + 1));
    }
    QStringList parts;
    for (const QString& teacher : teachers)
        parts << shownName(teacherName(teacher)) + QStringLiteral(" (") + places.value(teacher).join(QStringLiteral("، ")) +
                     QLatin1Char(')');
    return QStringLiteral("⚠️ أُخرجت إلى المخزن ") + periodsOf(removed.size()) +
           QStringLiteral(" كانت في خانات غير متاحة لمعلميها: ") +
           parts.join(QStringLiteral("؛ ")) + QLatin1Char('.');
}

QCoro::Task<bool> MasterTimetableState::_resolveSaveConflict() {
    QPointer<MasterTimetableState> self(this);
    SaveConflictChoice choice = SaveConflictChoice::Dismissed;
    // Counted when asked: what the other machine saved is what "الحفظ فوقه" replaces.
    const SaveConflictScope scope = co_await _countSaveConflict();
    if (!self)
        co_return false;
    if (m_prompts)
        choice = co_await m_prompts->chooseSaveConflictAction(scope);
    if (!self)
        co_return false;
    if (choice == SaveConflictChoice::SaveOver && !scope.counted)
        choice = SaveConflictChoice::Dismissed;
    switch (choice) {
    case SaveConflictChoice::Reload:
        // What the other machine saved replaces the edits here, as the user chose.
        co_await _loadData();
        co_return false;
    case SaveConflictChoice::SaveOver: {
        // What the question counted as left out leaves the map first, as one edit: the periods of deleted
        // lessons, those on cells made unavailable (under the master's load rule), which go back to the
        // store, and the rooms the school no longer holds.
        const std::optional<QList<Lesson>> schoolLessons = m_lessonsAtCount;
        const std::optional<QSet<QString>> schoolRooms = m_roomsAtCount;
        const QList<Json> storedRows = m_storedAtCount;
        const bool leavesOut = schoolLessons && scope.lostPeriods + scope.unavailablePeriods + scope.roomsCleared +
                                                        scope.overCountPeriods >
                                                    0;
        LeftOut left;
        if (leavesOut) {
            m_editor->beginEdit();
            left = leaveOutUnkeepable(*m_editor, *schoolLessons, {}, schoolRooms, &storedRows);
            m_editor->endEdit();
        }
        const bool saved = co_await _save(scope.revision, !leavesOut);
        if (!saved || !self)
            co_return saved;
        if (schoolLessons) {
            // The store offers what the school holds, as the save over was made against it.
            m_lessons = *schoolLessons;
            m_editor->notifyChanged();
        }
        if (leavesOut) {
            QStringList parts;
            if (left.lostPeriods > 0)
                parts << QStringLiteral("دون ") + periodsOf(left.lostPeriods, arabiccount::Case::Object) + QStringLiteral(" من حصص حُذفت على جهاز آخر");
            if (left.unavailablePeriods > 0)
                parts << QStringLiteral("وأُعيدت ") + periodsOf(left.unavailablePeriods) +
                             QStringLiteral(" إلى المخزن لأن معلميها غير متاحين في خاناتها");
            if (left.roomsCleared > 0)
                parts << QStringLiteral("وأُزيلت القاعة من ") + periodsOf(left.roomsCleared, arabiccount::Case::Object) + QStringLiteral(" لأن قاعتها حُذفت على جهاز آخر");
            if (left.overCountPeriods > 0)
                parts << (parts.isEmpty() ? QStringLiteral("دون") : QStringLiteral("ودون")) +
                             QLatin1Char(' ') + periodsOf(left.overCountPeriods, arabiccount::Case::Object) + QStringLiteral(" تزيد على عدد حصص دروسها في الخطة: ") +
                             left.overCountLessons.join(QStringLiteral("؛ "));
            if (!parts.isEmpty())
                show(QStringLiteral("✅ تم حفظ الجدول فوق المحفوظ، ") + parts.join(QStringLiteral("، ")) + QLatin1Char('.'),
                     PromptTone::Success, 6000);
            else
                show(QStringLiteral("✅ تم حفظ الجدول فوق المحفوظ."), PromptTone::Success);
        }
        co_return saved;
    }
    case SaveConflictChoice::Dismissed:
        break;
    }
    show(QStringLiteral("⚠️ لم يُحفظ الجدول: تغيّر من جهاز آخر منذ فتحه. تعديلاتك باقية هنا؛ احفظ مرة أخرى "
                        "لتختار إعادة التحميل أو الحفظ فوقه."),
         PromptTone::Warning, 6000);
    co_return false;
}

QCoro::Task<bool> MasterTimetableState::_takeWriteTurn() {
    QPointer<MasterTimetableState> self(this);
    while (self && m_writeRunning)
        co_await emittedOrGone(this, &MasterTimetableState::writeTurnFreed);
    if (!self)
        co_return false;
    m_writeRunning = true;
    co_return true;
}

void MasterTimetableState::_giveWriteTurn() {
    m_writeRunning = false;
    emit writeTurnFreed();
}

void MasterTimetableState::_markSaved(SlotMap written, const ManualSaveResult& saved) {
    const QSet<QString>& droppedLessonIds = saved.droppedLessonIds;
    if (!saved.overCount.isEmpty()) {
        // Rows past their lesson's weekly periods were not stored: they leave the editor, back to the store.
        const QList<LessonCell> rows = overCountCells(saved);
        for (const LessonCell& row : rows)
            written.removeOneRow(row.lessonId, row.day, row.period);
        m_editor->removeRows(rows);
    }
    if (!droppedLessonIds.isEmpty()) {
        // Lessons another machine deleted since were left out of the store: they leave the editor too.
        written.removeLessons(droppedLessonIds);
        m_editor->removeLessons(droppedLessonIds);
        m_lessons.removeIf([&](const Lesson& l) { return droppedLessonIds.contains(l.id); });
    }
    m_editor->markSavedAs(std::move(written));
}

QCoro::Task<> MasterTimetableState::_resendUnansweredSave() {
    QPointer<MasterTimetableState> self(this);
    if (!m_unansweredSaveId || !m_unansweredSave || m_unansweredSave->id != *m_unansweredSaveId)
        co_return;
    const UnansweredSave save = *m_unansweredSave;
    if (!m_scheduleVersion || save.version != *m_scheduleVersion)
        co_return;
    const TimetableRepository timetableRepository = *m_inputs.timetableRepository;
    const QString schoolId = m_schoolId;
    ManualSaveResult saved;
    try {
        saved = co_await timetableRepository.saveManualChanges(schoolId, save.rows, save.allowEmpty, save.version,
                                                               save.basedOn, save.id);
    } catch (const std::exception& e) {
        if (!self || transportfailure::isUnanswered(e))
            throw;  // still no answer: its fate is still unknown, and the write does not go on
        // Answered: the save was not stored, and is not sent again. Refused for another machine's write,
        // the write's own refusal follows, with the question a save gets; refused for itself (the rows no
        // longer fit the school), that is said once and the write goes on.
        m_unansweredSaveId.reset();
        m_unansweredSave.reset();
        if (BackendError::isTimetableChangedElsewhere(e))
            throw;
        show(QStringLiteral("❌ فشل الحفظ: ") + timetableFailureText(e), PromptTone::Failure);
        co_return;
    }
    if (!self)
        co_return;
    m_loadedRevision = saved.revision;
    m_unansweredSaveId.reset();
    m_unansweredSave.reset();
    const QStringList overCount = overCountNames(*m_editor, overCountCells(saved));
    _markSaved(save.written, saved);
    m_wasCleared = false;
    noteSaveFoundStored(savedText(saved.rowsDropped, int(saved.overCount.size()), overCount));
}

QCoro::Task<bool> MasterTimetableState::_writeAtOnce(AtOnceWrite write, bool keepTurn, AtOnceRebase rebase) {
    QPointer<MasterTimetableState> self(this);
    // A save found stored on the way is said once the write has ended, with what its caller says then.
    struct SayNoteAtEnd {
        QPointer<MasterTimetableState> state;
        ~SayNoteAtEnd() {
            if (state)
                state->sayNoteSoon();
        }
    } sayNote{self};
    // Reloads made for another machine's writes before this one is made; past them, the question.
    constexpr int reloadsAtMost = 3;
    int reloads = 0;
    for (bool savedOver = false;;) {
        bool unanswered = false;
        std::exception_ptr failure;
        const bool turn = co_await _takeWriteTurn();
        if (!turn)
            co_return false;
        if (!m_scheduleVersion) {
            _giveWriteTurn();
            throw std::runtime_error("the timetable is not loaded");
        }
        try {
            co_await _resendUnansweredSave();
            if (!self)
                co_return false;
            if (!m_scheduleVersion)
                throw std::runtime_error("the timetable is not loaded");
            const int version = *m_scheduleVersion;
            const std::optional<qint64> basedOn = m_loadedRevision;
            const qint64 revision = co_await write(version, basedOn);
            if (!self)
                co_return true;
            m_loadedRevision = revision;
            if (!keepTurn)
                _giveWriteTurn();
            co_return true;
        } catch (const std::exception& e) {
            if (!self)
                throw;
            _giveWriteTurn();
            unanswered = !BackendError::isTimetableChangedElsewhere(e) && transportfailure::isUnanswered(e);
            if (savedOver || !(BackendError::isTimetableChangedElsewhere(e) ||
                               (unanswered && rebase.againWhenUnanswered && !rebase.alwaysAsk)))
                throw;
            failure = std::current_exception();
        }
        const bool nothingElseUnsaved = rebase.ownEditOnly ? rebase.ownEditOnly() : !hasUnsavedChanges();
        // No answer: the write may have been stored. Made again on the stored timetable, it writes only
        // what is still to write, and the editor holds the revision it left; with other edits unsaved here
        // its fate stays unknown, as said.
        if (unanswered && (!nothingElseUnsaved || reloads >= reloadsAtMost))
            std::rethrow_exception(failure);
        if (!rebase.alwaysAsk && nothingElseUnsaved && reloads < reloadsAtMost) {
            // Nothing of the user's would be lost: the stored timetable comes in, and the write is made on it.
            ++reloads;
            if (rebase.retract)
                rebase.retract();
            co_await _loadData();
            if (!self)
                co_return false;
            if (m_loadError)
                throw std::runtime_error(m_loadError->toStdString());
            m_redoAfterNoAnswer = unanswered;
            const bool again = !rebase.redo || rebase.redo();
            m_redoAfterNoAnswer = false;
            if (!again)
                co_return false;
            continue;
        }
        // Another machine wrote since the editor's revision and edits here are unsaved: the save's question,
        // then the write again on the timetable this editor stored over it.
        const bool saved = co_await _resolveSaveConflict();
        if (!self || !saved)
            co_return false;
        savedOver = true;
    }
}

QCoro::Task<> MasterTimetableState::_readStoredLessons() {
    QPointer<MasterTimetableState> self(this);
    if (!m_scheduleVersion)
        co_return;
    try {
        const LessonsRepository lessonsRepository = *m_inputs.lessonsRepository;
        const QList<Lesson> stored = co_await lessonsRepository.fetchAllLessonsStrict(m_schoolId, *m_scheduleVersion);
        if (!self)
            co_return;
        m_lessons = stored;
        m_editor->notifyChanged();
    } catch (const std::exception& e) {
        // The lessons stay as they were read before.
        if (self)
            qCWarning(lcMaster) << "reading the lessons after a write that left periods out failed:" << errorText(e);
    }
}

QCoro::Task<bool> MasterTimetableState::_undo() {
    QPointer<MasterTimetableState> self(this);
    TimetableEditor& ed = *m_editor;
    if (m_undoRunning || ed.history().isEmpty())
        co_return false;
    const quint64 step = ed.newestStep();
    // Nothing of the step reached the backend: undone at once, in the map only.
    if (!m_stepDeletions.contains(step) && ed.deletedInBackendBy(step).isEmpty())
        co_return ed._undo();

    // The step deleted stored rows (a kick-out): they are written back before the map goes back, so
    // that leaving without saving keeps them. Its deletion may still run: wait for it. A save, load or
    // write that runs has the turn: the write-back comes after it, and a save asked meanwhile waits until
    // the map has gone back too.
    m_undoRunning = true;
    while (self && m_stepDeletions.contains(step))
        co_await emittedOrGone(this, &MasterTimetableState::stepDeletionsEnded);
    if (!self)
        co_return false;
    bool holdsTurn = false;
    const StoredRows rows = ed.deletedInBackendBy(step);
    // The rows the backend left out of the write-back (a lesson lowered elsewhere since, a cell taken).
    auto leftOut = std::make_shared<QList<SlotRowsInserted::LeftOut>>();
    if (!rows.isEmpty()) {
        bool written = false;
        try {
            const TimetableRepository timetableRepository = *m_inputs.timetableRepository;
            const QString schoolId = m_schoolId;
            AtOnceWrite writeBack = [timetableRepository, schoolId, rows, leftOut](
                                        int version, std::optional<qint64> basedOn) -> QCoro::Task<qint64> {
                const SlotRowsInserted inserted = co_await timetableRepository.insertDeletedRows(
                    schoolId, version, TimetableEditor::insertRows(rows, schoolId, version), basedOn);
                *leftOut = inserted.leftOut;
                co_return inserted.revision;
            };
            // The rows come back into the timetable held here: behind another machine's write, that is
            // the save's question whatever else is unsaved.
            AtOnceRebase ask;
            ask.alwaysAsk = true;
            written = co_await _writeAtOnce(writeBack, true, ask);
        } catch (const std::exception& e) {
            if (!self)
                co_return false;
            m_undoRunning = false;
            qCWarning(lcMaster) << "undo: writing back the deleted rows failed:" << errorText(e);
            show(QStringLiteral("❌ تعذّر التراجع: لم تُعَد الحصص المحذوفة إلى قاعدة البيانات، فبقي الجدول كما هو: ") +
                     timetableFailureText(e),
                 PromptTone::Failure);
            co_return false;
        }
        if (!self)
            co_return false;
        if (!written) {
            // Another machine wrote since: reloaded, or left as it was, as the user answered.
            m_undoRunning = false;
            co_return false;
        }
        holdsTurn = true;
        ed.forgetDeletedInBackendBy(step);
        ed.restoreInLoadedCopy(storedOf(rows, *leftOut));
        // Refused in part, most often for a lesson changed elsewhere since the load: the store counts against
        // the lessons as stored now.
        if (!leftOut->isEmpty()) {
            co_await _readStoredLessons();
            if (!self)
                co_return false;
        }
    }
    m_undoRunning = false;
    // An edit made while the rows were written is the newest step now: it stays for the next undo, and
    // this step's rows are stored again.
    bool undone = false;
    if (ed.newestStep() != step)
        ed._checkForUnsavedChanges();
    else
        undone = ed._undo();
    if (!leftOut->isEmpty()) {
        // What the backend did not put back leaves the map too, named before it goes.
        QList<LessonCell> over;
        QList<LessonCell> taken;
        for (const SlotRowsInserted::LeftOut& row : std::as_const(*leftOut))
            (row.reason == SlotRowsInserted::LeftOut::Reason::OverCount ? over : taken)
                .append(LessonCell{row.lessonId, row.dayIndex, row.periodIndex});
        QStringList parts;
        if (!over.isEmpty())
            parts << arabiccount::count(over.size(), arabiccount::lesson()) +
                         QStringLiteral(" تزيد على عدد حصص دروسها في الخطة: ") +
                         overCountNames(ed, over).join(QStringLiteral("؛ "));
        if (!taken.isEmpty())
            parts << arabiccount::count(taken.size(), arabiccount::lesson()) +
                         QStringLiteral(" في خانات يشغل معلمها أو فصلها أو قاعتها درس آخر: ") +
                         overCountNames(ed, taken).join(QStringLiteral("؛ "));
        // A block goes back whole or not at all: its periods in free cells are named with the one refused.
        const bool blockLeftOut = std::any_of(rows.blocks.cbegin(), rows.blocks.cend(), [&](const QList<LessonCell>& block) {
            return block.size() > 1 && std::any_of(leftOut->cbegin(), leftOut->cend(), [&](const SlotRowsInserted::LeftOut& row) {
                       return block.contains(LessonCell{row.lessonId, row.dayIndex, row.periodIndex});
                   });
        });
        if (blockLeftOut)
            parts.last() += QStringLiteral("؛ والحصة المتصلة لا تُعاد إلا كاملة");
        ed.removeRows(over + taken);
        ed._checkForUnsavedChanges();
        show(QStringLiteral("↩️ تم التراجع، ولم تُعَد إلى الجدول ") + parts.join(QStringLiteral("، و")) +
                 QLatin1Char('.'),
             PromptTone::Warning, 8000);
    }
    if (holdsTurn)
        _giveWriteTurn();
    co_return undone;
}

QCoro::Task<bool> MasterTimetableState::confirmNavigation() {
    if (!hasUnsavedChanges() || !m_prompts)
        co_return true;
    QPointer<MasterTimetableState> self(this);
    std::function<QCoro::Task<bool>()> save = [self]() -> QCoro::Task<bool> {
        if (!self)
            co_return false;
        auto result = co_await self->_saveAllChanges();
        co_return result;
    };
    const bool leave = co_await m_prompts->askToLeaveWithUnsavedChanges(save);
    co_return leave;
}

QCoro::Task<> MasterTimetableState::deleteCells(QList<LessonCell> cells, quint64 step) {
    auto plan = std::make_shared<CellsToDelete>(CellsToDelete{std::move(cells), step});
    const AtOnceRebase asUsual;
    co_await _deleteCellsOf(std::move(plan), asUsual);
}

QCoro::Task<> MasterTimetableState::_deleteCellsOf(std::shared_ptr<CellsToDelete> plan, AtOnceRebase rebase) {
    if (plan->cells.isEmpty())
        co_return;
    QPointer<MasterTimetableState> self(this);
    if (!m_scheduleVersion)
        throw std::runtime_error("the timetable is not loaded");
    const TimetableRepository timetableRepository = *m_inputs.timetableRepository;
    const QString schoolId = m_schoolId;
    // The cells as the plan holds them when the request is sent: a kick-out made again after a reload
    // deletes what stood in its way then.
    AtOnceWrite remove = [timetableRepository, schoolId, plan](int version,
                                                              std::optional<qint64> basedOn) -> QCoro::Task<qint64> {
        const QList<TimetableRepository::SlotCell> slotCells = toSlotCells(plan->cells);
        const TimetableRepository::SlotWrite deleted =
            co_await timetableRepository.deleteSlotCells(schoolId, slotCells, version, basedOn);
        co_return deleted.revision;
    };
    // The step whose deletions run is counted until they end (an undo of it waits for them).
    quint64 counted = plan->step;
    if (counted)
        ++m_stepDeletions[counted];
    const auto ended = [this, &counted] {
        if (!counted)
            return;
        if (--m_stepDeletions[counted] <= 0)
            m_stepDeletions.remove(counted);
        counted = 0;
        emit stepDeletionsEnded();
    };
    if (rebase.redo) {
        std::function<bool()> redo = rebase.redo;
        rebase.redo = [this, redo, plan, &counted, ended]() {
            ended();
            const bool again = redo();
            counted = plan->step;
            if (counted)
                ++m_stepDeletions[counted];
            return again;
        };
    }
    bool written = false;
    try {
        written = co_await _writeAtOnce(remove, false, rebase);
    } catch (...) {
        if (self)
            ended();
        throw;
    }
    if (!self)
        co_return;
    if (!written) {
        ended();
        throw std::runtime_error(changedElsewhereRefusal.toStdString());
    }
    StoredRows gone = m_editor->forgetInLoadedCopy(plan->cells);
    gone.blocks = plan->blocks;
    if (plan->step)
        m_editor->noteDeletedInBackend(plan->step, gone);
    ended();
    m_editor->_checkForUnsavedChanges();
}
