#pragma once

#include "ui/shell/app_services.h"
#include "ui/shell/screen_registry.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

#include <qcoro/qcorotask.h>

class Sidebar;
class SidebarController;
class UnsavedChangesGuard;
class QStackedLayout;

// The frame a signed-in user works in: the collapsible sidebar and, beside it, the screen of the
// selected entry, built for the user's school. Leaving a timetable editor with unsaved changes asks
// the editor first.
class HomeShell : public QWidget {
    Q_OBJECT
public:
    using Entry = ScreenEntry;

    HomeShell(QString schoolId, int initialIndex, AppServices services,
              const ScreenRegistry& screens = ScreenRegistry::app(), QWidget* parent = nullptr);
    ~HomeShell() override;

    // The entries for a user: 16, or 18 for the operator.
    static QList<Entry> entries(bool isOperator) { return ScreenRegistry::sidebar(isOperator); }

    // The entry last selected in this process by the account of `schoolId`; its next shell opens on it.
    static int rememberedIndex(const QString& schoolId);
    static void setRememberedIndex(const QString& schoolId, int index);
    static void forgetRememberedIndexes();

    const QString& schoolId() const { return m_schoolId; }
    bool isOperator() const { return m_isOperator; }
    int currentIndex() const { return m_currentIndex; }
    bool isCheckingNavigation() const { return m_checking; }
    SidebarController* controller() const { return m_controller; }
    Sidebar* sidebar() const { return m_sidebar; }
    QWidget* currentScreen() const { return m_screen; }

    // The footer's log-out: the shown editor's unsaved-changes question first, then asks, signs out,
    // resets the providers and emits signedOut().
    QCoro::Task<void> logOut();

signals:
    // The user signed out; the owner replaces the shell by the sign-in gate.
    void signedOut();

protected:
    // Closing the window asks the shown editor about its unsaved changes first.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void _checkAdminStatus();
    // True when the shown screen may go: at once without unsaved edits (an unreadable flag counts as
    // none), else as its guard answers; a failed question keeps the user there (with a message) rather
    // than drop the edits.
    QCoro::Task<bool> _mayLeaveScreen(UnsavedChangesGuard* guard);
    // The editor's unsaved flag; false without an editor and when reading it fails.
    static bool _readUnsavedFlag(const UnsavedChangesGuard* guard);
    QCoro::Task<void> _closeWindowAfterAsking();
    QWidget* _getScreen(int index, const QString& schoolId);
    void _onSidebarIndexChanged();
    QCoro::Task<void> _checkUnsavedChangesBeforeNavigation(int target, int current);
    UnsavedChangesGuard* _timetableStateForSidebarIndex(int index) const;
    void _resetAllProviders();

    void showEntry(int index);
    void selectQuietly(int index);
    QWidget* buildFooter(bool extended);

    QString m_schoolId;
    AppServices m_services;
    const ScreenRegistry& m_screens;
    SidebarController* m_controller = nullptr;
    Sidebar* m_sidebar = nullptr;
    QStackedLayout* m_content = nullptr;
    QWidget* m_messageStrip = nullptr;  // the messages' band under a screen that keeps none of its own
    QPointer<QWidget> m_screen;  // the screen shown
    int m_screenIndex = -1;      // the entry it was built for
    int m_currentIndex = 0;
    bool m_selecting = false;  // the shell's own selections are not user choices
    bool m_checking = false;   // the unsaved-changes guard is running
    bool m_isOperator = false;
    QPointer<QWidget> m_watchedWindow;  // the window whose close the shell guards
    bool m_closeApproved = false;       // the editor agreed: the next close goes through
    bool m_closeAsking = false;         // the editor is asking about a close
};
