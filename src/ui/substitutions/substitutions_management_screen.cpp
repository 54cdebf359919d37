/*
 * Builds the cover-and-absence screen as a title, a five-tab widget and a reserved message strip,
 * filling each tab's holder with its content only the first time that tab becomes current.
 * Report-making tabs get a PrintRequest callback; calling it stores the delivery as pending,
 * switches to the print tab and schedules a delivery. The pending report reaches the print screen
 * only after that screen has announced itself through _onPrintScreenReady, and whichever scheduled
 * delivery runs first after that consumes it.
 */
#include "ui/substitutions/substitutions_management_screen.h"

#include "logic/providers/classes_provider.h"
#include "ui/widgets/message_bar.h"
#include "logic/providers/subjects_provider.h"
#include "logic/substitutions/substitutions_provider.h"
#include "logic/providers/teachers_provider.h"
#include "platform/settings.h"
#include "ui/substitutions/absences_screen.h"
#include "ui/substitutions/substitutes_screen.h"
#include "ui/substitutions/substitutions_statistics_screen.h"
#include "ui/substitutions/swaps_screen.h"
#include "ui/substitutions/substitutions_print_screen.h"

#include <QApplication>
#include <QLabel>
#include <QTabBar>
#include <QPointer>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The order of kTabs fixes the tab indexes that _ensureBuilt switches on (0 absences to 4 printed
// reports) and the index 4 that navigateToPrintTab selects.
struct TabSpec {
    const char* label;
    const char* icon;
};
const TabSpec kTabs[] = {
    {"غياب المعلمين", "🚫"}, {"الاحتياط", "⇄"}, {"تبديل الحصص", "⇅"}, {"الإحصائيات", "📊"}, {"التقارير المطبوعة", "🖨"},
};

}  // namespace

SubstitutionsManagementScreen::SubstitutionsManagementScreen(QString schoolId, const SubstitutionInputs& services,
                                                             QWidget* parent)
    : QWidget(parent), m_schoolId(std::move(schoolId)), m_ctx(services) {
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("إدارة الاحتياط والغياب"), this);
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.5);
    title->setFont(f);
    layout->addWidget(title);
    m_tabs = new QTabWidget(this);
    m_tabs->setUsesScrollButtons(true);
    // Each spec adds one holder and one null placeholder, so m_holders and m_contents always have
    // exactly one entry per tab, at the tab's own index.
    for (const TabSpec& spec : kTabs) {
        auto* holder = new QWidget(m_tabs);
        auto* holderLayout = new QVBoxLayout(holder);
        // Zero margins let the content placed in the holder later fill the whole page.
        holderLayout->setContentsMargins(0, 0, 0, 0);
        m_holders << holder;
        m_contents << nullptr;
        m_tabs->addTab(holder, QString::fromUtf8(spec.icon) + QLatin1Char(' ') + QString::fromUtf8(spec.label));
    }
    layout->addWidget(m_tabs, 1);
    // The messages' own band under the tabs: a message never moves a tab's buttons under the pointer.
    auto* messages = new QWidget(this);
    messages->setObjectName(QStringLiteral("messageStrip"));
    MessageBar::reserveStrip(messages);
    layout->addWidget(messages);
    connect(m_tabs, &QTabWidget::currentChanged, this, &SubstitutionsManagementScreen::_ensureBuilt);
    // The first tab becomes current while tabs are added, before this connection exists, so it is
    // built here directly.
    _ensureBuilt(0);

    // The zero-delay timer starts the data fetch on the next event-loop turn, after the
    // constructor has returned and the first tab exists.
    QTimer::singleShot(0, this, [this] { m_ctx.substitutions->fetchAllData(m_schoolId); });
}

QWidget* SubstitutionsManagementScreen::tabContent(int index) const {
    // An index out of range answers null, the same as a tab not built yet.
    return index >= 0 && index < m_contents.size() ? m_contents.at(index) : nullptr;
}

PrintRequest SubstitutionsManagementScreen::printRequest() {
    // The callback is handed to the tabs and may be called after this screen is gone; the guard
    // turns such a call into nothing.
    QPointer<SubstitutionsManagementScreen> self(this);
    return [self](const ReportDelivery& delivery, const QString& kind) {
        if (self)
            self->navigateToPrintTab(kind, delivery);
    };
}

void SubstitutionsManagementScreen::_ensureBuilt(int index) {
    // Returning on an already built tab keeps each tab built at most once, so switching back
    // reuses the same content.
    if (index < 0 || index >= m_contents.size() || m_contents.at(index))
        return;
    QWidget* holder = m_holders.at(index);
    QWidget* content = nullptr;
    switch (index) {
    case 0:
        content = new AbsencesScreen(m_schoolId, m_ctx, printRequest(), holder);
        break;
    case 1:
        content = new SubstitutesScreen(m_schoolId, m_ctx, printRequest(), holder);
        break;
    case 2:
        content = new SwapsScreen(m_schoolId, m_ctx, printRequest(), holder);
        break;
    case 3:
        content = new SubstitutionsStatisticsScreen(m_schoolId, m_ctx, holder);
        break;
    case 4: {
        // The print screen takes references, so the transport, browser, print dialogs and file
        // dialogs of m_ctx must be set when this tab is first shown.
        auto* printScreen = new SubstitutionsPrintScreen(*m_ctx.transport, *m_ctx.browser, *m_ctx.printDialogs,
                                                         *m_ctx.fileDialogs, holder);
        content = printScreen;
        // Announces itself after its first frame.
        QPointer<SubstitutionsPrintScreen> guard(printScreen);
        QTimer::singleShot(0, this, [this, guard] {
            if (guard)
                _onPrintScreenReady(guard);
        });
        break;
    }
    default:
        return;
    }
    holder->layout()->addWidget(content);
    m_contents[index] = content;
}

void SubstitutionsManagementScreen::navigateToPrintTab(const QString& kind, const ReportDelivery& delivery) {
    // A second request before delivery replaces the first one; only the latest report is loaded.
    m_pending = Pending{delivery, kind};
    const QWidget* focused = QApplication::focusWidget();
    const bool focusInPages = focused && m_tabs->isAncestorOf(focused) && !m_tabs->tabBar()->isAncestorOf(focused) &&
                              focused != m_tabs->tabBar();
    // If the print tab has never been shown, this change builds it through the currentChanged
    // connection.
    m_tabs->setCurrentIndex(4);
    // The print button that asked for the report is hidden with its tab, and the page taking its place
    // holds no stop yet: the focus would stay on an unseen page. It goes to the tabs, framed on the
    // printed reports' tab.
    if (focusInPages)
        m_tabs->tabBar()->setFocus(Qt::OtherFocusReason);
    // When the print screen was ready already, this timer delivers; when it was just built, its
    // ready call also schedules a delivery after 200 ms.
    QTimer::singleShot(500, this, &SubstitutionsManagementScreen::_deliverPending);
}

void SubstitutionsManagementScreen::_onPrintScreenReady(SubstitutionsPrintScreen* printScreen) {
    m_reportLoader = printScreen;
    if (m_pending)
        QTimer::singleShot(200, this, &SubstitutionsManagementScreen::_deliverPending);
}

void SubstitutionsManagementScreen::_deliverPending() {
    // Whichever delivery runs first loads the report; the other finds nothing pending.
    if (!m_reportLoader || !m_pending)
        return;
    // The pending value is copied before it is reset, because reset destroys the stored delivery.
    const Pending pending = *m_pending;
    m_pending.reset();
    m_reportLoader->loadReport(pending.delivery, pending.kind);
}
