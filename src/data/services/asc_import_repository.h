#pragma once

#include "data/services/table_access.h"

#include <QCoroTask>

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

// What the aSc import asks of the backend beyond the rows of the items' own features: the school's secret
// for the ids it makes, and whether an id is one of the school's own rows.
class AscImportRepository {
public:
    explicit AscImportRepository(BackendClient& client) : m_tables(client) {}

    // The school's import secret, made by the server at the first call and the same ever after; only the
    // school's owner gets it. Throws.
    QCoro::Task<QString> fetchImportSecret(QString schoolId) const;
    // Which of `ids` (lower case) are rows of the school in `table` (one of subjects, classes, classrooms,
    // teachers, lessons, schedule_slots): an insert refused on its key is taken as stored before only when
    // its id is one of them. Throws.
    QCoro::Task<QSet<QString>> ownRowsAmong(QString table, QString schoolId, QStringList ids) const;
    // The school's rows of `table` (subjects, classes, classrooms, teachers): lower-case id → name. Throws.
    QCoro::Task<QHash<QString, QString>> storedNames(QString table, QString schoolId) const;

private:
    TableAccess m_tables;  // the client and the table operations; table and column names stay in here
};
