#include "ui/shell/home_shell.h"
#include "ui/shell/screen_host.h"
#include "platform/backend_error.h"
#include "platform/browser.h"
#include "ui/widgets/text_direction.h"

#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/message_bar.h"
#include "ui/widgets/unsaved_changes_guard.h"
#include "ui/theme/theme.h"
#include "ui/shell/sidebar.h"
#include "utils/log_categories.h"

#include <QHash>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace {

// The entry last selected, per school (one account's): another account signed in later in the same
// process (a sign-up, say) opens on its own initial entry, not on what the previous one left selected.
QHash<QString, int> g_rememberedIndex;

constexpr int kMasterTimetable = 8;
constexpr int kTeachersTimetable = 9;
constexpr int kClassesTimetable = 10;

bool isTimetableEntry(int index)
{
    return index == kMasterTimetable || index == kTeachersTimetable || index == kClassesTimetable;
}

// The footer's icons stand in a row: Left and Right go to the icon beside on that side and stop at the
// row's ends. A tool button would hand the focus on along the window's chain instead, to a control out of
// sight or back up the sidebar.
class RowArrows : public QObject {
public:
    RowArrows(QList<QToolButton*> row, QObject* parent) : QObject(parent), m_row(std::move(row))
    {
        for (QToolButton* b : m_row)
            b->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Left && key != Qt::Key_Right)
            return false;
        auto* from = qobject_cast<QToolButton*>(watched);
        if (!from)
            return false;
        const int fromX = from->mapToGlobal(QPoint(0, 0)).x();
        QToolButton* next = nullptr;
        int nextX = 0;
        for (QToolButton* b : m_row) {
            if (b == from || !b->isVisible())
                continue;
            const int x = b->mapToGlobal(QPoint(0, 0)).x();
            const bool onSide = key == Qt::Key_Left ? x < fromX : x > fromX;
            if (onSide && (!next || (key == Qt::Key_Left ? x > nextX : x < nextX))) {
                next = b;
                nextX = x;
            }
        }
        if (next)
            next->setFocus(Qt::TabFocusReason);  // framed, as the keyboard's place
        return true;
    }

private:
    QList<QToolButton*> m_row;
};

}  // namespace

HomeShell::HomeShell(QString schoolId, int initialIndex, AppServices services, const ScreenRegistry& screens,
                     QWidget* parent)
    : QWidget(parent)
    , m_schoolId(std::move(schoolId))
    , m_services(std::move(services))
    , m_screens(screens)
{
    setObjectName(QStringLiteral("homeShell"));
    const int remembered = g_rememberedIndex.value(m_schoolId);
    m_currentIndex = remembered != 0 ? remembered : initialIndex;
    _checkAdminStatus();

    m_controller = new SidebarController(m_currentIndex, true, this);
    connect(m_controller, &SidebarController::selectionChanged, this, &HomeShell::_onSidebarIndexChanged);
    connect(m_controller, &SidebarController::selectionChanged, this,
            [schoolId = m_schoolId](int index) { g_rememberedIndex.insert(schoolId, index); });

    QList<SidebarItem> items;
    for (const Entry& e : entries(m_isOperator))
        items << SidebarItem{e.label, e.icon};
    m_sidebar = new Sidebar(m_controller, items, this);
    // Messages stand beside the sidebar, not over its footer.
    MessageBar::keepBeside(m_sidebar);
    m_sidebar->setFooters(buildFooter(true), buildFooter(false));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_sidebar);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* host = new ScreenHost(this);
    m_content = host->stack();
    column->addWidget(host, 1);
    // Messages stand in a band of their own under the screen, beside the sidebar: one that comes or goes
    // moves no control of the screen and hides nothing of the sidebar.
    m_messageStrip = new QWidget(this);
    m_messageStrip->setObjectName(QStringLiteral("shellMessageStrip"));
    MessageBar::reserveStrip(m_messageStrip);
    column->addWidget(m_messageStrip);
    row->addLayout(column, 1);

    showEntry(m_currentIndex);
}

HomeShell::~HomeShell()
{
    // The screen goes first, while the shell it may ask is still whole.
    delete m_screen.data();
}

int HomeShell::rememberedIndex(const QString& schoolId)
{
    return g_rememberedIndex.value(schoolId);
}

void HomeShell::setRememberedIndex(const QString& schoolId, int index)
{
    g_rememberedIndex.insert(schoolId, index);
}

void HomeShell::forgetRememberedIndexes()
{
    g_rememberedIndex.clear();
}

void HomeShell::_checkAdminStatus()
{
    const QString email = m_services.signedInEmail ? m_services.signedInEmail() : QString();
    // An unset operator address must not make everyone without an address the operator.
    m_isOperator = !email.isEmpty() && !m_services.operatorEmail.isEmpty() && email == m_services.operatorEmail;
}

QWidget* HomeShell::_getScreen(int index, const QString& schoolId)
{
    std::optional<ScreenId> id;
    const QList<Entry> entryList = entries(m_isOperator);
    if (index >= 0 && index < entryList.size())
        id = entryList[index].screen;

    if (id) {
        const QString forSchool = *id == ScreenId::AdminContactMessages ? QString() : schoolId;
        if (QWidget* screen = m_screens.create(*id, forSchool, m_services))
            return screen;
    }
    // The closing mark keeps the Latin part in reading order inside the right-to-left line.
    auto* placeholder = new QLabel(QStringLiteral("قريباً.. (Index: %1)").arg(index) + QChar(0x200E));
    placeholder->setObjectName(QStringLiteral("screenPlaceholder"));
    placeholder->setAlignment(Qt::AlignCenter);
    placeholder->setStyleSheet(QStringLiteral("font-size: 20px; color: %1;")
                                   .arg(theme::css(theme::colors::captionText())));
    return placeholder;
}

void HomeShell::_onSidebarIndexChanged()
{
    if (m_selecting)
        return;
    if (m_checking) {
        // The editor is being asked; the sidebar keeps showing it until the answer.
        selectQuietly(m_currentIndex);
        return;
    }
    const int next = m_controller->selectedIndex();
    const int current = m_currentIndex;
    if (isTimetableEntry(current) && next != current) {
        m_checking = true;
        selectQuietly(current);
        _checkUnsavedChangesBeforeNavigation(next, current);
        return;
    }
    m_currentIndex = next;
    showEntry(next);
}

QCoro::Task<void> HomeShell::_checkUnsavedChangesBeforeNavigation(int target, int current)
{
    QPointer<HomeShell> self = this;
    const bool leave = co_await _mayLeaveScreen(_timetableStateForSidebarIndex(current));
    if (!self)
        co_return;
    m_checking = false;
    if (!leave) {
        m_currentIndex = current;
        selectQuietly(current);
        co_return;
    }
    m_currentIndex = target;
    selectQuietly(target);
    showEntry(target);
}

QCoro::Task<bool> HomeShell::_mayLeaveScreen(UnsavedChangesGuard* state)
{
    QPointer<HomeShell> self = this;
    bool leave = false;
    try {
        if (!_readUnsavedFlag(state)) {
            leave = true;
        } else {
            try {
                leave = co_await state->confirmNavigation();
            } catch (...) {
                qCDebug(lcUi).noquote() << QStringLiteral("خطأ في عرض dialog التأكيد: ") + errorText(std::current_exception());
                throw;
            }
        }
    } catch (...) {
        // Unsaved edits are never dropped because the question failed: the user stays on the editor.
        leave = false;
        if (self)
            MessageBar::failure(this, QStringLiteral("خطأ في التحقق من التغييرات: ") + textdir::isolated(errorText(std::current_exception())));
    }
    co_return leave && !self.isNull();
}

bool HomeShell::_readUnsavedFlag(const UnsavedChangesGuard* state)
{
    if (!state)
        return false;
    try {
        return state->hasUnsavedChanges();
    } catch (...) {
        // A flag that cannot be read counts as no changes: otherwise the user could never leave the editor,
        // sign out or close the window for as long as the read fails.
        qCDebug(lcUi).noquote() << QStringLiteral("خطأ في التحقق من التغييرات: ") + errorText(std::current_exception());
        return false;
    }
}

void HomeShell::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The shell may be shown inside another window (the gate's): guard that window's close.
    if (window() != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
    }
}

bool HomeShell::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watchedWindow && event->type() == QEvent::Close && !m_closeApproved) {
        if (_readUnsavedFlag(dynamic_cast<UnsavedChangesGuard*>(m_screen.data()))) {
            event->ignore();
            if (!m_closeAsking)
                _closeWindowAfterAsking();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<void> HomeShell::_closeWindowAfterAsking()
{
    QPointer<HomeShell> self = this;
    m_closeAsking = true;
    const bool leave = co_await _mayLeaveScreen(dynamic_cast<UnsavedChangesGuard*>(m_screen.data()));
    if (!self)
        co_return;
    m_closeAsking = false;
    if (!leave || !m_watchedWindow)
        co_return;
    m_closeApproved = true;
    m_watchedWindow->close();
    if (self)
        m_closeApproved = false;  // a window shown again asks again
}

UnsavedChangesGuard* HomeShell::_timetableStateForSidebarIndex(int index) const
{
    if (!isTimetableEntry(index) || !m_screen || m_screenIndex != index)
        return nullptr;
    return dynamic_cast<UnsavedChangesGuard*>(m_screen.data());
}

void HomeShell::_resetAllProviders()
{
    if (m_services.resetProviders)
        m_services.resetProviders();
}

QCoro::Task<void> HomeShell::logOut()
{
    QPointer<HomeShell> self = this;
    // Unsaved edits of the shown editor are never dropped without its question.
    const bool mayLeave = co_await _mayLeaveScreen(dynamic_cast<UnsavedChangesGuard*>(m_screen.data()));
    if (!self || !mayLeave)
        co_return;
    const bool yes = co_await ConfirmDialog::ask(this, QStringLiteral("تسجيل الخروج"),
                                                 QStringLiteral("هل أنت متأكد أنك تريد تسجيل الخروج؟"),
                                                 QStringLiteral("تسجيل الخروج"), ConfirmDialog::Look::FilledRed);
    if (!self || !yes)
        co_return;
    // The session's end empties the providers even when the shell goes during the sign-out (the gate
    // replaces it on the auth change): the reset is taken before the await.
    const std::function<void()> resetProviders = m_services.resetProviders;
    try {
        if (m_services.signOut)
            co_await m_services.signOut();
        if (resetProviders)
            resetProviders();
        if (self)
            emit signedOut();
    } catch (...) {
        if (self)
            MessageBar::failure(this, QStringLiteral("فشل تسجيل الخروج: ") + textdir::isolated(errorText(std::current_exception())));
    }
}

void HomeShell::showEntry(int index)
{
    if (m_screen && m_screenIndex == index)
        return;
    // A screen chosen from the sidebar by the keyboard (its entry has the focus) leaves the keyboard on its
    // entry, framed, where the arrows go on through the entries: a screen that takes the focus when it first
    // shows (the timetables, for their keys) would hold it unseen. A click leaves it where it rested (the
    // entries take no focus from a click), unframed.
    const QPointer<QWidget> keyboard = window()->focusWidget();
    const bool chosenByKeyboard = keyboard && keyboard == m_sidebar->entryButton(index) && m_sidebar->keyboardOnEntry(index);
    if (m_screen) {
        // The keyboard in the screen that goes (the user clicked an entry) goes with it; hidden with it, Qt
        // would hand it on to the sidebar's first entry, framed as if the keyboard had gone there.
        if (keyboard && m_screen->isAncestorOf(keyboard))
            keyboard->clearFocus();
        // Leaving an entry ends its screen and the state it held.
        m_content->removeWidget(m_screen);
        m_screen->hide();
        m_screen->deleteLater();
    }
    m_screen = _getScreen(index, m_schoolId);
    m_screenIndex = index;
    m_content->addWidget(m_screen);
    m_content->setCurrentWidget(m_screen);
    // A screen with a band of its own (a timetable's, beside its floating save button) has its messages
    // there; two empty bands would only take room.
    m_messageStrip->setVisible(!MessageBar::holdsStrip(m_screen));
    if (chosenByKeyboard && keyboard && window()->focusWidget() != keyboard)
        keyboard->setFocus(Qt::OtherFocusReason);
}

void HomeShell::selectQuietly(int index)
{
    m_selecting = true;
    m_controller->selectIndex(index);
    m_selecting = false;
}

QWidget* HomeShell::buildFooter(bool extended)
{
    auto* footer = new QWidget;
    footer->setObjectName(extended ? QStringLiteral("sidebarFooterExtended") : QStringLiteral("sidebarFooterCollapsed"));
    auto* column = new QVBoxLayout(footer);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(4);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    auto button = [footer](const QString& icon, const QString& tip, const QString& name) {
        auto* b = new QToolButton(footer);
        b->setObjectName(name);
        b->setIcon(theme::icon(icon, Qt::white, 22));
        b->setIconSize(QSize(22, 22));
        b->setToolTip(tip);
        b->setAutoRaise(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 8px; padding: 6px; }"
                                        "QToolButton:hover { background: rgba(255, 255, 255, 0.12); }"));
        return b;
    };
    auto open = [this](const QUrl& url) {
        // Only web addresses go to the browser, whatever the settings hold.
        if (m_services.browser && url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https"))
            m_services.browser->open(url);
    };

    buttons->addStretch(1);
    QToolButton* logout = button(QStringLiteral("logout"), QStringLiteral("تسجيل الخروج"), QStringLiteral("logOutButton"));
    connect(logout, &QToolButton::clicked, this, [this] { logOut(); });
    buttons->addWidget(logout);
    if (extended) {
        QToolButton* site = button(QStringLiteral("language"), QStringLiteral("الموقع الالكتروني"), QStringLiteral("siteButton"));
        connect(site, &QToolButton::clicked, this, [this, open] { open(QUrl(m_services.siteUrl)); });
        buttons->addWidget(site);
        QToolButton* download = button(QStringLiteral("desktop_windows"), QStringLiteral("تحميل نسخة الكمبيوتر"),
                                       QStringLiteral("downloadButton"));
        connect(download, &QToolButton::clicked, this, [this, open] { open(m_services.downloadAddress); });
        buttons->addWidget(download);
    }
    buttons->addStretch(1);
    column->addLayout(buttons);
    new RowArrows(footer->findChildren<QToolButton*>(), footer);
    if (extended) {
        auto* version = new QLabel(QStringLiteral("الإصدار: 4.2.0"), footer);
        version->setObjectName(QStringLiteral("versionLabel"));
        version->setAlignment(Qt::AlignCenter);
        version->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 0.75); font-size: 12px;"));
        column->addWidget(version);
    }
    return footer;
}
