/*
 * Paints a rounded, bordered rectangle from a stored fill, border and radius, whose setters
 * schedule a repaint even when the value is unchanged.
 */
#include "ui/widgets/Card.h"

#include "ui/style/Palette.h"

#include <QPainter>

namespace quorix {

Card::Card(QWidget* parent)
    : QWidget(parent)
    , _fill(QColor::fromRgba(palette::cardBackground))
    , _border(QColor::fromRgba(palette::cardBorder))
{
}

void Card::setFill(const QColor& fill)
{
    _fill = fill;
    update();
}

void Card::setBorder(const QColor& border)
{
    _border = border;
    update();
}

void Card::setTint(const QColor& colour, float fillAlpha, float borderAlpha)
{
    _fill = colour;
    // Replaces the alpha that colour came with.
    _fill.setAlphaF(fillAlpha);
    _border = colour;
    _border.setAlphaF(borderAlpha);
    update();
}

void Card::setRadius(qreal radius)
{
    _radius = radius;
    update();
}

void Card::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(_border, 1));
    painter.setBrush(_fill);
    // The half-pixel inset centres the 1-wide border inside the widget's edge, which would
    // otherwise clip half of it.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), _radius, _radius);
}

} // namespace quorix
