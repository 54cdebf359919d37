/*
 * Implements the timetable's lock dialogs. Two choice prompts are built on ConfirmDialog, a reason
 * dialog offers preset chips, period and all-days options and a free text, and a lesson sheet
 * lists lines to pick from. Each dialog is opened through answerOnClose, so the caller co_awaits a
 * Task that resolves when the dialog closes. The Task yields None or an empty answer when the
 * dialog is cancelled or destroyed first. The reason dialog keeps its choices in m_selected,
 * m_double and m_allDays, and after every user change redraw copies that state back onto all its
 * controls.
 */
#include "ui/timetable/lock_dialogs.h"
#include "ui/widgets/text_direction.h"

#include "ui/widgets/divider_line.h"
#include "logic/timetable/timetable_lock_actions.h"
#include "ui/widgets/dialog_keys.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/message_bar.h"
#include "ui/theme/theme.h"
#include "ui/timetable/dialog_answer.h"
#include "ui/widgets/flow_layout.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A checkable, choice-styled button. Qt toggles it on a click, but redraw then overwrites its
// checked state from the dialog's own state.
QPushButton* chip(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setCheckable(true);
    b->setCursor(Qt::PointingHandCursor);
    markChoiceButton(b);
    b->setStyleSheet(theme::styles::chip(theme::colors::chipCheckedBlue(), theme::colors::info(),
                                         theme::colors::chipCheckedText()));
    return b;
}

}  // namespace

QCoro::Task<LockChoice> lockdialogs::chooseLockAction(QWidget* parent) {
    // None is the dialog's default answer when no button closes it, and it is also the value used
    // when the dialog is destroyed. It is kept apart from the explicit Cancel, yet both end as
    // LockChoice::None.
    enum { None, Cancel, WithReason, Plain };
    QList<ConfirmDialog::Choice> choices;
    choices.append({ConfirmDialog::kCancel, Cancel, ConfirmDialog::Look::Text});
    choices.append({QStringLiteral("قفل مع سبب"), WithReason, ConfirmDialog::Look::FilledOrange});
    choices.append({QStringLiteral("قفل بدون سبب"), Plain, ConfirmDialog::Look::FilledRed});
    const QIcon icon = theme::icon(QStringLiteral("lock"), theme::red700());
    QPointer<ConfirmDialog> dialog =
        new ConfirmDialog(parent, QStringLiteral("قفل الحصة"), QStringLiteral("اختر طريقة القفل:"), choices, None, icon);
    dialog->setObjectName(QStringLiteral("lockChoiceDialog"));
    const int answer = co_await answerOnClose(dialog, &ConfirmDialog::answer, int(None));
    // Any other answer, Cancel included, gives LockChoice::None.
    co_return answer == WithReason ? LockChoice::WithReason : answer == Plain ? LockChoice::Plain : LockChoice::None;
}

QCoro::Task<UnlockChoice> lockdialogs::chooseUnlockAction(QWidget* parent, std::optional<QString> currentReason) {
    // Same scheme as chooseLockAction: None is the default and the destroyed value, and Cancel
    // also ends as UnlockChoice::None.
    enum { None, Cancel, Edit, Open };
    QList<ConfirmDialog::Choice> choices;
    choices.append({ConfirmDialog::kCancel, Cancel, ConfirmDialog::Look::Text});
    choices.append({QStringLiteral("تعديل السبب"), Edit, ConfirmDialog::Look::Outlined});
    choices.append({QStringLiteral("فتح"), Open, ConfirmDialog::Look::FilledGreen});
    const QIcon icon = theme::icon(QStringLiteral("lock_open"), theme::green700());
    QPointer<ConfirmDialog> dialog = new ConfirmDialog(parent, QStringLiteral("الحصة مقفلة"),
                                                       QStringLiteral("هل تريد إتاحة هذه الحصة للتدريس؟"), choices, None,
                                                       icon);
    dialog->setObjectName(QStringLiteral("unlockDialog"));
    // The reason line goes in at index 1 of the dialog's column, right after its first item. This
    // happens only when the layout is a QVBoxLayout; otherwise the label is not placed in the
    // layout.
    if (currentReason) {
        QLabel* line = textdir::plainLabel(QStringLiteral("السبب الحالي: ") + *currentReason, dialog);
        line->setObjectName(QStringLiteral("currentReason"));
        line->setWordWrap(true);
        line->setStyleSheet(QStringLiteral("font-weight: bold; margin-bottom: 6px;"));
        if (auto* column = qobject_cast<QVBoxLayout*>(dialog->layout()))
            column->insertWidget(1, line);
    }
    const int answer = co_await answerOnClose(dialog, &ConfirmDialog::answer, int(None));
    co_return answer == Edit ? UnlockChoice::EditReason : answer == Open ? UnlockChoice::Open : UnlockChoice::None;
}

// --- LockReasonDialog

LockReasonDialog::LockReasonDialog(QWidget* parent, LockReasonRequest request)
    : QDialog(parent ? parent->window() : nullptr) {
    // The dialog is parented to the parent's top-level window, or to nothing when parent is null,
    // so it lives until that window is destroyed or ask's deleteLater runs.
    setObjectName(QStringLiteral("lockReasonDialog"));
    textdir::setWindowTitle(this, request.dialogTitle);
    setModal(true);
    setLayoutDirection(Qt::RightToLeft);
    setMinimumWidth(440);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    auto* head = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(theme::icon(QStringLiteral("edit_note"), theme::blue700()).pixmap(24, 24));
    QLabel* title = textdir::plainLabel(request.dialogTitle, this);
    title->setObjectName(QStringLiteral("lockReasonTitle"));
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold;"));
    head->addWidget(icon);
    head->addWidget(title, 1);
    column->addLayout(head);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(12);
    auto* prompt = new QLabel(QStringLiteral("اختر سبباً من القائمة أو اكتب سبباً مخصصاً:"), content);
    prompt->setStyleSheet(QStringLiteral("font-weight: bold;"));
    body->addWidget(prompt);

    auto* presetsHost = new QWidget(content);
    auto* presets = new FlowLayout(presetsHost, 8);
    // Each chip's click calls choosePreset with its text. m_presets maps text to chip so that
    // redraw can check the one equal to m_selected; a repeated preset text keeps only its last
    // chip in the map.
    for (const QString& text : presetLockReasons()) {
        QPushButton* b = chip(text, presetsHost);
        b->setObjectName(QStringLiteral("presetChip"));
        connect(b, &QPushButton::clicked, this, [this, text] { choosePreset(text); });
        presets->addWidget(b);
        m_presets.insert(text, b);
    }
    body->addWidget(presetsHost);

    auto* periods = new QHBoxLayout;
    periods->setSpacing(8);
    m_single = chip(QStringLiteral("حصة مفردة"), content);
    m_single->setObjectName(QStringLiteral("singleChip"));
    m_doubleChip = chip(QStringLiteral("حصة مزدوجة"), content);
    m_doubleChip->setObjectName(QStringLiteral("doubleChip"));
    // Both period chips set m_double and redraw, which checks exactly one of them. Clicking the
    // chip that is already checked therefore leaves it checked, even though Qt had just unchecked
    // it.
    connect(m_single, &QPushButton::clicked, this, [this] {
        m_double = false;
        redraw();
    });
    connect(m_doubleChip, &QPushButton::clicked, this, [this] {
        m_double = true;
        redraw();
    });
    periods->addWidget(m_single);
    periods->addWidget(m_doubleChip);
    periods->addStretch(1);
    body->addLayout(periods);

    m_allDaysBox = new QCheckBox(QStringLiteral("تكرار في جميع الأيام"), content);
    m_allDaysBox->setObjectName(QStringLiteral("allDaysBox"));
    // redraw's own setChecked would call this handler again, so the guard ignores toggles made
    // while redrawing.
    connect(m_allDaysBox, &QCheckBox::toggled, this, [this](bool on) {
        if (m_redrawing)
            return;
        m_allDays = on;
        redraw();
    });
    body->addWidget(m_allDaysBox);

    auto* fieldLabel = new QLabel(QStringLiteral("أو اكتب سبباً مخصصاً"), content);
    fieldLabel->setStyleSheet(
        theme::styles::textIn(theme::colors::captionText()) + QStringLiteral(" font-size: 12px;"));
    m_field = new QLineEdit(content);
    m_field->setObjectName(QStringLiteral("reasonField"));
    m_field->setPlaceholderText(QStringLiteral("مثال: رحلة مدرسية، ندوة، ..."));
    m_field->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 4px; padding: 8px; }")
                               .arg(theme::css(theme::colors::inputBorder())));
    // textEdited fires only for user edits, not for setText. Typing exactly a preset's text
    // therefore selects that chip, and clearing the field deselects every chip. m_selected keeps
    // the untrimmed text.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_selected = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
        redraw();
    });
    // Return in the field confirms, just as the button does; both buttons have autoDefault off, so
    // neither of them reacts to Enter.
    connect(m_field, &QLineEdit::returnPressed, this, &LockReasonDialog::confirm);
    body->addWidget(fieldLabel);
    body->addWidget(m_field);
    body->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(ConfirmDialog::kCancel, this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAutoDefault(false);
    cancel->setStyleSheet(theme::styles::textButton(theme::colors::captionText()));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_confirm = new QPushButton(request.confirmLabel, this);
    m_confirm->setObjectName(QStringLiteral("confirmButton"));
    m_confirm->setAutoDefault(false);
    m_confirm->setStyleSheet(theme::styles::filledButton(theme::colors::danger(), theme::colors::dangerHover()));
    connect(m_confirm, &QPushButton::clicked, this, &LockReasonDialog::confirm);
    buttons->addWidget(cancel);
    buttons->addWidget(m_confirm);
    column->addLayout(buttons);

    // A non-empty initial reason fills the field and selects the chip whose text equals it, if
    // there is one.
    const QString initial = request.initialReason.value_or(QString());
    m_field->setText(initial);
    if (!initial.isEmpty())
        m_selected = initial;
    redraw();
    // The width follows the size hint, and the height gets 40 extra pixels but is capped at 560.
    resize(sizeHint().width(), std::min(sizeHint().height() + 40, 560));
}

QString LockReasonDialog::reasonText() const {
    return m_field->text();
}

// Clicking the selected chip again clears both the selection and the field; any other chip puts
// its own text in the field.
void LockReasonDialog::choosePreset(const QString& text) {
    if (m_selected == text) {
        m_selected.reset();
        m_field->clear();
    } else {
        m_selected = text;
        m_field->setText(text);
    }
    redraw();
}

void LockReasonDialog::redraw() {
    // The flag stays true only while controls are being set from state, which keeps the toggled
    // handler out.
    m_redrawing = true;
    for (auto it = m_presets.cbegin(); it != m_presets.cend(); ++it)
        it.value()->setChecked(m_selected == it.key());
    m_single->setChecked(!m_double);
    m_doubleChip->setChecked(m_double);
    m_allDaysBox->setChecked(m_allDays);
    m_redrawing = false;
}

void LockReasonDialog::confirm() {
    // The text is trimmed for both the test and the answer, so "  trip " answers "trip" and a
    // field of spaces is refused. A double period gives 2 periods, otherwise 1.
    const QString reason = m_field->text().trimmed();
    if (reason.isEmpty()) {
        MessageBar::missingInput(this, QStringLiteral("يرجى إدخال سبب القفل"));
        return;
    }
    // m_answer is set only here, so a cancelled or closed dialog answers an empty optional.
    m_answer = LockReasonAnswer{reason, m_double ? 2 : 1, m_allDays};
    accept();
}

QCoro::Task<std::optional<LockReasonAnswer>> LockReasonDialog::ask(QWidget* parent, LockReasonRequest request) {
    QPointer<LockReasonDialog> dialog = new LockReasonDialog(parent, request);
    // The empty optional is also the result when the dialog is destroyed before it closes.
    const std::optional<LockReasonAnswer> gone;
    auto answer = co_await answerOnClose(dialog, &LockReasonDialog::answer, gone);
    co_return answer;
}

// --- LessonSheetDialog

LessonSheetDialog::LessonSheetDialog(QWidget* parent, const QString& title, const QList<LessonSheetLine>& lines)
    : QDialog(parent ? parent->window() : nullptr) {
    setObjectName(QStringLiteral("lessonSheet"));
    textdir::setWindowTitle(this, title);
    setModal(true);
    setLayoutDirection(Qt::RightToLeft);
    setMinimumWidth(420);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 12);
    column->setSpacing(8);
    QLabel* titleLabel = textdir::plainLabel(title, this);  // it names the teacher
    titleLabel->setObjectName(QStringLiteral("lessonSheetTitle"));
    titleLabel->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold;"));
    titleLabel->setWordWrap(true);
    column->addWidget(titleLabel);
    column->addWidget(dividerLine(this, theme::grey300()));
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("lessonSheetList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSpacing(2);
    // The current line in a light blue with the text's own colour: readable with or without the focus.
    m_list->setStyleSheet(QStringLiteral("QListWidget::item { padding: 6px; border-bottom: 1px solid %1; color: %2; }"
                                         " QListWidget::item:hover { background: %3; }"
                                         " QListWidget::item:selected { background: %4; color: %2; }")
                              .arg(theme::css(theme::colors::rowDivider()), theme::css(theme::colors::text()),
                                   theme::css(theme::colors::neutralGround()), theme::css(theme::colors::infoGround())));
    for (const LessonSheetLine& line : lines) {
        // Each lesson becomes one three-line item: title, classes, periods.
        auto* item = new QListWidgetItem(line.title + QLatin1Char('\n') + line.classes + QLatin1Char('\n') + line.periods);
        item->setTextAlignment(Qt::AlignLeading | Qt::AlignVCenter);
        m_list->addItem(item);
    }
    const auto choose = [this](QListWidgetItem* item) {
        // Items are added in the order of lines, so the row number is the index into lines that
        // ask yields.
        m_chosen = m_list->row(item);
        accept();
    };
    connect(m_list, &QListWidget::itemClicked, this, choose);
    // Enter on the current line chooses it too (Space as well, in eventFilter).
    connect(m_list, &QListWidget::itemActivated, this, choose);
    // The filter is what lets Space choose the current line; see eventFilter.
    m_list->installEventFilter(this);
    // The first row becomes current so that Enter or Space work right away. An empty list has no
    // current row, and eventFilter then ignores Space.
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
    m_list->setFocus();
    column->addWidget(m_list, 1);

    // As high as its lines, at most 80 % of the window.
    int linesHeight = 2 * m_list->frameWidth();
    // The lines' height is the sum of the row hints, plus the spacing on both sides of each row
    // and the list frame at top and bottom.
    for (int i = 0; i < m_list->count(); ++i)
        linesHeight += m_list->sizeHintForRow(i) + 2 * m_list->spacing();
    const QWidget* window = parent ? parent->window() : nullptr;
    // The limit is 80 % of the window's height, 600 without a window, and never below 160. A 500
    // pixel window gives 400, and a 150 pixel window gives 120, which is raised to 160.
    const int limit = std::max(160, window ? int(window->height() * 0.8) : 600);
    // The list's minimum is the lines' height, capped by what the limit leaves once the dialog's
    // other parts are taken off (the dialog's hint minus the list's hint).
    m_list->setMinimumHeight(std::min(linesHeight, limit - (sizeHint().height() - m_list->sizeHint().height())));
    setMaximumHeight(limit);
    // The width is 480, and the height is the hint clamped between 160 and the limit.
    resize(480, std::clamp(sizeHint().height(), 160, limit));
}

bool LessonSheetDialog::eventFilter(QObject* watched, QEvent* event) {
    // Space is consumed only when there is a current line; any other key or event goes to the base
    // filter.
    if (watched == m_list && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space && m_list->currentIndex().isValid()) {
        m_chosen = m_list->currentRow();
        accept();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

QCoro::Task<std::optional<int>> LessonSheetDialog::ask(QWidget* parent, QString title, QList<LessonSheetLine> lines) {
    // m_chosen is set only by a click, activation or Space, so Escape or closing yields an empty
    // optional, as does destruction.
    QPointer<LessonSheetDialog> dialog = new LessonSheetDialog(parent, title, lines);
    const std::optional<int> gone;
    auto answer = co_await answerOnClose(dialog, &LessonSheetDialog::chosen, gone);
    co_return answer;
}
