#include "ui/resources/card_painting.h"

#include "ui/theme/theme.h"

#include <QFontMetrics>
#include <algorithm>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>

namespace cardpaint {

void drawCard(QPainter* p, const QRect& rect, int radius, bool raised) {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -(raised ? 3.5 : 1.5)), radius, radius);
    p->fillPath(shape.translated(0, raised ? 3 : 1.5), QColor(0, 0, 0, raised ? 48 : 24));
    p->fillPath(shape, Qt::white);
    p->setPen(QPen(QColor(0xE6, 0xE6, 0xE6), 1));
    p->drawPath(shape);
    p->restore();
}

namespace {

// The text cut to fit `lines` lines of `width`, with an ellipsis when it was cut.
// The height `lines` wrapped lines take, measured as the text is (a font's leading may be negative, so
// lines × lineSpacing can fall short of it).
int heightOfLines(const QFontMetrics& fm, int lines) {
    QStringList rows;
    for (int i = 0; i < std::max(1, lines); ++i)
        rows << QStringLiteral("ا");
    return fm.boundingRect(QRect(0, 0, 100000, 100000), 0, rows.join(QLatin1Char('\n'))).height();
}

QString fitted(const QFontMetrics& fm, int width, const QString& text, int lines) {
    const int flags = Qt::TextWordWrap;
    const int limit = heightOfLines(fm, lines);
    if (fm.boundingRect(QRect(0, 0, width, 100000), flags, text).height() <= limit)
        return text;
    if (lines <= 1)
        return fm.elidedText(text, Qt::ElideRight, width);
    // Shorten by halves, then by single characters, so long names do not cost one measure per letter.
    QString shown = text;
    int step = int(shown.size()) / 2;
    while (step > 0) {
        const QString candidate = shown.left(shown.size() - step) + QStringLiteral("…");
        if (fm.boundingRect(QRect(0, 0, width, 100000), flags, candidate).height() > limit)
            shown.chop(step);
        else
            step /= 2;
        if (shown.isEmpty())
            break;
    }
    while (!shown.isEmpty() &&
           fm.boundingRect(QRect(0, 0, width, 100000), flags, shown + QStringLiteral("…")).height() > limit)
        shown.chop(1);
    return shown.trimmed() + QStringLiteral("…");
}

}  // namespace

int linesHeight(const QFont& font, int width, const QString& text, int lines) {
    const QFontMetrics fm(font);
    const QString shown = fitted(fm, width, text, lines);
    return std::min(fm.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, shown).height(),
                    heightOfLines(fm, lines));
}

int drawLines(QPainter* p, const QRect& rect, const QString& text, int lines, int alignment) {
    const QFontMetrics fm(p->font());
    const QString shown = fitted(fm, rect.width(), text, lines);
    // The cards lay out their rects in absolute coordinates (the badge at the right), so the alignment is
    // absolute too: a right-to-left painter would otherwise send AlignRight to the left edge.
    const int flags = alignment | Qt::AlignAbsolute | Qt::TextWordWrap;
    p->drawText(rect, flags, shown);
    return std::min(fm.boundingRect(rect, flags, shown).height(), heightOfLines(fm, lines));
}

void drawIconButton(QPainter* p, const QRect& rect, const QString& icon, const QColor& color, bool enabled,
                    bool pressed, int iconSize) {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (pressed && enabled) {
        p->setPen(Qt::NoPen);
        p->setBrush(QColor(0, 0, 0, 24));
        p->drawEllipse(rect);
    }
    const QRect iconRect(rect.center() - QPoint(iconSize / 2, iconSize / 2), QSize(iconSize, iconSize));
    p->drawPixmap(iconRect, theme::iconPixmap(icon, enabled ? color : kDisabled, iconSize, p->device()->devicePixelRatioF()));
    p->restore();
}

}  // namespace cardpaint
