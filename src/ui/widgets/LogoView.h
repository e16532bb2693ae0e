#pragma once

#include <QImage>
#include <QWidget>

namespace quorix {

// The application logo from the resources (assets "logo.png"), scaled once to the size it is shown
// at in device pixels, so it stays sharp at any device pixel ratio without keeping the full-size
// picture; optionally cropped to a circle with a soft accent glow.
class LogoView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogoView)
public:
    enum class Shape { Square, CircleWithGlow };

    LogoView(int logoSize, Shape shape, QWidget* parent = nullptr);

    // The logo at this many device pixels a side (null if the resource is missing).
    static QImage logoImage(int side);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _logoSize;
    Shape _shape;
    QImage _logo; // at _logoSize times the device pixel ratio it was last painted at
};

} // namespace quorix
