#pragma once

#include <QHash>
#include <QList>
#include <QString>

// The name of each record by its id (teachers, subjects, classes…); of a repeated id the first record wins.
template <class Record>
QHash<QString, QString> namesById(const QList<Record>& records) {
    QHash<QString, QString> names;
    names.reserve(records.size());
    for (const Record& r : records)
        if (!names.contains(r.id))
            names.insert(r.id, r.name);
    return names;
}
