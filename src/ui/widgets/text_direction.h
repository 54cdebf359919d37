#pragma once

#include <QString>

class QPlainTextEdit;

// How user-entered texts keep their own reading order inside the application's right-to-left lines.
namespace textdir {

// A name or value of any script (a subject, teacher, class or room name, a timing, an e-mail address)
// isolated in its own direction: "9.A", "J. Smith." and "07:30 - 08:15" read as typed inside an Arabic
// line, and an Arabic name stays Arabic. Use it for each name of a line, not for a whole mixed line.
QString isolated(const QString& text);
// Left to right whatever its letters, isolated: the digits of a date keep their order.
QString ltr(const QString& text);

// A multi-line field whose text reads right to left from the right edge, as every Arabic field does:
// a plain-text field otherwise keeps its lines at the left edge whatever the window's direction.
void rightToLeft(QPlainTextEdit* field);

}  // namespace textdir
