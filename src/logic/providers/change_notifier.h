#pragma once

#include <QObject>

// An app-wide observable: listeners connect to changed(). After dispose() it never notifies again,
// so a listener torn down at shutdown is not called on a half-destroyed screen.
class ChangeNotifier : public QObject {
    Q_OBJECT
public:
    explicit ChangeNotifier(QObject* parent = nullptr) : QObject(parent) {}

    bool isDisposed() const { return _disposed; }
    // Stops notifications for good; the registry calls it before it deletes the object.
    virtual void dispose() { _disposed = true; }

signals:
    void changed();

protected:
    void safeNotifyListeners() {
        if (!_disposed)
            emit changed();
    }

private:
    bool _disposed = false;
};
