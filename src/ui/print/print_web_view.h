#pragma once

#include <QCoroTask>

#include <QString>
#include <QWidget>

#include <functional>

class Browser;
class QPushButton;
class QTextEdit;

// The print view of the print screen: the print page cannot be shown inside the application, so it
// offers to open it in the default browser. `onReady` runs once, after the frame in which the view was
// built; `onOpened` after the browser took the address.
class PrintWebView : public QWidget {
    Q_OBJECT
public:
    PrintWebView(QString key, QString url, Browser& browser, std::function<void()> onOpened,
                 std::function<void()> onReady, QWidget* parent = nullptr);

    const QString& key() const { return m_key; }
    const QString& url() const { return m_url; }
    QPushButton* openButton() const { return m_open; }

    // The address shown when no browser took it, broken at any character so that all of it shows.
    QTextEdit* addressBox() const { return m_address; }

    // Opens `url` in the browser. When no browser takes it, says so and shows the address to be copied;
    // an unset print page address says which setting is missing.
    QCoro::Task<> _openInBrowser();

    // The running operating system's name in Arabic, for "not available on …".
    static QString operatingSystemName();

private:
    QString m_key;
    QString m_url;
    Browser& m_browser;
    std::function<void()> m_onOpened;
    QPushButton* m_open;
    QTextEdit* m_address;
    void fitAddressHeight();
};
