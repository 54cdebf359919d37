#pragma once

#include "ui/substitutions/record_tab_actions.h"
#include "ui/substitutions/record_tab_base.h"

#include <QCoroTask>

#include <QColor>
#include <QSet>
#include <QWidget>

#include <optional>

// The third tab of the substitutions screen: the school's lesson swaps of one date (or all) as cards,
// cancelling and deleting them, the add-swap flow and the day's swaps report. A swap is a dated record
// only: nothing here changes a timetable slot. The cards' slot details come from the tab's record details,
// read in one batch whenever the provider's list changes.
class SwapsScreen : public RecordTabBase {
    Q_OBJECT
public:
    SwapsScreen(QString schoolId, SubstitutionInputs context, PrintRequest onPrintRequest, QWidget* parent = nullptr);

    DateFilterBar* filterBar() const { return m_tab.filter; }
    RecordCardModel* cards() const { return m_tab.model; }
    QPushButton* addButton() const { return m_tab.addButton; }
    QLabel* emptyText() const { return m_tab.emptyText; }
    LoadFailureBar* failureBar() const { return m_tab.failure; }
    bool cacheReady() const { return m_details.ready; }

    QCoro::Task<> cardAction(QString swapId, QString action);
    QCoro::Task<> preparePrintData();
    QCoro::Task<> refreshCache();

    // The add-swap flow: date, its place among the work days, the slots under a busy dialog, the dialog, save.
    QCoro::Task<> _showAddSwapDialog();
    // Stores a swap (with the id its dialog took) and says the outcome; true once stored, or when it names no slots.
    QCoro::Task<bool> saveSwap(LessonSwap swap);

signals:
    void cacheRefreshed();

private:
    void _firstLoad();
    void _rebuild();
    void _retryLoad();
    // The slots the held swaps name, each with what its swap kept of it (recordedSlotKey).
    QSet<QString> _slotIds() const;
    void _showMenu(const QString& id, const QPoint& pos);
    QCoro::Task<std::optional<TabReport>> _reportOfTheDay();

    RecordDetails m_details;  // the slots the cards name
    RecordTabFrame m_tab;
};
