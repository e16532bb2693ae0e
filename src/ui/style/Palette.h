#pragma once

#include <QColor>

namespace quorix::palette {

// Every colour the screens draw with. The colours of text by what it is are in TextStyles.h (TextRole);
// the application's QPalette, generated from the accent, is in ThemePalette.h.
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

// Laid thinly over the dark surfaces, each use at its own opacity: white for hover and idle tints, the
// banner placeholder, the inactive dots and the notice's edge; black for the dialog's scrim and the
// user card's shadow.
inline constexpr QRgb wash = 0xFFFFFFFF;
inline constexpr QRgb shade = 0xFF000000;

} // namespace quorix::palette
