#pragma once

#include <QNetworkReply>
#include <QString>

#include <exception>

// The one place where a failure of the connection itself (no answer from the server) becomes the text the
// user reads: Arabic, so that the message bar shows it right to left. The technical detail (Qt's own
// error string, the timeout) goes to the debug log where the failure happens, never into this text.
namespace transportfailure {

// The text for a request that got no answer: `timedOut` when the client's own deadline ended it.
QString text(QNetworkReply::NetworkError error, bool timedOut);

// True for a BackendError or AuthError that carries no answer of the server (status 0).
bool isTransportFailure(const std::exception& error);

// True when the application server's answer did not come, so that the request may or may not have run: no
// answer at all (no connection, a timeout, an answer cut short, an answer that could not be read) or the
// edge's 502, 503 or 504 in its place. Such a write is to be sent again (under its id) to learn its fate;
// any other failure was the server's answer, a refusal that sending again would only repeat. The one rule
// of every caller that resends a write.
bool isUnanswered(const std::exception& error);

// The text of an answer that came but could not be read (cut short where its framing could not tell, or
// not what it claims to be): for the user no answer, as one cut short.
QString unreadableAnswerText();

}  // namespace transportfailure
