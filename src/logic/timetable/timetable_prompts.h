#pragma once

#include "data/models/lesson.h"
#include "logic/timetable/save_conflict_scope.h"

#include <QCoroTask>

#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What a message means, which decides its colour on screen.
enum class PromptTone {
    Neutral,   // dark grey
    Failure,   // red
    Success,   // green
    Warning,   // orange
    Guidance,  // blue (carry mode)
};

// A message with more than a tone: an icon (a theme icon name), bold, floating, closable.
struct TimetableNotice {
    QString text;
    PromptTone tone = PromptTone::Neutral;
    int durationMs = 4000;
    QString icon;
    bool bold = false;
    bool floating = false;
    bool closable = false;
};

// The conflict question's answer: the master's menu after a drag or dialog in carry mode offers all
// three; the teacher and class timetables' dialog KickAndPlace and Cancel only.
enum class ConflictChoice {
    Dismissed,     // closed without a choice
    SwapAndCarry,  // "التبديل مع المعلم"
    KickAndPlace,  // "إزالة التعارض ووضع الحصة"
    Cancel,        // "إلغاء"
};

// The write that would move covered periods: a save, or a kick-out (written at once).
enum class CoveredPeriodsWrite {
    Save,
    KickOut,
};

// The swap dialog's answer.
enum class SwapChoice {
    Dismissed,
    KickOut,  // "استبدال وطرد"
    Swap,     // the last button: "تبديل أماكن", or "نعم، استبدال" for a lesson from the store
    Cancel,
};

// The answer to a save that another machine's save refused ("تغيّر الجدول من جهاز آخر منذ فتحه…").
enum class SaveConflictChoice {
    Dismissed,  // "إلغاء" or closed: the edits stay, unsaved
    Reload,     // "إعادة التحميل": the stored timetable replaces the edits
    SaveOver,   // "الحفظ فوقه": the edits replace the stored timetable, the other save's work with it
};

// The lock choice dialog's answer ("قفل الحصة"); None when cancelled or closed.
enum class LockChoice {
    None,
    WithReason,  // "قفل مع سبب"
    Plain,       // "قفل بدون سبب"
};

// The unlock dialog's answer ("الحصة مقفلة"); None when cancelled or closed.
enum class UnlockChoice {
    None,
    EditReason,  // "تعديل السبب"
    Open,        // "فتح"
};

// What the conflict menu shows: the place label of the conflicting lesson and its subject colour.
struct ConflictMenuInfo {
    QString label;
    QString color;  // "#rrggbb"
    // Every other block that the kick-out would take off the timetable, one line each (subject, row
    // teacher, classes, day and period).
    QStringList alsoLeaving;
};

// What the swap dialog shows and allows.
struct SwapDialogInfo {
    bool fromStore = false;                 // titled "استبدال", its last button "نعم، استبدال"
    QString subjectName;                    // the occupant's subject, or "غير معروف"
    std::optional<QString> busyMessage;     // the occupant's classes at the cells left behind
    bool swapAllowed = false;               // "تبديل أماكن" enabled
    QStringList alsoLeaving;                // as ConflictMenuInfo's, for "استبدال وطرد"
};

// What conflict detection removed: one entry per conflicting pair; the first ten labelled.
struct ConflictReport {
    int count = 0;
    QStringList lines;
    int more = 0;  // entries beyond the ten lines
};

// What the lock reason dialog starts with.
struct LockReasonRequest {
    std::optional<QString> initialReason;
    QString dialogTitle = QStringLiteral("قفل الحصة مع سبب");
    QString confirmLabel = QStringLiteral("قفل");
};

// What the lock reason dialog answers when confirmed: the trimmed, non-empty reason.
struct LockReasonAnswer {
    QString reason;
    int periodCount = 1;  // 2: the period and the next one
    bool allDays = false;
};

// One line of the teacher lessons sheet.
struct LessonSheetLine {
    QString title;     // the subject, or "?"
    QString classes;   // "الفصل: " and the class names
    QString periods;   // blocks per week, " حصص × ", single or double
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
    // A save refused because another save changed the timetable since it was loaded: reload, save over
    // it, or keep the edits unsaved. `scope` says what saving over it would replace; uncounted, saving
    // over it is not offered.
    virtual QCoro::Task<SaveConflictChoice> chooseSaveConflictAction(SaveConflictScope scope) {
        Q_UNUSED(scope);
        co_return SaveConflictChoice::Dismissed;
    }
    // A save, or a kick-out written at once, would move or take off periods that a substitute covers today
    // or later (one line each, naming the cover): true only when the user goes on all the same.
    virtual QCoro::Task<bool> confirmMovingCoveredPeriods(QStringList lines, CoveredPeriodsWrite write) {
        Q_UNUSED(lines);
        Q_UNUSED(write);
        co_return false;
    }
    virtual void showNotice(const TimetableNotice& notice) { showMessage(notice.text, notice.tone, notice.durationMs); }
    // The conflict menu: at `position` (the screen's coordinates) after a drag, a dialog in carry mode.
    virtual QCoro::Task<ConflictChoice> chooseConflictAction(ConflictMenuInfo info, std::optional<QPoint> position) = 0;
    virtual QCoro::Task<SwapChoice> chooseSwapAction(SwapDialogInfo info) = 0;
    virtual void showErrorDialog(const QString& title, const QString& text) = 0;
    // "تأكيد مسح الجدول": true only for "مسح الجدول".
    virtual QCoro::Task<bool> confirmClearSchedule() { co_return false; }
    virtual void showConflictReport(const ConflictReport& report) { Q_UNUSED(report); }
    // The teacher and class timetables' conflict menu, a dialog: KickAndPlace, Cancel or Dismissed.
    virtual QCoro::Task<ConflictChoice> chooseKickOutAction(ConflictMenuInfo info) {
        Q_UNUSED(info);
        co_return ConflictChoice::Dismissed;
    }

    // --- Unavailable periods and locks (the same dialogs in the three timetables)

    // "قفل الحصة".
    virtual QCoro::Task<LockChoice> chooseLockAction() { co_return LockChoice::None; }
    // "الحصة مقفلة" with the current reason.
    virtual QCoro::Task<UnlockChoice> chooseUnlockAction(std::optional<QString> currentReason) {
        Q_UNUSED(currentReason);
        co_return UnlockChoice::None;
    }
    // The lock reason dialog; none when cancelled or closed. It refuses a blank reason itself.
    virtual QCoro::Task<std::optional<LockReasonAnswer>> askLockReason(LockReasonRequest request) {
        Q_UNUSED(request);
        co_return std::nullopt;
    }
    // "حذف/فتح الحصص المقفلة" with its text: true only for "حذف/فتح الكل".
    virtual QCoro::Task<bool> confirmDeleteLockedSlots(QString text) {
        Q_UNUSED(text);
        co_return false;
    }
    // "إزالة إعفاءات التخفيف": true only for "إزالة".
    virtual QCoro::Task<bool> confirmClearTakhfeef() { co_return false; }
    // The teacher lessons sheet: the chosen line's index, or none when closed without a choice.
    virtual QCoro::Task<std::optional<int>> chooseLessonToEdit(QString title, QList<LessonSheetLine> lines) {
        Q_UNUSED(title);
        Q_UNUSED(lines);
        co_return std::nullopt;
    }
    // The study plan's lesson dialog on the lesson: true after a save that wrote everything.
    virtual QCoro::Task<bool> editLessonInPlan(QString schoolId, Lesson lesson) {
        Q_UNUSED(schoolId);
        Q_UNUSED(lesson);
        co_return false;
    }
};
