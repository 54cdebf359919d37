#pragma once

#include "data/models/class_model.h"
#include "data/models/substitution_records.h"
#include "data/models/teacher.h"
#include "ui/substitutions/record_tab.h"
#include "logic/providers/app_services.h"
#include "ui/substitutions/report_sender.h"

#include <QCoroTask>

#include <QColor>
#include <QDate>
#include <QHash>
#include <QSet>
#include <QWidget>

#include <optional>

class DateFilterBar;
class QLabel;
class QPushButton;
class QStackedWidget;
class RecordCardList;
class RecordCardModel;

// The third tab of the substitutions screen: the school's lesson swaps of one date (or all) as cards,
// cancelling and deleting them, the add-swap flow and the day's swaps report. A swap is a dated record
// only: nothing here changes a timetable slot. The cards' slot details come from a cache filled by one
// batched read whenever the provider's list changes.
class SwapsScreen : public QWidget {
    Q_OBJECT
public:
    SwapsScreen(QString schoolId, AppServices context, PrintRequest onPrintRequest, QWidget* parent = nullptr);

    // One row of the swaps report (a slot null when it no longer exists).
    static Json reportRow(const LessonSwap& swap, const Json& firstSlot, const Json& secondSlot,
                          const QList<Teacher>& teachers, const QList<ClassModel>& classes, const QStringList& workDays);

    DateFilterBar* filterBar() const { return _tab.filter; }
    RecordCardModel* cards() const { return _tab.model; }
    QPushButton* addButton() const { return _tab.addButton; }
    QLabel* emptyText() const { return _tab.emptyText; }
    bool cacheReady() const { return _cacheReady; }

    QCoro::Task<> cardAction(QString swapId, QString action);
    QCoro::Task<> preparePrintData();
    QCoro::Task<> refreshCache();

    // The add-swap flow: date, its place among the work days, the slots under a busy dialog, the dialog, save.
    QCoro::Task<> _showAddSwapDialog();
    QCoro::Task<> saveSwap(LessonSwap swap);

signals:
    void cacheRefreshed();

private:
    void _firstLoad();
    void _rebuild();
    void _showMenu(const QString& id, const QPoint& pos);

    QString _schoolId;
    AppServices _ctx;
    PrintRequest _onPrintRequest;
    QColor _accent;
    QStringList _workDays;
    QHash<QString, Json> _slots;  // by lower-case id
    QSet<QString> _cachedSlotIds;
    int _cacheGeneration = 0;
    bool _cacheReady = false;

    RecordTabFrame _tab;
};
