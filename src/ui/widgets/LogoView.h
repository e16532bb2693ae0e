#pragma once

#include <QImage>
#include <QWidget>

namespace quorix {

// The application logo from the resources (assets "logo.png"), painted from the full-size image so
// it stays sharp at any device pixel ratio; optionally cropped to a circle with a soft accent glow.
class LogoView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogoView)
public:
    enum class Shape { Square, CircleWithGlow };

    LogoView(int logoSize, Shape shape, QWidget* parent = nullptr);

    static const QImage& logoImage();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_logoSize;
    Shape m_shape;
};

} // namespace quorix
