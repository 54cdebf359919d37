#pragma once

#include "ui/substitutions/add_substitute_dialog.h"
#include "ui/substitutions/record_tab_actions.h"
#include "ui/substitutions/record_tab_base.h"

#include <QCoroTask>

#include <QColor>
#include <QDate>
#include <QPair>
#include <QSet>
#include <QWidget>

#include <optional>

// The second tab of the substitutions screen: the school's substitute assignments of one date (or all)
// as cards, their confirmation, cancellation and deletion, the add-substitute flow and the day's cover
// report. Display dates and slot details come from the tab's record details, read in two batches whenever
// the provider's list changes.
class SubstitutesScreen : public RecordTabBase {
    Q_OBJECT
public:
    SubstitutesScreen(QString schoolId, SubstitutionInputs context, PrintRequest onPrintRequest,
                      QWidget* parent = nullptr);

    DateFilterBar* filterBar() const { return m_tab.filter; }
    RecordCardModel* cards() const { return m_tab.model; }
    QPushButton* addButton() const { return m_tab.addButton; }
    QPushButton* printButton() const { return m_tab.printButton; }
    QLabel* emptyText() const { return m_tab.emptyText; }
    LoadFailureBar* failureBar() const { return m_tab.failure; }
    const QStringList& workDays() const { return m_workDays; }
    bool cacheReady() const { return m_details.ready; }

    QCoro::Task<> cardAction(QString assignmentId, QString action);
    QCoro::Task<> preparePrintData();
    // Reads display dates and slot details of the held assignments again (when their ids changed), then redraws.
    QCoro::Task<> refreshCache();

    // The add-substitute flow: preparation, date, batched look-ups under a busy dialog, dialog, save.
    QCoro::Task<> _showAddSubstituteDialog();
    // The look-ups of one date, in a fixed number of requests: the slots needing cover with their
    // absences, every cell's slots (one read for the day's periods) and the busy substitutes by cell.
    // Throws when one of them fails.
    QCoro::Task<SubstituteFlowData> prepareSubstituteFlow(QDate date);
    // Stores the assignment of a chosen slot under `id` (the one its dialog took), linked to the absence that
    // frees it, and reports the outcome. True once stored, or when there is nothing a press again could store.
    QCoro::Task<bool> saveSubstitute(SubstitutionsRepository::SlotNeedingSubstitute chosen, QString teacherId,
                                     QString notes, QString id);

signals:
    void cacheRefreshed();

private:
    void _firstLoad();
    void _rebuild();
    void _retryLoad();
    // The ids of the absences the held assignments name (lower case), and their slots (recordedSlotKey).
    QPair<QSet<QString>, QSet<QString>> _detailIds() const;
    void _showMenu(const QString& id, const QPoint& pos);
    QCoro::Task<std::optional<TabReport>> _reportOfTheDay();

    RecordDetails m_details;  // the absences and slots the cards name
    RecordTabFrame m_tab;
};
