#include "data/services/asc_import_repository.h"

#include "platform/backend_client.h"

#include <stdexcept>

QCoro::Task<QString> AscImportRepository::fetchImportSecret(QString schoolId) const {
    Json args = Json::object();
    args["p_school_id"] = schoolId.toStdString();
    const Json answer = co_await m_tables.rpc(QStringLiteral("asc_import_secret"), args);
    const QString secret = json::textOf(answer).value_or(QString());
    // Never an id made without it: a short or missing answer is a failure, not an empty secret.
    if (secret.size() < 32)
        throw FormatError("the import secret came back empty");
    co_return secret;
}

QCoro::Task<QSet<QString>> AscImportRepository::ownRowsAmong(QString table, QString schoolId, QStringList ids) const {
    static const QStringList tables{QStringLiteral("subjects"), QStringLiteral("classes"), QStringLiteral("classrooms"),
                                    QStringLiteral("teachers"), QStringLiteral("lessons"),
                                    QStringLiteral("schedule_slots")};
    if (!tables.contains(table))
        throw std::invalid_argument("not a table of the import");
    QSet<QString> found;
    // In pieces, so that a request line stays short whatever the number of ids.
    constexpr qsizetype piece = 100;
    for (qsizetype from = 0; from < ids.size(); from += piece) {
        const QStringList some = ids.mid(from, piece);
        const Json rows = co_await m_tables.from(table)
                              .select(QStringLiteral("id"))
                              .eq(QStringLiteral("school_id"), schoolId)
                              .in(QStringLiteral("id"), some);
        if (!rows.is_array())
            throw FormatError("the import's read of stored ids answered no list");
        for (const Json& row : rows)
            found.insert(json::textOf(json::member(row, "id")).value_or(QString()).toLower());
    }
    co_return found;
}

QCoro::Task<QHash<QString, QString>> AscImportRepository::storedNames(QString table, QString schoolId) const {
    static const QStringList tables{QStringLiteral("subjects"), QStringLiteral("classes"), QStringLiteral("classrooms"),
                                    QStringLiteral("teachers")};
    if (!tables.contains(table))
        throw std::invalid_argument("not a named table of the import");
    const Json rows = co_await m_tables.from(table).select(QStringLiteral("id,name")).eq(QStringLiteral("school_id"),
                                                                                         schoolId);
    if (!rows.is_array())
        throw FormatError("the import's read of stored names answered no list");
    QHash<QString, QString> names;
    for (const Json& row : rows)
        names.insert(json::textOf(json::member(row, "id")).value_or(QString()).toLower(),
                     json::textOf(json::member(row, "name")).value_or(QString()));
    co_return names;
}
