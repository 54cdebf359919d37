/*
 * Asks for a typed confirmation before the whole study plan of one schedule version is deleted.
 * The confirm button stays disabled until plan::isDeleteConfirmation accepts the field's text, and
 * it then simply accepts the dialog. ask opens the dialog without blocking, awaits its closing and
 * reports true only when it was accepted.
 */
#include "ui/plan/delete_all_study_plan_dialog.h"

#include "logic/plan/lessons_plan_rules.h"
#include "platform/dialog_closing.h"
#include "ui/theme/theme.h"
#include "ui/widgets/dialog_keys.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

DeleteAllStudyPlanDialog::DeleteAllStudyPlanDialog(QWidget* parent, int scheduleVersion) : QDialog(parent) {
    setObjectName(QStringLiteral("deleteAllStudyPlanDialog"));
    setModal(true);
    setLayoutDirection(Qt::RightToLeft);
    setWindowTitle(QStringLiteral("حذف كل الخطة الدراسية"));
    auto* column = new QVBoxLayout(this);
    auto* titleRow = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(theme::icon(QStringLiteral("warning"), theme::red700(), 26).pixmap(26, 26));
    auto* title = new QLabel(QStringLiteral("حذف كل الخطة الدراسية"), this);
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() + 2);
    title->setFont(f);
    titleRow->addWidget(icon);
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);
    auto* text = new QLabel(QStringLiteral("سيتم حذف جميع سطور الخطة (جدول %1) وكل مواضع الجدول العام المرتبطة به. "
                                           "لا يمكن التراجع عن هذا الإجراء.")
                                .arg(scheduleVersion),
                            this);
    text->setWordWrap(true);
    column->addWidget(text);
    column->addWidget(new QLabel(QStringLiteral("للتأكيد، اكتب بالإنجليزية:"), this));
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("deleteConfirmation"));
    m_field->setPlaceholderText(QStringLiteral("DELETE"));
    // Prediction and auto-capitals are turned off so the input method does not change the typed
    // word, which could make the check fail.
    m_field->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhLatinOnly);
    column->addWidget(m_field);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("إلغاء"), this);
    m_confirm = new QPushButton(QStringLiteral("حذف نهائياً"), this);
    m_confirm->setObjectName(QStringLiteral("deleteAllConfirm"));
    m_confirm->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px;"
                                            " padding: 6px 18px; } QPushButton:disabled { background: %2; }")
                                 .arg(theme::css(theme::colors::danger()), theme::css(theme::colors::dangerDisabled())));
    // Starts disabled because the field starts empty and textChanged fires only once the user
    // types.
    m_confirm->setEnabled(false);
    // Kept after the style sheet so the button is both marked destructive and coloured by it.
    markDestructive(m_confirm);
    buttons->addWidget(cancel);
    buttons->addWidget(m_confirm);
    column->addLayout(buttons);
    connect(m_field, &QLineEdit::textChanged, this,
            [this](const QString& t) { m_confirm->setEnabled(plan::isDeleteConfirmation(t)); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, &QDialog::accept);
    // Focus starts on the field, so the user can type the word at once.
    m_field->setFocus();
}

// Gives false when the dialog is destroyed while open, for example together with its parent,
// because the QPointer is then null.
QCoro::Task<bool> DeleteAllStudyPlanDialog::ask(QWidget* parent, int scheduleVersion) {
    QPointer<DeleteAllStudyPlanDialog> dialog = new DeleteAllStudyPlanDialog(parent, scheduleVersion);
    dialog->open();
    co_await dialogClosing(dialog.data());
    if (!dialog)
        co_return false;
    const bool yes = dialog->result() == QDialog::Accepted;
    // Nothing else deletes the dialog after it closes, so it is released here once its result has
    // been read.
    dialog->deleteLater();
    co_return yes;
}
