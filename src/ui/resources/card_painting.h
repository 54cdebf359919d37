#pragma once

#include <QColor>
#include <QRect>
#include <QString>

class QFont;
class QPainter;

// Drawing pieces the list screens' cards share.
namespace cardpaint {

inline const QColor kDisabled(0xBD, 0xBD, 0xBD);
inline const QColor kRed(0xD3, 0x2F, 0x2F);
inline const QColor kBlueGrey(0x60, 0x7D, 0x8B);

// A white card with rounded corners and a soft shadow (a deeper one for the copy under the pointer).
void drawCard(QPainter* p, const QRect& rect, int radius, bool raised);
// `text` in at most `lines` lines inside `rect`, the last cut with an ellipsis; yields the height used.
// `alignment` is absolute (AlignRight is the right edge whatever the painter's direction).
int drawLines(QPainter* p, const QRect& rect, const QString& text, int lines, int alignment);
// The height `text` takes in at most `lines` lines of `width`, in the painter's font.
int linesHeight(const QFont& font, int width, const QString& text, int lines);
// A round icon button: the icon in its colour, grey when disabled, a light disc while pressed.
void drawIconButton(QPainter* p, const QRect& rect, const QString& icon, const QColor& color, bool enabled,
                    bool pressed, int iconSize = 22);

}  // namespace cardpaint
