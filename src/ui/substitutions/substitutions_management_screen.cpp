#include "ui/substitutions/substitutions_management_screen.h"

#include "logic/providers/classes_provider.h"
#include "logic/providers/provider_registry.h"
#include "logic/providers/subjects_provider.h"
#include "logic/providers/substitutions_provider.h"
#include "logic/providers/teachers_provider.h"
#include "platform/backend_client.h"
#include "platform/settings.h"
#include "ui/substitutions/absences_screen.h"
#include "ui/substitutions/substitutes_screen.h"
#include "ui/substitutions/substitutions_statistics_screen.h"
#include "ui/substitutions/swaps_screen.h"
#include "ui/substitutions/substitutions_print_screen.h"

#include <QLabel>
#include <QPointer>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

struct TabSpec {
    const char* label;
    const char* icon;
};
const TabSpec kTabs[] = {
    {"غياب المعلمين", "🚫"}, {"الاحتياط", "⇄"}, {"تبديل الحصص", "⇅"}, {"الإحصائيات", "📊"}, {"التقارير المطبوعة", "🖨"},
};

}  // namespace

SubstitutionsManagementScreen::SubstitutionsManagementScreen(QString schoolId, const AppServices& services,
                                                             QWidget* parent)
    : QWidget(parent), _schoolId(std::move(schoolId)), _ctx(services) {
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("إدارة الاحتياط والغياب"), this);
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.5);
    title->setFont(f);
    layout->addWidget(title);
    _tabs = new QTabWidget(this);
    _tabs->setUsesScrollButtons(true);
    for (const TabSpec& spec : kTabs) {
        auto* holder = new QWidget(_tabs);
        auto* holderLayout = new QVBoxLayout(holder);
        holderLayout->setContentsMargins(0, 0, 0, 0);
        _holders << holder;
        _contents << nullptr;
        _tabs->addTab(holder, QString::fromUtf8(spec.icon) + QLatin1Char(' ') + QString::fromUtf8(spec.label));
    }
    layout->addWidget(_tabs, 1);
    connect(_tabs, &QTabWidget::currentChanged, this, &SubstitutionsManagementScreen::_ensureBuilt);
    _ensureBuilt(0);

    QTimer::singleShot(0, this, [this] { _ctx.substitutions->fetchAllData(_schoolId); });
}

QWidget* SubstitutionsManagementScreen::tabContent(int index) const {
    return index >= 0 && index < _contents.size() ? _contents.at(index) : nullptr;
}

PrintRequest SubstitutionsManagementScreen::printRequest() {
    QPointer<SubstitutionsManagementScreen> self(this);
    return [self](const ReportDelivery& delivery, const QString& kind) {
        if (self)
            self->navigateToPrintTab(kind, delivery);
    };
}

void SubstitutionsManagementScreen::_ensureBuilt(int index) {
    if (index < 0 || index >= _contents.size() || _contents.at(index))
        return;
    QWidget* holder = _holders.at(index);
    QWidget* content = nullptr;
    switch (index) {
    case 0:
        content = new AbsencesScreen(_schoolId, _ctx, printRequest(), holder);
        break;
    case 1:
        content = new SubstitutesScreen(_schoolId, _ctx, printRequest(), holder);
        break;
    case 2:
        content = new SwapsScreen(_schoolId, _ctx, printRequest(), holder);
        break;
    case 3:
        content = new SubstitutionsStatisticsScreen(_schoolId, _ctx, holder);
        break;
    case 4: {
        auto* printScreen = new SubstitutionsPrintScreen(_ctx.client->transport(), holder);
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
    _contents[index] = content;
}

void SubstitutionsManagementScreen::navigateToPrintTab(const QString& kind, const ReportDelivery& delivery) {
    _pending = Pending{delivery, kind};
    _tabs->setCurrentIndex(4);
    QTimer::singleShot(500, this, &SubstitutionsManagementScreen::_deliverPending);
}

void SubstitutionsManagementScreen::_onPrintScreenReady(SubstitutionsPrintScreen* printScreen) {
    _reportLoader = printScreen;
    if (_pending)
        QTimer::singleShot(200, this, &SubstitutionsManagementScreen::_deliverPending);
}

void SubstitutionsManagementScreen::_deliverPending() {
    // Whichever delivery runs first loads the report; the other finds nothing pending.
    if (!_reportLoader || !_pending)
        return;
    const Pending pending = *_pending;
    _pending.reset();
    _reportLoader->loadReport(pending.delivery, pending.kind);
}
