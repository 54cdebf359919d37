/*
 * Shows the school's substitute covers as cards, each pairing the absent teacher's lesson with the
 * substitute, narrowed by the date filter, and lets the user add, confirm, cancel, delete and
 * print them. The constructor wires the shared record-tab frame to this screen's hooks, then
 * _firstLoad reads work days, classes, subjects, teachers and covers. Whenever the held covers
 * change, refreshCache reads the absences and covered slots they name into m_details, and _rebuild
 * draws cards only once those details match the current ids. Adding runs through a date picker,
 * prepareSubstituteFlow's strict reads, the dialog and saveSubstitute; printing builds the day's
 * rows in _reportOfTheDay.
 */
#include "ui/substitutions/substitutes_screen.h"

#include "ui/theme/theme.h"
#include "data/models/names_by_id.h"
#include "logic/providers/classes_provider.h"
#include "logic/providers/subjects_provider.h"
#include "logic/substitutions/substitutions_provider.h"
#include "logic/providers/teachers_provider.h"
#include "ui/widgets/busy_dialog.h"
#include "ui/widgets/message_bar.h"
#include "ui/substitutions/record_tab.h"
#include "ui/widgets/branding_color.h"
#include "logic/substitutions/record_card_texts.h"
#include "logic/substitutions/record_rules.h"
#include "ui/widgets/text_direction.h"
#include "ui/substitutions/record_tab_actions.h"
#include "ui/substitutions/date_filter_bar.h"
#include "ui/substitutions/date_picker_dialog.h"
#include "ui/substitutions/load_failure_bar.h"
#include "ui/substitutions/record_card_list.h"
#include "utils/substitution_labels.h"
#include "utils/week_days.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>

namespace {

using recordtexts::idKey;
using recordtexts::teacherName;
using textdir::isolated;
using textdir::ltr;

// Prefix of a card's status line: every status other than confirmed or cancelled gets the
// hourglass.
QString statusGlyph(const QString& status) {
    if (status == QLatin1String("confirmed"))
        return QStringLiteral("✔ ");
    if (status == QLatin1String("cancelled"))
        return QStringLiteral("⊘ ");
    return QStringLiteral("⏳ ");
}

}  // namespace

SubstitutesScreen::SubstitutesScreen(QString schoolId, SubstitutionInputs context, PrintRequest onPrintRequest,
                                     QWidget* parent)
    : RecordTabBase(std::move(schoolId), std::move(context), std::move(onPrintRequest), School::defaultWorkDays(),
                    parent) {
    // The tab's frame, built from the add button's text, icon and object name, the accent and the
    // heading; m_tab holds the body stack, filter, model and buttons used below.
    m_tab = buildRecordTabFrame(this, QStringLiteral("إضافة احتياط"), QStringLiteral("swap_horiz"),
                               QStringLiteral("addSubstitute"), m_accent, QStringLiteral("حالات الاحتياط"));
    RecordTabHooks hooks;
    hooks.rebuild = [this] { _rebuild(); };
    hooks.refreshCache = [this] { refreshCache(); };
    hooks.print = [this] { preparePrintData(); };
    hooks.add = [this] { _showAddSubstituteDialog(); };
    hooks.menu = [this](const QString& id, const QPoint& pos) { _showMenu(id, pos); };
    hooks.retry = [this] { _retryLoad(); };
    // Each hook captures this, so the frame's signals call back into this screen for rebuilds,
    // detail refreshes, printing, adding, the card menu and retries.
    connectRecordTab(this, m_tab, m_ctx, hooks);
    // The substitute's specialization line depends on the subjects, so a change to them redraws
    // the cards.
    connect(m_ctx.subjects, &ChangeNotifier::changed, this, &SubstitutesScreen::_rebuild);
    followBrandingAccent(this, m_ctx, m_schoolId, m_tab.addButton, &m_accent);
    // Draws the loading or empty state at once, before any read has finished.
    _rebuild();
    refreshCache();
    // Deferred to the event loop, so the constructor returns before the first reads start.
    QTimer::singleShot(0, this, &SubstitutesScreen::_firstLoad);
}

void SubstitutesScreen::_firstLoad() {
    // The last lambda runs only after loadRecordTab has read the work days and classes, and not at
    // all when the classes failed.
    loadRecordTab(this, m_ctx, m_schoolId, &m_workDays, m_tab.filter, [this] { _rebuild(); }, [this]() -> QCoro::Task<> {
        // Each co_await may outlive the screen, so self is checked before members are touched
        // again.
        QPointer<SubstitutesScreen> self(this);
        if (m_ctx.subjects->subjects().isEmpty())
            co_await m_ctx.subjects->fetchSubjects(m_schoolId);
        if (self && m_ctx.teachers->teachers().isEmpty())
            co_await m_ctx.teachers->fetchTeachers(m_schoolId);
        // Started without being awaited.
        if (self)
            m_ctx.substitutions->fetchSubstituteAssignments(m_schoolId);
    });
}

// Collects the ids the cards need details for: each cover's lower-cased absence id when it has
// one, and each slot keyed together with what the cover recorded of it, so a different recorded
// lesson, day or period forces a fresh read.
QPair<QSet<QString>, QSet<QString>> SubstitutesScreen::_detailIds() const {
    QSet<QString> absenceIds, slotIds;
    for (const SubstituteAssignment& a : m_ctx.substitutions->substituteAssignments()) {
        if (a.absenceId)
            absenceIds.insert(idKey(*a.absenceId));
        slotIds.insert(recordedSlotKey(a.slotId, RecordedSlot{a.coveredLessonId, a.coveredDayIndex, a.coveredPeriodIndex}));
    }
    return {absenceIds, slotIds};
}

QCoro::Task<> SubstitutesScreen::refreshCache() {
    const auto [absenceIds, slotIds] = _detailIds();
    SubstitutionsProvider* provider = m_ctx.substitutions;
    // Copied now, so the slot read covers exactly the covers whose ids were just collected, with
    // no suspension in between.
    const QList<SubstituteAssignment> covers = provider->substituteAssignments();
    // Each cover's slot as it covered it, so that a period moved or gone since is still named.
    const SlotDetailsRead readSlots = [provider, covers] { return provider->fetchCoveredSlotsStrict(covers); };
    // refreshRecordDetails skips the read when m_details already holds these ids; cacheRefreshed
    // is emitted whenever the held details match them.
    co_await refreshRecordDetails(this, &m_details, m_ctx, absenceIds, slotIds, [this] { _rebuild(); },
                                  [this] { emit cacheRefreshed(); }, readSlots);
}

void SubstitutesScreen::_retryLoad() {
    // A failed cover list is read again; otherwise the failure lay in the details, so only those
    // are read again.
    if (m_ctx.substitutions->substituteAssignmentsFailure())
        m_ctx.substitutions->fetchSubstituteAssignments(m_schoolId);
    else
        refreshCache();
}

void SubstitutesScreen::_rebuild() {
    // While the provider loads, page 0 of the body stack is shown and the model's cards are left
    // as they are.
    if (m_ctx.substitutions->isLoading()) {
        m_tab.body->setCurrentIndex(0);
        return;
    }
    const QList<SubstituteAssignment>& held = m_ctx.substitutions->substituteAssignments();
    const auto [absenceIds, slotIds] = _detailIds();
    const bool detailsHeld = m_details.holds(absenceIds, slotIds);
    // When showReadFailure reports that it took over the body for a failed read, nothing else is
    // drawn.
    if (showReadFailure(m_tab, m_ctx.substitutions->substituteAssignmentsFailure(), m_details.failure, detailsHeld))
        return;
    // No covers at all: page 2 with the no-covers text and an empty model, whatever the filter
    // holds.
    if (held.isEmpty()) {
        m_tab.emptyText->setText(QStringLiteral("📥\nلا توجد حالات احتياط مسجلة"));
        m_tab.model->setCards({});
        m_tab.body->setCurrentIndex(2);
        return;
    }
    if (!detailsHeld) {
        // Read meanwhile: the cards shown stay until their details are.
        m_tab.body->setCurrentIndex(m_tab.model->rowCount() > 0 ? 1 : 0);
        return;
    }
    // With no filter date, every cover is shown.
    const std::optional<QDate> filter = m_tab.filter->date();
    const QList<Teacher>& teachers = m_ctx.teachers->teachers();
    const QHash<QString, QString> classes = namesById(m_ctx.classes->classes());
    QList<RecordCard> cards;
    for (const SubstituteAssignment& a : held) {
        // The date shown and compared with the filter comes from coverDisplayDate, given the
        // absences read into the details.
        const QDate date = recordrules::coverDisplayDate(a, m_details.absences);
        if (filter && date != *filter)
            continue;
        using namespace substitutionlabels;
        // A slot missing from the details gives a null row; the subject line below appears only
        // when an object subject is found in it.
        const Json slot = m_details.slotRows.value(idKey(a.slotId), Json(nullptr));
        const Json& subject = json::member(json::member(slot, "lesson"), "subject");
        RecordCard card;
        card.id = a.id;
        card.title = QStringLiteral("📅 ") + ltr(date.toString(Qt::ISODate));
        // The absent teacher's box (red tones), an arrow, the substitute's box (blue tones); each name
        // isolated, so that it stands at the reading start whatever script it is in.
        RecordCardBox absent{{}, QColor(0xFF, 0xEB, 0xEE), theme::red800()};
        absent.lines << QStringLiteral("👤 ") + isolated(teacherName(teachers, a.originalTeacherId));
        if (subject.is_object())
            absent.lines << QStringLiteral("📘 ") + isolated(json::textOf(json::member(subject, "name")).value_or(QString()));
        // The time and class lines are always added, whatever the slot row holds.
        absent.lines << QStringLiteral("🕒 ") + recordtexts::slotTimeText(slot, m_workDays)
                     << QStringLiteral("🏫 ") + cardClassLine(slot, classes);
        RecordCardBox substitute{{}, QColor(0xE3, 0xF2, 0xFD), theme::blue800()};
        substitute.lines << QStringLiteral("👤 ") + isolated(teacherName(teachers, a.substituteTeacherId));
        // The substitute's own specialization, looked up from the teachers and subjects; the line
        // is left out when it is empty.
        const QString substituteSubject =
            recordtexts::substituteSpecialization(teachers, m_ctx.subjects->subjects(), a.substituteTeacherId);
        if (!substituteSubject.isEmpty())
            substitute.lines << QStringLiteral("📗 ") + isolated(substituteSubject);
        card.boxes = {absent, substitute};
        card.boxJoiner = QStringLiteral("←");
        card.bandAtLeft = true;
        if (a.notes && !a.notes->isEmpty())
            card.note = *a.notes;
        card.statusText = statusGlyph(a.status) + statusText(a.status);
        card.statusColor = recordStatusColor(a.status, QColor(0x43, 0xA0, 0x47));
        card.avatarGlyph = QStringLiteral("⇄");
        cards.append(card);
    }
    // Set before the page is chosen, so a list that the filter empties also clears the old cards.
    m_tab.model->setCards(cards);
    // Covers exist, but none fall on the filter date: a different empty text from the no-covers
    // case.
    if (cards.isEmpty()) {
        m_tab.emptyText->setText(QStringLiteral("📥\nلا توجد حالات احتياط في التاريخ المحدد"));
        m_tab.body->setCurrentIndex(2);
    } else {
        m_tab.body->setCurrentIndex(1);
    }
}

void SubstitutesScreen::_showMenu(const QString& id, const QPoint& pos) {
    // The held covers are built on each call, so the menu sees the provider's current list.
    showHeldRecordMenu(this, m_tab.model, heldSubstitutes(m_ctx, m_schoolId), id, pos);
}

QCoro::Task<> SubstitutesScreen::cardAction(QString assignmentId, QString action) {
    // A cover no longer held makes this a no-op.
    const HeldRecords<SubstituteAssignment> records = heldSubstitutes(m_ctx, m_schoolId);
    co_await runHeldRecordAction(this, m_tab.model, records, assignmentId, action);
}

// Gathers what the add dialog needs for one date: the slots needing a cover, every schedule row of
// their cells, which substitutes are busy in each cell, and the date's absences.
QCoro::Task<SubstituteFlowData> SubstitutesScreen::prepareSubstituteFlow(QDate date) {
    SubstituteFlowData data;
    data.date = date;
    SubstitutionsProvider* provider = m_ctx.substitutions;
    const QString school = m_schoolId;
    // Strict reads: a failed one ends the flow with its error, never with a list that offers a teacher
    // who teaches in the cell or covers it already.
    data.needing = co_await provider->fetchSlotsNeedingSubstituteStrict(school, date);
    // No slot needs a cover: the rest stays empty, and the caller reports it.
    if (data.needing.isEmpty())
        co_return data;
    // Every slot of the date lies on the date's weekday: one read covers all their cells.
    const int day = substitutionlabels::slotDayIndex(data.needing.first().slot);
    // Each period is collected once, so a period with several absent teachers is read once.
    QList<int> periods;
    for (const SubstitutionsRepository::SlotNeedingSubstitute& entry : data.needing) {
        const int period = substitutionlabels::slotPeriodIndex(entry.slot);
        if (!periods.contains(period))
            periods << period;
        // Every needed cell gets an entry, even one that the schedule read returns no rows for.
        data.cellSlots.insert(SubstituteFlowData::cellKeyOf(entry.slot), {});
    }
    const ScheduleSlotRows cellRows = co_await provider->fetchScheduleSlotsOfPeriodsStrict(school, day, periods);
    for (const Json& row : cellRows) {
        const QString cell = SubstituteFlowData::cellKeyOf(row);
        // Rows of other cells in the same periods are dropped; only cells that need a cover keep
        // theirs.
        if (data.cellSlots.contains(cell))
            data.cellSlots[cell].append(row);
    }
    // These strict reads run one after another; a throw reaches the caller's catch, and no dialog
    // opens.
    data.busy = co_await provider->fetchBusySubstitutesByCellStrict(school, date);
    data.absences = co_await provider->fetchAbsencesOfDateStrict(school, date);
    co_return data;
}

QCoro::Task<> SubstitutesScreen::_showAddSubstituteDialog() {
    QPointer<SubstitutesScreen> self(this);
    try {
        // Teachers and classes are read first when none are held, since the dialog lists both.
        if (m_ctx.teachers->teachers().isEmpty())
            co_await m_ctx.teachers->fetchTeachers(m_schoolId);
        if (self && m_ctx.classes->classes().isEmpty())
            co_await m_ctx.classes->fetchClasses(m_schoolId);
        if (!self)
            co_return;
        const QDate today = QDate::currentDate();
        // Dates from thirty days back to a year ahead can be picked, with the school's work days
        // passed to the picker.
        const std::optional<QDate> date =
            co_await DatePickerDialog::pick(this, today, today.addDays(-30), today.addDays(365), m_workDays);
        if (!self || !date)
            co_return;
        SubstituteFlowData data;
        {
            // BusyScope spans only the flow reads.
            BusyScope busy(this);
            data = co_await prepareSubstituteFlow(*date);
        }
        if (!self)
            co_return;
        if (data.needing.isEmpty()) {
            MessageBar::info(this, QStringLiteral("لا توجد حصص تحتاج احتياط في تاريخ ") + isolated(date->toString(Qt::ISODate)));
            co_return;
        }
        QPointer<AddSubstituteDialog> dialog =
            new AddSubstituteDialog(this, data, m_ctx.teachers->teachers(), namesById(m_ctx.classes->classes()),
                                    m_workDays, m_accent);
        // One id for whatever the dialog stores, however often its save is pressed.
        const QString id = newRecordId();
        // Reads the dialog at each press of save; with no slot or no teacher chosen,
        // saveSubstitute is asked to store nothing, answers true, and the dialog closes.
        const std::function<QCoro::Task<bool>()> store = [this, dialog, id]() -> QCoro::Task<bool> {
            const SubstitutionsRepository::SlotNeedingSubstitute* chosen = dialog->chosenEntry();
            if (!chosen || dialog->teacherId().isEmpty())
                return saveSubstitute({}, {}, {}, {});
            return saveSubstitute(*chosen, dialog->teacherId(), dialog->notes(), id);
        };
        // Reopens the dialog after each false answer, with the same id, until a store answers true
        // or the dialog is cancelled.
        co_await storeFromDialog(this, dialog, store);
    } catch (const std::exception& e) {
        // Failures of the teacher and class reads, the picker or the flow reads land here, worded
        // by errorText.
        if (self)
            MessageBar::failure(this, QStringLiteral("❌ ") + textdir::isolated(errorText(e)));
    }
}

QCoro::Task<bool> SubstitutesScreen::saveSubstitute(SubstitutionsRepository::SlotNeedingSubstitute chosen,
                                                    QString teacherId, QString notes, QString id) {
    if (teacherId.isEmpty())
        co_return true;  // nothing chosen: nothing to store
    // The absent teacher is the teacher of the slot's lesson; without one, nothing is stored, but
    // true is answered, so the dialog closes after the error.
    const std::optional<QString> original = json::textOf(json::member(json::member(chosen.slot, "lesson"), "teacher_id"));
    if (!original || original->isEmpty()) {
        MessageBar::failure(this, QStringLiteral("خطأ: لا يمكن تحديد المعلم الأصلي"));
        co_return true;
    }
    SubstituteAssignment assignment;
    assignment.id = id;
    assignment.schoolId = m_schoolId;
    // An empty absence id leaves absenceId unset rather than storing an empty id.
    if (!chosen.absence.id.isEmpty())
        assignment.absenceId = chosen.absence.id;
    assignment.originalTeacherId = *original;
    assignment.substituteTeacherId = teacherId;
    assignment.slotId = json::textOf(json::member(chosen.slot, "id")).value_or(QString());
    // New covers are stored already confirmed.
    assignment.status = recordstatus::confirmed;
    if (!notes.isEmpty())
        assignment.notes = notes;
    SubstitutionsProvider* provider = m_ctx.substitutions;
    const QString school = m_schoolId;
    // Provider and assignment are captured by value, not reached through this.
    const std::function<QCoro::Task<bool>()> add = [provider, assignment] {
        return provider->addSubstituteAssignment(assignment);
    };
    const std::function<QCoro::Task<>()> reload = [provider, school] { return provider->fetchSubstituteAssignments(school); };
    // The day the cover is for: its absence's.
    const QDate date = chosen.absence.absenceDate.date();
    QPointer<SubstitutesScreen> self(this);
    const bool stored = co_await storeNewRecord(this, m_tab.addButton, add, reload, QStringLiteral("❌ فشل إضافة الاحتياط"),
                                                QStringLiteral("✅ تم إضافة الاحتياط بنجاح"));
    // The filter moves only after a successful store, and only while the screen still exists.
    if (stored && self && date.isValid())
        showRecordDate(m_tab.filter, date);
    // False makes storeFromDialog reopen the dialog.
    co_return stored;
}

QCoro::Task<> SubstitutesScreen::preparePrintData() {
    // printTabReport runs _reportOfTheDay, sends its rows as the "substitutes" kind and keeps the
    // print button off meanwhile.
    co_await printTabReport(this, m_tab.printButton, m_ctx, m_schoolId, QStringLiteral("substitutes"),
                            QStringLiteral("حصص الاحتياط"), [this] { return _reportOfTheDay(); }, m_onPrintRequest);
}

QCoro::Task<std::optional<TabReport>> SubstitutesScreen::_reportOfTheDay() {
    QPointer<SubstitutesScreen> self(this);
    // Throws on failure, which printTabReport shows as a failed preparation.
    const School school = co_await loadReportBasics(m_ctx, m_schoolId);
    if (!self)
        co_return std::nullopt;
    // A strict read again, so the report uses the backend's current covers, not only what the tab
    // last held.
    co_await m_ctx.substitutions->fetchSubstituteAssignmentsStrict(m_schoolId);
    if (!self)
        co_return std::nullopt;
    // Without a filter date, the report is for today.
    const QDate reportDate = m_tab.filter->date().value_or(QDate::currentDate());
    // The same two batched reads as the cards.
    const QList<SubstituteAssignment> held = m_ctx.substitutions->substituteAssignments();
    // The absences and slots of all covers are read, not only those of the report day, since a
    // cover's day is known only through coverDisplayDate.
    QStringList absenceIds;
    for (const SubstituteAssignment& a : held)
        if (a.absenceId)
            absenceIds << *a.absenceId;
    const QHash<QString, TeacherAbsence> absences = co_await m_ctx.substitutions->fetchAbsencesByIdsStrict(absenceIds);
    const QHash<QString, Json> slotRows = co_await m_ctx.substitutions->fetchCoveredSlotsStrict(held);
    if (!self)
        co_return std::nullopt;
    // Work days come from the school row just read, normalised, rather than from m_workDays.
    const QStringList workDays = normalizeWorkDays(school.workDays);
    Json rows = Json::array();
    for (const SubstituteAssignment& a : held) {
        const QDate date = recordrules::coverDisplayDate(a, absences);
        // Only covers whose display date equals the report day become rows, each dated as its card
        // would be.
        if (date == reportDate)
            rows.push_back(recordrules::coverReportRow(a, slotRows.value(idKey(a.slotId), Json(nullptr)),
                                                       m_ctx.teachers->teachers(), m_ctx.subjects->subjects(),
                                                       m_ctx.classes->classes(), workDays, date));
    }
    // The rows may be an empty array; the report is still handed over for sending.
    co_return TabReport{school, reportDate, rows};
}
