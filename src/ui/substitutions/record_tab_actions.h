#pragma once

#include "data/models/school.h"
#include "data/models/substitution_records.h"
#include "platform/dialog_closing.h"
#include "ui/substitutions/record_tab.h"
#include "ui/substitutions/substitution_inputs.h"
#include "ui/substitutions/report_sender.h"
#include "utils/json.h"

#include <QCoroTask>

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class DateFilterBar;
class QPushButton;
class QWidget;
class RecordCardModel;

// What the dated record tabs (absences, substitutes, swaps) do alike with their records: find one by id,
// its card menu and actions, storing a new one, the details their cards show, the school's work days and
// their daily reports.

// The record with that id (the last one should ids repeat); none when it is not held.
template <class Record>
std::optional<Record> recordById(const QList<Record>& records, const QString& id) {
    std::optional<Record> found;
    for (const Record& record : records)
        if (record.id == id)
            found = record;
    return found;
}

// A tab's records of one kind as its cards act on them: where they are held, whether one can be confirmed
// (a swap never is), the question asked before a delete, how a record's new status is stored (its status
// alone) or one deleted (both throw when nothing was stored), and how the tab reads its records again.
template <class Record>
struct HeldRecords {
    std::function<QList<Record>()> held;
    bool canConfirm = true;
    QString deleteQuestion;
    std::function<QCoro::Task<>(QString id, QString status)> setStatus;
    std::function<QCoro::Task<>(QString)> remove;
    std::function<QCoro::Task<>()> reload;
};

// The absences tab reads the range it shows (`reload`); the other two read the school's whole lists.
HeldRecords<TeacherAbsence> heldAbsences(SubstitutionInputs ctx, std::function<QCoro::Task<>()> reload);
HeldRecords<SubstituteAssignment> heldSubstitutes(SubstitutionInputs ctx, QString schoolId);
HeldRecords<LessonSwap> heldSwaps(SubstitutionInputs ctx, QString schoolId);

// What one card action does to a held record.
struct RecordCardActions {
    bool canConfirm = true;  // without it "confirm" does nothing
    QString deleteQuestion;  // asked before deleting
    std::function<QCoro::Task<>(QString status)> setStatus;
    std::function<QCoro::Task<>()> remove;
    std::function<QCoro::Task<>()> reload;
};

// Runs a card's action ("confirm", "cancel" or "delete") with the card busy meanwhile. A failure (also a
// write that stored nothing: the record was deleted meanwhile, from another machine say) shows in the
// tab's message bar in the words of the write, and the tab reads its records again so that the card
// shows what is stored.
QCoro::Task<> runRecordCardAction(QWidget* tab, RecordCardModel* cards, QString id, QString action,
                                  RecordCardActions actions);

// Runs a card's action on the held record `id`; nothing when it is not held.
template <class Record>
QCoro::Task<> runHeldRecordAction(QWidget* tab, RecordCardModel* cards, HeldRecords<Record> records, QString id,
                                  QString action) {
    const std::optional<Record> record = recordById(records.held(), id);
    if (!record)
        co_return;
    RecordCardActions actions;
    actions.canConfirm = records.canConfirm;
    actions.deleteQuestion = records.deleteQuestion;
    actions.setStatus = [setStatus = records.setStatus, id](const QString& status) { return setStatus(id, status); };
    actions.remove = [remove = records.remove, id] { return remove(id); };
    actions.reload = records.reload;
    co_await runRecordCardAction(tab, cards, id, action, actions);
}

// The card menu of the held record `id` at `pos`, then the chosen action; nothing when it is not held.
template <class Record>
void showHeldRecordMenu(QWidget* tab, RecordCardModel* cards, HeldRecords<Record> records, QString id,
                        QPoint pos) {
    const std::optional<Record> record = recordById(records.held(), id);
    const QString action = record ? execRecordMenu(tab, record->status, records.canConfirm, pos) : QString();
    if (!action.isEmpty())
        runHeldRecordAction(tab, cards, records, id, action);
}

// The add and print buttons of the dated record tabs are off while their operation runs, unlike a plain
// button press that could be repeated: a second press would store the same record, or send the same report,
// twice.

// Stores a new record with the add button off meanwhile, then reads the list again. `failed` shows when
// the record was not stored (followed by ": " and the error's text after a failure), `done` once read.
// True once stored, with the tab still there.
QCoro::Task<bool> storeNewRecord(QWidget* tab, QPushButton* addButton, std::function<QCoro::Task<bool>()> add,
                             std::function<QCoro::Task<>()> reload, QString failed, QString done);

// After a new record of `date` was stored: a filter on another date moves to it, so that the new card shows.
void showRecordDate(DateFilterBar* filter, const QDate& date);

// The first load of a dated record tab: the school's work days, normalised as the timetable numbers its days,
// into `*workDays` and the date filter (then `rebuild`), and alongside the school's classes unless the provider
// holds some, then `records` reads the tab's own lists. A failed read of the classes is shown on `tab` ("❌ "
// and the error) and `records` does not run then; nothing runs once `tab` is gone.
QCoro::Task<> loadRecordTab(QPointer<QWidget> tab, SubstitutionInputs ctx, QString schoolId, QStringList* workDays,
                            DateFilterBar* filter, std::function<void()> rebuild, std::function<QCoro::Task<>()> records);

// Opens `dialog` and hands each press of its save to `store` (which reads the dialog's fields and answers
// true once nothing is left to send) until it is stored, or the dialog is cancelled, or it or `tab` goes away.
// A record that was not stored (refused, or its answer never came) opens the dialog again with what was
// entered, so that the press again sends what the dialog then holds under the id it took when it opened: the
// row an earlier press stored without an answer becomes that, never a second record. True
// once `store` answered true; the dialog is deleted later.
template <class Dialog>
QCoro::Task<bool> storeFromDialog(QPointer<QWidget> tab, QPointer<Dialog> dialog, std::function<QCoro::Task<bool>()> store) {
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    for (;;) {
        dialog->open();
        const std::optional<int> result = co_await dialogClosing(dialog.data());
        if (!tab || !dialog)
            co_return false;
        if (result != QDialog::Accepted)
            break;
        const bool done = co_await store();
        if (!tab || !dialog)
            co_return done;
        if (done) {
            dialog->deleteLater();
            co_return true;
        }
    }
    dialog->deleteLater();
    co_return false;
}

// What the cards of a tab show beside the records: the absences and slot rows they name, each by lower-case
// id, read in batches whenever the ids held change rather than at every paint.
struct RecordDetails {
    QHash<QString, TeacherAbsence> absences;
    QHash<QString, Json> slotRows;
    QSet<QString> absenceIds;
    QSet<QString> slotIds;
    int generation = 0;
    bool ready = false;
    // Why the last read failed; none once one succeeded. The details held stay those of their own ids.
    std::optional<QString> failure;

    // Whether the details held are those of these ids: a card is built only from its own details, never
    // from a failed read's emptiness (a cover filed under its creation date, a slot "غير محدد").
    bool holds(const QSet<QString>& absenceIdsNow, const QSet<QString>& slotIdsNow) const {
        return ready && absenceIds == absenceIdsNow && slotIds == slotIdsNow;
    }
};

// How a card's slot is told apart in RecordDetails::slotIds: its lower-case id, with what its record kept of
// it when it kept anything, so that the details are read again once a record read from the backend carries
// what a record held before it was read did not.
QString recordedSlotKey(const QString& slotId, const RecordedSlot& recorded);

// Reads the details of those ids (lower case) into `*details`, a member of `tab`, unless it holds them already,
// and `rebuild`s once they were read, or once the read failed (its failure held in `details`, the details
// held kept). `current` follows whenever the details held are those of the ids (read or unchanged); nothing
// follows when a later refresh started meanwhile or the tab is gone. The slots are read by `readSlots` (each
// as its record kept it).
using SlotDetailsRead = std::function<QCoro::Task<QHash<QString, Json>>()>;
QCoro::Task<> refreshRecordDetails(QPointer<QWidget> tab, RecordDetails* details, SubstitutionInputs ctx,
                                   QSet<QString> absenceIds, QSet<QString> slotIds, std::function<void()> rebuild,
                                   std::function<void()> current, SlotDetailsRead readSlots);

// A tab's daily report as prepared: the school's row, the report's day and its rows.
struct TabReport {
    School school;
    QDate date;
    Json rows;
};

// What a tab's daily report starts from: the school's row, and the teachers, subjects and classes read
// when their providers hold none yet. Throws the first failure.
QCoro::Task<School> loadReportBasics(SubstitutionInputs ctx, QString schoolId);

// Prepares the daily report of `kind` with `prepare` (none when the tab went away meanwhile) and hands it
// over, the print button off while it is sent. A failure while preparing shows as such and nothing is sent;
// `logTitle` names the report in the log.
QCoro::Task<> printTabReport(QWidget* tab, QPushButton* printButton, SubstitutionInputs ctx, QString schoolId,
                             QString kind, QString logTitle, std::function<QCoro::Task<std::optional<TabReport>>()> prepare,
                             PrintRequest onPrintRequest);
