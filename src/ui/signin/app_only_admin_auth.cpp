/*
 * Reads user_metadata.app_only_admin from an auth user object, accepting only a boolean or one of
 * two text forms.
 */
#include "ui/signin/app_only_admin_auth.h"

#include <QString>

bool isAppOnlyAdminUser(const Json& user)
{
    if (!user.is_object())
        return false;
    const auto meta = user.find("user_metadata");
    if (meta == user.end() || !meta->is_object())
        return false;
    const auto flag = meta->find("app_only_admin");
    if (flag == meta->end())
        return false;
    if (flag->is_boolean())
        return flag->get<bool>();
    // Only "true" ignores letter case; "1" must match exactly.
    if (flag->is_string()) {
        const QString text = QString::fromStdString(flag->get<std::string>());
        return text.toLower() == u"true" || text == u"1";
    }
    return false;
}
