/*
 * Paints a flat button whose optional icon and text are centred as one group over a hover or press
 * wash. sizeHint and paintEvent count the same icon part, so a button at its hinted size has kPadX
 * free on both sides.
 */
#include "ui/widgets/TextButton.h"

#include "ui/style/FocusRing.h"
#include "ui/style/Paint.h"
#include "ui/style/Palette.h"

#include <QPainter>

namespace quorix {
namespace {
constexpr int kIcon = 18;
constexpr int kGap = 8;
constexpr int kPadX = 12;
} // namespace

TextButton::TextButton(const QString& text, const QColor& color, std::optional<Icon> icon, QWidget* parent)
    : PaintedButton(parent)
    , _color(color)
    , _icon(icon)
{
    setText(text);
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the button, but a click does not take the focus from another control.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TextButton::sizeHint() const
{
    const int iconPart = _icon ? kIcon + kGap : 0;
    return {kPadX + iconPart + fontMetrics().horizontalAdvance(text()) + kPadX, qMax(36, fontMetrics().height() + 12)};
}

void TextButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A disabled button gets neither the wash nor the lighter ink, even under the pointer.
    const bool hot = isEnabled() && (underMouse() || isDown());
    if (hot) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(palette::wash, isDown() ? 22 : 12));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    }
    if (showsFocusRing())
        paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), 8);
    const QColor ink = hot ? _color.lighter(120) : _color;
    const int textWidth = fontMetrics().horizontalAdvance(text());
    const int iconPart = _icon ? kIcon + kGap : 0;
    // With a width of 130, an icon and 80 px of text, x is (130 - 26 - 80) / 2 = 12 and the text
    // starts at 38.
    int x = (width() - iconPart - textWidth) / 2;
    if (_icon) {
        paintIcon(painter, *_icon, QRectF(x, (height() - kIcon) / 2.0, kIcon, kIcon), ink);
        x += iconPart;
    }
    painter.setPen(ink);
    painter.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

} // namespace quorix
