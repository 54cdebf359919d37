#pragma once

#include "ui/plan/plan_inputs.h"
#include "ui/plan/plan_matrix_model.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class ClassesProvider;
class QLabel;
class QPropertyAnimation;
class QPushButton;
class QStackedWidget;
class QTableView;
class SubjectsProvider;
class TeachersProvider;

// The classes-by-subjects matrix of the active version's study plan. A tap on a cell opens quick
// assignment; whatever it ends with, the matrix reads everything again.
class PlanMatrixScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int cellWidth = 110;
    static constexpr int cellHeight = 70;
    static constexpr int classColumnWidth = 130;
    static constexpr int headerHeight = 55;

    explicit PlanMatrixScreen(QString schoolId, const PlanInputs& services, QWidget* parent = nullptr);

    const QString schoolId;
    PlanMatrixModel* model() const { return m_model; }
    QTableView* table() const { return m_table; }
    bool isLoading() const { return m_loading; }
    // The text of the error or empty page, if shown.
    QString pageText() const;

    QCoro::Task<> _loadAllData();
    void _scrollRight();
    void _scrollLeft();
    QCoro::Task<> _openCell(QModelIndex index);

private:
    void animateTo(int value);
    void showPage();
    // The matrix from the providers' current lists and the given lessons, the scroll position kept.
    void applyMatrix(QList<Lesson> lessons);

    PlanInputs m_services;
    PlanMatrixModel* m_model;
    QTableView* m_table = nullptr;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_matrixPage = nullptr;
    QLabel* m_message = nullptr;
    QWidget* m_messagePage = nullptr;
    QPushButton* m_retry = nullptr;
    QPropertyAnimation* m_scroll = nullptr;
    bool m_loading = true;       // until the first load ends
    bool m_loaded = false;       // a load has succeeded: the matrix is shown
    bool m_cellsOpen = false;    // cells open only over a matrix that matches what is stored
    int m_loadGeneration = 0;
    std::optional<QString> m_firstError;
};
