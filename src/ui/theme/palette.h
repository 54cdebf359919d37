#pragma once

// The colours the look is made of, by their Material palette names (and the seed of the application's
// palette). Screens name a colour by its role (ui/theme/colors.h); the roles are made of these.

#include <QColor>
#include <QList>

namespace theme {

inline constexpr QRgb kSeedColor = 0xFF2E3B55;
// The primary colour equals the seed: the sidebar, filled buttons and headers use it.
inline constexpr QRgb kPrimaryColor = kSeedColor;

inline QColor primary() { return QColor::fromRgba(kPrimaryColor); }

inline QColor grey50() { return QColor(0xFA, 0xFA, 0xFA); }
inline QColor grey100() { return QColor(0xF5, 0xF5, 0xF5); }
inline QColor grey200() { return QColor(0xEE, 0xEE, 0xEE); }
inline QColor grey300() { return QColor(0xE0, 0xE0, 0xE0); }
inline QColor grey400() { return QColor(0xBD, 0xBD, 0xBD); }
inline QColor grey500() { return QColor(0x9E, 0x9E, 0x9E); }
inline QColor grey600() { return QColor(0x75, 0x75, 0x75); }
inline QColor grey700() { return QColor(0x61, 0x61, 0x61); }
inline QColor grey800() { return QColor(0x42, 0x42, 0x42); }
inline QColor grey900() { return QColor(0x21, 0x21, 0x21); }
inline QColor blueGrey300() { return QColor(0x90, 0xA4, 0xAE); }
inline QColor blueGrey500() { return QColor(0x60, 0x7D, 0x8B); }
inline QColor red50() { return QColor(0xFF, 0xEB, 0xEE); }
inline QColor red200() { return QColor(0xEF, 0x9A, 0x9A); }
inline QColor red600() { return QColor(0xE5, 0x39, 0x35); }
inline QColor red700() { return QColor(0xD3, 0x2F, 0x2F); }
inline QColor red800() { return QColor(0xC6, 0x28, 0x28); }
inline QColor red900() { return QColor(0xB7, 0x1C, 0x1C); }
inline QColor green50() { return QColor(0xE8, 0xF5, 0xE9); }
inline QColor green100() { return QColor(0xC8, 0xE6, 0xC9); }
inline QColor green200() { return QColor(0xA5, 0xD6, 0xA7); }
inline QColor green600() { return QColor(0x43, 0xA0, 0x47); }
inline QColor green700() { return QColor(0x38, 0x8E, 0x3C); }
inline QColor green800() { return QColor(0x2E, 0x7D, 0x32); }
inline QColor green900() { return QColor(0x1B, 0x5E, 0x20); }
inline QColor lightGreen50() { return QColor(0xF1, 0xF8, 0xE9); }
inline QColor blue50() { return QColor(0xE3, 0xF2, 0xFD); }
inline QColor blue100() { return QColor(0xBB, 0xDE, 0xFB); }
inline QColor blue200() { return QColor(0x90, 0xCA, 0xF9); }
inline QColor blue500() { return QColor(0x21, 0x96, 0xF3); }
inline QColor blue600() { return QColor(0x1E, 0x88, 0xE5); }
inline QColor blue700() { return QColor(0x19, 0x76, 0xD2); }
inline QColor blue800() { return QColor(0x15, 0x65, 0xC0); }
inline QColor blue900() { return QColor(0x0D, 0x47, 0xA1); }
inline QColor indigo200() { return QColor(0x9F, 0xA8, 0xDA); }
inline QColor indigo900() { return QColor(0x1A, 0x23, 0x7E); }
inline QColor purple800() { return QColor(0x6A, 0x1B, 0x9A); }
inline QColor amber50() { return QColor(0xFF, 0xF8, 0xE1); }
inline QColor orange50() { return QColor(0xFF, 0xF3, 0xE0); }
inline QColor orange200() { return QColor(0xFF, 0xCC, 0x80); }
inline QColor orange400() { return QColor(0xFF, 0xA7, 0x26); }
inline QColor orange500() { return QColor(0xFF, 0x98, 0x00); }
inline QColor orange600() { return QColor(0xFB, 0x8C, 0x00); }
inline QColor orange700() { return QColor(0xF5, 0x7C, 0x00); }
inline QColor orange800() { return QColor(0xEF, 0x6C, 0x00); }
inline QColor orange900() { return QColor(0xE6, 0x51, 0x00); }
inline QColor brown700() { return QColor(0x5D, 0x40, 0x37); }
// The grey of secondary icons and texts (outside the Material palette).
inline QColor mutedGrey() { return QColor(0x5F, 0x63, 0x68); }

// The Material palette's primary hues (no accent colours) from red to blue grey, each as its ten shades
// 50, 100, …, 900.
const QList<QList<QColor>>& materialShades();

}  // namespace theme
