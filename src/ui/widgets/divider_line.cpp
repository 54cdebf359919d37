/*
 * Builds a horizontal QFrame line, tinting it by style sheet only for a valid colour and fixing
 * its height only when above zero.
 */
#include "ui/widgets/divider_line.h"

#include <QFrame>

QFrame* dividerLine(QWidget* parent, const QColor& color, int height) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    if (color.isValid())
        line->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    if (height > 0)
        line->setFixedHeight(height);
    return line;
}
