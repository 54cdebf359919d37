// A later start of the application as the desktop makes it for a sign-in callback: it hands the
// address to the running application and ends (exit code 0), or reports that nobody took it (3).

#include "platform/auth_callback_router.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return AuthCallbackRouter::handOffToRunningInstance(app.arguments()) ? 0 : 3;
}
