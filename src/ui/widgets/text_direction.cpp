#include "ui/widgets/text_direction.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>

namespace textdir {

namespace {

constexpr QChar kLri(0x2066);
constexpr QChar kRli(0x2067);
constexpr QChar kFsi(0x2068);
constexpr QChar kPdi(0x2069);
constexpr QChar kLro(0x202D);
constexpr QChar kPdf(0x202C);
constexpr QChar kLrm(0x200E);
constexpr QChar kWordJoiner(0x2060);

bool isMark(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x2066 && u <= 0x2069) || (u >= 0x202A && u <= 0x202E) || u == 0x200E || u == 0x200F ||
           u == 0x061C || u == kWordJoiner.unicode();
}

// A sign after which a line may break inside a word: "06A2-B", "10/A", "2024–2025".
bool breaksAfter(QChar c) {
    switch (c.unicode()) {
    case u'-':
    case u'/':
    case 0x2010:
    case 0x2012:
    case 0x2013:
    case 0x2014:
        return true;
    default:
        return false;
    }
}

// `text` with no line break after a sign inside a word. Qt lays out the piece of an isolate that a break
// leaves at the end of a line in the line's direction, so "06A2-B" broken after its hyphen reads "-06A2"
// with "B" on the next line; a word joiner after the sign keeps the word whole (spaces still break).
QString withoutBreaksInsideWords(const QString& text) {
    // Most names hold no such sign: they come back as they are, with no copy made.
    if (std::none_of(text.begin(), text.end(), breaksAfter))
        return text;
    QString out;
    out.reserve(text.size() + 4);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        out += c;
        if (breaksAfter(c) && i + 1 < text.size() && !text.at(i + 1).isSpace() && text.at(i + 1) != kWordJoiner)
            out += kWordJoiner;
    }
    return out;
}

// Whether the digits at `at` lead a word that goes on from the left: Latin letters, or more digits after a
// sign ("3rd-grade", "10/A-2", "1-52"), before the next blank or Arabic letter.
bool leadsALeftToRightWord(const QString& text, qsizetype at) {
    bool sign = false;
    for (qsizetype i = at; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const QChar::Direction d = c.direction();
        if (c.isSpace() || d == QChar::DirR || d == QChar::DirAL)
            return false;
        if (d == QChar::DirL)
            return true;
        if (d == QChar::DirEN) {
            if (sign)
                return true;
        } else if (d != QChar::DirBN && d != QChar::DirNSM) {
            sign = true;
        }
    }
    return false;
}

// Digits that follow Arabic letters and lead such a word ("ليلى 10/A-2", "Sara O'Neil سارة 3rd-grade"): the
// algorithm takes digits after Arabic letters for an Arabic number, so the word reads "A-2/10" and "1-52"
// reads "52-1", and in a left-to-right name "3" is drawn on the Arabic word's side ("سارة 3" reversed,
// "rd-grade" left alone). A left-to-right mark before the digits keeps the word whole, from the left.
QString digitsWithTheirWord(const QString& text) {
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return c.direction() == QChar::DirEN; }))
        return text;
    QString out;
    out.reserve(text.size() + 2);
    bool afterRightToLeft = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const QChar::Direction d = c.direction();
        if (d == QChar::DirEN && afterRightToLeft && (i == 0 || text.at(i - 1).direction() != QChar::DirEN) &&
            leadsALeftToRightWord(text, i))
            out += kLrm;
        if (d == QChar::DirL)
            afterRightToLeft = false;
        else if (d == QChar::DirR || d == QChar::DirAL)
            afterRightToLeft = true;
        out += c;
    }
    return out;
}

// Whether the whole of `text` is one isolate: it opens with an initiator whose pop is its last character.
bool wholeIsolate(const QString& text) {
    if (text.size() < 2 || text.back() != kPdi)
        return false;
    const QChar first = text.front();
    if (first != kLri && first != kRli && first != kFsi)
        return false;
    int depth = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == kLri || c == kRli || c == kFsi)
            ++depth;
        else if (c == kPdi && --depth == 0)
            return i == text.size() - 1;
    }
    return false;
}

bool hasStrongLetter(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        const QChar::Direction d = c.direction();
        return d == QChar::DirL || d == QChar::DirR || d == QChar::DirAL;
    });
}

}  // namespace

namespace {

// A text without a letter (a timing, a date, a number with signs) as it was typed, from the left: a
// left-to-right isolate alone is not enough, since the algorithm takes Arabic-Indic digits for Arabic numbers
// and the signs between two of them for Arabic too, and so draws "٠٩:١٥ - ١٠:٠٠" as "١٠:٠٠ - ٠٩:١٥" (and a
// first-strong isolate takes the line's direction, turning even "09:15 - 10:00" round). An override inside
// the isolate sets every character of it left to right, which Qt 6.4 honours.
QString leftToRightAsTyped(const QString& text) {
    return kLri + (kLro + text + kPdf) + kPdi;
}

}  // namespace

QString isolated(const QString& text) {
    if (text.isEmpty() || wholeIsolate(text))
        return text;
    // First-strong isolate … pop directional isolate: a name keeps the direction of its own letters.
    if (!hasStrongLetter(text))
        return leftToRightAsTyped(withoutBreaksInsideWords(text));
    return kFsi + digitsWithTheirWord(withoutBreaksInsideWords(text)) + kPdi;
}

QString isolatedInDocument(const QString& text) {
    QString shown = isolated(text);
    shown.remove(kWordJoiner);
    return shown;
}

QString ltr(const QString& text) {
    if (text.isEmpty())
        return text;
    // Left-to-right isolate … pop directional isolate (a text of letters: they keep their own order inside).
    const QString shown = withoutBreaksInsideWords(text);
    return hasStrongLetter(text) ? kLri + digitsWithTheirWord(shown) + kPdi : leftToRightAsTyped(shown);
}

QString isolatedList(const QStringList& names, const QString& separator) {
    QStringList shown;
    shown.reserve(names.size());
    for (const QString& n : names)
        shown << isolated(n);
    const QString joined = shown.join(separator);
    if (joined.isEmpty())
        return joined;
    // The names' isolates hide their letters from a first-strong isolate round them: the direction is set
    // from the first name that has one (left to right for names of digits and signs only).
    QChar open = kLri;
    for (const QString& n : names) {
        const auto strong = std::find_if(n.begin(), n.end(), [](QChar c) {
            const QChar::Direction d = c.direction();
            return d == QChar::DirL || d == QChar::DirR || d == QChar::DirAL;
        });
        if (strong != n.end()) {
            open = strong->direction() == QChar::DirL ? kLri : kRli;
            break;
        }
    }
    return open + joined + kPdi;
}

QString line(const QString& pattern, std::initializer_list<QString> values) {
    // One pass, so that a value holding "%2" is not replaced in its turn.
    const QList<QString> args(values);
    QString out;
    out.reserve(pattern.size() + 32);
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('%') && i + 1 < pattern.size() && pattern.at(i + 1).isDigit()) {
            const int n = pattern.at(i + 1).digitValue();
            if (n >= 1 && n <= args.size()) {
                out += isolated(args.at(n - 1));
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

QString rightToLeftLine(const QString& text) {
    int depth = 0;
    for (const QChar c : text) {
        if (c == kLri || c == kRli || c == kFsi)
            ++depth;
        else if (c == kPdi && depth > 0)
            --depth;
        else if (depth == 0) {
            const QChar::Direction d = c.direction();
            if (d == QChar::DirL || d == QChar::DirR || d == QChar::DirAL)
                return text;
        }
    }
    // Right-to-left mark: the line's first strong character, which sets its direction.
    return text.isEmpty() ? text : QChar(0x200F) + text;
}

QString plain(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (!isMark(c))
            out += c;
    return out;
}

QString buttonText(const QString& text) {
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return escaped;
}

void setButtonText(QAbstractButton* button, const QString& text) {
    button->setText(buttonText(text));
}

void setLabelText(QLabel* label, const QString& text) {
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

QString plainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QString plainButtonText(const QAbstractButton* button) {
    QString shown = plain(button->text());
    shown.replace(QStringLiteral("&&"), QStringLiteral("&"));
    return shown;
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    setLabelText(label, text);
    return label;
}

void setWindowTitle(QWidget* window, const QString& title) {
    if (window)
        window->setWindowTitle(plain(title));
}

bool hasMarks(const QString& text) {
    return std::any_of(text.begin(), text.end(), isMark);
}

void plainTextBox(QTextEdit* box) {
    box->setAcceptRichText(false);
    box->setTabChangesFocus(true);
}

}  // namespace textdir
