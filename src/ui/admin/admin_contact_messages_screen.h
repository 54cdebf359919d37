#pragma once

#include "data/services/contact_repository.h"
#include "utils/json.h"

#include <QCoroTask>

#include <QDialog>
#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class AuthClient;
class BackendError;
class QButtonGroup;
class QLabel;
class QTextEdit;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

// The reply dialog of the operator inbox: refuses a reply of blanks and gives the text trimmed.
class ContactReplyDialog : public QDialog {
    Q_OBJECT
public:
    ContactReplyDialog(QWidget* parent, const Json& message);
    QString replyText() const { return m_result; }
    QTextEdit* field() const { return m_field; }
    QLabel* errorLabel() const { return m_error; }
    void trySend();

private:
    QTextEdit* m_field;
    QLabel* m_error;
    QString m_result;
};

// The operator's inbox of the schools' contact messages: filters, folding cards, marking and replies.
// The server decides who may read and answer every school's messages.
class AdminContactMessagesScreen : public QWidget {
    Q_OBJECT
public:
    // The reply asked of the operator; no value when the dialog is closed without sending.
    using ReplyAsker = std::function<QCoro::Task<std::optional<QString>>(QWidget* parent, const Json& message)>;

    // `auth`: the signed-in account, the replier; `supportEmail`: the operator's address, the replier when the
    // signed-in account has none.
    AdminContactMessagesScreen(const ContactRepository& contact, AuthClient& auth, const QString& supportEmail,
                               QWidget* parent = nullptr);

    void setReplyAsker(ReplyAsker asker) { m_askReply = std::move(asker); }

    QCoro::Task<> _loadMessages();
    QCoro::Task<> _markAsRead(QString messageId, bool isRead);
    QCoro::Task<> _replyToMessage(Json message);
    void setFilter(const QString& filter);

    const QList<Json>& messages() const { return m_messages; }
    bool isLoading() const { return m_isLoading; }
    QString filter() const { return m_filter; }
    void setExpanded(const QString& messageId, bool expanded);

    // Pure rules, shared with the tests.
    static bool hasReply(const Json& row);
    static bool isRead(const Json& row);
    static QString _formatDate(const Json& value);
    // The shown text of a refused reply, by the backend's message.
    static QString replyFailureText(const BackendError& error);

private:
    void rebuild();
    QWidget* makeCard(const Json& row);

    ContactRepository m_contact;
    AuthClient& m_auth;
    QString m_supportEmail;
    QList<Json> m_messages;
    bool m_isLoading = true;
    QString m_filter = QStringLiteral("all");
    int m_loadSerial = 0;
    QSet<QString> m_expanded;
    ReplyAsker m_askReply;
    QButtonGroup* m_filters;
    QStackedWidget* m_states;
    QVBoxLayout* m_cards;
    QWidget* m_cardsHost;
};
