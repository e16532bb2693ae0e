#include "ui/widgets/Card.h"

#include "ui/Palette.h"

#include <QLinearGradient>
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
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), _radius, _radius);
}

void paintWindowPanel(QPainter& painter, const QRect& rect)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A faint accent wash at the top gives the flat panel some depth without competing with content.
    QLinearGradient wash(rect.topLeft(), rect.bottomLeft());
    const QColor base = QColor::fromRgba(palette::windowBackground);
    const QColor accent = QColor::fromRgba(palette::accent);
    const auto mix = [](float a, float b) { return a * 0.94f + b * 0.06f; };
    wash.setColorAt(0, QColor::fromRgbF(mix(base.redF(), accent.redF()), mix(base.greenF(), accent.greenF()),
                                        mix(base.blueF(), accent.blueF())));
    wash.setColorAt(0.35, base);
    wash.setColorAt(1, base);
    painter.setPen(QPen(QColor::fromRgba(palette::cardBorder), 1));
    painter.setBrush(wash);
    painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    painter.restore();
}

} // namespace quorix
