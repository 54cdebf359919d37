#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include "ui/theme/colors.h"
#include "ui/theme/palette.h"
#include "ui/theme/styles.h"

class QApplication;
class QPainter;
class QRectF;

namespace theme {

// Where the fetched fonts and icons live: $TAVRO_ASSETS, else ../assets beside the executable.
QString assetsDir();

// Registers the interface fonts (Cairo, one whole font per weight with its Arabic and Latin letters;
// Baloo Bhaijaan 2; Noto Sans Arabic from the system as the fallback) and returns the family to use for
// the interface.
QString registerFonts();
// The family of class names, cell titles and quota chips: Baloo Bhaijaan 2, registered by registerFonts as
// one whole font per weight, so that "10-B" and the digits of "1ق1" are drawn in it as its Arabic letters are.
QString classNameFamily();

// The application's style sheet: push buttons take their label through the style sheet's own layout,
// because Qt 6.4's style mirrors the label of an icon button a second time under right-to-left and
// throws it to the far edge, away from its icon; buttons and fields keep their text off their edges;
// the look of the focus frame.
QString applicationStyleSheet();

// Shows a frame round the push or tool button that the keyboard (Tab, a shortcut, a window's first
// focus) gives the focus to, so that a keyboard user sees where Tab went; a mouse click shows none. The
// frame stays while the button is restyled (a chip or a tile chosen by Space takes its chosen look).
void installFocusFrame(QApplication& app);

// The keyboard's current cell or row of a painted grid or list, while it has the focus: a 2 px frame in
// the focus colour along `rect` (the caller insets it to keep the frame inside its cell).
void paintFocusRect(QPainter* painter, const QRectF& rect);

// Right to left, locale ar_AE, Arabic labels for Qt's own dialogs, the palette derived from the seed
// colour, the interface font and the application's style sheet.
void apply(QApplication& app);

// The colour of a label on `background`: white, or near-black on a light background (a teacher's colour
// may be white), whichever reads better.
QColor textOn(const QColor& background);

// `ink` (a teacher's colour on a letter or a mark) where it reads on `background` (a contrast of 4.5:1);
// otherwise the same hue darkened (on a dark background lightened) until it does: a white or pale colour
// never vanishes on a white card or on its own pale tint.
QColor inkOn(const QColor& ink, const QColor& background);

// A path to a Material Symbols icon fetched at setup (outlined style), or an empty string.
QString iconPath(const QString& name);

// The icon drawn in one colour (the fetched icons are black shapes); an empty icon when the file is
// missing, so a screen still works without the fetched assets.
// Kept once made, by name, colour and size.
QIcon icon(const QString& name, const QColor& color = QColor(0x1A, 0x1C, 0x22), int size = 24);

// The same icon as one pixmap `size` logical pixels square at `devicePixelRatio`, for painters: kept once
// made, so a paint pays a lookup only. A null pixmap when the file is missing.
QPixmap iconPixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio = 1.0);

// A colour swatch for a field or a list entry: a rounded square of the colour, `size` pixels with its
// grey rim.
QIcon colorSquare(const QColor& color, int size = 16);

}  // namespace theme
