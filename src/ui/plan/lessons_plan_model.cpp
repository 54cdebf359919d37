/*
 * Flat list model of plan cards, identified by lesson id. setCards turns a new card list into
 * remove, move, insert and change signals rather than a reset, so views keep their state across
 * updates. The selection is a separate list of ids, read through SelectedRole and replaced whole
 * by setSelectedIds.
 */
#include "ui/plan/lessons_plan_model.h"

#include "ui/widgets/text_direction.h"

#include <QSet>

int LessonsPlanModel::rowCount(const QModelIndex& parent) const {
    // Flat list: no index has children.
    return parent.isValid() ? 0 : int(m_cards.size());
}

QVariant LessonsPlanModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const PlanCard& c = m_cards.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return textdir::isolated(c.subjectName);
    case IdRole:
        return c.lesson.id;
    case SelectedRole:
        // Linear search in the id list, once per painted card.
        return m_selected.contains(c.lesson.id);
    default:
        return {};
    }
}

QStringList LessonsPlanModel::ids() const {
    QStringList out;
    out.reserve(m_cards.size());
    for (const PlanCard& c : m_cards)
        out << c.lesson.id;
    return out;
}

void LessonsPlanModel::setCards(const QList<PlanCard>& cards) {
    QSet<QString> wanted;
    wanted.reserve(cards.size());
    for (const PlanCard& c : cards)
        wanted.insert(c.lesson.id);
    // Rows that go.
    for (int row = int(m_cards.size()) - 1; row >= 0; --row) {
        if (!wanted.contains(m_cards.at(row).lesson.id)) {
            beginRemoveRows({}, row, row);
            m_cards.removeAt(row);
            endRemoveRows();
        }
    }
    // Walk the new order: keep, move up or insert each card at its place.
    for (int i = 0; i < cards.size(); ++i) {
        const QString& id = cards.at(i).lesson.id;
        if (i < m_cards.size() && m_cards.at(i).lesson.id == id) {
            if (!(m_cards.at(i) == cards.at(i))) {
                m_cards[i] = cards.at(i);
                emit dataChanged(index(i), index(i));
            }
            continue;
        }
        int from = -1;
        // Looks only after i, since rows before i are already in place.
        for (int j = i + 1; j < m_cards.size(); ++j)
            if (m_cards.at(j).lesson.id == id) {
                from = j;
                break;
            }
        if (from >= 0) {
            // Moves upward to row i; for example [A,B,C] to [C,A,B] moves C from 2 to 0 at i=0,
            // after which A and B already match.
            beginMoveRows({}, from, from, {}, i);
            m_cards.move(from, i);
            endMoveRows();
            if (!(m_cards.at(i) == cards.at(i))) {
                m_cards[i] = cards.at(i);
                emit dataChanged(index(i), index(i));
            }
        } else {
            beginInsertRows({}, i, i);
            m_cards.insert(i, cards.at(i));
            endInsertRows();
        }
    }
}

void LessonsPlanModel::setSelectedIds(const QStringList& ids) {
    // Same ids in another order count as a change.
    if (ids == m_selected)
        return;
    m_selected = ids;
    // Only SelectedRole is named, so views repaint the checkboxes without reloading other data.
    if (!m_cards.isEmpty())
        emit dataChanged(index(0), index(int(m_cards.size()) - 1), {SelectedRole});
}
