#pragma once

#include "data/models/lesson.h"

#include <QAbstractListModel>
#include <QColor>
#include <QSize>
#include <QStringList>

class WeekTimetableState;

// The store of the shown teacher or class: its lessons with periods left, as store cards.
class WeekStoreModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit WeekStoreModel(WeekTimetableState* state, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The card's lines: the classes ("?" without any), the teacher ("غير محدد"), "باقي: N".
    QStringList cardLines(int row) const;
    QColor cardColor(int row) const;
    const Lesson& lessonAt(int row) const { return m_lessons.at(row); }
    // The size every card takes (10 a row at 0.95 width to height).
    void setCardSize(QSize size);
    bool isDimmed(int row) const;
    void refresh();

private:
    WeekTimetableState* m_state;
    QList<Lesson> m_lessons;
    QSize m_cardSize{100, 105};
};
