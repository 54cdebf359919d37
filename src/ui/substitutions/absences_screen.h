#pragma once

#include "ui/substitutions/record_tab_actions.h"
#include "logic/providers/app_services.h"
#include "ui/substitutions/report_sender.h"

#include <QCoroTask>

#include <QColor>
#include <QDate>
#include <QStringList>
#include <QWidget>

#include <optional>

class QPushButton;
class QToolButton;
class QStackedWidget;
class RecordCardList;
class RecordCardModel;

// The first tab of the substitutions screen: the school's absences of a date range as cards, recording a
// new absence, confirming, cancelling or deleting one, and the day's absences report.
class AbsencesScreen : public QWidget {
    Q_OBJECT
public:
    AbsencesScreen(QString schoolId, AppServices context, PrintRequest onPrintRequest,
                   QWidget* parent = nullptr);

    std::optional<QDate> startDate() const { return _start; }
    std::optional<QDate> endDate() const { return _end; }
    void setRange(std::optional<QDate> start, std::optional<QDate> end);
    RecordCardModel* cards() const { return _model; }

    QCoro::Task<> showAddAbsenceDialog();
    QCoro::Task<> cardAction(QString absenceId, QString action);
    QCoro::Task<> preparePrintData();

private:
    void _firstLoad();
    QCoro::Task<> _loadBrandingColor();
    void _rebuild();
    void _showMenu(const QString& id, const QPoint& pos);
    QCoro::Task<std::optional<TabReport>> _reportOfTheDay();

    QString _schoolId;
    AppServices _ctx;
    PrintRequest _onPrintRequest;
    QColor _accent{0x2E, 0x3B, 0x55};
    QStringList _workDays;  // the school's, for the date pickers
    std::optional<QDate> _start;
    std::optional<QDate> _end;
    bool _subjectsAsked = false;

    QPushButton* _startButton = nullptr;
    QPushButton* _endButton = nullptr;
    QToolButton* _clearButton = nullptr;
    QStackedWidget* _body = nullptr;
    RecordCardList* _list = nullptr;
    RecordCardModel* _model = nullptr;
    QPushButton* _printButton = nullptr;
    QPushButton* _addButton = nullptr;
};
