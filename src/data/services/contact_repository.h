#pragma once

#include "data/services/table_access.h"

#include <QCoroTask>

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>

#include <optional>

// The messages between the schools and the operator.
class ContactRepository {
public:
    explicit ContactRepository(BackendClient& client) : m_tables(client) {}

    // --- Contact messages. All throw their failures.

    // Newest first; with `unreadOnly` only those not yet read (the operator's inbox).
    QCoro::Task<QList<Json>> fetchContactMessages(bool unreadOnly) const;
    // The messages the account `userId` wrote, newest first, with their replies: by the account, not by its
    // e-mail address, which the owner may have changed since (the operator, who reads every message, sees
    // only their own here too).
    QCoro::Task<QList<Json>> fetchOwnContactMessages(QString userId) const;
    QCoro::Task<> insertContactMessage(QString userEmail, QString subject, QString message) const;
    QCoro::Task<> setContactMessageRead(QString messageId, bool isRead) const;
    // Writes `values` into the message and yields the stored row.
    QCoro::Task<Json> updateContactMessage(QString messageId, Json values) const;

private:
    TableAccess m_tables;  // the client and the table operations; table and column names stay in here
};
