#pragma once

#include "ui/substitutions/record_tab_actions.h"
#include "ui/substitutions/record_tab_base.h"
#include "ui/substitutions/report_sender.h"

#include <QCoroTask>

#include <QColor>
#include <QDate>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class AddAbsenceDialog;
class LoadFailureBar;
class QLabel;
class QPushButton;
class QToolButton;
class QStackedWidget;
class RecordCardList;
class RecordCardModel;

// The first tab of the substitutions screen: the school's absences of a date range as cards, recording a
// new absence, confirming, cancelling or deleting one, and the day's absences report.
class AbsencesScreen : public RecordTabBase {
    Q_OBJECT
public:
    AbsencesScreen(QString schoolId, SubstitutionInputs context, PrintRequest onPrintRequest,
                   QWidget* parent = nullptr);

    std::optional<QDate> startDate() const { return m_start; }
    std::optional<QDate> endDate() const { return m_end; }
    void setRange(std::optional<QDate> start, std::optional<QDate> end);
    RecordCardModel* cards() const { return m_model; }
    RecordCardList* cardList() const { return m_list; }
    LoadFailureBar* failureBar() const { return m_failure; }

    QCoro::Task<> showAddAbsenceDialog();
    QCoro::Task<> cardAction(QString absenceId, QString action);
    QCoro::Task<> preparePrintData();

private:
    void _firstLoad();
    QCoro::Task<> _loadBrandingColor();
    void _rebuild();
    // Reads the range shown (again).
    QCoro::Task<> _reload();
    void _showMenu(const QString& id, const QPoint& pos);
    // Stores the absence `dialog` holds under `id`; true once stored (or nothing to store).
    QCoro::Task<bool> _storeAbsence(QPointer<AddAbsenceDialog> dialog, QString id);
    QCoro::Task<std::optional<TabReport>> _reportOfTheDay();

    std::optional<QDate> m_start;
    std::optional<QDate> m_end;
    bool m_subjectsAsked = false;

    QPushButton* m_startButton = nullptr;
    QPushButton* m_endButton = nullptr;
    QToolButton* m_clearButton = nullptr;
    LoadFailureBar* m_failure = nullptr;
    QStackedWidget* m_body = nullptr;
    QLabel* m_emptyText = nullptr;
    RecordCardList* m_list = nullptr;
    RecordCardModel* m_model = nullptr;
    QPushButton* m_printButton = nullptr;
    QPushButton* m_addButton = nullptr;
};
