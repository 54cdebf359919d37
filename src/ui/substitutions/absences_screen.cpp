#include "ui/substitutions/absences_screen.h"

#include "logic/providers/subjects_provider.h"
#include "logic/providers/substitutions_provider.h"
#include "logic/providers/teachers_provider.h"
#include "platform/backend_client.h"
#include "ui/widgets/message_bar.h"
#include "ui/substitutions/record_tab.h"
#include "ui/widgets/branding_color.h"
#include "logic/substitutions/record_card_texts.h"
#include "logic/substitutions/record_rules.h"
#include "ui/widgets/text_direction.h"
#include "ui/substitutions/record_tab_actions.h"
#include "ui/substitutions/add_absence_dialog.h"
#include "ui/substitutions/date_picker_dialog.h"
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

AbsencesScreen::AbsencesScreen(QString schoolId, AppServices context, PrintRequest onPrintRequest,
                               QWidget* parent)
    : QWidget(parent), _schoolId(std::move(schoolId)), _ctx(std::move(context)), _onPrintRequest(std::move(onPrintRequest)) {
    const QDate today = QDate::currentDate();
    _start = today;
    _end = today;

    auto* layout = new QVBoxLayout(this);
    auto* filter = new QHBoxLayout;
    _startButton = new QPushButton(this);
    _startButton->setObjectName(QStringLiteral("startDate"));
    _endButton = new QPushButton(this);
    _endButton->setObjectName(QStringLiteral("endDate"));
    _clearButton = new QToolButton(this);
    _clearButton->setObjectName(QStringLiteral("clearRange"));
    _clearButton->setText(QStringLiteral("✕"));
    filter->addWidget(_startButton);
    filter->addWidget(_endButton);
    filter->addWidget(_clearButton);
    filter->addStretch();
    layout->addLayout(filter);

    _body = new QStackedWidget(this);
    auto* spinner = new QProgressBar(_body);
    spinner->setRange(0, 0);
    _body->addWidget(spinner);
    _model = new RecordCardModel(this);
    _list = new RecordCardList(_body);
    _list->setModel(_model);
    _body->addWidget(_list);
    auto* empty = new QLabel(QStringLiteral("لا توجد حالات غياب مسجلة"), _body);
    empty->setObjectName(QStringLiteral("emptyText"));
    empty->setAlignment(Qt::AlignCenter);
    _body->addWidget(empty);
    layout->addWidget(_body, 1);

    _printButton = new QPushButton(this);
    _printButton->setObjectName(QStringLiteral("printButton"));
    _addButton = new QPushButton(QStringLiteral("تسجيل غياب"), this);
    _addButton->setObjectName(QStringLiteral("addAbsence"));
    placeRecordTabButtons(layout, _printButton, _addButton, QStringLiteral("person_off"));

    const auto pickRangeEnd = [this](bool isStart) {
        auto task = [](QPointer<AbsencesScreen> self, bool first) -> QCoro::Task<> {
            const QDate today = QDate::currentDate();
            const QDate initial = (first ? self->_start : self->_end).value_or(today);
            const std::optional<QDate> day =
                co_await DatePickerDialog::pick(self, initial, today.addDays(-365), today.addDays(365), self->_workDays);
            if (!self || !day)
                co_return;
            if (first)
                self->setRange(day, self->_end);
            else
                self->setRange(self->_start, day);
        };
        task(QPointer<AbsencesScreen>(this), isStart);
    };
    connect(_startButton, &QPushButton::clicked, this, [pickRangeEnd] { pickRangeEnd(true); });
    connect(_endButton, &QPushButton::clicked, this, [pickRangeEnd] { pickRangeEnd(false); });
    connect(_clearButton, &QToolButton::clicked, this, [this] { setRange(std::nullopt, std::nullopt); });
    connect(_addButton, &QPushButton::clicked, this, [this] { showAddAbsenceDialog(); });
    connect(_printButton, &QPushButton::clicked, this, [this] { preparePrintData(); });
    connect(_list, &RecordCardList::menuRequested, this, &AbsencesScreen::_showMenu);
    connect(_ctx.substitutions, &ChangeNotifier::changed, this, &AbsencesScreen::_rebuild);
    connect(_ctx.teachers, &ChangeNotifier::changed, this, &AbsencesScreen::_rebuild);
    connect(_ctx.subjects, &ChangeNotifier::changed, this, &AbsencesScreen::_rebuild);

    _loadBrandingColor();
    _rebuild();
    QTimer::singleShot(0, this, &AbsencesScreen::_firstLoad);
}

void AbsencesScreen::_firstLoad() {
    auto task = [](QPointer<AbsencesScreen> self) -> QCoro::Task<> {
        const QString school = self->_schoolId;
        if (self->_ctx.teachers->teachers().isEmpty())
            co_await self->_ctx.teachers->fetchTeachers(school);
        if (!self)
            co_return;
        if (self->_ctx.subjects->subjects().isEmpty()) {
            self->_subjectsAsked = true;
            co_await self->_ctx.subjects->fetchSubjects(school);
        }
        if (!self)
            co_return;
        const std::optional<QDate> start = self->_start, end = self->_end;
        co_await self->_ctx.substitutions->fetchAbsences(school, start, end);
        if (self)
            self->_rebuild();
    };
    task(QPointer<AbsencesScreen>(this));
}

QCoro::Task<> AbsencesScreen::_loadBrandingColor() {
    QPointer<AbsencesScreen> self(this);
    const DatabaseService db(*_ctx.client);
    const School school = co_await db.fetchSchoolData(_schoolId);
    if (!self)
        co_return;
    _accent = colorFromStored(school.brandingColor).value_or(defaultAccentColor());
    _workDays = school.workDays;
    _addButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; padding: 8px 16px; border-radius: 16px; }")
                                  .arg(_accent.name()));
}

void AbsencesScreen::setRange(std::optional<QDate> start, std::optional<QDate> end) {
    _start = start;
    _end = end;
    _rebuild();
    // Not awaited: quick changes may overlap, and the range asked for last wins.
    _ctx.substitutions->fetchAbsences(_schoolId, _start, _end);
}

void AbsencesScreen::_rebuild() {
    _startButton->setText(QStringLiteral("📅 ") + (_start ? ltr(_start->toString(Qt::ISODate)) : QStringLiteral("من تاريخ")));
    _endButton->setText(QStringLiteral("📅 ") + (_end ? ltr(_end->toString(Qt::ISODate)) : QStringLiteral("إلى تاريخ")));
    _clearButton->setVisible(_start || _end);

    // A school without subjects would otherwise ask on every rebuild: the tab asks once.
    if (!_subjectsAsked && _ctx.subjects->subjects().isEmpty() && !_ctx.subjects->isLoading()) {
        _subjectsAsked = true;
        QTimer::singleShot(0, this, [this] { _ctx.subjects->fetchSubjects(_schoolId); });
    }

    if (_ctx.substitutions->isLoading()) {
        _body->setCurrentIndex(0);
        return;
    }
    const QList<TeacherAbsence> listed = recordrules::listedAbsences(_ctx.substitutions->absences(), _start, _end);
    const QList<Teacher>& teachers = _ctx.teachers->teachers();
    QList<RecordCard> cards;
    for (const TeacherAbsence& a : listed) {
        const Teacher* teacher = teacherById(teachers, a.teacherId);
        const QString subject = teacher ? recordrules::absentTeacherSubject(*teacher, _ctx.subjects->subjects()) : QString();
        RecordCard card;
        card.id = a.id;
        card.title = teacher ? teacher->name : QStringLiteral("غير معروف");
        card.lines << QStringLiteral("📘 ") + (subject.isEmpty() ? QStringLiteral("غير محدد") : textdir::isolated(subject))
                   << QStringLiteral("التاريخ: ") + ltr(a.absenceDate.date().toString(Qt::ISODate))
                   << QStringLiteral("النوع: ") + substitutionlabels::absenceTypeText(a.absenceType);
        if (a.reason && !a.reason->isEmpty())
            card.lines << QStringLiteral("📝 ") + *a.reason;
        card.statusText = substitutionlabels::statusText(a.status);
        card.statusColor = recordStatusColor(a.status, QColor(0xE5, 0x39, 0x35));
        card.avatarGlyph = QStringLiteral("✖");
        cards.append(card);
    }
    _model->setCards(cards);
    _body->setCurrentIndex(cards.isEmpty() ? 2 : 1);
}

void AbsencesScreen::_showMenu(const QString& id, const QPoint& pos) {
    showHeldRecordMenu(this, _model, heldAbsences(_ctx), id, pos);
}

QCoro::Task<> AbsencesScreen::cardAction(QString absenceId, QString action) {
    co_await runHeldRecordAction(this, _model, heldAbsences(_ctx), absenceId, action);
}

QCoro::Task<> AbsencesScreen::showAddAbsenceDialog() {
    QPointer<AbsencesScreen> self(this);
    try {
        if (_ctx.teachers->teachers().isEmpty())
            co_await _ctx.teachers->fetchTeachers(_schoolId);
        if (!self)
            co_return;
        if (_ctx.teachers->teachers().isEmpty()) {
            MessageBar::info(this, QStringLiteral("لا يوجد معلمون لإضافة غياب"));
            co_return;
        }
        SubstitutionsProvider* provider = _ctx.substitutions;
        const std::function<QSet<QString>(QDate)> unavailable = [provider](QDate day) {
            return recordrules::unavailableTeacherIds(provider->absences(), day);
        };
        QPointer<AddAbsenceDialog> dialog = new AddAbsenceDialog(this, _ctx.teachers->teachers(), unavailable, _accent);
        dialog->setWorkDays(_workDays);
        const std::optional<int> result = co_await keptDialogResult(this, dialog);
        if (!result)  // the tab or the dialog went away
            co_return;
        if (result != QDialog::Accepted || dialog->teacherId().isEmpty())
            co_return;
        TeacherAbsence absence;
        absence.schoolId = _schoolId;
        absence.teacherId = dialog->teacherId();
        absence.absenceDate = dialog->absenceDate();
        absence.absenceType = dialog->absenceType();
        const QString reason = dialog->reasonText();
        if (!reason.isEmpty())
            absence.reason = reason;
        absence.status = recordstatus::confirmed;
        const std::function<QCoro::Task<bool>()> add = [provider, absence] { return provider->addAbsence(absence); };
        // The range as it is once stored: it may have changed meanwhile.
        const std::function<QCoro::Task<>()> reload = [this] {
            return _ctx.substitutions->fetchAbsences(_schoolId, _start, _end);
        };
        co_await storeNewRecord(this, _addButton, add, reload, QStringLiteral("❌ فشل تسجيل الغياب"),
                                QStringLiteral("✅ تم تسجيل الغياب بنجاح"));
    } catch (const std::exception& e) {
        if (self) {
            _addButton->setEnabled(true);
            MessageBar::failure(this, QStringLiteral("❌ فشل تسجيل الغياب: ") + errorText(e));
        }
    }
}

QCoro::Task<> AbsencesScreen::preparePrintData() {
    co_await printTabReport(this, _printButton, _ctx, _schoolId, QStringLiteral("absences"), QStringLiteral("غياب المعلمين"),
                            [this] { return _reportOfTheDay(); }, _onPrintRequest);
}

QCoro::Task<std::optional<TabReport>> AbsencesScreen::_reportOfTheDay() {
    QPointer<AbsencesScreen> self(this);
    const DatabaseService db(*_ctx.client);
    const School school = co_await db.fetchSchoolData(_schoolId);
    if (!self)
        co_return std::nullopt;
    if (_ctx.teachers->teachers().isEmpty())
        co_await _ctx.teachers->fetchTeachers(_schoolId);
    if (self && _ctx.subjects->subjects().isEmpty())
        co_await _ctx.subjects->fetchSubjects(_schoolId);
    if (!self)
        co_return std::nullopt;
    const std::optional<QDate> start = _start, end = _end;
    co_await _ctx.substitutions->fetchAbsences(_schoolId, start, end);
    if (!self)
        co_return std::nullopt;
    const QDate reportDate = _start.value_or(QDate::currentDate());
    co_return TabReport{school, reportDate,
                        recordrules::absenceReportRows(_ctx.substitutions->absences(), _ctx.teachers->teachers(),
                                                       _ctx.subjects->subjects(), reportDate)};
}
