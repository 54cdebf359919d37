#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// One running application per user. The first start listens on a local socket in the user's runtime
// directory (owner-only); a later start hands its message (the sign-in callback address the desktop
// gave it) to the running one and exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString serverName = defaultServerName(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // <runtime dir>/tavro-timetable.socket: a full path, so that the socket lies where only its user
    // can reach it.
    static QString defaultServerName();

    // Sends `message` to the instance listening on `serverName`; true once it has confirmed receipt.
    static bool sendToRunning(const QString& message, const QString& serverName = defaultServerName(),
                              int timeoutMs = 3000);

    // Starts listening; false when another instance already answers on the name. A socket left
    // behind by an instance that ended without cleaning up is replaced.
    bool listen();
    bool isListening() const;

signals:
    void messageReceived(const QString& message);

private:
    void _accept();

    QString m_serverName;
    QLocalServer* m_server = nullptr;
};
