#pragma once

#include "ui/substitutions/record_tab.h"
#include "logic/providers/app_services.h"
#include "ui/substitutions/report_sender.h"

#include <QCoroTask>

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QPushButton;
class QWidget;
class RecordCardModel;

// What the dated record tabs (absences, substitutes, swaps) do alike with their records: find one by id,
// its card menu and actions, storing a new one, the school's work days and handing a daily report over.

// The record with that id (the last one should ids repeat); none when it is not held.
template <class Record>
std::optional<Record> recordById(const QList<Record>& records, const QString& id) {
    std::optional<Record> found;
    for (const Record& record : records)
        if (record.id == id)
            found = record;
    return found;
}

// The card menu of the record `id` of `records`; the chosen action's key, "" when none or not held.
template <class Record>
QString execRecordMenuOf(QWidget* tab, const QList<Record>& records, const QString& id, bool canConfirm,
                         const QPoint& pos) {
    const std::optional<Record> record = recordById(records, id);
    return record ? execRecordMenu(tab, record->status, canConfirm, pos) : QString();
}

// What the card actions do to one held record.
struct RecordCardActions {
    bool canConfirm = true;  // without it "confirm" does nothing (a swap is never confirmed)
    QString deleteQuestion;  // asked before deleting
    std::function<QCoro::Task<bool>(QString status)> setStatus;
    std::function<QCoro::Task<bool>()> remove;
};

// Runs a card's action ("confirm", "cancel" or "delete") with the card busy meanwhile; a failure shows
// in the tab's message bar.
QCoro::Task<> runRecordCardAction(QWidget* tab, RecordCardModel* cards, QString id, QString action,
                                  RecordCardActions actions);

// The add and print buttons of the dated record tabs are off while their operation runs, unlike a plain
// button press that could be repeated: a second press would store the same record, or send the same report,
// twice.

// Stores a new record with the add button off meanwhile, then reads the list again. `failed` shows when
// the record was not stored (followed by ": " and the error's text after a failure), `done` once read.
QCoro::Task<> storeNewRecord(QWidget* tab, QPushButton* addButton, std::function<QCoro::Task<bool>()> add,
                             std::function<QCoro::Task<>()> reload, QString failed, QString done);

// Reads the school's work days, normalised as the timetable numbers its days, into `*workDays`, then `rebuild`s;
// nothing happens once `tab` is gone.
QCoro::Task<> loadWorkDays(QPointer<QWidget> tab, AppServices ctx, QString schoolId, QStringList* workDays,
                           std::function<void()> rebuild);

// Reads the school's classes unless the provider holds some already. A failure is shown on `tab` ("❌ " and
// the error) and answers false; the tab's own records still arrive through its own load.
QCoro::Task<bool> ensureClassesLoaded(QPointer<QWidget> tab, AppServices ctx, QString schoolId);

// Hands a prepared daily report of `kind` over, the print button off meanwhile.
QCoro::Task<> sendTabReport(QWidget* tab, QPushButton* printButton, AppServices ctx, QString schoolId,
                            QString kind, QByteArray document, PrintRequest onPrintRequest);
