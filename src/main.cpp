#include "ui/shell/app_root.h"
#include "ui/shell/app_services.h"
#include "platform/auth_callback_router.h"
#include "platform/backend_client.h"
#include "platform/preferences.h"
#include "ui/widgets/dialog_keys.h"
#include "ui/widgets/focus_order.h"
#include "platform/settings.h"
#include "ui/shell/auth_gate.h"
#include "ui/shell/main_window_placement.h"
#include "ui/shell/screen_inputs.h"
#include "ui/signin/login_screen.h"
#include "ui/theme/theme.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

#include <exception>
#include <memory>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavro Timetable"));
    QApplication::setOrganizationName(QStringLiteral("Tavro"));
    // A start that only brings the browser's sign-in answer hands it to the running application.
    if (AuthCallbackRouter::handOffToRunningInstance(QApplication::arguments()))
        return 0;
    theme::apply(app);
    installDialogKeys(&app);
    installFocusRules(&app);

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tavro Timetable"));

    // The application's wiring: one root (the client and what is bound to it), the settings.
    const Settings settings = Settings::load();
    std::unique_ptr<AppRoot> root;
    std::unique_ptr<AuthCallbackRouter> callbacks;
    try {
        // The stored session is restored in the background; the gate shows progress until it is settled.
        root = std::make_unique<AppRoot>(settings, Preferences::global());
        BackendClient& client = root->client();
        callbacks = std::make_unique<AuthCallbackRouter>(&client.auth());
        AuthCallbackRouter::setInstance(callbacks.get());
        callbacks->listen();

        AuthGateOptions options;
        // The application's services, built once and handed to every screen.
        options.services = AppServices{}.resolved(*root, settings);
        options.signInScreen = [](AuthGate* gate) -> QWidget* { return LoginScreen::createForGate(gate, signInInputs(gate->services())); };
        window.setCentralWidget(new AuthGate(client, settings, std::move(options)));
    } catch (const std::exception& e) {
        auto* label = new QLabel(QStringLiteral("تعذر الاتصال بالخادم: ") + QString::fromUtf8(e.what()));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        window.setCentralWidget(label);
    }
    showMainWindow(window);
    const int result = app.exec();
    delete window.centralWidget();
    AuthCallbackRouter::setInstance(nullptr);
    callbacks.reset();
    root.reset();
    return result;
}
