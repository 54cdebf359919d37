#pragma once

#include "logic/statistics/statistics_rules.h"

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTableView>

// The teachers' periods table of the statistics screen, shared by its card and the all-teachers dialog:
// subjects, teacher, total (coloured against the target), then one small box per period of the day.
class TeacherStatsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Row {
        QString subjects;
        QString name;
        long long actual = 0;
        long long target = 24;
        QList<long long> perPeriod;  // index 0 = first period
    };
    enum Roles { ToneRole = Qt::UserRole + 1, ValueRole };
    static constexpr int kFixedColumns = 3;

    TeacherStatsModel(QList<Row> rows, int periodsCount, QObject* parent = nullptr);

    // The rows for the sorted entries, with their subject labels.
    static QList<Row> rowsFor(const QList<statistics_rules::Entry>& entries, const QList<Teacher>& teachers,
                              const QList<SubjectModel>& subjects, int periodsCount);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<Row> m_rows;
    int m_periods;
};

class TeacherStatsDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The view over a TeacherStatsModel. In the card the columns are 130, 188, 86 and 54 per period; in the
// dialog (`fillWidth`) the subjects, teacher and period columns share the width in the proportions
// 1.15, 2 and 0.62, the total column staying 86.
class TeacherStatsTable : public QTableView {
    Q_OBJECT
public:
    TeacherStatsTable(TeacherStatsModel* model, bool fillWidth, QWidget* parent = nullptr);

    static constexpr int kRowHeight = 44;
    // 404 + 54 per period.
    static int naturalWidth(int periodsCount);
    // The height that shows every row without a vertical scrollbar.
    int fullHeight() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutColumns();
    bool m_fill;
};
