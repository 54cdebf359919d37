/*
 * Shows a school's teacher absences for an optional date range as cards, and records new absences
 * through AddAbsenceDialog. The shared providers in m_ctx hold the data: _reload asks the
 * substitutions provider to read the range. _rebuild is connected to the change signals of the
 * substitutions, teachers and subjects providers, and redraws the filter buttons and body from
 * whatever the providers hold. The body is a stack whose page order matters: spinner, card list,
 * empty text. Several coroutines keep a QPointer to the screen and test it after awaiting, since
 * the screen can be destroyed while a read or dialog is pending.
 */
#include "ui/substitutions/absences_screen.h"

#include "logic/providers/subjects_provider.h"
#include "logic/substitutions/substitutions_provider.h"
#include "logic/providers/teachers_provider.h"
#include "data/services/school_repository.h"
#include "ui/widgets/message_bar.h"
#include "ui/substitutions/record_tab.h"
#include "ui/widgets/branding_color.h"
#include "logic/substitutions/record_card_texts.h"
#include "logic/substitutions/record_rules.h"
#include "ui/widgets/text_direction.h"
#include "ui/substitutions/record_tab_actions.h"
#include "ui/substitutions/add_absence_dialog.h"
#include "ui/substitutions/date_picker_dialog.h"
#include "ui/substitutions/load_failure_bar.h"
#include "ui/substitutions/record_card_list.h"
#include "utils/substitution_labels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using textdir::ltr;
using recordtexts::teacherById;

}  // namespace

// Both ends of the range start at today, so the first list shows today's absences.
AbsencesScreen::AbsencesScreen(QString schoolId, SubstitutionInputs context, PrintRequest onPrintRequest,
                               QWidget* parent)
    : RecordTabBase(std::move(schoolId), std::move(context), std::move(onPrintRequest), {}, parent) {
    const QDate today = QDate::currentDate();
    m_start = today;
    m_end = today;

    auto* layout = new QVBoxLayout(this);
    auto* filter = new QHBoxLayout;
    m_startButton = new QPushButton(this);
    m_startButton->setObjectName(QStringLiteral("startDate"));
    m_endButton = new QPushButton(this);
    m_endButton->setObjectName(QStringLiteral("endDate"));
    m_clearButton = new QToolButton(this);
    m_clearButton->setObjectName(QStringLiteral("clearRange"));
    m_clearButton->setText(QStringLiteral("✕"));
    filter->addWidget(m_startButton);
    filter->addWidget(m_endButton);
    filter->addWidget(m_clearButton);
    filter->addStretch();
    layout->addLayout(filter);
    m_failure = new LoadFailureBar(QStringLiteral("حالات الغياب"), this);
    layout->addWidget(m_failure);

    // _rebuild selects pages by index, so these three addWidget calls must keep this order: 0
    // spinner, 1 list, 2 empty text.
    m_body = new QStackedWidget(this);
    auto* spinner = new QProgressBar(m_body);
    // A range of 0 to 0 makes the progress bar show a busy indicator instead of a percentage.
    spinner->setRange(0, 0);
    m_body->addWidget(spinner);
    m_model = new RecordCardModel(this);
    m_list = new RecordCardList(m_body);
    m_list->setModel(m_model);
    m_body->addWidget(m_list);
    m_emptyText = new QLabel(m_body);
    m_emptyText->setObjectName(QStringLiteral("emptyText"));
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_body->addWidget(m_emptyText);
    layout->addWidget(m_body, 1);

    m_printButton = new QPushButton(this);
    m_printButton->setObjectName(QStringLiteral("printButton"));
    m_addButton = new QPushButton(QStringLiteral("تسجيل غياب"), this);
    m_addButton->setObjectName(QStringLiteral("addAbsence"));
    placeRecordTabButtons(layout, m_printButton, m_addButton, QStringLiteral("person_off"));

    // Shared by both date buttons: isStart chooses which end the picked day replaces, and the
    // other end stays as it is.
    const auto pickRangeEnd = [this](bool isStart) {
        auto task = [](QPointer<AbsencesScreen> self, bool first) -> QCoro::Task<> {
            const QDate today = QDate::currentDate();
            // The picker opens on the chosen end, or on today when that end is unset. It is
            // bounded to a year either side of today and is given the school's work days.
            const QDate initial = (first ? self->m_start : self->m_end).value_or(today);
            const std::optional<QDate> day =
                co_await DatePickerDialog::pick(self, initial, today.addDays(-365), today.addDays(365), self->m_workDays);
            // A cancelled picker returns no day, and the screen may have gone while the picker was
            // open; either case leaves the range unchanged.
            if (!self || !day)
                co_return;
            if (first)
                self->setRange(day, self->m_end);
            else
                self->setRange(self->m_start, day);
        };
        // The coroutine runs on past the click handler, and the QPointer is how it notices the
        // screen's destruction.
        task(QPointer<AbsencesScreen>(this), isStart);
    };
    connect(m_startButton, &QPushButton::clicked, this, [pickRangeEnd] { pickRangeEnd(true); });
    connect(m_endButton, &QPushButton::clicked, this, [pickRangeEnd] { pickRangeEnd(false); });
    // Clearing unsets both ends, so listedAbsences and the next read get no date bounds.
    connect(m_clearButton, &QToolButton::clicked, this, [this] { setRange(std::nullopt, std::nullopt); });
    connect(m_addButton, &QPushButton::clicked, this, [this] { showAddAbsenceDialog(); });
    connect(m_printButton, &QPushButton::clicked, this, [this] { preparePrintData(); });
    connect(m_list, &RecordCardList::menuRequested, this, &AbsencesScreen::_showMenu);
    connect(m_failure, &LoadFailureBar::retryRequested, this, [this] { _reload(); });
    // Any change in these three providers redraws the tab.
    connect(m_ctx.substitutions, &ChangeNotifier::changed, this, &AbsencesScreen::_rebuild);
    connect(m_ctx.teachers, &ChangeNotifier::changed, this, &AbsencesScreen::_rebuild);
    connect(m_ctx.subjects, &ChangeNotifier::changed, this, &AbsencesScreen::_rebuild);

    // Started without awaiting: the accent and work days arrive later, and until then the add
    // button keeps its default style.
    _loadBrandingColor();
    // An immediate rebuild fills the buttons and the body from whatever the providers already
    // hold.
    _rebuild();
    // The first load is deferred to the event loop, so it runs after construction has finished.
    QTimer::singleShot(0, this, &AbsencesScreen::_firstLoad);
}

void AbsencesScreen::_firstLoad() {
    // Teachers and subjects are fetched only when their lists are empty; then the range is read
    // and the tab redrawn. m_subjectsAsked is set before the subjects fetch so that _rebuild, run
    // by that fetch's change signal, does not ask a second time.
    auto task = [](QPointer<AbsencesScreen> self) -> QCoro::Task<> {
        // The school id is copied before the first await, while the screen is known to exist.
        const QString school = self->m_schoolId;
        if (self->m_ctx.teachers->teachers().isEmpty())
            co_await self->m_ctx.teachers->fetchTeachers(school);
        if (!self)
            co_return;
        if (self->m_ctx.subjects->subjects().isEmpty()) {
            self->m_subjectsAsked = true;
            co_await self->m_ctx.subjects->fetchSubjects(school);
        }
        if (!self)
            co_return;
        co_await self->_reload();
        if (self)
            self->_rebuild();
    };
    task(QPointer<AbsencesScreen>(this));
}

QCoro::Task<> AbsencesScreen::_loadBrandingColor() {
    QPointer<AbsencesScreen> self(this);
    // The repository is copied into a local before the await, so the coroutine does not reach it
    // through the screen after suspending.
    const SchoolRepository schools = *m_ctx.school;
    const School school = co_await schools.fetchSchoolData(m_schoolId);
    if (!self)
        co_return;
    // When colorFromStored gives no colour, the default accent is used.
    m_accent = colorFromStored(school.brandingColor).value_or(defaultAccentColor());
    // The work days are kept for the range pickers and for the add dialog.
    m_workDays = school.workDays;
    m_addButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; padding: 8px 16px; border-radius: 16px; }")
                                  .arg(m_accent.name()));
}

void AbsencesScreen::setRange(std::optional<QDate> start, std::optional<QDate> end) {
    m_start = start;
    m_end = end;
    // Rebuilding before the read updates the button texts and the clear button at once.
    _rebuild();
    // Not awaited: quick changes may overlap, and the range asked for last wins.
    _reload();
}

QCoro::Task<> AbsencesScreen::_reload() {
    // A failed read keeps the list and holds its failure, which _rebuild shows.
    return m_ctx.substitutions->fetchAbsences(m_schoolId, m_start, m_end);
}

void AbsencesScreen::_rebuild() {
    // A set end shows its ISO date, kept left-to-right inside the right-to-left text; an unset end
    // shows a placeholder.
    m_startButton->setText(QStringLiteral("📅 ") + (m_start ? ltr(m_start->toString(Qt::ISODate)) : QStringLiteral("من تاريخ")));
    m_endButton->setText(QStringLiteral("📅 ") + (m_end ? ltr(m_end->toString(Qt::ISODate)) : QStringLiteral("إلى تاريخ")));
    m_clearButton->setVisible(m_start || m_end);

    // A school without subjects would otherwise ask on every rebuild: the tab asks once.
    if (!m_subjectsAsked && m_ctx.subjects->subjects().isEmpty() && !m_ctx.subjects->isLoading()) {
        m_subjectsAsked = true;
        QTimer::singleShot(0, this, [this] { m_ctx.subjects->fetchSubjects(m_schoolId); });
    }

    // While the provider is loading the spinner shows, and the rest waits for the next change
    // signal.
    if (m_ctx.substitutions->isLoading()) {
        m_body->setCurrentIndex(0);
        return;
    }
    // The failure bar is updated on every rebuild, so it clears once a read succeeds.
    m_failure->setFailure(m_ctx.substitutions->absencesFailure());
    if (m_failure->hasFailure()) {
        keepShownCards(m_body, m_emptyText, m_model);
        return;
    }
    // listedAbsences picks from the provider's absences those to show for the range. Each one
    // becomes a card with the teacher's name, subject, date, type, optional reason and status.
    const QList<TeacherAbsence> listed = recordrules::listedAbsences(m_ctx.substitutions->absences(), m_start, m_end);
    const QList<Teacher>& teachers = m_ctx.teachers->teachers();
    QList<RecordCard> cards;
    for (const TeacherAbsence& a : listed) {
        // An absence whose teacher is not in the loaded list still gets a card, with a fallback
        // title and no subject.
        const Teacher* teacher = teacherById(teachers, a.teacherId);
        const QString subject = teacher ? recordrules::absentTeacherSubject(*teacher, m_ctx.subjects->subjects()) : QString();
        RecordCard card;
        card.id = a.id;
        card.title = teacher ? textdir::isolated(teacher->name) : QStringLiteral("غير معروف");
        card.lines << QStringLiteral("📘 ") + (subject.isEmpty() ? QStringLiteral("غير محدد") : textdir::isolated(subject))
                   << QStringLiteral("التاريخ: ") + ltr(a.absenceDate.date().toString(Qt::ISODate))
                   << QStringLiteral("النوع: ") + substitutionlabels::absenceTypeText(a.absenceType);
        if (a.reason && !a.reason->isEmpty())
            card.note = *a.reason;
        card.statusText = substitutionlabels::statusText(a.status);
        // A red is passed to recordStatusColor as its fallback colour.
        card.statusColor = recordStatusColor(a.status, QColor(0xE5, 0x39, 0x35));
        card.avatarGlyph = QStringLiteral("✖");
        cards.append(card);
    }
    m_model->setCards(cards);
    m_emptyText->setText(QStringLiteral("لا توجد حالات غياب مسجلة"));
    // Page 2, the empty text, shows when nothing is listed; page 1, the list, shows otherwise.
    m_body->setCurrentIndex(cards.isEmpty() ? 2 : 1);
}

void AbsencesScreen::_showMenu(const QString& id, const QPoint& pos) {
    // The held-record helpers get a way to reread the range after they act on an absence, so the
    // list reflects the action.
    const auto reload = [this] { return _reload(); };
    showHeldRecordMenu(this, m_model, heldAbsences(m_ctx, reload), id, pos);
}

// Runs an action named by text on the absence with that id, through the same held-record helpers
// as the menu.
QCoro::Task<> AbsencesScreen::cardAction(QString absenceId, QString action) {
    const auto reload = [this] { return _reload(); };
    const HeldRecords<TeacherAbsence> records = heldAbsences(m_ctx, reload);
    co_await runHeldRecordAction(this, m_model, records, absenceId, action);
}

QCoro::Task<> AbsencesScreen::showAddAbsenceDialog() {
    QPointer<AbsencesScreen> self(this);
    try {
        // Teachers are fetched here as well, in case the first load has not finished or found
        // none.
        if (m_ctx.teachers->teachers().isEmpty())
            co_await m_ctx.teachers->fetchTeachers(m_schoolId);
        if (!self)
            co_return;
        // If there are still no teachers, an information message is shown instead of the dialog.
        if (m_ctx.teachers->teachers().isEmpty()) {
            MessageBar::info(this, QStringLiteral("لا يوجد معلمون لإضافة غياب"));
            co_return;
        }
        SubstitutionsProvider* provider = m_ctx.substitutions;
        // The dialog asks this function for each date's unavailable teacher ids. It captures the
        // provider, not the screen, and reads the provider's current absences on every call.
        const std::function<QSet<QString>(QDate)> unavailable = [provider](QDate day) {
            return recordrules::unavailableTeacherIds(provider->absences(), day);
        };
        QPointer<AddAbsenceDialog> dialog = new AddAbsenceDialog(this, m_ctx.teachers->teachers(), unavailable, m_accent);
        dialog->setWorkDays(m_workDays);
        // One id for whatever the dialog stores, however often its save is pressed.
        const QString id = newRecordId();
        // The store step captures the dialog's QPointer and the single id; storeFromDialog is
        // given this step to store what the dialog holds.
        const std::function<QCoro::Task<bool>()> store = [this, dialog, id] { return _storeAbsence(dialog, id); };
        co_await storeFromDialog(this, dialog, store);
    } catch (const std::exception& e) {
        if (self) {
            m_addButton->setEnabled(true);
            MessageBar::failure(this, QStringLiteral("❌ فشل تسجيل الغياب: ") + textdir::isolated(errorText(e)));
        }
    }
}

QCoro::Task<bool> AbsencesScreen::_storeAbsence(QPointer<AddAbsenceDialog> dialog, QString id) {
    QPointer<AbsencesScreen> self(this);
    // With no teacher chosen nothing is stored, and true is returned.
    if (dialog->teacherId().isEmpty())
        co_return true;
    TeacherAbsence absence;
    absence.id = id;
    absence.schoolId = m_schoolId;
    absence.teacherId = dialog->teacherId();
    absence.absenceDate = dialog->absenceDate();
    absence.absenceType = dialog->absenceType();
    const QString reason = dialog->reasonText();
    if (!reason.isEmpty())
        absence.reason = reason;
    // A newly recorded absence starts as confirmed.
    absence.status = recordstatus::confirmed;
    SubstitutionsProvider* provider = m_ctx.substitutions;
    const std::function<QCoro::Task<bool>()> add = [provider, absence] { return provider->addAbsence(absence); };
    // The range as it is once stored: it may have changed meanwhile.
    const std::function<QCoro::Task<>()> reload = [this] { return _reload(); };
    const bool stored = co_await storeNewRecord(this, m_addButton, add, reload, QStringLiteral("❌ فشل تسجيل الغياب"),
                                                QStringLiteral("✅ تم تسجيل الغياب بنجاح"));
    // A range that leaves the new absence out moves to its day, so that its card shows.
    const QDate day = absence.absenceDate.date();
    // For example, if the range starts after the stored absence's day, both ends move to that day.
    // The check reads m_start and m_end as they stand after the store, and runs only if the screen
    // survived.
    if (stored && self && ((m_start && day < *m_start) || (m_end && day > *m_end)))
        setRange(day, day);
    co_return stored;
}

QCoro::Task<> AbsencesScreen::preparePrintData() {
    // _reportOfTheDay builds the report; printTabReport is given it along with the print button
    // and the print callback.
    co_await printTabReport(this, m_printButton, m_ctx, m_schoolId, QStringLiteral("absences"), QStringLiteral("غياب المعلمين"),
                            [this] { return _reportOfTheDay(); }, m_onPrintRequest);
}

QCoro::Task<std::optional<TabReport>> AbsencesScreen::_reportOfTheDay() {
    QPointer<AbsencesScreen> self(this);
    const SchoolRepository schools = *m_ctx.school;
    const School school = co_await schools.fetchSchoolData(m_schoolId);
    if (!self)
        co_return std::nullopt;
    if (m_ctx.teachers->teachers().isEmpty())
        co_await m_ctx.teachers->fetchTeachers(m_schoolId);
    if (self && m_ctx.subjects->subjects().isEmpty())
        co_await m_ctx.subjects->fetchSubjects(m_schoolId);
    if (!self)
        co_return std::nullopt;
    // The read uses the range as it stands at this point.
    const std::optional<QDate> start = m_start, end = m_end;
    // This read is awaited, so the rows below are built from the absences it leaves in the
    // provider.
    co_await m_ctx.substitutions->fetchAbsencesStrict(m_schoolId, start, end);
    if (!self)
        co_return std::nullopt;
    // The report is dated by the range's start, or by today when there is no start;
    // absenceReportRows builds the rows for that day.
    const QDate reportDate = m_start.value_or(QDate::currentDate());
    co_return TabReport{school, reportDate,
                        recordrules::absenceReportRows(m_ctx.substitutions->absences(), m_ctx.teachers->teachers(),
                                                       m_ctx.subjects->subjects(), reportDate)};
}
