#pragma once

#include <QColor>
#include <QImage>

class QPainter;
class QRect;
class QRectF;
class QWidget;

namespace quorix {

// A colour at a given opacity (0-255): a palette constant (its own alpha is replaced) or any QColor.
QColor withAlpha(QColor colour, int alpha);

// Paints an image scaled to cover the whole box (cropped as needed).
void paintImageCover(QPainter& painter, const QImage& image, const QRectF& box);

// The window itself: a rounded dark panel on the transparent window background.
void paintWindowPanel(QPainter& painter, const QRect& rect);

// The dim layer under an overlay or a dialog over the whole window: the shade at the given opacity
// (0-255), rounded like the window's panel so that the window's transparent corners stay clear.
void paintScrim(QPainter& painter, const QRect& rect, int alpha);

// The widget's size in device pixels, at the pixel ratio of the screen it is on.
QSize widgetPixels(const QWidget& widget);

// A transparent image the size of the widget in device pixels, at its pixel ratio: somewhere to render
// once what the widget will paint many times. Null while the widget has no size.
QImage widgetCanvas(const QWidget& widget, QImage::Format format = QImage::Format_ARGB32_Premultiplied);

} // namespace quorix
