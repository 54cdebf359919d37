#pragma once

#include <QCoroTask>

#include <QString>

#include <functional>

// What a message means, which decides its colour on screen.
enum class PromptTone {
    Neutral,   // dark grey
    Failure,   // red
    Success,   // green
    Warning,   // orange
    Guidance,  // blue (carry mode)
};

// The questions and messages of the timetable editors. The screens implement it with their dialogs
// and message bar; tests answer it. Keeping it apart lets the editing core run without widgets.
class TimetablePrompts {
public:
    virtual ~TimetablePrompts() = default;

    virtual void showMessage(const QString& text, PromptTone tone, int durationMs) = 0;
    // "حفظ جدول فارغ؟": true only when the user chose "حفظ فارغ".
    virtual QCoro::Task<bool> confirmSaveEmptySchedule() = 0;
    // "تغييرات غير محفوظة": true when the editor may be left; "حفظ والمتابعة" runs `save` and leaves
    // only when it answers true.
    virtual QCoro::Task<bool> askToLeaveWithUnsavedChanges(std::function<QCoro::Task<bool>()> save) = 0;
};
