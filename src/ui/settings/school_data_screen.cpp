#include "ui/settings/school_data_screen.h"
#include "ui/widgets/focus_order.h"
#include "ui/widgets/divider_line.h"
#include "ui/widgets/text_direction.h"

#include "data/models/name_length.h"
#include "data/services/school_repository.h"
#include "logic/providers/teachers_provider.h"
#include "ui/widgets/dialog_keys.h"
#include "ui/widgets/busy_dialog.h"
#include "ui/widgets/changed_elsewhere_text.h"
#include "ui/widgets/confirm_dialog.h"
#include "platform/backend_error.h"
#include "ui/widgets/message_bar.h"
#include "platform/emitted_or_gone.h"
#include "ui/theme/theme.h"
#include "ui/widgets/busy_button.h"
#include "ui/settings/day_timeline_view.h"
#include "ui/widgets/headings.h"
#include "ui/widgets/network_image.h"
#include "utils/arabic_count.h"
#include "utils/week_days.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <map>
#include <optional>

namespace {

// A count of periods in the form Arabic gives its number ("حصة واحدة", "حصتان", "5 حصص", "11 حصة").
QString periodsText(int n, arabiccount::Case grammaticalCase = arabiccount::Case::Subject) {
    return arabiccount::count(n, arabiccount::lesson(), grammaticalCase);
}

Q_LOGGING_CATEGORY(lcSettings, "tavro.settings")

QCoro::Task<> nothing() {
    co_return;
}

// The round mark of a version tile: a check on green for the active one, the number on grey otherwise.
QPixmap tileMark(int version, bool active) {
    const int size = 32;
    QPixmap pm(size * 2, size * 2);
    pm.setDevicePixelRatio(2.0);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(active ? theme::colors::success() : QColor(0xEE, 0xEE, 0xEE));
    p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
    if (active) {
        const QPixmap check = theme::icon(QStringLiteral("check"), Qt::white, 20).pixmap(20, 20);
        if (!check.isNull())
            p.drawPixmap(QRect(6, 6, 20, 20), check);
    } else {
        QFont f;
        f.setBold(true);
        f.setPixelSize(15);
        p.setFont(f);
        p.setPen(theme::grey700());
        p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QString::number(version));
    }
    return pm;
}

// The question when another machine wrote the settings since the screen loaded them: leave it, reload,
// or write over (the label saying what is written). Made here: brace lists inside a coroutine miscompile.
QList<ConfirmDialog::Choice> changedElsewhereChoices(const QString& overLabel) {
    QList<ConfirmDialog::Choice> choices;
    // "إلغاء" is Enter's answer: it keeps what is stored and leaves the screen with the user's edits.
    choices.append(ConfirmDialog::Choice{ConfirmDialog::kCancel, 0, ConfirmDialog::Look::Text, true});
    choices.append(ConfirmDialog::Choice{QStringLiteral("إعادة التحميل"), 1, ConfirmDialog::Look::Outlined});
    choices.append(ConfirmDialog::Choice{overLabel, 2, ConfirmDialog::Look::FilledRed});
    return choices;
}

}  // namespace

SchoolDataScreen::SchoolDataScreen(QString schoolId, const Inputs& services, QWidget* parent)
    : QWidget(parent), webAppHost(services.webAppHost), m_schoolId(std::move(schoolId)), m_services(services) {
    setObjectName(QStringLiteral("SchoolDataScreen"));
    setLayoutDirection(Qt::RightToLeft);
    buildUi();
    setLoading(true);
    QTimer::singleShot(0, this, [this] { _fetchSchoolData(); });
}

SchoolDataScreen::~SchoolDataScreen() = default;

// --- Layout

void SchoolDataScreen::buildUi() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QFrame* bar = headings::screenTitleBar(QStringLiteral("schoolDataTitleBar"), QStringLiteral("بيانات المدرسة"), this);

    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages, 1);

    auto* loadingPage = new QWidget(m_pages);
    auto* loadingLayout = new QVBoxLayout(loadingPage);
    auto* spinner = new BusySpinner(loadingPage, 40);
    spinner->setObjectName(QStringLiteral("loadingSpinner"));
    spinner->setColor(theme::primary());
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    loadingLayout->addStretch(1);
    m_pages->addWidget(loadingPage);

    auto* content = new QWidget(m_pages);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    contentLayout->addWidget(bar);
    auto* scroll = new QScrollArea(content);
    scroll->setObjectName(QStringLiteral("schoolDataScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(scroll);
    page->setObjectName(QStringLiteral("schoolDataPage"));
    page->setStyleSheet(QStringLiteral("#schoolDataPage { background: %1; }")
                            .arg(theme::css(theme::colors::pageGround())));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 20, 24, 24);
    column->setSpacing(16);
    column->addWidget(_basicDataSection());
    column->addWidget(_schedulesSection());
    column->addWidget(_daysAndPeriodsSection());

    m_saveButton = new BusyButton(QStringLiteral("حفظ التعديلات"), page);
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    m_saveButton->setBusyText(QStringLiteral("جاري الحفظ..."));
    m_saveButton->setIcon(theme::icon(QStringLiteral("save"), Qt::white, 20));
    m_saveButton->setMinimumHeight(48);
    m_saveButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 10px; "
                                               "font-weight: bold; } QPushButton:disabled { background: %2; }")
                                    .arg(theme::primary().name(), theme::css(theme::colors::disabledSave())));
    connect(m_saveButton, &QPushButton::clicked, this, [this] { _saveData(); });
    column->addWidget(m_saveButton);

    m_afterSave = new QVBoxLayout;
    m_afterSave->setSpacing(16);
    column->addLayout(m_afterSave);
    column->addStretch(1);
    scroll->setWidget(page);
    contentLayout->addWidget(scroll, 1);
    m_pages->addWidget(content);

    _buildManagementControls();
    _buildLogoAreas();
    _buildAccountSection();
    _buildHelpSection();
    // The sections are put together out of order (their controls are made after the page): Tab reads
    // the page as it is laid out.
    orderTabsByLayout(this);
}

QWidget* SchoolDataScreen::_buildSectionCard(QWidget* contents, const QString& icon, const QString& title) {
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("sectionCard"));
    card->setStyleSheet(QStringLiteral("QFrame#sectionCard { background: white; border: 1px solid %1; "
                                       "border-radius: 14px; }")
                            .arg(theme::css(theme::colors::sectionBorder())));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 16, 20, 20);
    layout->setSpacing(12);
    auto* head = new QHBoxLayout;
    auto* mark = new QLabel(card);
    mark->setPixmap(theme::icon(icon, theme::primary(), 24).pixmap(24, 24));
    head->addWidget(mark);
    head->addWidget(headings::boldLabel(title, card, 1.15));
    head->addStretch(1);
    layout->addLayout(head);
    layout->addWidget(dividerLine(card, theme::colors::sectionBorder()));
    contents->setParent(card);
    layout->addWidget(contents);
    return card;
}

QLineEdit* SchoolDataScreen::_buildTextField(const QString& label, const QString& icon, const QString& name,
                                             QVBoxLayout* into) {
    auto* caption = new QLabel(label);
    caption->setStyleSheet(theme::styles::textIn(theme::colors::mutedText()));
    into->addWidget(caption);
    auto* input = new QLineEdit;
    input->setObjectName(name);
    input->setMinimumHeight(38);
    input->addAction(theme::icon(icon, theme::grey600(), 20), QLineEdit::LeadingPosition);
    into->addWidget(input);
    auto* required = new QLabel(QStringLiteral("مطلوب"));
    required->setObjectName(name + QStringLiteral("Required"));
    required->setStyleSheet(theme::styles::textIn(theme::colors::failure()));
    // Its line is kept while it is hidden: the fields below never move when it comes or goes, so that a
    // click aimed at one while another is being filled in lands where it was aimed.
    QSizePolicy keep = required->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    required->setSizePolicy(keep);
    required->hide();
    into->addWidget(required);
    // Below them the box takes what its row has over: once its "مطلوب" goes while the neighbour's stays, the
    // caption and the field keep their height beside the neighbour's instead of sliding down.
    into->addStretch(1);
    // Filled in, the field no longer needs it: the line goes at once, not at the next save.
    connect(input, &QLineEdit::textChanged, required, [required](const QString& text) {
        if (!text.isEmpty())
            required->hide();
    });
    m_requiredLabels.insert(input, required);
    return input;
}

QWidget* SchoolDataScreen::_basicDataSection() {
    auto* body = new QWidget;
    auto* grid = new QGridLayout(body);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(8);

    auto* nameBox = new QVBoxLayout;
    m_name = _buildTextField(QStringLiteral("اسم المدرسة"), QStringLiteral("school"), QStringLiteral("schoolName"), nameBox);
    m_name->setMaxLength(kMaxNameLength);
    auto* stageBox = new QVBoxLayout;
    auto* stageCaption = new QLabel(QStringLiteral("المرحلة التعليمية"));
    stageCaption->setStyleSheet(theme::styles::textIn(theme::colors::mutedText()));
    stageBox->addWidget(stageCaption);
    m_stageChoice = new QComboBox;
    m_stageChoice->setObjectName(QStringLiteral("stageChoice"));
    m_stageChoice->setMinimumHeight(38);
    m_stageChoice->addItems(educationalStages());
    connect(m_stageChoice, &QComboBox::activated, this,
            [this](int index) { m_stage = educationalStages().value(index, m_stage); });
    stageBox->addWidget(m_stageChoice);
    stageBox->addStretch(1);
    grid->addLayout(nameBox, 0, 0);
    grid->addLayout(stageBox, 0, 1);

    auto* districtBox = new QVBoxLayout;
    m_district = _buildTextField(QStringLiteral("اسم المنطقة التعليمية"), QStringLiteral("location_on"),
                                 QStringLiteral("districtName"), districtBox);
    grid->addLayout(districtBox, 1, 0, 1, 2);

    auto* principalBox = new QVBoxLayout;
    m_principal = _buildTextField(QStringLiteral("مدير المدرسة"), QStringLiteral("person"),
                                  QStringLiteral("principalName"), principalBox);
    auto* viceBox = new QVBoxLayout;
    m_vice = _buildTextField(QStringLiteral("المدير المساعد"), QStringLiteral("person"),
                             QStringLiteral("viceName"), viceBox);
    grid->addLayout(principalBox, 2, 0);
    grid->addLayout(viceBox, 2, 1);

    m_logoArea = new QVBoxLayout;
    grid->addLayout(m_logoArea, 3, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    return _buildSectionCard(body, QStringLiteral("school"), QStringLiteral("البيانات الأساسية"));
}

QWidget* SchoolDataScreen::_schedulesSection() {
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto* note = new QLabel(QStringLiteral("كل جدول له عدد أيام منفصل وخطة دراسية منفصلة تماماً. عند نسخ الجدول، "
                                           "يتم نسخ الخطة الدراسية أيضاً."));
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 8px; padding: 10px;")
                            .arg(theme::css(theme::colors::noticeGround()), theme::css(theme::colors::noticeText())));
    layout->addWidget(note);

    m_managementExtras = new QVBoxLayout;
    layout->addLayout(m_managementExtras);

    auto* activeRow = new QHBoxLayout;
    activeRow->addWidget(headings::boldLabel(QStringLiteral("الجدول النشط:"), body));
    m_activeChip = new QLabel;
    m_activeChip->setObjectName(QStringLiteral("activeVersionChip"));
    m_activeChip->setStyleSheet(QStringLiteral("background: %1; color: %2; border: 1px solid %3; "
                                               "border-radius: 12px; padding: 4px 12px; font-weight: bold;")
                                    .arg(theme::css(theme::colors::successGround()), theme::css(theme::colors::success()), theme::css(theme::colors::successBorder())));
    activeRow->addWidget(m_activeChip);
    activeRow->addStretch(1);
    layout->addLayout(activeRow);

    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(12);
    for (int v = 1; v <= 3; ++v) {
        auto* tile = new QPushButton(body);
        tile->setObjectName(QStringLiteral("versionTile%1").arg(v));
        tile->setMinimumSize(190, 72);
        tile->setIconSize(QSize(32, 32));
        tile->setCursor(Qt::PointingHandCursor);
        connect(tile, &QPushButton::clicked, this, [this, v] { _switchVersion(v); });
        tiles->addWidget(tile);
        m_versionTiles.append(tile);
    }
    tiles->addStretch(1);
    layout->addLayout(tiles);
    layout->addWidget(_copyBox());
    m_managementExtras->setSpacing(12);
    return _buildSectionCard(body, QStringLiteral("calendar_month"), QStringLiteral("إدارة الجداول"));
}

QWidget* SchoolDataScreen::_daysAndPeriodsSection() {
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    m_versionLine = new QLabel;
    m_versionLine->setObjectName(QStringLiteral("versionSettingsLine"));
    m_versionLine->setWordWrap(true);
    m_versionLine->setStyleSheet(theme::styles::textIn(theme::colors::accentText()));
    layout->addWidget(m_versionLine);

    layout->addWidget(headings::boldLabel(QStringLiteral("أيام الدوام المدرسي:"), body));
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    for (int d = 0; d < arabicWeekDays().size(); ++d) {
        const QString day = arabicWeekDays().at(d);
        auto* chip = new QPushButton(day, body);
        chip->setObjectName(QStringLiteral("dayChip%1").arg(d));
        markChoiceButton(chip);
        chip->setCheckable(true);
        chip->setMinimumHeight(34);
        chip->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %2; border-radius: 16px; padding: 4px 14px; background: white; }"
            "QPushButton:checked { background: %1; color: white; border-color: %1; }")
                                .arg(theme::primary().name(), theme::css(theme::colors::outlineBorder())));
        connect(chip, &QPushButton::clicked, this, [this, day](bool checked) {
            m_form.setDaySelected(day, checked);
            refreshDaysAndPeriods();
        });
        chips->addWidget(chip);
        m_dayChips.append(chip);
    }
    chips->addStretch(1);
    layout->addLayout(chips);
    layout->addWidget(dividerLine(body, theme::colors::sectionBorder()));

    const auto counter = [&](const QString& caption, const QString& prefix, QLabel*& value) {
        auto* row = new QHBoxLayout;
        row->addWidget(headings::boldLabel(caption, body));
        auto* minus = new QToolButton(body);
        minus->setObjectName(prefix + QStringLiteral("Minus"));
        markFieldButton(minus);
        minus->setText(QStringLiteral("−"));
        minus->setIcon(theme::icon(QStringLiteral("remove"), theme::primary(), 20));
        minus->setFixedSize(32, 32);
        value = headings::boldLabel(QString(), body, 1.1);
        value->setObjectName(prefix + QStringLiteral("Count"));
        value->setAlignment(Qt::AlignCenter);
        value->setMinimumWidth(32);
        auto* plus = new QToolButton(body);
        plus->setObjectName(prefix + QStringLiteral("Plus"));
        markFieldButton(plus);
        plus->setText(QStringLiteral("+"));
        plus->setIcon(theme::icon(QStringLiteral("add"), theme::primary(), 20));
        plus->setFixedSize(32, 32);
        row->addWidget(minus);
        row->addWidget(value);
        row->addWidget(plus);
        return std::make_tuple(row, minus, plus);
    };
    auto [periodsRow, periodsMinus, periodsPlus] =
        counter(QStringLiteral("عدد الحصص في اليوم: "), QStringLiteral("periods"), m_periodsCount);
    periodsRow->addStretch(1);
    connect(periodsMinus, &QToolButton::clicked, this, [this] {
        if (m_form.removePeriod())
            refreshDaysAndPeriods();
    });
    connect(periodsPlus, &QToolButton::clicked, this, [this] {
        if (m_form.addPeriod())
            refreshDaysAndPeriods();
    });
    layout->addLayout(periodsRow);

    auto [breaksRow, breaksMinus, breaksPlus] =
        counter(QStringLiteral("عدد الفرص في اليوم: "), QStringLiteral("breaks"), m_breaksCount);
    breaksRow->addStretch(1);
    auto* dragMark = new QLabel(body);
    dragMark->setPixmap(theme::icon(QStringLiteral("drag_indicator"), theme::colors::info(), 22).pixmap(22, 22));
    auto* dragHint = new QLabel(QStringLiteral("سحب وإفلات للفرص فقط"), body);
    dragHint->setStyleSheet(theme::styles::textIn(theme::colors::infoText()));
    breaksRow->addWidget(dragMark);
    breaksRow->addWidget(dragHint);
    connect(breaksMinus, &QToolButton::clicked, this, [this] {
        if (m_form.removeBreak())
            refreshDaysAndPeriods();
    });
    connect(breaksPlus, &QToolButton::clicked, this, [this] {
        if (m_form.addBreak())
            refreshDaysAndPeriods();
    });
    layout->addLayout(breaksRow);
    layout->addWidget(dividerLine(body, theme::colors::sectionBorder()));

    m_timeline = new DayTimelineView(body);
    connect(m_timeline, &DayTimelineView::rowMoved, this, &SchoolDataScreen::_moveTimelineRow);
    connect(m_timeline, &DayTimelineView::timingEdited, this, [this](const TimelineItem& item, const QString& text) {
        if (item.kind == TimelineItem::Period)
            m_form.setPeriodTiming(item.number, text);
        else
            m_form.setBreakTiming(item.number, text);
    });
    layout->addWidget(m_timeline);
    return _buildSectionCard(body, QStringLiteral("schedule"), QStringLiteral("نظام الدوام والحصص"));
}

// --- State to widgets

void SchoolDataScreen::setLoading(bool loading) {
    // The spinner page stands in for the whole screen meanwhile: the keyboard comes back to the control
    // it was on (the one that sent a message, say).
    if (loading)
        m_loadingFocus.hold(m_pages);
    m_loading = loading;
    m_pages->setCurrentIndex(loading ? 0 : 1);
    m_saveButton->setEnabled(!loading && !m_saving);
    refreshManagement();
    if (!loading)
        m_loadingFocus.release();
}

void SchoolDataScreen::refreshVersionTiles() {
    m_activeChip->setText(QStringLiteral("جدول %1 مفعل").arg(m_activeVersion));
    for (int i = 0; i < m_versionTiles.size(); ++i) {
        const int v = i + 1;
        const bool active = v == m_activeVersion;
        QPushButton* tile = m_versionTiles.at(i);
        tile->setText(QStringLiteral("جدول %1\n%2").arg(v).arg(active ? QStringLiteral("نشط الآن")
                                                                      : QStringLiteral("اضغط للتفعيل")));
        tile->setIcon(QIcon(tileMark(v, active)));
        tile->setProperty("active", active);
        tile->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 2px solid %2; border-radius: 12px; "
                                           "padding: 8px 14px; text-align: right; font-weight: bold; }")
                                .arg(active ? theme::css(theme::colors::activeGround()) : QStringLiteral("white"),
                                     active ? theme::colors::success().name() : theme::css(theme::colors::idleBorder())));
    }
    m_versionLine->setText(QStringLiteral("إعدادات جدول %1 الحالي (أيام الدوام، عدد الحصص والفرص، وتوقيتها مستقلة عن "
                                          "الجدولين الآخرين)")
                               .arg(m_activeVersion));
}

void SchoolDataScreen::refreshDaysAndPeriods() {
    for (int d = 0; d < m_dayChips.size(); ++d)
        m_dayChips.at(d)->setChecked(m_form.workDays().contains(arabicWeekDays().at(d)));
    m_periodsCount->setText(QString::number(m_form.periodsCount()));
    m_breaksCount->setText(QString::number(m_form.breaksCount()));
    if (m_timeline->timeline() != m_form.timeline())
        refreshTimeline();
}

void SchoolDataScreen::refreshTimeline() {
    const SchoolSettingsForm& form = m_form;
    const auto timingOf = [&form](const TimelineItem& item) {
        return item.kind == TimelineItem::Period ? form.periodTiming(item.number) : form.breakTiming(item.number);
    };
    m_timeline->setTimeline(m_form.timeline(), timingOf);
    // The timing fields are made anew: they take their place before the save button.
    orderTabsByLayout(this);
}

// --- Versions

void SchoolDataScreen::_applyVersionToForm(int version) {
    const auto it = m_versions.find(version);
    m_form.apply(it == m_versions.end() ? VersionConfig::defaults() : it->second);
    refreshVersionTiles();
    refreshDaysAndPeriods();
    refreshTimeline();
}

void SchoolDataScreen::_saveCurrentFormToVersionConfig(int version) {
    // A stored active version outside 1 to 3 has no place in the document.
    if (version < 1 || version > 3)
        return;
    m_versions[version] = m_form.capture();
}

void SchoolDataScreen::_moveTimelineRow(int from, int to) {
    if (m_form.moveTimelineRow(from, to))
        refreshTimeline();
}

void SchoolDataScreen::_switchVersion(int version) {
    if (m_loading || version == m_activeVersion)
        return;
    const int previous = m_activeVersion;
    _saveCurrentFormToVersionConfig(previous);
    m_activeVersion = version;
    _applyVersionToForm(version);
    if (!m_versions.count(version))
        return;
    Json row = versionSwitchRow(version, m_versions);
    QPointer<SchoolDataScreen> self(this);
    enqueueWrite([self, row = std::move(row), version, previous]() -> QCoro::Task<> {
        // Not a coroutine itself: the write holds its own copies of what it needs.
        return self ? self->_writeVersionSwitch(row, version, previous) : nothing();
    });
}

QCoro::Task<> SchoolDataScreen::_writeVersionSwitch(Json row, int version, int previous) {
    QPointer<SchoolDataScreen> self(this);
    const SchoolRepository db = *m_services.school;
    const QString schoolId = m_schoolId;
    TeachersProvider* teachers = m_services.teachers;
    bool changedElsewhere = false;
    try {
        // Against the row as this screen holds it, and writing nothing of the timetable.
        co_await db.saveSchoolSettings(schoolId, row, false, expectedFor(row), true);
        if (!self)
            co_return;
        noteWritten(row);
        qCDebug(lcSettings) << "schedule version" << version << "activated";
        teachers->fetchTeachers(schoolId);
        co_return;
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        if (BackendError::isRowChangedElsewhere(e))
            changedElsewhere = true;
        else
            _showSwitchFailure(e, version, previous);
    }
    if (self && changedElsewhere)
        co_await _resolveSwitchConflict(row, version, previous);
}

void SchoolDataScreen::_showSwitchFailure(const std::exception& e, int version, int previous) {
    const auto* backend = dynamic_cast<const BackendError*>(&e);
    if (backend && backend->code() == SchoolRepository::schoolWeekMovesSlotsCode) {
        const QStringList detail = backend->details().split(QLatin1Char(','));
        const int moved = detail.value(1).toInt();
        MessageBar::failure(this, QStringLiteral("لم يُفعَّل جدول %1: أيام الدوام التي غيّرتها في جدول %2 تنقل ")
                                          .arg(version)
                                          .arg(detail.value(0)) +
                                      periodsText(moved, arabiccount::Case::Object) +
                                      (moved == 2 ? QStringLiteral(" من أيامهما أو تحذفهما") : QStringLiteral(" من أيامها أو تحذفها")) +
                                      QStringLiteral("، والتفعيل لا يغيّر الجدول. احفظ التعديلات أولاً ثم فعّل الجدول."));
    } else {
        MessageBar::failure(this, QStringLiteral("فشل تفعيل الجدول: ") + textdir::isolated(errorText(e)));
    }
    _revertSwitch(version, previous);
}

void SchoolDataScreen::_revertSwitch(int version, int previous) {
    // The stored version stays the previous one: so does the form, unless the user moved on. What was
    // typed meanwhile stays with the version it was typed in.
    if (m_activeVersion == version) {
        _saveCurrentFormToVersionConfig(version);
        m_activeVersion = previous;
        _applyVersionToForm(previous);
    }
}

QCoro::Task<> SchoolDataScreen::_resolveSwitchConflict(Json row, int version, int previous) {
    QPointer<SchoolDataScreen> self(this);
    const SchoolRepository db = *m_services.school;
    const QString schoolId = m_schoolId;
    // The switch carries the days and periods of every version: edits here are those that differ from
    // what the screen loaded.
    const Json baseline = m_baselineRow;
    const bool edited = json::member(row, "schedule_versions_config") != json::member(baseline, "schedule_versions_config");
    if (!edited) {
        co_await _fetchSchoolData();
        if (!self)
            co_return;
        MessageBar::info(this, QStringLiteral("غيّر جهاز آخر إعدادات المدرسة منذ فتح هذه الشاشة، فأُعيد تحميلها"));
        if (m_activeVersion != version)
            _switchVersion(version);
        co_return;
    }
    for (;;) {
        const QList<ConfirmDialog::Choice> choices = changedElsewhereChoices(QStringLiteral("تفعيل فوقه"));
        const QString text = QStringLiteral("غيّر جهاز آخر إعدادات المدرسة منذ فتح هذه الشاشة. تفعيل جدول %1 يكتب ما "
                                            "غيّرته في هذه الشاشة من أيام الدوام والحصص فوق ما حُفظ هناك.")
                                 .arg(version);
        const int answer = co_await ConfirmDialog::choose(this, QStringLiteral("تغيّرت إعدادات المدرسة"), text, choices, 0);
        if (!self)
            co_return;
        if (answer == 0) {
            _revertSwitch(version, previous);
            co_return;
        }
        if (answer == 1) {
            co_await _fetchSchoolData();
            co_return;
        }
        try {
            // Only what the user changed here, onto what is stored now.
            const Json stored = co_await db.fetchSchoolRowStrict(schoolId);
            const Json over = settingsSaveOverRow(baseline, row, storedSettingsSaveRow(School::fromJson(stored)));
            Json expected = Json::object();
            for (auto it = over.begin(); it != over.end(); ++it)
                expected[it.key()] = json::member(stored, it.key().c_str());
            co_await db.saveSchoolSettings(schoolId, over, false, expected, true);
            if (!self)
                co_return;
            co_await _fetchSchoolData();
            if (!self)
                co_return;
            m_services.teachers->fetchTeachers(schoolId);
            co_return;
        } catch (const std::exception& e) {
            if (!self)
                co_return;
            if (BackendError::isRowChangedElsewhere(e))
                continue;
            _showSwitchFailure(e, version, previous);
            co_return;
        }
    }
}

Json SchoolDataScreen::expectedFor(const Json& row) const {
    if (!m_storedRow.is_object())
        return nullptr;
    Json expected = Json::object();
    for (auto it = row.begin(); it != row.end(); ++it)
        expected[it.key()] = json::member(m_storedRow, it.key().c_str());
    return expected;
}

void SchoolDataScreen::noteWritten(const Json& row) {
    for (auto it = row.begin(); it != row.end(); ++it) {
        if (m_storedRow.is_object())
            m_storedRow[it.key()] = it.value();
        if (m_baselineRow.is_object())
            m_baselineRow[it.key()] = it.value();
    }
}

Json SchoolDataScreen::currentSaveRow() const {
    VersionConfigs versions = m_versions;
    if (m_activeVersion >= 1 && m_activeVersion <= 3)
        versions[m_activeVersion] = m_form.capture();
    return schoolSettingsSaveRow(basicData(), m_activeVersion, versions);
}

// --- Load

QCoro::Task<> SchoolDataScreen::_fetchSchoolData() {
    QPointer<SchoolDataScreen> self(this);
    const SchoolRepository db = *m_services.school;
    const QString schoolId = m_schoolId;
    try {
        const Json stored = co_await db.fetchSchoolRowStrict(schoolId);
        if (!self)
            co_return;
        const School school = School::fromJson(stored);
        VersionConfigs versions = resolveVersionConfigs(school);

        m_name->setText(school.name);
        m_district->setText(school.districtName);
        m_principal->setText(school.principalName);
        m_vice->setText(school.vicePrincipalName);
        m_stage = school.educationalStage.isEmpty() ? QStringLiteral("ثانوي") : school.educationalStage;
        m_stageChoice->setCurrentIndex(static_cast<int>(educationalStages().indexOf(m_stage)));
        m_activeVersion = school.activeScheduleVersion;
        m_logoUrl = school.logoUrl.value_or(QString());
        m_stateLogoUrl = school.stateLogoUrl.value_or(QString());
        m_showInApp = school.showTeacherScheduleInApp;
        m_stateLogoImage->setUrl(m_stateLogoUrl);
        m_schoolLogoImage->setUrl(m_logoUrl);
        m_versions = std::move(versions);
        _applyVersionToForm(m_activeVersion);
        m_storedRow = stored;
        m_baselineRow = currentSaveRow();
        setLoading(false);
        emit loaded();
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        MessageBar::failure(this, QStringLiteral("خطأ في جلب البيانات: ") + textdir::isolated(errorText(e)));
    }
}

// --- Save

SchoolBasicData SchoolDataScreen::basicData() const {
    SchoolBasicData b;
    b.name = m_name->text();
    b.districtName = m_district->text();
    b.educationalStage = m_stage;
    b.principalName = m_principal->text();
    b.viceName = m_vice->text();
    b.logoUrl = m_logoUrl;
    b.stateLogoUrl = m_stateLogoUrl;
    b.showTeacherScheduleInApp = m_showInApp;
    return b;
}

bool SchoolDataScreen::validateBasicData() {
    bool ok = true;
    for (auto it = m_requiredLabels.cbegin(); it != m_requiredLabels.cend(); ++it) {
        // Spaces count as content.
        const bool empty = it.key()->text().isEmpty();
        it.value()->setVisible(empty);
        ok = ok && !empty;
    }
    return ok;
}

// The save button lies far below the names: the first empty one (in the form's order, top to bottom and
// right to left) is scrolled into view with its caption and "مطلوب", and takes the focus. After the
// first frame, once the page is laid out.
void SchoolDataScreen::showFirstMissingField() {
    QTimer::singleShot(0, this, [this] {
        auto* scroll = findChild<QScrollArea*>(QStringLiteral("schoolDataScroll"));
        if (!scroll || !scroll->widget())
            return;
        QLineEdit* first = nullptr;
        QPoint firstAt;
        for (auto it = m_requiredLabels.cbegin(); it != m_requiredLabels.cend(); ++it) {
            if (!it.key()->text().isEmpty())
                continue;
            const QPoint at = it.key()->mapTo(scroll->widget(), QPoint(it.key()->width(), 0));
            if (!first || at.y() < firstAt.y() || (at.y() == firstAt.y() && at.x() > firstAt.x())) {
                first = it.key();
                firstAt = at;
            }
        }
        if (!first)
            return;
        scroll->ensureWidgetVisible(first, 0, first->height() * 2);
        first->setFocus(Qt::OtherFocusReason);
    });
}

QCoro::Task<> SchoolDataScreen::_saveData() {
    if (m_loading || m_saving)
        co_return;
    if (!validateBasicData()) {
        MessageBar::missingInput(this, QStringLiteral("يرجى ملء جميع الحقول المطلوبة"));
        showFirstMissingField();
        co_return;
    }
    if (m_form.workDays().isEmpty()) {
        MessageBar::missingInput(this, QStringLiteral("اختر يوم دوام واحداً على الأقل"));
        co_return;
    }
    if (const std::optional<TimingOverlap> overlap = firstTimingOverlap(m_form)) {
        // Nothing is written and the form keeps what was typed, for the user to mend.
        const auto named = [](const TimelineItem& item) {
            return (item.kind == TimelineItem::Period ? QStringLiteral("الحصة %1") : QStringLiteral("الفرصة %1"))
                .arg(item.number);
        };
        MessageBar::missingInput(this, QStringLiteral("تتداخل أوقات ") + named(overlap->first) + QStringLiteral(" (") +
                                           textdir::isolated(overlap->firstTiming) + QStringLiteral(") و") +
                                           named(overlap->second) + QStringLiteral(" (") +
                                           textdir::isolated(overlap->secondTiming) + QStringLiteral(")"));
        co_return;
    }
    m_saving = true;
    m_saveButton->setBusy(true);
    _saveCurrentFormToVersionConfig(m_activeVersion);
    Json row = schoolSettingsSaveRow(basicData(), m_activeVersion, m_versions);
    QPointer<SchoolDataScreen> self(this);
    enqueueWrite([self, row = std::move(row)]() -> QCoro::Task<> {
        return self ? self->_writeSave(row) : nothing();
    });
    co_return;
}

namespace {

// The success line of a save: how many placed periods it took off the timetable, when any.
QString savedText(int removed) {
    QString text = QStringLiteral("تم حفظ البيانات بنجاح");
    if (removed > 0)
        text += QStringLiteral("، وحُذفت ") + periodsText(removed) + QStringLiteral(" من الجدول");
    return text;
}

// The settings fields as the question about another machine's change names them, in the row's order.
QString settingsFieldLabel(const std::string& key) {
    static const std::map<std::string, QString> labels{
        {"name", QStringLiteral("اسم المدرسة")},
        {"district_name", QStringLiteral("اسم المنطقة التعليمية")},
        {"educational_stage", QStringLiteral("المرحلة التعليمية")},
        {"principal_name", QStringLiteral("مدير المدرسة")},
        {"vice_principal_name", QStringLiteral("المدير المساعد")},
        {"work_days", QStringLiteral("أيام الدوام")},
        {"periods_count", QStringLiteral("عدد الحصص في اليوم")},
        {"periods_timings", QStringLiteral("توقيت الحصص")},
        {"breaks_count", QStringLiteral("عدد الفرص في اليوم")},
        {"breaks_timings", QStringLiteral("توقيت الفرص")},
        {"breaks_after_periods", QStringLiteral("مواضع الفرص")},
        {"active_schedule_version", QStringLiteral("الجدول الحالي")},
        {"logo_url", QStringLiteral("شعار المدرسة")},
        {"state_logo_url", QStringLiteral("شعار الدولة")},
        {"show_teacher_schedule_in_app", QStringLiteral("إظهار الجدول في تطبيق المعلم")},
    };
    const auto it = labels.find(key);
    return it == labels.end() ? QString() : it->second;
}

// A field's value as that question shows it; none for the timings, the breaks' places and the logos,
// which are named without their values.
std::optional<QString> settingsFieldValue(const std::string& key, const Json& value) {
    if (key == "work_days" && value.is_array()) {
        QStringList days;
        for (const Json& day : value)
            days << changedelsewhere::valueText(day);
        return days.join(QStringLiteral("، "));
    }
    if (key == "show_teacher_schedule_in_app" && value.is_boolean())
        return value.get<bool>() ? QStringLiteral("ظاهر") : QStringLiteral("مخفي");
    if (value.is_string() || value.is_number())
        return key == "logo_url" || key == "state_logo_url" ? std::nullopt
                                                            : std::optional<QString>(changedelsewhere::valueText(value));
    if (value.is_null())
        return QString();
    return std::nullopt;
}

// What the other machine changed of the settings since the screen loaded them (`baseline` to `stored`),
// field by field, with what the user typed of the same field (`edited`): one question line each.
QStringList settingsChangedElsewhereLines(const Json& baseline, const Json& edited, const Json& stored) {
    QStringList lines;
    bool versionColumnChanged = false;
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        const std::string key = it.key();
        const Json& before = json::member(baseline, key.c_str());
        if (key == "schedule_versions_config" || before == it.value())
            continue;
        const QString label = settingsFieldLabel(key);
        if (label.isEmpty())
            continue;
        versionColumnChanged = versionColumnChanged || key == "work_days" || key == "periods_count" ||
                               key == "periods_timings" || key == "breaks_count" || key == "breaks_timings" ||
                               key == "breaks_after_periods";
        const Json& typed = json::member(edited, key.c_str());
        const bool typedHere = typed != before;
        const std::optional<QString> was = settingsFieldValue(key, before);
        const std::optional<QString> now = settingsFieldValue(key, it.value());
        const std::optional<QString> mine = settingsFieldValue(key, typed);
        if (was && now && mine) {
            lines << changedelsewhere::fieldLine(label, *was, *now, typedHere ? mine : std::nullopt);
            continue;
        }
        lines << label + (typedHere ? QStringLiteral(": غيّره الجهاز الآخر، وغيّرته هنا أيضاً")
                                    : QStringLiteral(": غيّره الجهاز الآخر"));
    }
    // Another version's days, periods or breaks (the active one's stand in the columns above).
    const Json& storedDoc = json::member(stored, "schedule_versions_config");
    const Json& baseDoc = json::member(baseline, "schedule_versions_config");
    if (storedDoc.is_object()) {
        const Json& active = json::member(stored, "active_schedule_version");
        for (auto it = storedDoc.begin(); it != storedDoc.end(); ++it) {
            if (json::member(baseDoc, it.key().c_str()) == it.value())
                continue;
            if (active.is_number_integer() && std::to_string(active.get<int>()) == it.key() && versionColumnChanged)
                continue;
            lines << QStringLiteral("إعدادات جدول ") + QString::fromStdString(it.key()) +
                         QStringLiteral(": غيّرها الجهاز الآخر");
        }
    }
    return lines;
}

}  // namespace

QCoro::Task<> SchoolDataScreen::_writeSave(Json row) {
    QPointer<SchoolDataScreen> self(this);
    const SchoolRepository db = *m_services.school;
    const QString schoolId = m_schoolId;
    TeachersProvider* teachers = m_services.teachers;
    const Json expected = expectedFor(row);
    // A week with fewer days or periods than the stored one takes the periods placed outside it off the
    // timetable: counted first by a dry run and asked about, never removed unsaid.
    const bool weekShrinks = m_storedRow.is_object() &&
                             (json::member(row, "work_days") != json::member(m_storedRow, "work_days") ||
                              json::member(row, "periods_count") != json::member(m_storedRow, "periods_count"));
    bool changedElsewhere = false;
    try {
        bool go = true;
        if (weekShrinks) {
            const SchoolSettingsSaveResult would = co_await db.saveSchoolSettings(schoolId, row, true, expected, false, true);
            if (!self)
                co_return;
            if (const int removed = would.slotsRemoved(); removed > 0) {
                // The dual's adjective and pronoun agree with it: "حصتين موضوعتين … فيحذفهما".
                const bool two = removed == 2;
                const QString text =
                    QStringLiteral("أيام الدوام أو عدد الحصص الجديدة تُخرج ") + periodsText(removed, arabiccount::Case::Object) +
                    (two ? QStringLiteral(" موضوعتين في الجدول %1 من الأسبوع، فيحذفهما الحفظ من الجدول. هل تريد المتابعة؟")
                         : QStringLiteral(" موضوعة في الجدول %1 من الأسبوع، فيحذفها الحفظ من الجدول. هل تريد المتابعة؟"))
                        .arg(json::intOf(json::member(row, "active_schedule_version")).value_or(1));
                // A red answer: "إلغاء" is Enter's answer, the timetable kept.
                go = co_await ConfirmDialog::ask(this, QStringLiteral("حذف حصص من الجدول"), text,
                                                 QStringLiteral("حفظ وحذف الحصص"));
                if (!self)
                    co_return;
            }
        }
        if (go) {
            // Against the row as this screen holds it: another machine's settings are never written over unsaid.
            const SchoolSettingsSaveResult saved = co_await db.saveSchoolSettings(schoolId, row, true, expected);
            if (!self)
                co_return;
            noteWritten(row);
            MessageBar::success(this, savedText(saved.slotsRemoved()));
            teachers->fetchTeachers(schoolId);
        }
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        if (BackendError::isRowChangedElsewhere(e))
            changedElsewhere = true;
        else
            MessageBar::failure(this, QStringLiteral("فشل الحفظ: ") + textdir::isolated(errorText(e)));
    }
    if (changedElsewhere) {
        // The saving flag stays until the question is answered: the save is still under way.
        co_await _resolveSaveConflict(row);
        if (!self)
            co_return;
    }
    m_saving = false;
    m_saveButton->setBusy(false);
}

QCoro::Task<> SchoolDataScreen::_resolveSaveConflict(Json row) {
    QPointer<SchoolDataScreen> self(this);
    const SchoolRepository db = *m_services.school;
    const QString schoolId = m_schoolId;
    TeachersProvider* teachers = m_services.teachers;
    const Json baseline = m_baselineRow;
    if (row == baseline) {
        // Nothing of the user's would be lost: what the other machine stored comes in instead.
        co_await _fetchSchoolData();
        if (self)
            MessageBar::info(this, QStringLiteral("غيّر جهاز آخر إعدادات المدرسة منذ فتح هذه الشاشة، فأُعيد تحميلها ولم "
                                                  "يُحفظ شيء"));
        co_return;
    }
    for (;;) {
        // "حفظ فوقه" writes what the user changed here onto what is stored now, and nothing else.
        Json over;
        Json expected = Json::object();
        SchoolSettingsSaveResult would;
        Json storedRow;
        try {
            const Json stored = co_await db.fetchSchoolRowStrict(schoolId);
            storedRow = storedSettingsSaveRow(School::fromJson(stored));
            over = settingsSaveOverRow(baseline, row, storedRow);
            for (auto it = over.begin(); it != over.end(); ++it)
                expected[it.key()] = json::member(stored, it.key().c_str());
            // What the save would remove of the timetable as it is stored now.
            would = co_await db.saveSchoolSettings(schoolId, over, true, expected, false, true);
        } catch (const std::exception& e) {
            if (!self)
                co_return;
            if (BackendError::isRowChangedElsewhere(e))
                continue;
            MessageBar::failure(this, QStringLiteral("فشل الحفظ: ") + textdir::isolated(errorText(e)));
            co_return;
        }
        if (!self)
            co_return;
        const int removed = would.slotsRemoved();
        QString text = QStringLiteral("غيّر جهاز آخر إعدادات المدرسة منذ فتح هذه الشاشة:");
        for (const QString& line : settingsChangedElsewhereLines(baseline, row, storedRow))
            text += QStringLiteral("\n• ") + line;
        text += QStringLiteral("\n«حفظ فوقه» يكتب ما غيّرته في هذه الشاشة فوق ما حُفظ هناك، ويبقي ما لم تغيّره كما حفظه "
                               "الجهاز الآخر");
        text += removed > 0 ? QStringLiteral("، ويحذف ") + periodsText(removed, arabiccount::Case::Object) +
                                  QStringLiteral(" من الجدول.")
                            : QStringLiteral(".");
        const QList<ConfirmDialog::Choice> choices = changedElsewhereChoices(QStringLiteral("حفظ فوقه"));
        const int answer = co_await ConfirmDialog::choose(this, QStringLiteral("تغيّرت إعدادات المدرسة"), text, choices, 0);
        if (!self || answer == 0)
            co_return;
        if (answer == 1) {
            co_await _fetchSchoolData();
            co_return;
        }
        std::optional<SchoolSettingsSaveResult> saved;
        try {
            saved = co_await db.saveSchoolSettings(schoolId, over, true, expected);
        } catch (const std::exception& e) {
            if (!self)
                co_return;
            if (BackendError::isRowChangedElsewhere(e))
                continue;
            MessageBar::failure(this, QStringLiteral("فشل الحفظ: ") + textdir::isolated(errorText(e)));
            co_return;
        }
        if (!self)
            co_return;
        // The screen shows what is stored now: the user's changes with the other machine's.
        co_await _fetchSchoolData();
        if (!self)
            co_return;
        MessageBar::success(this, savedText(saved->slotsRemoved()));
        teachers->fetchTeachers(schoolId);
        co_return;
    }
}

// --- Writes of the row, one after another

void SchoolDataScreen::enqueueWrite(std::function<QCoro::Task<>()> write) {
    m_writes.push_back(std::move(write));
    if (!m_draining)
        drainWrites();
}

QCoro::Task<> SchoolDataScreen::drainWrites() {
    QPointer<SchoolDataScreen> self(this);
    m_draining = true;
    while (!m_writes.empty()) {
        std::function<QCoro::Task<>()> write = std::move(m_writes.front());
        m_writes.pop_front();
        co_await write();
        if (!self)
            co_return;
        emit writeFinished();
    }
    m_draining = false;
}

QCoro::Task<> SchoolDataScreen::_writesSettled() {
    QPointer<SchoolDataScreen> self(this);
    while (self && (m_draining || !m_writes.empty()))
        co_await emittedOrGone(this, &SchoolDataScreen::writeFinished);
}
