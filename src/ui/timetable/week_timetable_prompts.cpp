#include "ui/timetable/week_timetable_prompts.h"

#include "ui/widgets/confirm_dialog.h"

QCoro::Task<bool> WeekTimetablePrompts::confirmSaveEmptySchedule() {
    // Saving it empty takes every placed period off: Enter and Escape keep them.
    const bool yes = co_await ConfirmDialog::askRemoving(host(), QStringLiteral("تأكيد الحفظ"),
                                                         QStringLiteral("الجدول فارغ. هل تريد الحفظ؟"),
                                                         QStringLiteral("حفظ"), ConfirmDialog::Look::Filled);
    co_return yes;
}
