/*
 * Paints a centred icon that brightens over a rounded backdrop while the enabled button is hovered
 * or pressed, with a focus ring when the base class asks for one.
 */
#include "ui/widgets/IconButton.h"

#include "ui/style/FocusRing.h"
#include "ui/style/Palette.h"
#include "ui/style/TextStyles.h"

#include <QPainter>

namespace quorix {

IconButton::IconButton(Icon icon, const QString& accessibleName, QSize size, int iconSize, QWidget* parent)
    : PaintedButton(parent)
    , _icon(icon)
    , _iconSize(iconSize)
{
    setFixedSize(size);
    setAccessibleName(accessibleName);
    setToolTip(accessibleName);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the button, but a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
}

void IconButton::setGlyph(Icon icon)
{
    if (icon == _icon)
        return;
    _icon = icon;
    update();
}

void IconButton::setHoverColor(const QColor& color)
{
    _hoverColor = color;
    update();
}

void IconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // isDown() also covers a press from the keyboard, when the pointer may be elsewhere.
    const bool hot = isEnabled() && (underMouse() || isDown());
    QColor glyph = textColor(TextRole::Secondary);
    if (hot) {
        QColor back = _hoverColor.isValid() ? _hoverColor : QColor::fromRgba(palette::wash);
        // An unset hover colour is invalid and falls back to the faint wash; a set one is laid on
        // more strongly. Both deepen while pressed, and any alpha in the set colour is
        // overwritten.
        back.setAlphaF(_hoverColor.isValid() ? (isDown() ? 0.35f : 0.25f) : (isDown() ? 0.14f : 0.08f));
        painter.setPen(Qt::NoPen);
        painter.setBrush(back);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
        glyph = textColor(TextRole::Primary);
    }
    if (showsFocusRing())
        paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), 8);
    const QRectF box((width() - _iconSize) / 2.0, (height() - _iconSize) / 2.0, _iconSize, _iconSize);
    paintIcon(painter, _icon, box, glyph);
}

} // namespace quorix
