/*
 * Lists the school's lesson swaps as record cards, filtered by date, and lets the user add,
 * cancel, delete and print them. The shared record-tab helpers wire the frame to the hooks given
 * in the constructor: `_rebuild` draws the cards from the provider's swaps and the slot details
 * held in `m_details`, and `refreshCache` reads those details for the current swaps. `_rebuild`
 * waits for the details of every listed slot before replacing the cards, so it depends on
 * `refreshCache` having run for the current list. Adding goes through a date pick, a timetable
 * read and `AddSwapDialog`, and ends in `saveSwap`; printing builds the rows of one day's swaps.
 */
#include "ui/substitutions/swaps_screen.h"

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
#include "ui/substitutions/add_swap_dialog.h"
#include "ui/substitutions/date_filter_bar.h"
#include "ui/substitutions/date_picker_dialog.h"
#include "ui/substitutions/load_failure_bar.h"
#include "ui/substitutions/record_card_list.h"
#include "utils/substitution_labels.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

namespace {

using recordtexts::idKey;
using textdir::isolated;
using textdir::ltr;

}  // namespace

// Builds the frame, hands the hooks to the shared tab wiring, draws once and starts the details
// read; the list's first load waits for the event loop.
SwapsScreen::SwapsScreen(QString schoolId, SubstitutionInputs context, PrintRequest onPrintRequest, QWidget* parent)
    : RecordTabBase(std::move(schoolId), std::move(context), std::move(onPrintRequest), School::defaultWorkDays(),
                    parent) {
    m_tab = buildRecordTabFrame(this, QStringLiteral("تبديل حصص"), QStringLiteral("swap_vert"), QStringLiteral("addSwap"),
                               m_accent, QStringLiteral("حالات التبديل"));
    RecordTabHooks hooks;
    hooks.rebuild = [this] { _rebuild(); };
    hooks.refreshCache = [this] { refreshCache(); };
    hooks.print = [this] { preparePrintData(); };
    hooks.add = [this] { _showAddSwapDialog(); };
    hooks.menu = [this](const QString& id, const QPoint& pos) { _showMenu(id, pos); };
    hooks.retry = [this] { _retryLoad(); };
    connectRecordTab(this, m_tab, m_ctx, hooks);
    // Keeps `m_accent` and the add button in step with the school's branding colour.
    followBrandingAccent(this, m_ctx, m_schoolId, m_tab.addButton, &m_accent);
    _rebuild();
    refreshCache();
    QTimer::singleShot(0, this, &SwapsScreen::_firstLoad);
}

void SwapsScreen::_firstLoad() {
    // The shared loader reads the work days into `m_workDays` and applies the filter, then calls
    // back to redraw; the swaps read is started inside the given task.
    loadRecordTab(this, m_ctx, m_schoolId, &m_workDays, m_tab.filter, [this] { _rebuild(); }, [this]() -> QCoro::Task<> {
        m_ctx.substitutions->fetchLessonSwaps(m_schoolId);
        co_return;
    });
}

// The keys of both slots of every swap; a slot shared by several swaps appears once.
QSet<QString> SwapsScreen::_slotIds() const {
    QSet<QString> slotIds;
    for (const LessonSwap& swap : m_ctx.substitutions->lessonSwaps())
        slotIds << recordedSlotKey(swap.firstSlotId, swap.firstRecorded)
                << recordedSlotKey(swap.secondSlotId, swap.secondRecorded);
    return slotIds;
}

QCoro::Task<> SwapsScreen::refreshCache() {
    SubstitutionsProvider* provider = m_ctx.substitutions;
    // The swaps are copied now, so the slot read covers the list as it stood when the refresh
    // began.
    const QList<LessonSwap> swaps = provider->lessonSwaps();
    // Each swap's slots as it exchanged them, so that periods a saved timetable has replaced since are still named.
    const SlotDetailsRead readSlots = [provider, swaps] { return provider->fetchSwappedSlotsStrict(swaps); };
    co_await refreshRecordDetails(this, &m_details, m_ctx, {}, _slotIds(), [this] { _rebuild(); },
                                  [this] { emit cacheRefreshed(); }, readSlots);
}

void SwapsScreen::_retryLoad() {
    // A failed swaps read is retried from scratch; otherwise only the slot details failed, and
    // only they are read again.
    if (m_ctx.substitutions->lessonSwapsFailure())
        m_ctx.substitutions->fetchLessonSwaps(m_schoolId);
    else
        refreshCache();
}

void SwapsScreen::_rebuild() {
    // Drawing order: spinner while loading, the failure page if a read failed, empty text if
    // nothing is listed, old cards until the details arrive, then new cards.
    if (m_ctx.substitutions->isLoading()) {
        m_tab.body->setCurrentIndex(0);
        return;
    }
    const bool detailsHeld = m_details.holds({}, _slotIds());
    if (showReadFailure(m_tab, m_ctx.substitutions->lessonSwapsFailure(), m_details.failure, detailsHeld))
        return;
    const std::optional<QDate> filter = m_tab.filter->date();
    // The filter's date, when set, narrows the list; without one the rules decide what is listed.
    const QList<LessonSwap> listed = recordrules::listedSwaps(m_ctx.substitutions->lessonSwaps(), filter);
    if (listed.isEmpty()) {
        m_tab.model->setCards({});
        m_tab.emptyText->setText(QStringLiteral("⇅\nلا توجد حالات تبديل مسجلة"));
        m_tab.body->setCurrentIndex(2);
        return;
    }
    if (!detailsHeld) {
        // Read meanwhile: the cards shown stay until their details are.
        m_tab.body->setCurrentIndex(m_tab.model->rowCount() > 0 ? 1 : 0);
        return;
    }
    const QList<Teacher>& teachers = m_ctx.teachers->teachers();
    const QHash<QString, QString> classes = namesById(m_ctx.classes->classes());
    QList<RecordCard> cards;
    for (const LessonSwap& swap : listed) {
        using namespace substitutionlabels;
        // A slot missing from the details is passed as null Json, and the helpers fall back to
        // "غير محدد" or empty texts.
        const Json first = m_details.slotRows.value(idKey(swap.firstSlotId), Json(nullptr));
        const Json second = m_details.slotRows.value(idKey(swap.secondSlotId), Json(nullptr));
        const QString none = QStringLiteral("غير محدد");
        RecordCard card;
        card.id = swap.id;
        card.title = QStringLiteral("📅 ") + ltr(recorddates::dayText(swap.swapDate));
        // The first slot's box (blue tones) and the second's (orange tones), a swap sign between; each name
        // isolated, so that it stands at the reading start whatever script it is in.
        const auto side = [&](const Json& slot, const QColor& ground, const QColor& ink) {
            RecordCardBox box{{}, ground, ink};
            box.lines << QStringLiteral("👤 ") + isolated(recordtexts::slotTeacherName(slot, teachers, none))
                      << QStringLiteral("📘 ") + isolated(recordtexts::slotSubjectName(slot))
                      << QStringLiteral("🕒 ") + recordtexts::slotTimeText(slot, m_workDays)
                      << QStringLiteral("🏫 ") + cardClassLine(slot, classes);
            return box;
        };
        card.boxes = {side(first, QColor(0xE3, 0xF2, 0xFD), theme::blue800()),
                      side(second, theme::orange50(), QColor(0xE6, 0x51, 0x00))};
        card.boxJoiner = QStringLiteral("⇄");
        card.bandAtLeft = true;
        // An empty reason gives no note at all.
        if (swap.reason && !swap.reason->isEmpty())
            card.note = *swap.reason;
        // Only a cancelled swap gets the ⊘ mark and grey; every other status is shown with ✔ in
        // green.
        const bool cancelled = swap.status == recordstatus::cancelled;
        card.statusText = (cancelled ? QStringLiteral("⊘ ") : QStringLiteral("✔ ")) + statusText(swap.status);
        card.statusColor = cancelled ? theme::grey500() : QColor(0x43, 0xA0, 0x47);
        card.avatarGlyph = QStringLiteral("⇅");
        cards.append(card);
    }
    m_tab.model->setCards(cards);
    m_tab.body->setCurrentIndex(1);
}

void SwapsScreen::_showMenu(const QString& id, const QPoint& pos) {
    // A swap is never confirmed: it can only be cancelled or deleted.
    showHeldRecordMenu(this, m_tab.model, heldSwaps(m_ctx, m_schoolId), id, pos);
}

// The ids and action arrive as copies, so they stay valid across the await.
QCoro::Task<> SwapsScreen::cardAction(QString swapId, QString action) {
    const HeldRecords<LessonSwap> records = heldSwaps(m_ctx, m_schoolId);
    co_await runHeldRecordAction(this, m_tab.model, records, swapId, action);
}

QCoro::Task<> SwapsScreen::_showAddSwapDialog() {
    QPointer<SwapsScreen> self(this);
    try {
        const QDate today = QDate::currentDate();
        // The pickable dates run from 30 days back to 365 days ahead of today.
        const std::optional<QDate> date =
            co_await DatePickerDialog::pick(this, today, today.addDays(-30), today.addDays(365), m_workDays);
        if (!self || !date)
            co_return;
        if (const std::optional<QString> warning = AddSwapDialog::nonWorkDayMessage(*date, m_workDays)) {
            MessageBar::missingInput(this, *warning);
            co_return;
        }
        // Dereferenced without a check: the non-work-day test just above has returned for any date
        // outside the work days.
        const int day = *substitutionlabels::dayIndexOfDate(*date, m_workDays);
        ScheduleSlotRows slotRows;
        std::optional<QString> slotsFailure;
        {
            // The busy indicator covers the three reads and ends with this block, before any
            // message or dialog is shown.
            BusyScope busy(this);
            // Strict: a timetable that could not be read is not an empty one.
            try {
                slotRows = co_await m_ctx.substitutions->fetchAllScheduleSlotsStrict(m_schoolId);
            } catch (const std::exception& e) {
                slotsFailure = errorText(e);
            }
            // Teachers and classes are fetched only if not yet held and only after the slots read
            // succeeded.
            if (self && !slotsFailure && m_ctx.teachers->teachers().isEmpty())
                co_await m_ctx.teachers->fetchTeachers(m_schoolId);
            if (self && !slotsFailure && m_ctx.classes->classes().isEmpty())
                co_await m_ctx.classes->fetchClasses(m_schoolId);
        }
        if (!self)
            co_return;
        if (slotsFailure) {
            MessageBar::failure(this, QStringLiteral("❌ تعذّر تحميل حصص الجدول: ") + isolated(*slotsFailure));
            co_return;
        }
        // An empty timetable leaves nothing to swap, so the dialog is not opened.
        if (slotRows.isEmpty()) {
            MessageBar::info(this, QStringLiteral("لا توجد حصص في الجدول"));
            co_return;
        }
        QPointer<AddSwapDialog> dialog =
            new AddSwapDialog(this, *date, day, slotRows, m_workDays, namesById(m_ctx.teachers->teachers()),
                              namesById(m_ctx.classes->classes()), m_accent);
        // One id for whatever the dialog stores, however often its save is pressed.
        const QString id = newRecordId();
        const QDate swapDate = *date;
        // The dialog is captured as a QPointer; without both choices the swap's slot ids stay
        // empty and `saveSwap` stores nothing.
        const std::function<QCoro::Task<bool>()> store = [this, dialog, id, swapDate]() -> QCoro::Task<bool> {
            const std::optional<Json> first = dialog->firstChoice();
            const std::optional<Json> second = dialog->secondChoice();
            LessonSwap swap;
            if (first && second) {
                swap.id = id;
                swap.schoolId = m_schoolId;
                swap.firstSlotId = json::textOf(json::member(*first, "id")).value_or(QString());
                swap.secondSlotId = json::textOf(json::member(*second, "id")).value_or(QString());
                swap.swapDate = QDateTime(swapDate, QTime(0, 0));
                const QString reason = dialog->reasonText();
                if (!reason.isEmpty())
                    swap.reason = reason;
                swap.status = recordstatus::confirmed;
            }
            return saveSwap(swap);
        };
        co_await storeFromDialog(this, dialog, store);
    } catch (const std::exception& e) {
        // A failed step is never silent: the user is told what failed.
        if (self)
            MessageBar::failure(this, QStringLiteral("❌ ") + textdir::isolated(errorText(e)));
    }
}

// Returns true for a swap with a missing slot, so the dialog sees the save as done without any
// record added.
QCoro::Task<bool> SwapsScreen::saveSwap(LessonSwap swap) {
    if (swap.firstSlotId.isEmpty() || swap.secondSlotId.isEmpty())
        co_return true;  // nothing chosen: nothing to store
    SubstitutionsProvider* provider = m_ctx.substitutions;
    const QString school = m_schoolId;
    const std::function<QCoro::Task<bool>()> add = [provider, swap] { return provider->addLessonSwap(swap); };
    const std::function<QCoro::Task<>()> reload = [provider, school] { return provider->fetchLessonSwaps(school); };
    QPointer<SwapsScreen> self(this);
    const bool stored = co_await storeNewRecord(this, m_tab.addButton, add, reload, QStringLiteral("❌ فشل إضافة التبديل"),
                                                QStringLiteral("✅ تم إضافة التبديل بنجاح"));
    // After a stored swap the date filter moves to its day, so the new card is in view.
    if (stored && self)
        showRecordDate(m_tab.filter, swap.swapDate.date());
    co_return stored;
}

QCoro::Task<> SwapsScreen::preparePrintData() {
    co_await printTabReport(this, m_tab.printButton, m_ctx, m_schoolId, QStringLiteral("swaps"), QStringLiteral("حصص التبديل"),
                            [this] { return _reportOfTheDay(); }, m_onPrintRequest);
}

// Each await is followed by a `self` check; a screen destroyed meanwhile gives no report.
QCoro::Task<std::optional<TabReport>> SwapsScreen::_reportOfTheDay() {
    QPointer<SwapsScreen> self(this);
    const School school = co_await loadReportBasics(m_ctx, m_schoolId);
    if (!self)
        co_return std::nullopt;
    co_await m_ctx.substitutions->fetchLessonSwapsStrict(m_schoolId);
    if (!self)
        co_return std::nullopt;
    // The report is for the filter's day, or for today when no date is set.
    const QDate printDate = m_tab.filter->date().value_or(QDate::currentDate());
    const QList<LessonSwap> reported = recordrules::reportedSwaps(m_ctx.substitutions->lessonSwaps(), printDate);
    // Both slots of every reported swap, as exchanged, in one batched read.
    const QHash<QString, Json> slotRows = co_await m_ctx.substitutions->fetchSwappedSlotsStrict(reported);
    if (!self)
        co_return std::nullopt;
    Json rows = Json::array();
    for (const LessonSwap& swap : reported)
        rows.push_back(recordrules::swapReportRow(swap, slotRows.value(idKey(swap.firstSlotId), Json(nullptr)),
                                                  slotRows.value(idKey(swap.secondSlotId), Json(nullptr)),
                                                  m_ctx.teachers->teachers(), m_ctx.classes->classes(), m_workDays));
    co_return TabReport{school, printDate, rows};
}
