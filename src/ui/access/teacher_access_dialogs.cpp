#include "ui/access/teacher_access_dialogs.h"
#include "logic/access/teacher_credentials.h"

#include "platform/backend_error.h"
#include "platform/dialog_closing.h"
#include "ui/theme/theme.h"
#include "ui/widgets/content_height.h"
#include "ui/widgets/dialog_keys.h"
#include "ui/widgets/text_direction.h"
#include "utils/latin_digits.h"

#include <QCoroSignal>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QValidator>

namespace {

constexpr int kListedSkippedNames = 25;

QLabel* wrapped(const QString& text, const QString& style = {}) {
    QLabel* label = textdir::plainLabel(text);  // teachers' names among them
    label->setWordWrap(true);
    if (!style.isEmpty())
        label->setStyleSheet(style);
    return label;
}

}  // namespace

AccessDialog::AccessDialog(QWidget* parent, const QString& title, const QIcon& titleIcon) : QDialog(parent) {
    textdir::setWindowTitle(this, title);
    setModal(true);
    setMinimumWidth(440);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 14);
    column->setSpacing(12);
    auto* head = new QHBoxLayout;
    if (!titleIcon.isNull()) {
        auto* icon = new QLabel;
        icon->setPixmap(titleIcon.pixmap(26, 26));
        head->addWidget(icon);
    }
    QLabel* heading = textdir::plainLabel(title);  // a teacher's name in it
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setWordWrap(true);
    QFont font = heading->font();
    font.setBold(true);
    font.setPointSize(font.pointSize() + 2);
    heading->setFont(font);
    head->addWidget(heading, 1);
    column->addLayout(head);
    m_content = new QVBoxLayout;
    m_content->setSpacing(8);
    column->addLayout(m_content, 1);
    m_buttons = new QHBoxLayout;
    m_buttons->addStretch();
    column->addLayout(m_buttons);
    // A reason said under a field shows whole, and the note above it keeps its lines and place.
    followContentHeight(this);
}

QPushButton* AccessDialog::addAnswer(const QString& label, int answer, Look look) {
    auto* button = new QPushButton(label);
    switch (look) {
    case Look::Text:
        button->setFlat(true);
        break;
    case Look::Filled:
        button->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: white; border-radius: 8px; padding: 6px 16px; }"
                           "QPushButton:disabled { background: %2; }")
                .arg(theme::primary().name(), theme::css(theme::colors::disabledAction())));
        break;
    case Look::Orange:
        button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 8px; padding: 6px 16px; font-weight: bold; }")
                                  .arg(theme::css(theme::colors::caution())));
        // The orange answer overwrites stored data: Enter keeps to "إلغاء".
        markDestructive(button);
        break;
    }
    connect(button, &QPushButton::clicked, this, [this, answer] { done(answer); });
    m_buttons->addWidget(button);
    return button;
}

QPushButton* AccessDialog::button(const QString& label) const {
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->text() == label)
            return b;
    return nullptr;
}

QCoro::Task<int> AccessDialog::run(AccessDialog* dialog) {
    QPointer<AccessDialog> guard = dialog;
    dialog->open();
    const std::optional<int> closed = co_await dialogClosing(dialog);
    const int answer = closed.value_or(QDialog::Rejected);
    if (guard)
        guard->deleteLater();
    co_return answer;
}

namespace {

// The login number field takes what the number can hold: a keystroke or a paste that would put a letter
// or a sixteenth digit in it is refused whole, never cut to fit, and the dialog says why.
class LoginNumberValidator : public QValidator {
public:
    LoginNumberValidator(QObject* parent, std::function<void(const QString&)> refused)
        : QValidator(parent), m_refused(std::move(refused)) {}
    State validate(QString& input, int&) const override {
        // Digits typed on an Arabic keyboard are the number's digits, kept as the Latin ones it is stored in.
        const QString latin = latinDigits(input);
        if (isLoginNumberInput(latin)) {
            input = latin;
            return Acceptable;
        }
        if (m_refused)
            m_refused(refusalOf(input));
        return Invalid;
    }

private:
    static QString refusalOf(const QString& input) {
        for (const QChar c : latinDigits(input))
            if (!(c >= u'0' && c <= u'9') && c != u'+' && c != u' ' && c != u'-')
                return QStringLiteral("لم يُقبل ما أُدخل: رقم الدخول أرقام فقط، ويُسمح بعلامة + والمسافات والشرطات");
        return QStringLiteral("لم يُقبل ما أُدخل: رقم الدخول %1 رقماً على الأكثر").arg(kLoginNumberDigitsAtMost);
    }

    std::function<void(const QString&)> m_refused;
};

}  // namespace

TeacherPhoneDialog::TeacherPhoneDialog(QWidget* parent, const QString& teacherName, const QString& currentNumber,
                                       SaveStep save)
    : AccessDialog(parent, QStringLiteral("رقم الدخول — ") + textdir::isolated(teacherName)), m_opened(currentNumber),
      m_saveStep(std::move(save)) {
    setObjectName(QStringLiteral("teacherPhoneDialog"));
    content()->addWidget(wrapped(QStringLiteral("مع مفتاح الدولة بدون +. لا يُسمح بتكرار الرقم بين المعلمين. اترك الحقل فارغاً لإزالة الرقم."),
                                 theme::styles::textIn(theme::colors::mutedText())));
    content()->addWidget(new QLabel(QStringLiteral("رقم الجوال")));
    m_field = new QLineEdit(currentNumber);
    m_field->setObjectName(QStringLiteral("teacherPhoneField"));
    m_field->setValidator(new LoginNumberValidator(m_field, [this](const QString& why) { _say(why); }));
    m_field->setLayoutDirection(Qt::LeftToRight);
    m_field->setAlignment(Qt::AlignLeft);
    m_field->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    content()->addWidget(m_field);
    // Teachers' names among the reasons.
    m_problem = textdir::plainLabel(QString());
    m_problem->setObjectName(QStringLiteral("teacherPhoneProblem"));
    m_problem->setWordWrap(true);
    m_problem->setStyleSheet(theme::styles::textIn(theme::colors::failure()));
    m_problem->hide();
    content()->addWidget(m_problem);
    connect(m_field, &QLineEdit::textEdited, this, [this] { _say(QString()); });
    addAnswer(QStringLiteral("إلغاء"), 0);
    QPushButton* saveButton = addAnswer(QStringLiteral("حفظ"), 1, Look::Filled);
    saveButton->setDefault(true);
    // Closes once the number is stored, not at the press.
    disconnect(saveButton, &QPushButton::clicked, this, nullptr);
    connect(saveButton, &QPushButton::clicked, this, [this] { _save(); });
}

QString TeacherPhoneDialog::problem() const {
    return m_problem->isHidden() ? QString() : textdir::plain(m_problem->text());
}

void TeacherPhoneDialog::_say(const QString& text) {
    m_problem->setText(text);
    m_problem->setVisible(!text.isEmpty());
}

void TeacherPhoneDialog::reject() {
    // A number being stored is stored or refused before the dialog goes: its answer is said here.
    if (!m_saving)
        AccessDialog::reject();
}

QCoro::Task<> TeacherPhoneDialog::_save() {
    if (m_saving)
        co_return;
    // The number as it opened (a refused paste leaves it so): nothing to write, and nothing said.
    if (latinDigits(m_field->text()).trimmed() == latinDigits(m_opened).trimmed()) {
        done(kNothingToWrite);
        co_return;
    }
    if (!m_saveStep) {
        done(1);
        co_return;
    }
    QPointer<TeacherPhoneDialog> self(this);
    m_saving = true;
    _say(QString());
    for (QPushButton* b : findChildren<QPushButton*>())
        b->setEnabled(false);
    const SaveStep step = m_saveStep;
    std::optional<QString> refusal;
    try {
        QCoro::Task<std::optional<QString>> saving = step(m_field->text());
        refusal = co_await saving;
    } catch (const std::exception& e) {
        refusal = errorText(e);
    }
    if (!self)
        co_return;
    m_saving = false;
    for (QPushButton* b : findChildren<QPushButton*>())
        b->setEnabled(true);
    if (!refusal) {
        done(1);
        co_return;
    }
    _say(textdir::isolated(*refusal));
    m_field->setFocus();
}

QCoro::Task<std::optional<QString>> askTeacherPhone(QWidget* parent, QString teacherName, QString currentNumber,
                                                    TeacherPhoneDialog::SaveStep save) {
    auto* dialog = new TeacherPhoneDialog(parent, teacherName, currentNumber, std::move(save));
    QPointer<QLineEdit> field = dialog->field();
    const int answer = co_await AccessDialog::run(dialog);
    if (answer != 1 || !field)
        co_return std::nullopt;
    co_return field->text();
}

QCoro::Task<bool> confirmBulkPins(QWidget* parent, int valid, int missing) {
    auto* dialog = new AccessDialog(parent, QStringLiteral("توليد رموز دخول عشوائية لجميع المعلمين"),
                                    theme::icon(QStringLiteral("warning"), theme::orange800(), 26));
    dialog->setObjectName(QStringLiteral("bulkPinsDialog"));
    auto* notice = wrapped(QStringLiteral("تنبيه مهم:\n\n"
                                          "• يُولَّد رمز دخول جديد (6 أرقام) ويُحفظ في النظام فقط للمعلمين الذين لديهم رقم جوال مسجّل (مع مفتاح الدولة، بدون +).\n\n"
                                          "• المعلمون الذين لا يملكون رقماً لن يُحدَّثوا — يجب إضافة رقم الجوال لكل معلم أولاً ثم إعادة التوليد."),
                           QStringLiteral("background: %1; color: %2; border-radius: 8px; padding: 10px;").arg(theme::css(theme::colors::warningGround()), theme::css(theme::colors::noticeText())));
    dialog->content()->addWidget(notice);
    auto* validLine = new QLabel(QStringLiteral("يملكون رقماً صالحاً: %1 معلم").arg(valid));
    validLine->setObjectName(QStringLiteral("bulkPinsValid"));
    auto* missingLine = new QLabel(QStringLiteral("بدون رقم (سيُتخطّون): %1").arg(missing));
    missingLine->setObjectName(QStringLiteral("bulkPinsMissing"));
    dialog->content()->addWidget(validLine);
    dialog->content()->addWidget(missingLine);
    dialog->addAnswer(QStringLiteral("إلغاء"), 0);
    QPushButton* generate = dialog->addAnswer(QStringLiteral("متابعة والتوليد"), 1, AccessDialog::Look::Filled);
    generate->setEnabled(valid != 0);
    // Every teacher's PIN in use is replaced: Enter keeps to "إلغاء".
    markDestructive(generate);
    auto answer = co_await AccessDialog::run(dialog);
    co_return answer == 1;
}

QStringList skippedNameLines(const QStringList& names) {
    QStringList lines;
    for (qsizetype i = 0; i < names.size() && i < kListedSkippedNames; ++i)
        lines << QStringLiteral("• ") + names.at(i);
    if (names.size() > kListedSkippedNames)
        lines << QStringLiteral("… و %1 اسماً إضافياً").arg(names.size() - kListedSkippedNames);
    return lines;
}

QCoro::Task<void> showBulkPinsResult(QWidget* parent, BulkPinGenerationResult result) {
    auto* dialog = new AccessDialog(parent, QStringLiteral("تم التوليد"),
                                    theme::icon(QStringLiteral("check_circle"), theme::green800(), 26));
    dialog->setObjectName(QStringLiteral("bulkPinsResult"));
    auto* body = new QWidget;
    auto* lines = new QVBoxLayout(body);
    lines->setContentsMargins(0, 0, 0, 0);
    auto* updated = wrapped(QStringLiteral("تم تحديث رموز الدخول لـ %1 معلم.").arg(result.updatedCount));
    updated->setObjectName(QStringLiteral("bulkPinsUpdated"));
    lines->addWidget(updated);
    if (result.skippedCount > 0) {
        auto* skipped = wrapped(QStringLiteral("تم تخطي %1 معلماً لعدم وجود رقم جوال:").arg(result.skippedCount),
                                QStringLiteral("font-weight: bold;"));
        lines->addWidget(skipped);
        auto* names = wrapped(skippedNameLines(result.skippedNames).join(u'\n'));
        names->setObjectName(QStringLiteral("bulkPinsSkippedNames"));
        lines->addWidget(names);
    }
    lines->addStretch();
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(body);
    scroll->setMinimumHeight(std::min(body->sizeHint().height() + 4, 420));
    dialog->content()->addWidget(scroll);
    dialog->addAnswer(QStringLiteral("حسناً"), 1, AccessDialog::Look::Filled);
    co_await AccessDialog::run(dialog);
}

QCoro::Task<std::optional<BulkPhoneChoice>> chooseBulkPhones(QWidget* parent) {
    auto* dialog = new AccessDialog(parent, QStringLiteral("توليد أرقام دخول (12 رقم)"));
    dialog->setObjectName(QStringLiteral("bulkPhonesDialog"));
    dialog->content()->addWidget(wrapped(
        QStringLiteral("يُولَّد رقم مكوّن من 12 رقماً عشوائياً لكل معلم، مع ضمان عدم التكرار على مستوى المدرسة.\n\n"
                       "• للفارغين فقط: يُتخطّى من لديه رقم صالح.\n"
                       "• استبدال الجميع: يُستبدل رقم كل معلم (يُحدَّث pin_hash تلقائياً إن وُجد رمز دخول).")));
    dialog->addAnswer(QStringLiteral("إلغاء"), 0);
    dialog->addAnswer(QStringLiteral("للفارغين فقط"), 1, AccessDialog::Look::Filled);
    dialog->addAnswer(QStringLiteral("استبدال الجميع"), 2, AccessDialog::Look::Orange);
    const int answer = co_await AccessDialog::run(dialog);
    if (answer == 1)
        co_return BulkPhoneChoice::onlyMissing;
    if (answer == 2)
        co_return BulkPhoneChoice::replaceAll;
    co_return std::nullopt;
}

QCoro::Task<bool> showGeneratedPin(QWidget* parent, QString teacherName, QString pin) {
    auto* dialog = new AccessDialog(parent, QStringLiteral("تم التوليد"),
                                    theme::icon(QStringLiteral("check_circle"), theme::green800(), 26));
    dialog->setObjectName(QStringLiteral("generatedPinDialog"));
    QLabel* name = textdir::plainLabel(textdir::isolated(teacherName));
    name->setStyleSheet(QStringLiteral("font-weight: bold;"));
    // At the start of the dialog's line also when the name is in Latin letters (a label aligns plain text by
    // the text's own direction).
    name->setAlignment(Qt::AlignAbsolute | Qt::AlignVCenter |
                       (dialog->layoutDirection() == Qt::LeftToRight ? Qt::AlignLeft : Qt::AlignRight));
    dialog->content()->addWidget(name);
    auto* digits = new QLabel(pin);
    digits->setObjectName(QStringLiteral("generatedPin"));
    digits->setLayoutDirection(Qt::LeftToRight);
    digits->setAlignment(Qt::AlignCenter);
    digits->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont font = digits->font();
    font.setPointSize(font.pointSize() + 16);
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 8);
    digits->setFont(font);
    digits->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px; padding: 12px;")
                              .arg(theme::css(theme::colors::insetGround())));
    dialog->content()->addWidget(digits);
    dialog->content()->addWidget(wrapped(QStringLiteral("احفظ الرمز أو انسخه — لن يُعرض مرة أخرى بهذه الصورة."),
                                         theme::styles::textIn(theme::colors::mutedText())));
    dialog->addAnswer(QStringLiteral("إغلاق"), 0);
    dialog->addAnswer(QStringLiteral("نسخ الرمز"), 1, AccessDialog::Look::Filled);
    auto answer = co_await AccessDialog::run(dialog);
    co_return answer == 1;
}
