/*
 * Shows the logo at the screen's pixel density, either plain or clipped to a circle over a radial
 * glow. The constructor fixes the widget's size; paintEvent then keeps a picture scaled for the
 * current device pixel ratio and gets a new one from logoImage when the side it needs changes.
 */
#include "ui/widgets/LogoView.h"

#include "ui/style/Palette.h"

#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

// The resources live in the static core library: pull them in explicitly.
static void initAssetResources()
{
    // The macro declares a function of its own, so this helper has to stay outside any namespace.
    Q_INIT_RESOURCE(assets);
}

namespace quorix {
namespace {
constexpr int kGlow = 20;
}

LogoView::LogoView(int logoSize, Shape shape, QWidget* parent)
    : QWidget(parent)
    , _logoSize(logoSize)
    , _shape(shape)
{
    // A 96 px logo with the glow makes the widget 96 + 2 * 20 = 136 px a side.
    const int side = shape == Shape::CircleWithGlow ? logoSize + 2 * kGlow : logoSize;
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(tr("Quorix logo"));
}

QImage LogoView::logoImage(int side)
{
    initAssetResources();
    // Read as the PNG it is: left to guess, Qt would load every image plugin to ask each.
    QImageReader reader(QStringLiteral(":/logo.png"), "png");
    reader.setAutoDetectImageFormat(false);
    const QImage source = reader.read();
    if (source.isNull() || side <= 0)
        return {};
    return source.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void LogoView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRectF logo((width() - _logoSize) / 2.0, (height() - _logoSize) / 2.0, _logoSize, _logoSize);

    if (_shape == Shape::CircleWithGlow) {
        QRadialGradient glow(logo.center(), _logoSize / 2.0 + kGlow);
        QColor accent = QColor::fromRgba(palette::accent);
        // The logo's rim as a fraction of the glow's radius: 48 / 68, about 0.71, for a 96 px
        // logo. The first stop lies just inside it, so the glow already has its full strength
        // where the logo ends.
        const qreal inner = (_logoSize / 2.0) / (_logoSize / 2.0 + kGlow);
        accent.setAlphaF(0.35f);
        glow.setColorAt(inner - 0.02, accent);
        accent.setAlphaF(0.12f);
        glow.setColorAt(inner + (1 - inner) * 0.45, accent);
        accent.setAlphaF(0.0f);
        glow.setColorAt(1.0, accent);
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(rect());

        QPainterPath circle;
        circle.addEllipse(logo);
        painter.setClipPath(circle);
    }
    const qreal ratio = devicePixelRatioF();
    const int side = qRound(_logoSize * ratio);
    // A null image is 0 wide, so the first paint loads the logo.
    if (_logo.width() != side) {
        _logo = logoImage(side);
        _logo.setDevicePixelRatio(ratio);
    }
    if (!_logo.isNull())
        painter.drawImage(logo, _logo);
}

} // namespace quorix
