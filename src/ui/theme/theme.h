#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

class QApplication;

namespace theme {

inline constexpr QRgb kSeedColor = 0xFF2E3B55;
// The primary colour equals the seed: the sidebar, filled buttons and headers use it.
inline constexpr QRgb kPrimaryColor = kSeedColor;

inline QColor primary() { return QColor::fromRgba(kPrimaryColor); }

// Where the fetched fonts and icons live: $TAVRO_ASSETS, else ../assets beside the executable.
QString assetsDir();

// Registers the interface fonts (Cairo, Baloo Bhaijaan 2; Noto Sans Arabic from the system as the
// fallback) and returns the family to use for the interface.
QString registerFonts();

// Right to left, locale ar_AE, Arabic labels for Qt's own dialogs, the palette derived from the seed
// colour and the interface font.
void apply(QApplication& app);

// A path to a Material Symbols icon fetched at setup (outlined style), or an empty string.
QString iconPath(const QString& name);

// The icon drawn in one colour (the fetched icons are black shapes); an empty icon when the file is
// missing, so a screen still works without the fetched assets.
QIcon icon(const QString& name, const QColor& color = QColor(0x1A, 0x1C, 0x22), int size = 24);

}  // namespace theme
