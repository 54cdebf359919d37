/*
 * Reads, inserts and updates rows of the contact_messages table, each method one awaited request
 * built with the client's table query builder. Both reads return newest first, rows without a
 * creation time last, and an answer that is not a JSON array becomes an empty list.
 */
#include "data/services/contact_repository.h"

#include "platform/backend_client.h"

QCoro::Task<QList<Json>> ContactRepository::fetchContactMessages(bool unreadOnly) const {
    FilterBuilder query = m_tables.from(QStringLiteral("contact_messages")).select(QStringLiteral("*"));
    // Without the flag every message is listed, read or not.
    if (unreadOnly)
        query.eq(QStringLiteral("is_read"), false);
    query.order(QStringLiteral("created_at"), SortOrder::Descending, NullsOrder::Last);
    const Json rows = co_await query;
    co_return rows.is_array() ? QList<Json>(rows.begin(), rows.end()) : QList<Json>{};
}

QCoro::Task<QList<Json>> ContactRepository::fetchOwnContactMessages(QString userId) const {
    const Json rows = co_await m_tables.from(QStringLiteral("contact_messages"))
                          .select()
                          .eq(QStringLiteral("user_id"), userId)
                          .order(QStringLiteral("created_at"), SortOrder::Descending, NullsOrder::Last);
    co_return rows.is_array() ? QList<Json>(rows.begin(), rows.end()) : QList<Json>{};
}

QCoro::Task<> ContactRepository::insertContactMessage(QString userEmail, QString subject, QString message) const {
    Json row = Json::object();
    row["user_email"] = userEmail.toStdString();
    row["subject"] = subject.toStdString();
    row["message"] = message.toStdString();
    // A new message starts unread, so the unread-only listing shows it until setContactMessageRead
    // marks it.
    row["is_read"] = false;
    co_await m_tables.from(QStringLiteral("contact_messages")).insert(row);
}

QCoro::Task<> ContactRepository::setContactMessageRead(QString messageId, bool isRead) const {
    co_await m_tables.from(QStringLiteral("contact_messages"))
        .update(rowOf("is_read", isRead))
        .eq(QStringLiteral("id"), messageId);
}

// The select after the update asks for the changed row back, and single makes that answer one
// object rather than an array.
QCoro::Task<Json> ContactRepository::updateContactMessage(QString messageId, Json values) const {
    auto row = co_await m_tables.from(QStringLiteral("contact_messages"))
                   .update(values)
                   .eq(QStringLiteral("id"), messageId)
                   .select()
                   .single();
    co_return row;
}
