#pragma once

#include <QObject>

// An app-wide observable: listeners connect to changed(). After dispose() it never notifies again,
// so a listener torn down at shutdown is not called on a half-destroyed screen.
class ChangeNotifier : public QObject {
    Q_OBJECT
public:
    explicit ChangeNotifier(QObject* parent = nullptr) : QObject(parent) {}

    bool isDisposed() const { return m_disposed; }
    // Stops notifications for good; the registry calls it before it deletes the object.
    virtual void dispose() { m_disposed = true; }

signals:
    void changed();

protected:
    void safeNotifyListeners() {
        if (!m_disposed)
            emit changed();
    }

private:
    bool m_disposed = false;
};
