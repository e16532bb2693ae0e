#pragma once

#include "ui/style/Palette.h"

#include <QColor>
#include <QPalette>

namespace quorix {

inline constexpr QRgb kSeedColor = palette::accent;

// A dark colour scheme generated from one seed colour: tonal colours of the seed's hue (primary light on
// a near-black surface tinted by the same hue), mapped onto QPalette's roles.
QPalette darkPaletteFromSeed(const QColor& seed);

// A colour of the given CIE LCh hue (degrees) and chroma at tone (L*, 0..100), its chroma reduced until
// it fits sRGB.
QColor toneColor(double hue, double chroma, double tone);

} // namespace quorix
