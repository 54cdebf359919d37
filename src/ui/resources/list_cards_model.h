#pragma once

#include <QAbstractListModel>
#include <QList>

#include "ui/widgets/text_direction.h"

#include <utility>

// The cards of a list screen: a copy of the provider's records in the order shown, one row each, with
// the record's id under Qt::UserRole (what CardGridView carries in a drag) and its name, isolated, as the
// display text: what the card paints. The screen sets the list again whenever its provider notifies.
template <class Record>
class ListCardsModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    void setRecords(const QList<Record>& records) {
        beginResetModel();
        m_records = records;
        endResetModel();
    }
    const QList<Record>& records() const { return m_records; }
    const Record& record(int row) const { return m_records.at(row); }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_records.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= m_records.size())
            return {};
        if (role == Qt::UserRole)
            return m_records.at(index.row()).id;
        if (role == Qt::DisplayRole)
            return textdir::isolated(m_records.at(index.row()).name);
        return {};
    }

private:
    QList<Record> m_records;
};

// Moves the entry at `from` to `to` (the dragged card takes the target's place and those between shift
// by one); false when nothing moves.
template <class Record>
bool moveCard(QList<Record>& list, qsizetype from, qsizetype to) {
    if (from == to || from < 0 || to < 0 || from >= list.size() || to >= list.size())
        return false;
    Record moved = list.takeAt(from);
    list.insert(to, std::move(moved));
    return true;
}

// The place of the record with `id` in `list`, −1 when absent.
template <class Record>
int indexOfRecord(const QList<Record>& list, const QString& id) {
    for (int i = 0; i < list.size(); ++i)
        if (list.at(i).id == id)
            return i;
    return -1;
}
