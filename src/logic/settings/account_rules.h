#pragma once

#include "utils/json.h"

#include <QString>

#include <optional>

// The checks of the settings screen's account dialogs and the display rules of the owner's messages to
// the operator, without widgets.
namespace account {

// A mailed one-time code is sent to the service only with exactly six characters once trimmed.
bool isCodeAccepted(const QString& code);

// The orange message that stops a password change before any request, or none when it may go on.
std::optional<QString> passwordChangeCheck(const QString& code, const QString& password,
                                           const QString& confirmation);
// The same for confirming an e-mail change.
std::optional<QString> emailChangeCheck(const QString& code, const QString& newAddress);

// What a refused e-mail-change code shows: the four-line explanation when the service speaks of the
// token or its verification, else after "فشل التحقق: " the refusal as shown (its Arabic sentence), or the
// service's text when none is given. `presentAddress`: the code was the one mailed to the account's present
// address (the service asks for it too before the address changes).
QString emailVerifyFailureText(const QString& serviceMessage, const QString& shownRefusal = {},
                               bool presentAddress = false);

// A message counts as answered when its reply is present and not empty (spaces count as text).
bool isAnswered(const Json& messageRow);
// A timestamp as the messages dialog shows it: "غير محدد" when missing, local "yyyy-MM-dd HH:mm" with
// Western digits, or the text as stored when it does not read as a timestamp.
QString timestampText(const Json& value);

}  // namespace account
