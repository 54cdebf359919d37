#include "logic/provider_registry.h"
#include "platform/backend_client.h"
#include "platform/settings.h"
#include "ui/screens/auth_gate.h"
#include "ui/theme/theme.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

#include <exception>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavro Timetable"));
    QApplication::setOrganizationName(QStringLiteral("Tavro"));
    theme::apply(app);

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tavro Timetable"));
    window.resize(1280, 800);

    const Settings& settings = Settings::global();
    try {
        // The stored session is restored in the background; the gate shows progress until it is settled.
        BackendClient& client = BackendClient::initialize(settings);
        AuthGateOptions options;
        options.resetProviders = [] { ProviderRegistry::app().resetSchoolBound(); };
        window.setCentralWidget(new AuthGate(client, settings, std::move(options)));
    } catch (const std::exception& e) {
        auto* label = new QLabel(QStringLiteral("تعذر الاتصال بالخادم: ") + QString::fromUtf8(e.what()));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        window.setCentralWidget(label);
    }
    window.show();
    const int result = app.exec();
    delete window.centralWidget();
    ProviderRegistry::app().disposeAll();
    BackendClient::shutdown();
    return result;
}
