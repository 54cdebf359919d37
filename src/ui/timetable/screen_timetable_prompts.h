#pragma once

#include "logic/timetable/master_timetable_state.h"
#include "logic/timetable/timetable_prompts.h"
#include "ui/plan/plan_inputs.h"

#include <QPointer>
#include <QWidget>

// The timetable editors' questions and messages on screen: the message bar, the confirmation dialogs,
// the conflict menu (a popup menu at the drop, a dialog in carry mode) and the swap dialog.
class ScreenTimetablePrompts : public TimetablePrompts {
public:
    // `lessonDialog`: what the study plan's lesson dialog reads (editLessonInPlan).
    explicit ScreenTimetablePrompts(QWidget* host, PlanInputs lessonDialog = {})
        : m_host(host), m_lessonDialog(lessonDialog) {}

    void showMessage(const QString& text, PromptTone tone, int durationMs) override;
    void showNotice(const TimetableNotice& notice) override;
    QCoro::Task<bool> confirmSaveEmptySchedule() override;
    QCoro::Task<bool> askToLeaveWithUnsavedChanges(std::function<QCoro::Task<bool>()> save) override;
    QCoro::Task<SaveConflictChoice> chooseSaveConflictAction(SaveConflictScope scope) override;
    // "حصص عليها احتياط": "إلغاء" (Enter's answer: the covers keep their periods) or "الحفظ مع ذلك"
    // ("الإخراج مع ذلك" for a kick-out).
    QCoro::Task<bool> confirmMovingCoveredPeriods(QStringList lines, CoveredPeriodsWrite write) override;
    QCoro::Task<ConflictChoice> chooseConflictAction(ConflictMenuInfo info, std::optional<QPoint> position) override;
    QCoro::Task<SwapChoice> chooseSwapAction(SwapDialogInfo info) override;
    void showErrorDialog(const QString& title, const QString& text) override;
    QCoro::Task<bool> confirmClearSchedule() override;
    void showConflictReport(const ConflictReport& report) override;
    QCoro::Task<ConflictChoice> chooseKickOutAction(ConflictMenuInfo info) override;
    QCoro::Task<LockChoice> chooseLockAction() override;
    QCoro::Task<UnlockChoice> chooseUnlockAction(std::optional<QString> currentReason) override;
    QCoro::Task<std::optional<LockReasonAnswer>> askLockReason(LockReasonRequest request) override;
    QCoro::Task<bool> confirmDeleteLockedSlots(QString text) override;
    QCoro::Task<bool> confirmClearTakhfeef() override;
    QCoro::Task<std::optional<int>> chooseLessonToEdit(QString title, QList<LessonSheetLine> lines) override;
    QCoro::Task<bool> editLessonInPlan(QString schoolId, Lesson lesson) override;

    // The square in the subject's colour that opens the conflict menu's label.
    static QIcon colorSquare(const QColor& color);

protected:
    QWidget* host() const { return m_host; }

private:
    QPointer<QWidget> m_host;
    PlanInputs m_lessonDialog;
};

class FileDialogs;

// What the timetable screens read: the editing state's inputs, the lesson dialog's and where the full
// timetable's spreadsheet is saved (the master screen's export).
struct TimetableScreenInputs {
    TimetableInputs timetable;
    PlanInputs lessonDialog;
    FileDialogs* fileDialogs = nullptr;
};
