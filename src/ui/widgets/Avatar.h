#pragma once

#include <QImage>
#include <QWidget>

namespace quorix {

class ImageSlot;

// A circular picture on an accent-tinted disc: the image at the URL once it has loaded, only the
// tinted disc while it loads or when it fails, and a person icon when there is no URL at all.
class Avatar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Avatar)
public:
    // iconSize 0: the person icon takes about 60% of the disc.
    Avatar(int diameter, int iconSize = 0, QWidget* parent = nullptr);

    void setUrl(const QString& url);
    const ImageSlot& slot() const { return *_slot; }
    bool showsPersonIcon() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ImageSlot* _slot;
    int _iconSize;
};

// Paints an image scaled to cover the whole box (cropped as needed).
void paintImageCover(QPainter& painter, const QImage& image, const QRectF& box);

// The widget's size in device pixels, at the pixel ratio of the screen it is on.
QSize widgetPixels(const QWidget& widget);

// A transparent image the size of the widget in device pixels, at its pixel ratio: somewhere to render
// once what the widget will paint many times. Null while the widget has no size.
QImage widgetCanvas(const QWidget& widget, QImage::Format format = QImage::Format_ARGB32_Premultiplied);

} // namespace quorix
