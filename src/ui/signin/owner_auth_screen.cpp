/*
 * Routes a freshly signed-in account. Accounts of the teacher app only are signed out again. An
 * owner with a school gets homeShellRequested for it, and an owner without one first has a school
 * inserted through the virtual _insertOwnerSchool. The requests always run to completion; QPointer
 * checks after the awaits keep notices and signals away from a screen that is gone or hidden.
 */
#include "ui/signin/owner_auth_screen.h"

#include "data/services/school_repository.h"
#include "platform/auth_client.h"
#include "platform/backend_error.h"
#include "ui/widgets/text_direction.h"
#include "ui/signin/app_only_admin_auth.h"

#include <QPointer>

using namespace auth_ui;

OwnerAuthScreen::OwnerAuthScreen(Backdrop backdrop, SignInInputs services, QWidget* parent)
    : AuthScreenFrame(backdrop, parent), m_services(std::move(services))
{
}

QCoro::Task<QString> OwnerAuthScreen::_insertOwnerSchool(const SchoolRepository* school, QString userId)
{
    return insertDefaultSchool(school, std::move(userId));
}

QCoro::Task<void> OwnerAuthScreen::_createDefaultSchoolAndNavigate()
{
    QPointer<OwnerAuthScreen> self(this);
    // Without a current user object there is nothing to create, and the call returns silently.
    const Json user = m_services.auth->currentUser();
    if (!user.is_object())
        co_return;
    QString failure;
    QString schoolId;
    try {
        schoolId = co_await _insertOwnerSchool(m_services.school, json::textOr(user, "id"));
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

QCoro::Task<void> OwnerAuthScreen::_routeSignedInUser(OwnerAuthScreen* screen, AuthClient* auth,
                                                      const SchoolRepository* school, Json user)
{
    QPointer<OwnerAuthScreen> self(screen);
    if (isAppOnlyAdminUser(user)) {
        co_await auth->signOut();
        if (self && self->isShownOnScreen())
            noticeDeepOrange(self, QStringLiteral("هذا الحساب للتطبيق فقط. سجّل الدخول من تطبيق المعلم → إدارة المدرسة."),
                             5000);
        co_return;
    }
    // school must not be null; the coroutine keeps its own copy of the repository across the
    // await.
    const SchoolRepository db = *school;
    const QString schoolId = co_await db.findOwnerSchoolId(json::textOr(user, "id"));
    if (self && self->isShownOnScreen()) {
        if (schoolId.isEmpty())
            co_await self->_createDefaultSchoolAndNavigate();
        else
            emit self->homeShellRequested(schoolId);
    }
}
