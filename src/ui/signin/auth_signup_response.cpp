/*
 * Decides from a sign-up answer or from a refused request's code and message whether the e-mail
 * address already has an account.
 */
#include "ui/signin/auth_signup_response.h"

bool authResponseIndicatesExistingEmail(const Json& response)
{
    const Json& session = json::member(response, "session");
    // Any session, even an empty object, means the sign-up went through, so the answer is false.
    if (!session.is_null())
        return false;
    const Json& user = json::member(response, "user");
    if (!user.is_object())
        return false;
    const Json& identities = json::member(user, "identities");
    return identities.is_array() && identities.empty();
}

bool authExceptionIndicatesExistingEmail(const QString& message, const QString& errorCode)
{
    const QString code = errorCode.toLower();
    if (code == QLatin1String("email_exists") || code == QLatin1String("user_already_exists")
        || code == QLatin1String("identity_already_exists"))
        return true;
    const QString text = message.toLower();
    // The message is matched by lower-case substrings, so a phrase anywhere in the text counts,
    // for example "User already registered".
    for (const char* phrase : {"already registered", "already exists", "user already", "email address is already"}) {
        if (text.contains(QLatin1String(phrase)))
            return true;
    }
    return false;
}
