#pragma once

#include "ui/Palette.h"

#include <QColor>
#include <QFont>
#include <QPalette>

class QApplication;

namespace quorix {

inline constexpr QRgb kSeedColor = palette::accent;

// A dark colour scheme generated from one seed colour: tonal colours of the seed's hue (primary light on
// a near-black surface tinted by the same hue), mapped onto QPalette's roles.
QPalette darkPaletteFromSeed(const QColor& seed);

// A colour of the given CIE LCh hue (degrees) and chroma at tone (L*, 0..100), its chroma reduced until
// it fits sRGB.
QColor toneColor(double hue, double chroma, double tone);

// "Segoe UI", with the closest sans-serif families after it where it is missing.
QFont applicationFont(const QFont& base);

// One theme whatever the system's light or dark setting: Fusion (the one style that follows the
// palette on every platform), the seed's dark palette and the font.
void applyTheme(QApplication& app);

} // namespace quorix
