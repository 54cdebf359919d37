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

// `word` reads left to right: the cursor after its first character stands left of the cursor before its last
// (both inside the word, as at its edges the cursor may take the place of a neighbouring run).
inline bool readsLeftToRight(const QString& line, const QString& word) {
    const int at = line.indexOf(word);
    return at >= 0 && cursorX(line, at + 1) < cursorX(line, at + word.size() - 1);
}

// `first` is read before `second`: it stands right of it.
inline bool rightOf(const QString& line, const QString& first, const QString& second) {
    return cursorX(line, line.indexOf(first) + 1) > cursorX(line, line.indexOf(second) + 1);
}
