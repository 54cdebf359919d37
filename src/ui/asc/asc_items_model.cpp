#include "ui/asc/asc_items_model.h"

#include "ui/widgets/text_direction.h"

void AscItemsModel::setItems(QStringList labels, Imported imported) {
    beginResetModel();
    m_labels = std::move(labels);
    m_imported = std::move(imported);
    endResetModel();
}

void AscItemsModel::refreshMarks() {
    if (!m_labels.isEmpty())
        emit dataChanged(index(0), index(int(m_labels.size()) - 1), {ImportedRole});
}

QVariant AscItemsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_labels.size())
        return {};
    if (role == Qt::DisplayRole)
        return m_labels.at(index.row());
    // The file's names are outside input: a hint would take one that starts like markup for rich text.
    if (role == Qt::ToolTipRole)
        return textdir::plainToolTip(m_labels.at(index.row()));
    if (role == ImportedRole)
        return m_imported ? m_imported(index.row()) : false;
    return {};
}
