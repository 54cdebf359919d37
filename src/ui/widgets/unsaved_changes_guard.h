#pragma once

#include <functional>

#include <qcoro/qcorotask.h>

class QWidget;

// What the home shell asks of a timetable editor before the user leaves it. The editor screens
// (master, teacher and class timetables) implement it next to QWidget.
class UnsavedChangesGuard {
public:
    virtual ~UnsavedChangesGuard() = default;

    // True while the editor holds changes that are not saved; reading it has no effect.
    virtual bool hasUnsavedChanges() const = 0;

    // True when the editor may be left: at once without unsaved changes, otherwise as the user
    // answers askToLeaveWithUnsavedChanges.
    virtual QCoro::Task<bool> confirmNavigation() = 0;
};

// The editors' shared question "تغييرات غير محفوظة": "إلغاء" and closing the dialog stay (false);
// "متابعة بدون حفظ" leaves and drops the changes (true); "حفظ والمتابعة" runs `save` under a busy
// dialog and leaves only when it answers true.
QCoro::Task<bool> askToLeaveWithUnsavedChanges(QWidget* editor, std::function<QCoro::Task<bool>()> save);
