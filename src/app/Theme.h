#pragma once

class QApplication;

namespace quorix {

// One theme whatever the system's light or dark setting: Fusion (the one style that follows the
// palette on every platform), the seed's dark palette (ui/style/ThemePalette.h) and the application's
// font (ui/style/TextStyles.h).
void applyTheme(QApplication& app);

} // namespace quorix
