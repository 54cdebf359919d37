#pragma once
// A screen in the home shell as the application shows it: beside the sidebar, in a window of the given size.
#include "ui/shell/app_services.h"
#include "ui/shell/home_shell.h"
#include "ui/shell/screen_registry.h"
#include "ui/shell/sidebar.h"

#include <QAbstractButton>
#include <QSize>

#include <functional>

struct ShellHost {
    ShellHost(ScreenId id, std::function<QWidget*()> make, QSize size) {
        registry.add(id, [make](const QString&, const AppServices&) { return make(); });
        const QList<ScreenEntry> entries = HomeShell::entries(false);
        int index = 0;
        for (int i = 0; i < entries.size(); ++i)
            if (entries.at(i).screen == id)
                index = i;
        HomeShell::forgetRememberedIndexes();
        shell = new HomeShell(QStringLiteral("school"), index, AppServices{}, registry);
        shell->resize(size);
        shell->show();
    }
    ~ShellHost() {
        delete shell;
        HomeShell::forgetRememberedIndexes();
    }
    ShellHost(const ShellHost&) = delete;
    ShellHost& operator=(const ShellHost&) = delete;

    // The sidebar's controls the user sees: its entries, its footer's icons and its toggle.
    QList<QWidget*> sidebarControls() const {
        QList<QWidget*> shown;
        for (QAbstractButton* b : shell->sidebar()->findChildren<QAbstractButton*>())
            if (b->isVisible())
                shown << b;
        return shown;
    }

    ScreenRegistry registry;  // the shell keeps a reference to it
    HomeShell* shell = nullptr;
};
