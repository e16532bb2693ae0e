#include "ui/widgets/BannerTileComposer.h"

#include "ui/style/Paint.h"
#include "ui/style/Palette.h"
#include "ui/style/TextStyles.h"
#include "ui/widgets/Icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace quorix {
namespace {
// How long the view stays in one place in the window before its tiles are rendered again for the
// panel under their corners: rendering them (each a decode from the store's bytes and a render) is too
// much for each frame of a scroll, and a corner a few pixels off for a moment goes unseen.
constexpr int kSettleMs = 150;

void paintFrame(QPainter& painter, const QRectF& box)
{
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgba(palette::cardBorder), 1));
    painter.drawRoundedRect(box, BannerTileComposer::kRadius, BannerTileComposer::kRadius);
}
} // namespace

BannerTileComposer::BannerTileComposer(QWidget* view)
    : QObject(view)
    , _view(view)
    , _reshapeTimer(new QTimer(this))
{
    _reshapeTimer->setSingleShot(true);
    _reshapeTimer->setInterval(kSettleMs);
    connect(_reshapeTimer, &QTimer::timeout, this, &BannerTileComposer::reshape);
}

void BannerTileComposer::setPageCount(int count)
{
    while (_slots.size() > count)
        delete _slots.takeLast();
    while (_slots.size() < count) {
        auto* slot = new ImageSlot(this);
        slot->setShaper([this](const QImage& picture) { return renderTile(picture); });
        slot->setSizer([this] { return widgetPixels(*_view); });
        connect(slot, &ImageSlot::changed, this, &BannerTileComposer::changed);
        _slots.append(slot);
    }
}

void BannerTileComposer::setImage(int page, const QString& url)
{
    if (ImageSlot* slot = _slots.value(page))
        slot->setUrl(url);
}

ImageSlot::Status BannerTileComposer::status(int page) const
{
    return _slots.value(page) ? _slots[page]->status() : ImageSlot::Status::Empty;
}

QImage BannerTileComposer::tile(int page) const
{
    return status(page) == ImageSlot::Status::Ready ? _slots[page]->image() : QImage();
}

void BannerTileComposer::setBackdrop(std::function<void(QPainter&)> paint)
{
    _backdrop = std::move(paint);
    // The tiles carry the backdrop, and paint() lays it where they do not reach.
    _view->setAttribute(Qt::WA_OpaquePaintEvent, bool(_backdrop));
    reshape();
}

QRectF BannerTileComposer::pageBox(qreal x) const
{
    return QRectF(x, 0, _view->width(), _view->height()).adjusted(0.5, 0.5, -0.5, -0.5);
}

QImage BannerTileComposer::renderTile(const QImage& picture) const
{
    // On its backdrop a tile is opaque, and drawing it is a copy rather than a blend.
    QImage tile = widgetCanvas(*_view, _backdrop ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull() || tile.isNull())
        return {}; // not laid out yet: the first resize renders the tile
    QPainter painter(&tile);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    paintBackdrop(painter);
    const QRectF box = pageBox(0);
    QPainterPath clip;
    clip.addRoundedRect(box, kRadius, kRadius);
    painter.save();
    painter.setClipPath(clip);
    paintImageCover(painter, picture, box);
    painter.restore();
    paintFrame(painter, box);
    return tile;
}

void BannerTileComposer::paintBackdrop(QPainter& painter) const
{
    if (!_backdrop)
        return;
    painter.save();
    _backdrop(painter);
    painter.restore();
}

void BannerTileComposer::reshape()
{
    _reshapeTimer->stop();
    _backdropAt = _view->mapTo(_view->window(), QPoint(0, 0));
    for (ImageSlot* slot : std::as_const(_slots))
        slot->reshape();
}

void BannerTileComposer::notePlace()
{
    // The view or one of its parents moved (a layout pass, the screen scrolling): the panel under the
    // corners is another part of it now, rendered again once the view stays put.
    if (const QPoint at = _view->mapTo(_view->window(), QPoint(0, 0)); _backdrop && at != _backdropAt) {
        if (at != _movedTo || !_reshapeTimer->isActive())
            _reshapeTimer->start();
        _movedTo = at;
    }
}

bool BannerTileComposer::hasTile(int page) const
{
    const QImage& tile = _slots[page]->image();
    // Compared in device pixels, as the tile was made: at 150 % a size in logical pixels is a fraction.
    const qreal ratio = _view->devicePixelRatioF();
    return _slots[page]->status() == ImageSlot::Status::Ready &&
           tile.size() == QSize(qRound(_view->width() * ratio), qRound(_view->height() * ratio)) &&
           qFuzzyCompare(tile.devicePixelRatio(), ratio);
}

void BannerTileComposer::drawTile(QPainter& painter, const QImage& tile, qreal x) const
{
    // Qt 6.4's raster engine splits a tall image draw across its thread pool and waits for it; for a
    // tile this size the hand-off costs more than the copy itself, so tiles go in bands short enough to
    // stay on this thread (docs/performance.md).
    constexpr int kBandRows = 64;
    const qreal ratio = tile.devicePixelRatio();
    // A tile is a copy at whole device pixels: smoothing would blend the band edges into seams wherever
    // the scale is not a whole number (150 %).
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (int y = 0; y < tile.height(); y += kBandRows) {
        const int rows = qMin(kBandRows, tile.height() - y);
        painter.drawImage(QPointF(x, y / ratio), tile, QRectF(0, y, tile.width(), rows));
    }
    painter.restore();
}

void BannerTileComposer::paintPlaceholder(QPainter& painter, int page, const QRectF& box) const
{
    if (_slots[page]->status() != ImageSlot::Status::Loading) {
        QPainterPath clip;
        clip.addRoundedRect(box, kRadius, kRadius);
        painter.save();
        painter.setClipPath(clip);
        painter.fillRect(box, withAlpha(palette::wash, 10));
        const qreal icon = 40;
        paintIcon(painter, Icon::Picture, QRectF(box.center().x() - icon / 2, box.center().y() - icon / 2, icon, icon),
                  textColor(TextRole::Dim));
        painter.restore();
    }
    paintFrame(painter, box);
}

void BannerTileComposer::paint(QPainter& painter, std::span<const Placed> shown)
{
    notePlace();
    bool covered = !_slots.isEmpty();
    for (const Placed& placed : shown)
        covered = covered && hasTile(placed.page);
    if (!covered)
        paintBackdrop(painter);
    bool stale = false;
    for (const Placed& placed : shown) {
        const ImageSlot& slot = *_slots[placed.page];
        if (slot.status() != ImageSlot::Status::Ready) {
            paintPlaceholder(painter, placed.page, pageBox(placed.x));
        } else if (hasTile(placed.page)) {
            drawTile(painter, slot.image(), placed.x);
        } else {
            // Moved to a screen with another pixel ratio: right for now, sharp once rendered again.
            painter.drawImage(QRectF(placed.x, 0, _view->width(), _view->height()), slot.image());
            stale = true;
        }
    }
    if (stale)
        QMetaObject::invokeMethod(this, &BannerTileComposer::reshape, Qt::QueuedConnection);
}

} // namespace quorix
