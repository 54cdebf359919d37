#include "ui/widgets/confirm_dialog.h"
#include "ui/theme/theme.h"
#include "ui/widgets/text_direction.h"
#include "platform/dialog_closing.h"

#include "ui/widgets/dialog_keys.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include <qcoro/qcorosignal.h>

namespace {

QString styleFor(ConfirmDialog::Look look)
{
    using namespace theme::colors;
    switch (look) {
    case ConfirmDialog::Look::Text: return theme::styles::textButton(captionText());
    case ConfirmDialog::Look::RedText: return theme::styles::textButton(danger());
    case ConfirmDialog::Look::Filled: return theme::styles::filledButton(theme::primary(), primaryHover());
    case ConfirmDialog::Look::FilledRed: return theme::styles::filledButton(danger(), dangerHover());
    case ConfirmDialog::Look::FilledGreen: return theme::styles::filledButton(confirm(), confirmHover());
    case ConfirmDialog::Look::FilledOrange: return theme::styles::filledButton(attention(), attentionHover());
    case ConfirmDialog::Look::Outlined:
        return QStringLiteral(
                   "QPushButton { background: transparent; color: %1; border: 1px solid %1; border-radius: 18px;"
                   " padding: 5px 16px; } QPushButton:hover { background: rgba(46, 59, 85, 0.08); }")
            .arg(theme::css(theme::primary()));
    }
    return {};
}

}  // namespace

ConfirmDialog::ConfirmDialog(QWidget* parent, const QString& title, const QString& text,
                             const QList<Choice>& choices, int dismissAnswer, const QIcon& titleIcon)
    : QDialog(parent ? parent->window() : nullptr)
    , m_answer(dismissAnswer)
{
    setObjectName(QStringLiteral("confirmDialog"));
    textdir::setWindowTitle(this, title);
    setModal(true);
    setMinimumWidth(360);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(14);

    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    if (!titleIcon.isNull()) {
        auto* icon = new QLabel(this);
        icon->setPixmap(titleIcon.pixmap(24, 24));
        head->addWidget(icon);
    }
    QLabel* titleLabel = textdir::plainLabel(title, this);  // a title may name a record
    titleLabel->setObjectName(QStringLiteral("confirmTitle"));
    titleLabel->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold;"));
    head->addWidget(titleLabel, 1);
    column->addLayout(head);

    auto* body = new QLabel(text, this);
    body->setObjectName(QStringLiteral("confirmText"));
    body->setWordWrap(true);
    body->setTextFormat(Qt::PlainText);
    // A right-to-left line is drawn up to a space's width and its last glyph's overhang past the width it
    // was broken at, at its left end: room on both sides keeps a name that ends a wrapped line there ("Chew")
    // whole instead of cut by the label's edge.
    const int overhang = body->fontMetrics().horizontalAdvance(QLatin1Char(' ')) + 4;
    body->setContentsMargins(overhang, 0, overhang, 0);
    column->addWidget(body);

    // Enter answers with the action, the last choice; a question with a red answer keeps "إلغاء" as
    // its default, so that Enter never confirms a deletion (Tab to the red answer, then Enter, does).
    const bool destructive = std::any_of(choices.begin(), choices.end(), [](const Choice& c) {
        return c.look == Look::FilledRed || c.look == Look::RedText;
    });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* cancel = nullptr;
    QPushButton* action = nullptr;
    QPushButton* chosenDefault = nullptr;
    for (const Choice& c : choices) {
        auto* b = new QPushButton(c.label, this);
        b->setCursor(Qt::PointingHandCursor);
        b->setAutoDefault(false);
        b->setStyleSheet(styleFor(c.look));
        if (c.look == Look::FilledRed || c.look == Look::RedText)
            markDestructive(b);
        if (c.label == kCancel)
            cancel = b;
        else
            action = b;
        if (c.isDefault)
            chosenDefault = b;
        const int answer = c.answer;
        connect(b, &QPushButton::clicked, this, [this, answer] {
            m_answer = answer;
            accept();
        });
        buttons->addWidget(b);
    }
    column->addLayout(buttons);
    if (QPushButton* chosen = chosenDefault ? chosenDefault : destructive && cancel ? cancel : action)
        chosen->setDefault(true);
}

QAbstractButton* ConfirmDialog::button(const QString& label) const
{
    for (auto* b : findChildren<QPushButton*>())
        if (b->text() == label)
            return b;
    return nullptr;
}

QCoro::Task<int> ConfirmDialog::choose(QWidget* parent, QString title, QString text, QList<Choice> choices,
                                       int dismissAnswer, QIcon titleIcon)
{
    QPointer<ConfirmDialog> dialog = new ConfirmDialog(parent, title, text, choices, dismissAnswer, titleIcon);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->open();
    co_await dialogClosing(dialog.data());
    if (!dialog)
        co_return dismissAnswer;
    const int answer = dialog->answer();
    dialog->deleteLater();
    co_return answer;
}

QCoro::Task<bool> ConfirmDialog::ask(QWidget* parent, QString title, QString text, QString confirmLabel,
                                     Look confirmLook)
{
    QList<Choice> choices;
    choices.append(Choice{kCancel, 0, Look::Text});
    choices.append(Choice{confirmLabel, 1, confirmLook});
    const int answer = co_await choose(parent, title, text, choices, 0);
    co_return answer == 1;
}

QCoro::Task<bool> ConfirmDialog::askRemoving(QWidget* parent, QString title, QString text, QString confirmLabel,
                                             Look confirmLook)
{
    QList<Choice> choices;
    choices.append(Choice{kCancel, 0, Look::Text, true});
    choices.append(Choice{confirmLabel, 1, confirmLook});
    const int answer = co_await choose(parent, title, text, choices, 0);
    co_return answer == 1;
}

QCoro::Task<bool> ConfirmDialog::askOverChangedElsewhere(QWidget* parent, QString title, QString text, QString overLabel)
{
    QList<Choice> choices;
    choices.append(Choice{kCancel, 0, Look::Text, true});
    choices.append(Choice{overLabel, 1, Look::FilledOrange});
    const int answer = co_await choose(parent, title, text, choices, 0);
    co_return answer == 1;
}
