#pragma once

#include <QColor>

namespace quorix::palette {

// Colours that carry meaning across screens; everything else is the pages' own design.
inline constexpr QRgb accent = 0xFF00D4FF;      // the theme's seed colour
inline constexpr QRgb miningGreen = 0xFF00FF88; // status badge while a session runs
inline constexpr QRgb errorRed = 0xFFFF6B6B;    // errors, END's outline and spinner
inline constexpr QRgb noticeBackground = 0xFF1A1A2E;

// The dark surfaces shared by the window, cards and dialogs.
inline constexpr QRgb windowBackground = 0xFF0B1020;
inline constexpr QRgb cardBackground = 0xFF141A2E;
inline constexpr QRgb cardBorder = 0xFF232B45;
inline constexpr QRgb textPrimary = 0xFFE8ECF5;
inline constexpr QRgb textSecondary = 0xFF9AA3B8; // AA contrast on the card background
inline constexpr QRgb textDim = 0xFF7D869C;

} // namespace quorix::palette
