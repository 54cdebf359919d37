#pragma once

#include <QAbstractListModel>
#include <QStringList>

#include <functional>

// The rows of one list tab: a label and whether this visit imported or linked the item.
class AscItemsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles {
        ImportedRole = Qt::UserRole + 1,
        NoteRole,  // what the row says beside its mark: a merge by name, what the file changed since
    };
    using Imported = std::function<bool(int row)>;
    using Note = std::function<QString(int row)>;

    explicit AscItemsModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}
    void setItems(QStringList labels, Imported imported, Note note = {});
    // The marks or notes changed (an import): repaint them, the rows stay.
    void refreshMarks();

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_labels.size()); }
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QStringList m_labels;
    Imported m_imported;
    Note m_note;
};
