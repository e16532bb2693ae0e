/*
 * Draws line icons from strokes laid out on a 24 by 24 grid. paintIcon() maps that grid onto the
 * caller's box, sets one round-capped pen and no fill, then picks the strokes by icon. The draw
 * helpers set no painter state of their own and rely on that preparation, so they work only from
 * within it. IconView wraps the same call in a widget that repaints when its icon or colour
 * changes.
 */
#include "ui/widgets/Icons.h"

#include <QPainter>
#include <QPainterPath>

namespace quorix {
namespace {

constexpr qreal kGrid = 24.0;

void drawPerson(QPainter& p)
{
    p.drawEllipse(QPointF(12, 8), 4, 4);
    // drawArc() counts in sixteenths of a degree, anticlockwise from three o'clock: this is the
    // upper half of the ellipse, the shoulders.
    p.drawArc(QRectF(5, 14.5, 14, 13), 0, 180 * 16);
}

void drawPadlock(QPainter& p)
{
    p.drawRoundedRect(QRectF(5, 10.5, 14, 10.5), 2, 2);
    QPainterPath shackle;
    shackle.moveTo(8, 10.5);
    shackle.lineTo(8, 7.5);
    // arcTo() takes whole degrees, unlike drawArc(). It starts at the left, (8, 7.5), where the
    // line ended, and the negative sweep goes clockwise over the top to (16, 7.5).
    shackle.arcTo(QRectF(8, 3.5, 8, 8), 180, -180);
    shackle.lineTo(16, 10.5);
    p.drawPath(shackle);
    p.drawLine(QPointF(12, 14.5), QPointF(12, 17));
}

void drawEye(QPainter& p)
{
    QPainterPath outline;
    outline.moveTo(2.5, 12);
    // A quadratic curve rises only half-way to its control point: with the ends at 12 and the
    // control at 2, the lid peaks at 7.
    outline.quadTo(12, 2, 21.5, 12);
    outline.quadTo(12, 22, 2.5, 12);
    p.drawPath(outline);
    p.drawEllipse(QPointF(12, 12), 3, 3);
}

void drawWifiOff(QPainter& p)
{
    const QPointF centre(12, 19);
    for (const qreal r : {6.0, 11.5}) {
        // From 45 to 135 degrees, the quarter above the centre.
        p.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), 45 * 16, 90 * 16);
    }
    // With the round cap a point comes out as a dot as wide as the pen.
    p.drawPoint(centre);
    p.drawLine(QPointF(4, 4), QPointF(20, 20));
}

void drawChip(QPainter& p)
{
    p.drawRoundedRect(QRectF(6.5, 6.5, 11, 11), 1.5, 1.5);
    p.drawRect(QRectF(10, 10, 4, 4));
    for (const qreal at : {9.5, 14.5}) {
        p.drawLine(QPointF(at, 6.5), QPointF(at, 3.5));
        p.drawLine(QPointF(at, 17.5), QPointF(at, 20.5));
        p.drawLine(QPointF(6.5, at), QPointF(3.5, at));
        p.drawLine(QPointF(17.5, at), QPointF(20.5, at));
    }
}

void drawLogout(QPainter& p)
{
    p.drawPolyline(QList<QPointF>{{10, 4}, {5, 4}, {5, 20}, {10, 20}});
    p.drawLine(QPointF(9.5, 12), QPointF(20, 12));
    p.drawPolyline(QList<QPointF>{{16, 8}, {20, 12}, {16, 16}});
}

void drawPicture(QPainter& p)
{
    p.drawRoundedRect(QRectF(3, 5, 18, 14), 2, 2);
    p.drawEllipse(QPointF(8.5, 10), 1.5, 1.5);
    p.drawPolyline(QList<QPointF>{{3.5, 17}, {9, 12.5}, {13, 15.5}, {16, 13}, {20.5, 16.5}});
}

} // namespace

void paintIcon(QPainter& painter, Icon icon, const QRectF& box, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The shorter side sets the scale, so the icon is not stretched: in a box 60 by 40 it takes a
    // 40 by 40 square, 10 in from the left.
    const qreal side = qMin(box.width(), box.height());
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side / kGrid, side / kGrid);
    // The width is in grid units and scales with the icon: at 40 pixels, 1.8 becomes 3.
    QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);

    // There is no default: an icon without a case here paints nothing.
    switch (icon) {
    case Icon::Person:
        drawPerson(painter);
        break;
    case Icon::Padlock:
        drawPadlock(painter);
        break;
    case Icon::Eye:
        drawEye(painter);
        break;
    case Icon::EyeOff:
        drawEye(painter);
        painter.drawLine(QPointF(4, 4), QPointF(20, 20));
        break;
    case Icon::Minimise:
        painter.drawLine(QPointF(6, 12), QPointF(18, 12));
        break;
    case Icon::Close:
        painter.drawLine(QPointF(7, 7), QPointF(17, 17));
        painter.drawLine(QPointF(17, 7), QPointF(7, 17));
        break;
    case Icon::Chip:
        drawChip(painter);
        break;
    case Icon::Info:
        painter.drawEllipse(QPointF(12, 12), 9, 9);
        painter.drawLine(QPointF(12, 11), QPointF(12, 16.5));
        painter.drawPoint(QPointF(12, 7.8));
        break;
    case Icon::ErrorMark:
        painter.drawEllipse(QPointF(12, 12), 9, 9);
        painter.drawLine(QPointF(12, 7.5), QPointF(12, 13));
        painter.drawPoint(QPointF(12, 16.3));
        break;
    case Icon::WifiOff:
        drawWifiOff(painter);
        break;
    case Icon::Logout:
        drawLogout(painter);
        break;
    case Icon::Picture:
        drawPicture(painter);
        break;
    }
    painter.restore();
}

IconView::IconView(Icon icon, const QColor& color, int size, QWidget* parent)
    : QWidget(parent)
    , _icon(icon)
    , _color(color)
{
    setFixedSize(size, size);
    // Clicks and hovering go to the widget underneath, so an icon placed on a button does not
    // block it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconView::setIcon(Icon icon)
{
    if (icon == _icon)
        return;
    _icon = icon;
    update();
}

void IconView::setColor(const QColor& color)
{
    if (color == _color)
        return;
    _color = color;
    update();
}

void IconView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintIcon(painter, _icon, rect(), _color);
}

} // namespace quorix
