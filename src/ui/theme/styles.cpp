/*
 * Builds style sheet text for the recurring looks from role and caller colours; each function
 * keeps no state and returns a string for a screen to set as a style sheet, with css() writing
 * each colour in as text.
 */
#include "ui/theme/styles.h"

namespace theme::styles {

QString textIn(const QColor& color)
{
    return QStringLiteral("color: %1;").arg(css(color));
}

QString card(const QString& selector, int radius)
{
    // The first arg call fills %1 and %2 (selector, border colour) and the second fills the
    // remaining %3, so radius 12 gives "border-radius: 12px".
    return QStringLiteral("%1 { background: white; border: 1px solid %2; border-radius: %3px; }")
        .arg(selector, css(colors::cardBorder()))
        .arg(radius);
}

QString failureBanner(const QString& selector)
{
    return QStringLiteral("%1 { background: %2; border-radius: 10px; }").arg(selector, css(colors::failureGround()));
}

QString toolbar(const QString& selector)
{
    return QStringLiteral("%1 { background: white; border-bottom: 1px solid %2; }").arg(selector, css(colors::divider()));
}

QString chip(const QColor& checkedGround, const QColor& checkedBorder, const QColor& checkedText)
{
    QString checked = QStringLiteral("background: %1; border-color: %2;").arg(css(checkedGround), css(checkedBorder));
    // With the default invalid colour, the checked label keeps the unchecked text colour.
    if (checkedText.isValid())
        checked += QStringLiteral(" color: %1;").arg(css(checkedText));
    // The bare QPushButton selector styles every push button the sheet reaches, not one named
    // widget.
    return QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 14px; padding: 4px 12px; background: white; }"
                          " QPushButton:checked { %2 }")
        .arg(css(colors::chipBorder()), checked);
}

QString textButton(const QColor& color)
{
    // Under the mouse, a 6% black wash is laid over whatever shows through the transparent ground.
    return QStringLiteral(
               "QPushButton { background: transparent; color: %1; border: none; border-radius: 18px; padding: 6px 14px; }"
               "QPushButton:hover { background: rgba(0, 0, 0, 0.06); }")
        .arg(css(color));
}

QString filledButton(const QColor& fill, const QColor& hover)
{
    return QStringLiteral(
               "QPushButton { background: %1; color: white; border: none; border-radius: 18px; padding: 6px 18px; }"
               "QPushButton:hover { background: %2; }")
        .arg(css(fill), css(hover));
}

}  // namespace theme::styles
