#pragma once

#include <QString>
#include <QStringList>

#include <initializer_list>

class QAbstractButton;
class QLabel;
class QTextEdit;
class QWidget;

// How user-entered texts keep their own reading order inside the application's right-to-left lines.
//
// Every record's text that reaches the screen (a name, an e-mail address, a title, a backend's message, a
// date) goes through isolated() or ltr() on its way: in a label, a button, a combo box or list item, an item
// model's display text, a painted card, a message bar or a question. What is stored, exported, copied or
// sent to a peer never does: it is built from the records, never from what a widget shows (plain() strips
// the marks where a shown text has to be read back).
namespace textdir {

// A name or value of any script (a subject, teacher, class or room name, a timing, an e-mail address)
// isolated in its own direction: "9.A", "J. Smith." and "07:30 - 08:15" read as typed inside an Arabic
// line, and an Arabic name stays Arabic. Use it for each name of a line, not for a whole mixed line.
// A text without a letter (a timing, a date, a number with signs) is isolated left to right.
// A line never breaks inside a word of it ("06A2-B" stays whole; spaces still break), and digits after
// Arabic letters that lead a word of Latin letters or signed numbers read with that word, from the left
// ("ليلى 10/A-2", "سارة 3rd-grade", "قاعة 1-52").
// A text already isolated as a whole comes back as it is; an empty text stays empty.
QString isolated(const QString& text);
// isolated() for a text painted into a document whose text is read back (a PDF): the direction marks
// draw nothing there and stay out of its text, but a word joiner is drawn as a glyph that splits the
// word in the text read back ("3rd- grade"), so there is none, and a long line may break after a sign.
QString isolatedInDocument(const QString& text);
// Left to right whatever its letters, isolated: the digits of a date keep their order.
QString ltr(const QString& text);
// A list of names as one isolate in an Arabic line (a line of classes, teachers, subjects): each name
// isolated, joined by `separator`, the whole laid out in the direction of its first name that has one, so
// that it reads as the names do ("09D1, 09D2, 09D3" from the left, "أول أ، أول ب" from the right) wherever it
// stands, never in the reverse order of a right-to-left line. Empty for none.
QString isolatedList(const QStringList& names, const QString& separator = QStringLiteral("، "));
// `pattern` with %1, %2, … replaced by the values, each isolated: the one way a message bar or a question
// takes a record's text or a backend's message ("سيتم حذف %1").
QString line(const QString& pattern, std::initializer_list<QString> values);

// A line of the interface that reads right to left even when all its letters stand in isolates: "Math 2"
// and "J. Smith." joined by " - " have no direction of their own outside their isolates, and such a line
// would be laid out left to right, its first name at the left end. A line with a letter of its own
// between the isolates comes back as it is.
QString rightToLeftLine(const QString& text);

// `text` without the direction marks: what a shown text stands for.
QString plain(const QString& text);
// Whether `text` holds a direction mark (stored rows and exports never do).
bool hasMarks(const QString& text);

// A multi-line box of plain text (editable or read-only), as every one of the application is: each paragraph
// takes the direction of its own first letters and starts at that side, so that "Term 1 (final)." reads
// as typed from the left edge and an Arabic line from the right edge (a QPlainTextEdit lays every line
// in one direction and at one edge, so the boxes are QTextEdits); pasted formatting is dropped, and Tab
// moves the focus on instead of typing a tab.
void plainTextBox(QTextEdit* box);

// Where a shown text that holds a record's text is put on a widget that would read it otherwise:
// a button, radio or check box (and a menu's action) takes "&" as a shortcut mark ("حسن &amp; سعيد" would
// read "حسن amp; سعيد" with an underlined "a"), a label takes a text that starts like markup ("<b>…") for
// rich text. These put it there as it is: on a button every "&" doubled, on a label as plain text.
QString buttonText(const QString& text);
void setButtonText(QAbstractButton* button, const QString& text);
void setLabelText(QLabel* label, const QString& text);
// A new plain-text label (setLabelText) holding `text`.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);
// A tooltip's text that holds a record's text: a tooltip takes a text that starts like markup for rich
// text, so such a text is handed over escaped.
QString plainToolTip(const QString& text);
// What a button put by setButtonText shows, without the marks (plain()).
QString plainButtonText(const QAbstractButton* button);

// Sets the title of `window` without the marks: the desktop draws a window's title bar and shows them
// as they are. A dialog's own title label keeps them.
void setWindowTitle(QWidget* window, const QString& title);

}  // namespace textdir
