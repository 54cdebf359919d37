#pragma once

#include <QColor>
#include <QString>

class QApplication;

namespace theme {

inline constexpr QRgb kSeedColor = 0xFF2E3B55;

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

}  // namespace theme
