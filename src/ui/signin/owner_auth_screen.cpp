#include "ui/signin/owner_auth_screen.h"

#include "data/services/database_service.h"
#include "platform/backend_client.h"
#include "platform/backend_error.h"
#include "ui/widgets/text_direction.h"
#include "ui/signin/app_only_admin_auth.h"

#include <QPointer>

using namespace auth_ui;

OwnerAuthScreen::OwnerAuthScreen(Backdrop backdrop, SignInInputs services, QWidget* parent)
    : AuthScreenFrame(backdrop, parent), m_services(std::move(services))
{
}

QCoro::Task<QString> OwnerAuthScreen::_insertOwnerSchool(BackendClient* backend, QString userId)
{
    return insertDefaultSchool(backend, std::move(userId));
}

QCoro::Task<void> OwnerAuthScreen::_createDefaultSchoolAndNavigate()
{
    QPointer<OwnerAuthScreen> self(this);
    BackendClient* backend = m_services.client;
    const Json user = backend->auth().currentUser();
    if (!user.is_object())
        co_return;
    QString failure;
    QString schoolId;
    try {
        schoolId = co_await _insertOwnerSchool(backend, json::textOr(user, "id"));
    } catch (...) {
        failure = textdir::isolated(errorText(std::current_exception()));
    }
    if (!self || !self->isShownOnScreen())
        co_return;
    if (failure.isEmpty())
        emit self->homeShellRequested(schoolId);
    else
        notice(self, QStringLiteral("فشل إنشاء المدرسة: ") + failure, MessageTone::Failure, 4000);
}

QCoro::Task<void> OwnerAuthScreen::_routeSignedInUser(OwnerAuthScreen* screen, BackendClient* backend, Json user)
{
    QPointer<OwnerAuthScreen> self(screen);
    if (isAppOnlyAdminUser(user)) {
        co_await backend->auth().signOut();
        if (self && self->isShownOnScreen())
            noticeDeepOrange(self, QStringLiteral("هذا الحساب للتطبيق فقط. سجّل الدخول من تطبيق المعلم → إدارة المدرسة."),
                             5000);
        co_return;
    }
    const DatabaseService db(*backend);
    const QString schoolId = co_await db.findOwnerSchoolId(json::textOr(user, "id"));
    if (self && self->isShownOnScreen()) {
        if (schoolId.isEmpty())
            co_await self->_createDefaultSchoolAndNavigate();
        else
            emit self->homeShellRequested(schoolId);
    }
}
