#pragma once

#include "data/models/lesson.h"

#include <QAbstractListModel>
#include <QList>

class MasterTimetableState;

// The master timetable's store: the lessons with periods still to place (the store filter applied),
// one StoreCard each. The placed counts come from the editing core; a card is described only when
// painted.
class MasterStoreModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit MasterStoreModel(MasterTimetableState* state, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const Lesson& lessonAt(int row) const { return m_lessons.at(row); }
    // The store total: lessons with periods to place, the filter ignored.
    int totalCount() const { return m_total; }
    // The filtered teacher's name, none without a filter or when the provider has no such teacher.
    std::optional<QString> filterName() const;

    void refresh();

signals:
    void countsChanged();

private:
    void repaintCards();

    MasterTimetableState* m_state;
    QList<Lesson> m_lessons;
    int m_total = 0;
};
