/*
 * Draws a round picture over a tinted disc, with an ImageSlot doing the loading. setUrl hands the
 * address to the slot, the slot's changed signal requests a repaint, and paintEvent chooses what
 * to draw from the slot's status. The constructor supplies the slot with callbacks for shaping and
 * sizing the picture, both of which read the widget's current state.
 */
#include "ui/widgets/Avatar.h"

#include "ui/ImageSlot.h"
#include "ui/style/Paint.h"
#include "ui/style/Palette.h"
#include "ui/widgets/Icons.h"

#include <QPainter>
#include <QPainterPath>

namespace quorix {

// The default icon size uses integer division: a diameter of 48 gives 144 / 5, so 28.
Avatar::Avatar(int diameter, int iconSize, QWidget* parent)
    : QWidget(parent)
    , _slot(new ImageSlot(this))
    , _iconSize(iconSize > 0 ? iconSize : diameter * 3 / 5)
{
    setFixedSize(diameter, diameter);
    // Clicks pass through to the parent, so an avatar inside a clickable widget doesn't swallow
    // them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Only the disc's worth of the picture is kept, at the pixel ratio of the screen it is on.
    _slot->setShaper([this](const QImage& picture) {
        QImage disc = widgetCanvas(*this);
        QPainter painter(&disc);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        paintImageCover(painter, picture, QRectF(0, 0, width(), height()));
        return disc;
    });
    _slot->setSizer([this] { return widgetPixels(*this); });
    // QWidget::update has several overloads; qOverload<> picks the one without arguments.
    connect(_slot, &ImageSlot::changed, this, qOverload<>(&QWidget::update));
}

void Avatar::setUrl(const QString& url)
{
    _slot->setUrl(url);
}

bool Avatar::showsPersonIcon() const
{
    return _slot->status() == ImageSlot::Status::Empty;
}

void Avatar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRectF disc = QRectF(rect());
    QColor tint = QColor::fromRgba(palette::accent);
    tint.setAlphaF(0.18f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    // Drawn before the status is looked at, so the loading and failed cases need no drawing of
    // their own.
    painter.drawEllipse(disc);

    switch (_slot->status()) {
    case ImageSlot::Status::Empty: {
        // Centres the icon: in a disc of 40, a 24 pixel icon starts at 20 - 12 = 8.
        const QRectF box(disc.center().x() - _iconSize / 2.0, disc.center().y() - _iconSize / 2.0, _iconSize,
                         _iconSize);
        paintIcon(painter, Icon::Person, box, QColor::fromRgba(palette::accent));
        break;
    }
    case ImageSlot::Status::Ready: {
        QPainterPath circle;
        circle.addEllipse(disc);
        // The shaped picture still fills the whole square, so the circle is cut here, at paint
        // time.
        painter.setClipPath(circle);
        paintImageCover(painter, _slot->image(), disc);
        break;
    }
    case ImageSlot::Status::Loading:
    case ImageSlot::Status::Failed:
        break;
    }
}

} // namespace quorix
