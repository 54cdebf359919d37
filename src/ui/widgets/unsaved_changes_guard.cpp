#include "ui/widgets/unsaved_changes_guard.h"

#include "ui/widgets/busy_dialog.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/theme/theme.h"

#include <QPointer>
#include <QWidget>

QCoro::Task<bool> askToLeaveWithUnsavedChanges(QWidget* editor, std::function<QCoro::Task<bool>()> save)
{
    enum Answer { Stay, Leave, SaveAndLeave };
    QPointer<QWidget> self = editor;
    QList<ConfirmDialog::Choice> choices;
    choices.append({ConfirmDialog::kCancel, Stay, ConfirmDialog::Look::Text});
    choices.append({QStringLiteral("متابعة بدون حفظ"), Leave, ConfirmDialog::Look::RedText});
    choices.append({QStringLiteral("حفظ والمتابعة"), SaveAndLeave, ConfirmDialog::Look::FilledGreen});
    const int answer = co_await ConfirmDialog::choose(
        editor, QStringLiteral("تغييرات غير محفوظة"),
        QStringLiteral("تم إجراء تغييرات على الجدول ولم يتم حفظها.\n\nهل تريد الحفظ قبل المتابعة؟"), choices,
        Stay, theme::icon(QStringLiteral("warning"), theme::orange700()));
    if (answer == Leave)
        co_return true;
    if (answer != SaveAndLeave || !self)
        co_return false;
    BusyScope busy(self);
    const bool saved = co_await save();
    co_return saved;
}
