#pragma once

// What the sign-in screen tests share: a window hosting one screen, a backend client on a private
// preferences file with the repositories over it, a browser double and the notice on screen.

#include "data/services/repositories.h"
#include "platform/auth_callback_router.h"
#include "platform/backend_client.h"
#include "ui/widgets/message_bar.h"
#include "platform/preferences.h"
#include "ui/signin/auth_screen_common.h"
#include "test_browser.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

class SignInHarness {
public:
    explicit SignInHarness(const QString& backendUrl, const QString& anonKey = QStringLiteral("anon-key"),
                           const QString& loginDomain = QStringLiteral("school.test"))
        : prefs(dir.filePath(QStringLiteral("prefs.json")))
        , client(backendUrl, anonKey, prefs)
        , repositories(client)
        , router(&client.auth())
    {
        client.setRequestTimeout(std::chrono::seconds(20));
        window.resize(900, 860);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        services.auth = &client.auth();
        services.school = &repositories.school;
        services.loginEmailDomain = loginDomain;
        services.siteUrl = QStringLiteral("http://site.test/");
        services.browser = &browser;
        services.authCallbacks = &router;
    }

    // Puts `screen` into the window and shows it.
    template <typename Screen>
    Screen* host(Screen* screen)
    {
        window.layout()->addWidget(screen);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qWarning("the test window was not exposed");
        return screen;
    }

    MessageBar* bar() { return MessageBar::of(&window); }
    QString notice() { return bar()->current().text; }

    QLineEdit* field(QWidget* screen, const char* name) { return screen->findChild<QLineEdit*>(QLatin1String(name)); }
    QPushButton* button(QWidget* screen, const char* name) { return screen->findChild<QPushButton*>(QLatin1String(name)); }

    // Clicks a button once its page has been laid out (a page the gate has just shown has not).
    void click(QWidget* screen, const char* name)
    {
        QPushButton* b = button(screen, name);
        QVERIFY2(b, name);
        QTRY_VERIFY(b->isVisible() && !b->rect().isEmpty());
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // Fills a field as a user would.
    void type(QWidget* screen, const char* name, const QString& text)
    {
        QLineEdit* edit = field(screen, name);
        QVERIFY2(edit, name);
        edit->clear();
        QTest::keyClicks(edit, text);
    }

    // Clears the notice on screen so that the next one can be waited for.
    void forgetNotice()
    {
        Message m;
        m.text = QStringLiteral("-");
        m.durationMs = 100000;
        bar()->showMessage(m);
    }

    QTemporaryDir dir;
    Preferences prefs;
    BackendClient client;
    Repositories repositories;
    AuthCallbackRouter router;
    SignInInputs services;
    QWidget window;
    TestBrowser browser;
    QList<QUrl>& opened = browser.opened;
};

// The notice on screen differs from the placeholder forgetNotice() left.
#define WAIT_NOTICE(h) QTRY_VERIFY_WITH_TIMEOUT((h).notice() != QStringLiteral("-"), 15000)
