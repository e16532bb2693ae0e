/*
 * Drawing helpers shared by the window, its overlays and painted widgets. The panel and the scrim
 * use the same corner radius, so one covers the other exactly, and both restore the painter's
 * state. The canvas functions convert a widget's logical size to device pixels for rendering in
 * advance.
 */
#include "ui/style/Paint.h"

#include "ui/style/Palette.h"

#include <QLinearGradient>
#include <QPainter>
#include <QWidget>

namespace quorix {
namespace {

// The corners of the window's panel; what lies over the whole window follows them.
constexpr qreal kWindowRadius = 14;

} // namespace

QColor withAlpha(QColor colour, int alpha)
{
    colour.setAlpha(alpha);
    return colour;
}

void paintImageCover(QPainter& painter, const QImage& image, const QRectF& box)
{
    if (image.isNull() || box.isEmpty())
        return;
    const QSizeF source = image.size();
    // The larger ratio fills the box both ways, and the excess is cropped evenly. A 200x100 image
    // in a 100x100 box gives scale max(0.5, 1) = 1, so the crop is 100x100 starting at x = 50.
    const qreal scale = qMax(box.width() / source.width(), box.height() / source.height());
    const QSizeF shown(box.width() / scale, box.height() / scale);
    const QRectF crop((source.width() - shown.width()) / 2, (source.height() - shown.height()) / 2, shown.width(),
                      shown.height());
    painter.drawImage(box, image, crop);
}

void paintWindowPanel(QPainter& painter, const QRect& rect)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A faint accent wash at the top gives the flat panel some depth without competing with content.
    QLinearGradient wash(rect.topLeft(), rect.bottomLeft());
    const QColor base = QColor::fromRgba(palette::windowBackground);
    const QColor accent = QColor::fromRgba(palette::accent);
    // 94 % base and 6 % accent at the top edge, fading to the plain base at 35 % of the height.
    const auto mix = [](float a, float b) { return a * 0.94f + b * 0.06f; };
    wash.setColorAt(0, QColor::fromRgbF(mix(base.redF(), accent.redF()), mix(base.greenF(), accent.greenF()),
                                        mix(base.blueF(), accent.blueF())));
    wash.setColorAt(0.35, base);
    wash.setColorAt(1, base);
    painter.setPen(QPen(QColor::fromRgba(palette::cardBorder), 1));
    painter.setBrush(wash);
    // Insetting by half the pen's width keeps the whole 1-pixel border inside rect.
    painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), kWindowRadius, kWindowRadius);
    painter.restore();
}

void paintScrim(QPainter& painter, const QRect& rect, int alpha)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(palette::shade, alpha));
    painter.drawRoundedRect(QRectF(rect), kWindowRadius, kWindowRadius);
    painter.restore();
}

QSize widgetPixels(const QWidget& widget)
{
    const qreal ratio = widget.devicePixelRatioF();
    // Rounded to whole pixels: 101 wide at ratio 1.5 is 151.5, so 152.
    return {qRound(widget.width() * ratio), qRound(widget.height() * ratio)};
}

QImage widgetCanvas(const QWidget& widget, QImage::Format format)
{
    const QSize pixels = widgetPixels(widget);
    if (pixels.isEmpty())
        return {};
    QImage canvas(pixels, format);
    // With the ratio set, a painter on the canvas works in the widget's logical coordinates.
    canvas.setDevicePixelRatio(widget.devicePixelRatioF());
    // A new QImage has uninitialised pixels, so it must be cleared before drawing.
    canvas.fill(Qt::transparent);
    return canvas;
}

} // namespace quorix
