/*
 * Sets the style, palette and font for the whole application; where Fusion cannot be created, the
 * current style stays and the rest still applies.
 */
#include "app/Theme.h"

#include "ui/style/TextStyles.h"
#include "ui/style/ThemePalette.h"

#include <QApplication>
#include <QStyleFactory>

namespace quorix {

void applyTheme(QApplication& app)
{
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QApplication::setPalette(darkPaletteFromSeed(QColor::fromRgba(kSeedColor)));
    QApplication::setFont(applicationFont(app.font()));
}

} // namespace quorix
