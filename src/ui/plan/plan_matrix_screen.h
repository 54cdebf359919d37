#pragma once

#include "data/models/lesson.h"
#include "logic/plan/plan_matrix_rules.h"
#include "ui/plan/plan_inputs.h"

#include <QAbstractTableModel>
#include <QCoroTask>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <optional>

class BackendClient;
class ClassesProvider;
class QLabel;
class QPropertyAnimation;
class QPushButton;
class QStackedWidget;
class QTableView;
class SubjectsProvider;
class TeachersProvider;

// Classes (rows) by subjects (columns) of the active version's plan: the cell's first lesson.
class PlanMatrixModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role { LessonIndexRole = Qt::UserRole, ClassTotalRole };

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void setMatrix(QList<ClassModel> classes, QList<SubjectModel> subjects, QList<Teacher> teachers, QList<Lesson> lessons);
    const Lesson* lessonAt(const QModelIndex& index) const;
    const QList<Lesson>& lessons() const { return m_lessons; }
    const Teacher* teacher(const QString& id) const;
    const ClassModel& classAt(int row) const { return m_classes.at(row); }
    const SubjectModel& subjectAt(int column) const { return m_subjects.at(column); }
    long long classTotal(int row) const;

private:
    QList<ClassModel> m_classes;
    QList<SubjectModel> m_subjects;
    QHash<QString, Teacher> m_teachers;
    QList<Lesson> m_lessons;
    matrix::LessonIndex m_index;
};

// Paints one matrix cell: empty (a plus), vacant or taught, with the weekly periods badge.
class PlanMatrixDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {110, 70}; }
};

// The class column: each class's name and its total, painted in two lines.
class ClassHeaderView : public QHeaderView {
    Q_OBJECT
public:
    explicit ClassHeaderView(QWidget* parent = nullptr) : QHeaderView(Qt::Vertical, parent) {}

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
};

// The subjects row: each subject's name on up to two lines, cut with an ellipsis beyond that.
class SubjectHeaderView : public QHeaderView {
    Q_OBJECT
public:
    explicit SubjectHeaderView(QWidget* parent = nullptr) : QHeaderView(Qt::Horizontal, parent) {}

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
};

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
