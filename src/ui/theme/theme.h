#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QApplication;

namespace theme {

inline constexpr QRgb kSeedColor = 0xFF2E3B55;
// The primary colour equals the seed: the sidebar, filled buttons and headers use it.
inline constexpr QRgb kPrimaryColor = kSeedColor;

inline QColor primary() { return QColor::fromRgba(kPrimaryColor); }

// The Material palette's colours that the screens draw with, by their Material names.
inline QColor grey100() { return QColor(0xF5, 0xF5, 0xF5); }
inline QColor grey300() { return QColor(0xE0, 0xE0, 0xE0); }
inline QColor grey400() { return QColor(0xBD, 0xBD, 0xBD); }
inline QColor grey500() { return QColor(0x9E, 0x9E, 0x9E); }
inline QColor grey600() { return QColor(0x75, 0x75, 0x75); }
inline QColor grey700() { return QColor(0x61, 0x61, 0x61); }
inline QColor grey900() { return QColor(0x21, 0x21, 0x21); }
inline QColor red700() { return QColor(0xD3, 0x2F, 0x2F); }
inline QColor red800() { return QColor(0xC6, 0x28, 0x28); }
inline QColor green700() { return QColor(0x38, 0x8E, 0x3C); }
inline QColor green800() { return QColor(0x2E, 0x7D, 0x32); }
inline QColor blue600() { return QColor(0x1E, 0x88, 0xE5); }
inline QColor blue700() { return QColor(0x19, 0x76, 0xD2); }
inline QColor blue800() { return QColor(0x15, 0x65, 0xC0); }
inline QColor orange50() { return QColor(0xFF, 0xF3, 0xE0); }
inline QColor orange600() { return QColor(0xFB, 0x8C, 0x00); }
inline QColor orange700() { return QColor(0xF5, 0x7C, 0x00); }
inline QColor orange800() { return QColor(0xEF, 0x6C, 0x00); }
// The grey of secondary icons and texts (outside the Material palette).
inline QColor mutedGrey() { return QColor(0x5F, 0x63, 0x68); }

// Where the fetched fonts and icons live: $TAVRO_ASSETS, else ../assets beside the executable.
QString assetsDir();

// Registers the interface fonts (Cairo, Baloo Bhaijaan 2; Noto Sans Arabic from the system as the
// fallback) and returns the family to use for the interface.
QString registerFonts();

// The application's style sheet: push buttons take their label through the style sheet's own layout,
// because Qt 6.4's style mirrors the label of an icon button a second time under right-to-left and
// throws it to the far edge, away from its icon; buttons and fields keep their text off their edges;
// the look of the focus frame.
QString applicationStyleSheet();

// Shows a frame round the push or tool button that the keyboard (Tab, a shortcut, a window's first
// focus) gives the focus to, so that a keyboard user sees where Tab went; a mouse click shows none.
void installFocusFrame(QApplication& app);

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
