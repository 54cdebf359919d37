/*
 * Builds heading labels: a bold label whose font can be scaled, a dialog title made through
 * textdir's plain label and two points larger, and a screen title bar whose style sheet selects by
 * its own object name.
 */
#include "ui/widgets/headings.h"

#include "ui/widgets/text_direction.h"

#include "ui/theme/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>

namespace headings {

QLabel* boldLabel(const QString& text, QWidget* parent, qreal scale) {
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setBold(true);
    // Left alone at 1.0 so the font keeps its exact size; 1.2 turns 10pt into 12pt.
    if (scale != 1.0)
        f.setPointSizeF(f.pointSizeF() * scale);
    label->setFont(f);
    return label;
}

QLabel* dialogTitle(const QString& text, QWidget* parent) {
    QLabel* title = textdir::plainLabel(text, parent);  // a title may name a record
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() + 2);
    title->setFont(f);
    return title;
}

void alignToStart(QLabel* label) {
    // AlignAbsolute makes AlignRight mean the right edge in any layout direction; the label's
    // vertical alignment is kept as it was.
    label->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | (label->alignment() & Qt::AlignVertical_Mask));
}

QFrame* screenTitleBar(const QString& objectName, const QString& title, QWidget* parent) {
    auto* bar = new QFrame(parent);
    bar->setObjectName(objectName);
    // arg fills every %1 with objectName, so the rule reaches only this bar and the labels inside
    // it.
    bar->setStyleSheet(QStringLiteral("#%1 { background: %2; } #%1 QLabel { color: white; }")
                           .arg(objectName, theme::primary().name()));
    bar->setFixedHeight(56);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(20, 0, 20, 0);
    barRow->addWidget(boldLabel(title, bar, 1.2));
    barRow->addStretch(1);
    return bar;
}

}  // namespace headings
