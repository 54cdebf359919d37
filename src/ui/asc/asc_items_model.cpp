/*
 * Keeps the row labels and two optional callbacks, one for the imported mark and one for the note,
 * which data asks per row on every call. Nothing from them is stored, so refreshMarks needs no new
 * values: it signals a change over all rows for the three roles that depend on the callbacks. An
 * unset callback answers false or an empty note.
 */
#include "ui/asc/asc_items_model.h"

#include "ui/widgets/text_direction.h"

void AscItemsModel::setItems(QStringList labels, Imported imported, Note note) {
    // A full reset, so views drop every row and selection before the new lists are in place.
    beginResetModel();
    m_labels = std::move(labels);
    m_imported = std::move(imported);
    m_note = std::move(note);
    endResetModel();
}

void AscItemsModel::refreshMarks() {
    // Without this guard an empty list would signal a range ending at row -1.
    if (!m_labels.isEmpty())
        emit dataChanged(index(0), index(int(m_labels.size()) - 1), {ImportedRole, NoteRole, Qt::ToolTipRole});
}

QVariant AscItemsModel::data(const QModelIndex& index, int role) const {
    // A row past the labels gets an empty value for every role.
    if (!index.isValid() || index.row() >= m_labels.size())
        return {};
    if (role == Qt::DisplayRole)
        return m_labels.at(index.row());
    // The file's names are outside input: a hint would take one that starts like markup for rich text.
    if (role == Qt::ToolTipRole) {
        const QString note = m_note ? m_note(index.row()) : QString();
        return textdir::plainToolTip(note.isEmpty() ? m_labels.at(index.row())
                                                    : m_labels.at(index.row()) + QLatin1Char('\n') + note);
    }
    if (role == NoteRole)
        return m_note ? m_note(index.row()) : QString();
    if (role == ImportedRole)
        return m_imported ? m_imported(index.row()) : false;
    return {};
}
