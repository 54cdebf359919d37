/*
 * Runs the asynchronous work of the record tabs as QCoro coroutines: loading a tab, acting on a
 * card, storing a new record, refreshing the details the cards show, and printing a report. The
 * coroutines that touch widgets hold a QPointer to the tab and check it after their awaits before
 * they touch anything again. The held* builders bind, for each record kind, the provider's list,
 * status, delete and reload calls into a HeldRecords. refreshRecordDetails keeps a generation
 * counter in RecordDetails, so only the latest of overlapping reads stores its result.
 */
#include "ui/substitutions/record_tab_actions.h"
#include "ui/widgets/text_direction.h"

#include "data/models/school.h"
#include "data/models/substitution_records.h"
#include "data/services/school_repository.h"
#include "logic/providers/classes_provider.h"
#include "logic/providers/subjects_provider.h"
#include "logic/providers/teachers_provider.h"
#include "logic/substitutions/substitutions_provider.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/message_bar.h"
#include "ui/substitutions/date_filter_bar.h"
#include "ui/substitutions/record_card_list.h"
#include "utils/log_categories.h"
#include "utils/week_days.h"

#include <QPushButton>

namespace {

QCoro::Task<> loadWorkDays(QPointer<QWidget> tab, SubstitutionInputs ctx, QString schoolId, QStringList* workDays,
                           DateFilterBar* filter, std::function<void()> rebuild) {
    // The repository is copied into the coroutine frame, so the read does not depend on ctx.school
    // while the coroutine is suspended.
    const SchoolRepository schools = *ctx.school;
    const School school = co_await schools.fetchSchoolData(schoolId);
    // If the tab was destroyed during the read, workDays and the filter, one of the tab's widgets,
    // are left alone.
    if (!tab)
        co_return;
    *workDays = normalizeWorkDays(school.workDays);
    filter->setWorkDays(*workDays);
    // The rebuild runs after the filter gets its work days, so the cards follow them.
    rebuild();
}

QCoro::Task<bool> ensureClassesLoaded(QPointer<QWidget> tab, SubstitutionInputs ctx, QString schoolId) {
    std::optional<QString> failure;
    try {
        // Classes are fetched only when none are held yet; a non-empty list is reused as it is.
        if (ctx.classes->classes().isEmpty())
            co_await ctx.classes->fetchClasses(schoolId);
    } catch (const std::exception& e) {
        failure = textdir::isolated(errorText(e));
    }
    // A failed fetch shows in the tab's message bar only while the tab exists. The false result
    // stops loadRecordTab before it reads the records.
    if (failure && tab)
        MessageBar::failure(tab, QStringLiteral("❌ ") + *failure);
    co_return !failure;
}

}  // namespace

QCoro::Task<> runRecordCardAction(QWidget* tab, RecordCardModel* cards, QString id, QString action,
                                  RecordCardActions actions) {
    QPointer<QWidget> self(tab);
    // The card turns busy at once. The busy flag is kept by id in the model, so it survives the
    // card rebuilds that the status change triggers.
    cards->setBusy(id, true);
    std::optional<QString> failure;
    try {
        // "confirm" counts only when the kind allows confirming. Otherwise it matches no branch:
        // for example, a swap (canConfirm false) given "confirm" only sets and clears busy.
        const bool confirm = actions.canConfirm && action == QLatin1String("confirm");
        if (confirm || action == QLatin1String("cancel")) {
            const QString status = confirm ? recordstatus::confirmed : recordstatus::cancelled;
            co_await actions.setStatus(status);
        } else if (action == QLatin1String("delete")) {
            // Deletion asks first; a declined question, or a tab closed while the question was
            // open, leaves the record in place.
            const bool yes = co_await ConfirmDialog::ask(tab, QStringLiteral("تأكيد الحذف"), actions.deleteQuestion,
                                                         QStringLiteral("حذف"));
            if (self && yes)
                co_await actions.remove();
        }
    } catch (const std::exception& e) {
        // Only the message text is kept here, and it is shown after the tab check below.
        failure = errorText(e);
    }
    // With the tab gone, nothing is touched, not even the busy flag.
    if (!self)
        co_return;
    // Busy is cleared on success and on failure alike, before any message is shown.
    cards->setBusy(id, false);
    if (!failure)
        co_return;
    MessageBar::failure(tab, QStringLiteral("❌ ") + textdir::isolated(*failure));
    // What the tab holds may be stale (the record gone, its status changed elsewhere): read it again. A
    // failed read keeps the list as it was, and the tab shows that failure.
    if (actions.reload)
        co_await actions.reload();
}

QCoro::Task<bool> storeNewRecord(QWidget* tab, QPushButton* addButton, std::function<QCoro::Task<bool>()> add,
                                 std::function<QCoro::Task<>()> reload, QString failed, QString done) {
    QPointer<QWidget> self(tab);
    // A focused button that is turned off hands the focus on to the window's next control (the sidebar,
    // where the next Space would open another screen), and so does a window without a focused control
    // when it is activated again (the add dialog has just closed): the tab holds the focus meanwhile,
    // and the button takes it back once it is on again, unless something else took it.
    struct KeepFocus {
        QPointer<QWidget> tab;
        QPointer<QPushButton> button;
        bool focused = false;
        // This destructor lives in the coroutine frame, so it runs on every co_return and on the
        // exception path. It gives the focus back only if the button is still visible and enabled,
        // and the focus is nowhere or on the tab.
        ~KeepFocus()
        {
            if (!focused || !tab || !button || !button->isVisible() || !button->isEnabled())
                return;
            if (QWidget* now = button->window()->focusWidget(); !now || now == tab)
                button->setFocus(Qt::OtherFocusReason);
        }
    } keepFocus{tab, addButton, addButton->window()->focusWidget() == addButton};
    if (keepFocus.focused)
        tab->setFocus(Qt::OtherFocusReason);
    try {
        // The button is turned off inside the try, so a throwing add still reaches the catch,
        // which turns the button on again.
        addButton->setEnabled(false);
        const bool stored = co_await add();
        // Once the tab is gone, the button stays off, nothing is shown, and false is returned.
        if (!self)
            co_return false;
        // The button is turned on again before the result is looked at, so a refused store and a
        // stored record both leave it on.
        addButton->setEnabled(true);
        if (!stored) {
            MessageBar::failure(tab, failed);
            co_return false;
        }
        // An exception thrown by reload also lands in the catch below, which reports `failed` with
        // the exception's text.
        co_await reload();
        if (!self)
            co_return false;
        MessageBar::success(tab, done);
        co_return true;
    } catch (const std::exception& e) {
        if (self) {
            addButton->setEnabled(true);
            MessageBar::failure(tab, failed + QStringLiteral(": ") + textdir::isolated(errorText(e)));
        }
    }
    co_return false;
}

void showRecordDate(DateFilterBar* filter, const QDate& date) {
    // Only a filter that already has a date is moved, and only to a different day; a filter with
    // no date stays without one.
    if (filter->date() && *filter->date() != date)
        filter->applyChangePick(date);
}

QCoro::Task<> loadRecordTab(QPointer<QWidget> tab, SubstitutionInputs ctx, QString schoolId, QStringList* workDays,
                            DateFilterBar* filter, std::function<void()> rebuild, std::function<QCoro::Task<>()> records) {
    // loadWorkDays is started without being awaited, so the work days and the classes are read at
    // the same time, and its rebuild may run before or after the records are read.
    loadWorkDays(tab, ctx, schoolId, workDays, filter, std::move(rebuild));
    const bool classesRead = co_await ensureClassesLoaded(tab, ctx, schoolId);
    // The records are read only after the classes are held and while the tab is still open; a
    // failed class read ends the load here.
    if (classesRead && tab)
        co_await records();
}

HeldRecords<TeacherAbsence> heldAbsences(SubstitutionInputs ctx, std::function<QCoro::Task<>()> reload) {
    SubstitutionsProvider* provider = ctx.substitutions;
    HeldRecords<TeacherAbsence> records;
    // held reads the provider's current list on each call and does not take a snapshot.
    records.held = [provider] { return provider->absences(); };
    records.deleteQuestion = QStringLiteral("هل أنت متأكد من حذف هذا الغياب؟");
    records.setStatus = [provider](const QString& id, const QString& status) { return provider->setAbsenceStatus(id, status); };
    records.remove = [provider](const QString& id) { return provider->deleteAbsence(id); };
    // Absences take their reload from the caller, while substitutes and swaps reload their own
    // list for the school.
    records.reload = std::move(reload);
    return records;
}

HeldRecords<SubstituteAssignment> heldSubstitutes(SubstitutionInputs ctx, QString schoolId) {
    SubstitutionsProvider* provider = ctx.substitutions;
    HeldRecords<SubstituteAssignment> records;
    records.held = [provider] { return provider->substituteAssignments(); };
    records.deleteQuestion = QStringLiteral("هل أنت متأكد من حذف هذا الاحتياط؟");
    records.setStatus = [provider](const QString& id, const QString& status) {
        return provider->setSubstituteAssignmentStatus(id, status);
    };
    records.remove = [provider](const QString& id) { return provider->deleteSubstituteAssignment(id); };
    records.reload = [provider, schoolId] { return provider->fetchSubstituteAssignments(schoolId); };
    return records;
}

HeldRecords<LessonSwap> heldSwaps(SubstitutionInputs ctx, QString schoolId) {
    SubstitutionsProvider* provider = ctx.substitutions;
    HeldRecords<LessonSwap> records;
    records.held = [provider] { return provider->lessonSwaps(); };
    // With canConfirm false, runRecordCardAction ignores a "confirm" action on a swap.
    records.canConfirm = false;
    records.deleteQuestion = QStringLiteral("هل أنت متأكد من حذف هذا التبديل؟");
    records.setStatus = [provider](const QString& id, const QString& status) { return provider->setLessonSwapStatus(id, status); };
    records.remove = [provider](const QString& id) { return provider->deleteLessonSwap(id); };
    records.reload = [provider, schoolId] { return provider->fetchLessonSwaps(schoolId); };
    return records;
}

QString recordedSlotKey(const QString& slotId, const RecordedSlot& recorded) {
    // Ids are trimmed and lower-cased, so ids of one slot that differ only in spacing or case
    // share a key.
    QString key = slotId.trimmed().toLower();
    // A kept record adds its lesson, day and period. For example, slot " S1 " with lesson "L2",
    // day 3 and period 4 gives "s1@l2_3_4"; a record that is not kept gives just "s1".
    if (recorded.isKept())
        key += QStringLiteral("@%1_%2_%3").arg(recorded.lessonId->trimmed().toLower()).arg(*recorded.dayIndex).arg(*recorded.periodIndex);
    return key;
}

QCoro::Task<> refreshRecordDetails(QPointer<QWidget> tab, RecordDetails* details, SubstitutionInputs ctx,
                                   QSet<QString> absenceIds, QSet<QString> slotIds, std::function<void()> rebuild,
                                   std::function<void()> current, SlotDetailsRead readSlots) {
    // A status change keeps the ids: nothing to read again.
    if (details->ready && absenceIds == details->absenceIds && slotIds == details->slotIds) {
        current();
        co_return;
    }
    // Each read takes a new generation. A read that finds a different generation after an await
    // has been overtaken by a newer read and drops its result.
    const int generation = ++details->generation;
    SubstitutionsProvider* records = ctx.substitutions;
    QHash<QString, TeacherAbsence> absences;
    QHash<QString, Json> slotRows;
    std::optional<QString> failure;
    try {
        absences = co_await records->fetchAbsencesByIdsStrict(QStringList(absenceIds.begin(), absenceIds.end()));
        if (!tab || generation != details->generation)
            co_return;
        // The slot rows are read only after the absences, and only while this read is still the
        // latest.
        slotRows = co_await readSlots();
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (!tab || generation != details->generation)
        co_return;
    // On a failure, only the failure is stored. The previous absences, rows and id sets stay, so
    // the old cards can still be drawn, and ready stays unchanged for these ids, so the next call
    // reads again.
    details->failure = failure;
    if (failure) {
        rebuild();
        co_return;
    }
    // The id sets are stored together with the data, so the early return above skips a read only
    // when the data covers exactly these ids.
    details->absences = absences;
    details->slotRows = slotRows;
    details->absenceIds = absenceIds;
    details->slotIds = slotIds;
    details->ready = true;
    rebuild();
    // current runs after the rebuild on success and on the unchanged-ids path, but not after a
    // failure.
    current();
}

QCoro::Task<School> loadReportBasics(SubstitutionInputs ctx, QString schoolId) {
    const SchoolRepository schools = *ctx.school;
    School school = co_await schools.fetchSchoolData(schoolId);
    // Teachers, subjects and classes are fetched only when none are held. Unlike in
    // ensureClassesLoaded, a failure here propagates to the caller.
    if (ctx.teachers->teachers().isEmpty())
        co_await ctx.teachers->fetchTeachers(schoolId);
    if (ctx.subjects->subjects().isEmpty())
        co_await ctx.subjects->fetchSubjects(schoolId);
    if (ctx.classes->classes().isEmpty())
        co_await ctx.classes->fetchClasses(schoolId);
    co_return school;
}

QCoro::Task<> printTabReport(QWidget* tab, QPushButton* printButton, SubstitutionInputs ctx, QString schoolId,
                             QString kind, QString logTitle, std::function<QCoro::Task<std::optional<TabReport>>()> prepare,
                             PrintRequest onPrintRequest) {
    const QPointer<QWidget> where(tab);
    QByteArray document;
    try {
        const std::optional<TabReport> report = co_await prepare();
        // A prepare that yields no report, or a tab closed meanwhile, ends printing without a
        // message.
        if (!where || !report)
            co_return;
        // The report's rows are logged in full under the substitution category, which prints only
        // when its debug output is enabled.
        qCDebug(lcSubstitution).noquote() << QStringLiteral("========== بيانات الطباعة - %1 ==========").arg(logTitle);
        qCDebug(lcSubstitution).noquote() << report->school.name << report->date.toString(Qt::ISODate)
                                          << report->rows.size();
        qCDebug(lcSubstitution).noquote() << QString::fromUtf8(json::dump(report->rows));
        // Building the document sits inside the try, so a failure there shows the preparation
        // failure and nothing is sent.
        document = ReportSender::reportDocument(report->school, report->date, kind, report->rows);
    } catch (const std::exception& e) {
        if (where)
            ReportSender::showPreparationFailure(tab, textdir::isolated(errorText(e)));
        co_return;
    }
    // The print button stays off for the whole send. send receives the QPointer, and the button is
    // turned on again only if the tab survived.
    printButton->setEnabled(false);
    co_await ReportSender::send(where, *ctx.transport, *ctx.clipboard, ctx.reportPageBaseUrl, schoolId, kind,
                                document, onPrintRequest);
    if (where)
        printButton->setEnabled(true);
}
