#include "ui/timetable/screen_timetable_prompts.h"

#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/message_bar.h"
#include "ui/widgets/unsaved_changes_guard.h"
#include "platform/emitted_or_gone.h"
#include "ui/theme/theme.h"
#include "ui/timetable/dialog_answer.h"
#include "ui/timetable/lock_dialogs.h"
#include "ui/widgets/text_direction.h"
#include "ui/plan/add_lesson_dialog.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QVBoxLayout>

#include <QTimer>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

namespace {

// The answers of the delete-locked question. Built outside the coroutine: GCC 12 crashes on a local enum in
// brace lists inside a coroutine body.
constexpr int kDeleteLockedNone = 0;
constexpr int kDeleteLockedCancel = 1;
constexpr int kDeleteLockedAll = 2;

QList<ConfirmDialog::Choice> deleteLockedChoices() {
    QList<ConfirmDialog::Choice> choices;
    // Takes locked periods off the timetable: Enter keeps them.
    choices.append({ConfirmDialog::kCancel, kDeleteLockedCancel, ConfirmDialog::Look::Text, true});
    choices.append({QStringLiteral("حذف/فتح الكل"), kDeleteLockedAll, ConfirmDialog::Look::Filled});
    return choices;
}

MessageTone toneOf(PromptTone tone) {
    switch (tone) {
    case PromptTone::Neutral: return MessageTone::Neutral;
    case PromptTone::Failure: return MessageTone::Failure;
    case PromptTone::Success: return MessageTone::Success;
    case PromptTone::Warning: return MessageTone::MissingInput;
    case PromptTone::Guidance: return MessageTone::Guidance;
    }
    return MessageTone::Neutral;
}

constexpr char kAlsoLeaving[] = "تخرج من الجدول أيضاً:";

// The question's text after the lessons that would leave besides the one it names, when there are any.
QString withAlsoLeaving(const QStringList& alsoLeaving, const QString& question) {
    if (alsoLeaving.isEmpty())
        return question;
    return QString::fromUtf8(kAlsoLeaving) + QStringLiteral("\n• ") + alsoLeaving.join(QStringLiteral("\n• ")) +
           QStringLiteral("\n\n") + question;
}

}  // namespace

QIcon ScreenTimetablePrompts::colorSquare(const QColor& color) {
    QPixmap square(14, 14);
    square.fill(Qt::transparent);
    QPainter p(&square);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(color.isValid() ? color : QColor(0x66, 0x66, 0x66));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(0, 0, 14, 14), 3, 3);
    return QIcon(square);
}

void ScreenTimetablePrompts::showMessage(const QString& text, PromptTone tone, int durationMs) {
    if (m_host)
        MessageBar::show(m_host, Message{text, toneOf(tone), durationMs});
}

void ScreenTimetablePrompts::showNotice(const TimetableNotice& notice) {
    if (!m_host)
        return;
    Message m{notice.text, toneOf(notice.tone), notice.durationMs};
    if (!notice.icon.isEmpty())
        m.icon = theme::icon(notice.icon, Qt::white, 20);
    m.bold = notice.bold;
    m.floating = notice.floating;
    m.closable = notice.closable;
    MessageBar::show(m_host, m);
}

QCoro::Task<bool> ScreenTimetablePrompts::confirmSaveEmptySchedule() {
    const bool yes = co_await ConfirmDialog::ask(
        m_host, QStringLiteral("حفظ جدول فارغ؟"),
        QStringLiteral("سيتم حفظ الجدول فارغًا وسيتم مسح جميع الحصص الموزعة. هل تريد المتابعة؟"),
        QStringLiteral("حفظ فارغ"), ConfirmDialog::Look::FilledRed);
    co_return yes;
}

QCoro::Task<bool> ScreenTimetablePrompts::askToLeaveWithUnsavedChanges(std::function<QCoro::Task<bool>()> save) {
    const bool leave = co_await ::askToLeaveWithUnsavedChanges(m_host, save);
    co_return leave;
}

QCoro::Task<bool> ScreenTimetablePrompts::confirmMovingCoveredPeriods(QStringList lines, CoveredPeriodsWrite write) {
    if (!m_host)
        co_return false;
    const bool kickOut = write == CoveredPeriodsWrite::KickOut;
    const QString text =
        (kickOut ? QStringLiteral("يُخرج وضعُ هذه الحصة من الجدول حصصاً سُجّل لها احتياط اليوم أو بعده، ويبقى "
                                  "الاحتياط مسجلاً على مكانها:\n• ")
                 : QStringLiteral("يغيّر هذا الحفظ مكان حصص سُجّل لها احتياط اليوم أو بعده، ويبقى الاحتياط مسجلاً "
                                  "على مكانها القديم:\n• ")) +
        lines.join(QStringLiteral("\n• ")) +
        (kickOut ? QStringLiteral("\n\nهل تريد إخراجها مع ذلك؟") : QStringLiteral("\n\nهل تريد الحفظ مع ذلك؟"));
    const bool yes = co_await ConfirmDialog::ask(
        m_host, QStringLiteral("حصص عليها احتياط"), text,
        kickOut ? QStringLiteral("الإخراج مع ذلك") : QStringLiteral("الحفظ مع ذلك"), ConfirmDialog::Look::FilledRed);
    co_return yes;
}

QCoro::Task<SaveConflictChoice> ScreenTimetablePrompts::chooseSaveConflictAction(SaveConflictScope scope) {
    if (!m_host)
        co_return SaveConflictChoice::Dismissed;
    QList<ConfirmDialog::Choice> choices;
    choices.append({QStringLiteral("إعادة التحميل"), int(SaveConflictChoice::Reload), ConfirmDialog::Look::Filled});
    // Saving over a timetable whose difference is unknown replaces an unknown amount of work.
    if (scope.counted)
        choices.append({QStringLiteral("الحفظ فوقه"), int(SaveConflictChoice::SaveOver), ConfirmDialog::Look::FilledRed});
    choices.append({ConfirmDialog::kCancel, int(SaveConflictChoice::Dismissed), ConfirmDialog::Look::Text});
    const QString text = scope.questionText();
    const int answer = co_await ConfirmDialog::choose(m_host, QStringLiteral("لم يُحفظ الجدول"), text, choices,
                                                      int(SaveConflictChoice::Dismissed));
    co_return SaveConflictChoice(answer);
}

QCoro::Task<ConflictChoice> ScreenTimetablePrompts::chooseConflictAction(ConflictMenuInfo info,
                                                                        std::optional<QPoint> position) {
    if (!m_host)
        co_return ConflictChoice::Dismissed;
    const QIcon square = colorSquare(QColor(info.color));
    if (!position) {
        // Carry mode: a dialog titled with the colour square and the place.
        QList<ConfirmDialog::Choice> choices;
        choices.append(
            {QStringLiteral("التبديل مع المعلم"), int(ConflictChoice::SwapAndCarry), ConfirmDialog::Look::Filled});
        choices.append({QStringLiteral("إزالة التعارض ووضع الحصة"), int(ConflictChoice::KickAndPlace),
                        ConfirmDialog::Look::FilledRed});
        choices.append({ConfirmDialog::kCancel, int(ConflictChoice::Cancel), ConfirmDialog::Look::Text});
        const int answer =
            co_await ConfirmDialog::choose(m_host, info.label, withAlsoLeaving(info.alsoLeaving, QStringLiteral("اختر الإجراء المطلوب:")),
                                           choices, int(ConflictChoice::Dismissed), square);
        co_return ConflictChoice(answer);
    }
    QPointer<QMenu> menu = new QMenu(m_host);
    menu->setObjectName(QStringLiteral("conflictMenu"));
    menu->setLayoutDirection(Qt::RightToLeft);
    menu->setAttribute(Qt::WA_DeleteOnClose, false);
    // A menu's action takes "&" as a shortcut mark, as a button does: the names go on doubled.
    QAction* title = menu->addAction(square, textdir::buttonText(info.label));
    title->setEnabled(false);
    if (!info.alsoLeaving.isEmpty()) {
        menu->addAction(QString::fromUtf8(kAlsoLeaving))->setEnabled(false);
        for (const QString& line : std::as_const(info.alsoLeaving))
            menu->addAction(textdir::buttonText(QStringLiteral("• ") + line))->setEnabled(false);
    }
    menu->addAction(QStringLiteral("التبديل مع المعلم"))->setData(int(ConflictChoice::SwapAndCarry));
    menu->addAction(QStringLiteral("إزالة التعارض ووضع الحصة"))->setData(int(ConflictChoice::KickAndPlace));
    menu->addSeparator();
    menu->addAction(ConfirmDialog::kCancel)->setData(int(ConflictChoice::Cancel));
    ConflictChoice chosen = ConflictChoice::Dismissed;
    QObject::connect(menu, &QMenu::triggered, menu, [&chosen](QAction* a) {
        if (a->data().isValid())
            chosen = ConflictChoice(a->data().toInt());
    });
    menu->popup(m_host->mapToGlobal(*position));
    co_await emittedOrGone(menu.data(), &QMenu::aboutToHide);
    if (menu)
        menu->deleteLater();
    // The menu hides before it emits triggered, in the same call: let that call finish first.
    QTimer tick;
    tick.setSingleShot(true);
    tick.start(0);
    co_await tick;
    co_return chosen;
}

QCoro::Task<SwapChoice> ScreenTimetablePrompts::chooseSwapAction(SwapDialogInfo info) {
    if (!m_host)
        co_return SwapChoice::Dismissed;
    QList<ConfirmDialog::Choice> choices;
    choices.append({ConfirmDialog::kCancel, int(SwapChoice::Cancel), ConfirmDialog::Look::Text});
    if (!info.fromStore)
        choices.append({QStringLiteral("استبدال وطرد"), int(SwapChoice::KickOut), ConfirmDialog::Look::RedText});
    const QString swapLabel = info.fromStore ? QStringLiteral("نعم، استبدال") : QStringLiteral("تبديل أماكن");
    choices.append({swapLabel, int(SwapChoice::Swap), ConfirmDialog::Look::Filled});
    const QString text = QStringLiteral("المكان مشغول بحصة (") + textdir::isolated(info.subjectName) + QStringLiteral(").\n") +
                         withAlsoLeaving(info.alsoLeaving, info.fromStore ? QStringLiteral("هل تريد إخراجها للمخزن ووضع الحصة الجديدة؟")
                                                                          : QStringLiteral("اختر الإجراء المطلوب:"));
    const QIcon icon = theme::icon(info.fromStore ? QStringLiteral("logout") : QStringLiteral("swap_horiz"),
                                   theme::orange600());
    QPointer<ConfirmDialog> dialog =
        new ConfirmDialog(m_host, info.fromStore ? QStringLiteral("استبدال") : QStringLiteral("المكان مشغول"), text,
                          choices, int(SwapChoice::Dismissed), icon);
    dialog->setObjectName(QStringLiteral("swapDialog"));
    if (!info.fromStore && !info.swapAllowed && info.busyMessage) {
        QLabel* reason = textdir::plainLabel(QStringLiteral("لا يمكن التبديل: ") + *info.busyMessage, dialog);
        reason->setObjectName(QStringLiteral("swapReason"));
        reason->setWordWrap(true);
        reason->setStyleSheet(theme::styles::textIn(theme::colors::danger()) + QStringLiteral(" font-size: 12px;"));
        if (auto* column = qobject_cast<QVBoxLayout*>(dialog->layout()))
            column->insertWidget(2, reason);
    }
    if (QAbstractButton* swap = dialog->button(swapLabel))
        swap->setEnabled(info.swapAllowed);
    const int answer = co_await answerOnClose(dialog, &ConfirmDialog::answer, int(SwapChoice::Dismissed));
    co_return SwapChoice(answer);
}

void ScreenTimetablePrompts::showErrorDialog(const QString& title, const QString& text) {
    if (!m_host)
        return;
    QList<ConfirmDialog::Choice> choices;
    choices.append({QStringLiteral("موافق"), 1, ConfirmDialog::Look::Filled});
    auto* dialog = new ConfirmDialog(m_host, title, text, choices, 0);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

QCoro::Task<bool> ScreenTimetablePrompts::confirmClearSchedule() {
    const bool yes = co_await ConfirmDialog::ask(
        m_host, QStringLiteral("تأكيد مسح الجدول"),
        QStringLiteral("سيتم مسح جميع الحصص الموزعة وإعادتها إلى المخزن. هل أنت متأكد؟"), QStringLiteral("مسح الجدول"),
        ConfirmDialog::Look::FilledRed);
    co_return yes;
}

void ScreenTimetablePrompts::showConflictReport(const ConflictReport& report) {
    if (!m_host)
        return;
    const QString count = QStringLiteral("تم العثور على ") + QString::number(report.count) +
                          QStringLiteral(" حصة متعارضة (نفس الفصل في وقتين مختلفين).");
    QStringList lines;
    lines << QStringLiteral("تم إزالة الحصص المتعارضة من الجدول. يمكنك الضغط على Ctrl+Z للتراجع.");
    lines << QString() << QStringLiteral("قائمة الحصص المحذوفة:");
    for (const QString& line : report.lines)
        lines << QStringLiteral("• ") + line;
    if (report.more > 0)
        lines << QStringLiteral("... و ") + QString::number(report.more) + QStringLiteral(" حصص أخرى");
    QList<ConfirmDialog::Choice> choices;
    choices.append({QStringLiteral("موافق"), 1, ConfirmDialog::Look::Filled});
    auto* dialog = new ConfirmDialog(m_host, QStringLiteral("تم كشف وإصلاح التعارضات"), QString(), choices, 0,
                                     theme::icon(QStringLiteral("warning"), theme::orange600()));
    dialog->setObjectName(QStringLiteral("conflictReport"));
    // The count in bold, then the rest, all in one scrolling body: a long list keeps the button in view.
    auto* content = new QWidget;
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    auto* countLabel = new QLabel(count, content);
    countLabel->setObjectName(QStringLiteral("conflictReportCount"));
    countLabel->setWordWrap(true);
    countLabel->setTextFormat(Qt::PlainText);
    QFont bold = countLabel->font();
    bold.setBold(true);
    countLabel->setFont(bold);
    auto* linesLabel = new QLabel(lines.join(QLatin1Char('\n')), content);
    linesLabel->setObjectName(QStringLiteral("conflictReportLines"));
    linesLabel->setWordWrap(true);
    linesLabel->setTextFormat(Qt::PlainText);
    contentColumn->addWidget(countLabel);
    contentColumn->addWidget(linesLabel);
    contentColumn->addStretch(1);
    auto* scroll = new QScrollArea(dialog);
    scroll->setObjectName(QStringLiteral("conflictReportBody"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    scroll->setMinimumHeight(std::min(360, content->sizeHint().height() + 4));
    scroll->setMaximumHeight(360);
    if (auto* column = qobject_cast<QVBoxLayout*>(dialog->layout()))
        if (auto* body = dialog->findChild<QLabel*>(QStringLiteral("confirmText"))) {
            column->insertWidget(column->indexOf(body), scroll);
            body->hide();
        }
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

QCoro::Task<ConflictChoice> ScreenTimetablePrompts::chooseKickOutAction(ConflictMenuInfo info) {
    if (!m_host)
        co_return ConflictChoice::Dismissed;
    QList<ConfirmDialog::Choice> choices;
    choices.append(
        {QStringLiteral("إزالة التعارض ووضع الحصة"), int(ConflictChoice::KickAndPlace), ConfirmDialog::Look::Text});
    // Takes the other lesson's period off the timetable: Enter keeps it.
    choices.append({ConfirmDialog::kCancel, int(ConflictChoice::Cancel), ConfirmDialog::Look::Text, true});
    const QIcon square = colorSquare(QColor(info.color));
    const int answer =
        co_await ConfirmDialog::choose(m_host, info.label, withAlsoLeaving(info.alsoLeaving, QStringLiteral("اختر الإجراء المطلوب:")),
                                       choices, int(ConflictChoice::Dismissed), square);
    co_return ConflictChoice(answer);
}

// The dialogs below are awaited into a name before co_return: GCC 12 crashes on a co_return of a
// co_await in this file.
QCoro::Task<LockChoice> ScreenTimetablePrompts::chooseLockAction() {
    if (!m_host)
        co_return LockChoice::None;
    const LockChoice action = co_await lockdialogs::chooseLockAction(m_host);
    co_return action;
}

QCoro::Task<UnlockChoice> ScreenTimetablePrompts::chooseUnlockAction(std::optional<QString> currentReason) {
    if (!m_host)
        co_return UnlockChoice::None;
    const UnlockChoice action = co_await lockdialogs::chooseUnlockAction(m_host, currentReason);
    co_return action;
}

QCoro::Task<std::optional<LockReasonAnswer>> ScreenTimetablePrompts::askLockReason(LockReasonRequest request) {
    if (!m_host)
        co_return std::nullopt;
    std::optional<LockReasonAnswer> answer = co_await LockReasonDialog::ask(m_host, request);
    co_return answer;
}

QCoro::Task<bool> ScreenTimetablePrompts::confirmDeleteLockedSlots(QString text) {
    if (!m_host)
        co_return false;
    const QList<ConfirmDialog::Choice> choices = deleteLockedChoices();
    const int answer = co_await ConfirmDialog::choose(m_host, QStringLiteral("حذف/فتح الحصص المقفلة"), text, choices,
                                                      kDeleteLockedNone);
    co_return answer == kDeleteLockedAll;
}

QCoro::Task<bool> ScreenTimetablePrompts::confirmClearTakhfeef() {
    if (!m_host)
        co_return false;
    // Every teacher's exemptions go on one answer: Enter keeps them.
    const bool yes = co_await ConfirmDialog::askRemoving(
        m_host, QStringLiteral("إزالة إعفاءات التخفيف"),
        QStringLiteral("سيتم إزالة كل الإعفاءات التي تحتوي على كلمة «تخفيف» لجميع المعلمين في هذا الجدول. هل أنت متأكد؟"),
        QStringLiteral("إزالة"), ConfirmDialog::Look::Filled);
    co_return yes;
}

QCoro::Task<std::optional<int>> ScreenTimetablePrompts::chooseLessonToEdit(QString title, QList<LessonSheetLine> lines) {
    if (!m_host)
        co_return std::nullopt;
    const std::optional<int> chosen = co_await LessonSheetDialog::ask(m_host, title, lines);
    co_return chosen;
}

QCoro::Task<bool> ScreenTimetablePrompts::editLessonInPlan(QString schoolId, Lesson lesson) {
    if (!m_host)
        co_return false;
    const bool saved = co_await AddLessonDialog::run(m_host, schoolId, lesson, m_lessonDialog);
    co_return saved;
}
