#pragma once

#include <QFont>
#include <QString>
#include <QTextLayout>
#include <QTextOption>

// How a line reads when laid out as an Arabic (right-to-left) paragraph, for the checks of mixed lines.

// The x of the cursor before position `at` of `line`.
inline qreal cursorX(const QString& line, int at) {
    QTextLayout layout(line, QFont());
    QTextOption option;
    option.setTextDirection(Qt::RightToLeft);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine row = layout.createLine();
    layout.endLayout();
    return row.cursorToX(at);
}

// Where `word` stands in `line`, with the word joiners that keep a shown value on one line allowed between
// its characters; -1 when it is not there. `length` receives its length as shown.
inline int shownIndexOf(const QString& line, const QString& word, int* length = nullptr) {
    for (int start = 0; start < line.size(); ++start) {
        int i = start, k = 0;
        while (i < line.size() && k < word.size()) {
            if (line.at(i) == word.at(k)) {
                ++i;
                ++k;
            } else if (k > 0 && line.at(i) == QChar(0x2060)) {
                ++i;
            } else {
                break;
            }
        }
        if (k == word.size()) {
            if (length)
                *length = i - start;
            return start;
        }
    }
    return -1;
}

// `word` reads left to right: the cursor after its first character stands left of the cursor before its last
// (both inside the word, as at its edges the cursor may take the place of a neighbouring run).
inline bool readsLeftToRight(const QString& line, const QString& word) {
    int length = 0;
    const int at = shownIndexOf(line, word, &length);
    return at >= 0 && cursorX(line, at + 1) < cursorX(line, at + length - 1);
}

// `first` is read before `second`: it stands right of it.
inline bool rightOf(const QString& line, const QString& first, const QString& second) {
    return cursorX(line, shownIndexOf(line, first) + 1) > cursorX(line, shownIndexOf(line, second) + 1);
}
