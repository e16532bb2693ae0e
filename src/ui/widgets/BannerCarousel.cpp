#include "ui/widgets/BannerCarousel.h"

#include "common/Limits.h"
#include "ui/style/Paint.h"
#include "ui/style/Palette.h"
#include "ui/style/TextStyles.h"
#include "ui/widgets/Icons.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QTimeLine>
#include <QTimer>
#include <QTouchEvent>

#include <cmath>
#include <functional>
#include <utility>

namespace quorix {
namespace {
constexpr qreal kRadius = 16;
constexpr int kDot = 6;
constexpr int kActiveDot = 16;
constexpr int kDotGap = 6;
constexpr int kDotsAboveBottom = 8;
// A drag of this share of a page turns it even if it is released before the middle.
constexpr qreal kTurnShare = 0.18;
constexpr int kSnapMs = 300;
// Frames of motion the user asked for (a snap after a drag, the arrow keys) come at the display's
// pace; the unattended advance every few seconds, which runs for as long as the program does, at half
// of it: the slide still reads as motion, and costs half as much.
constexpr int kInteractiveFrameMs = 16;
constexpr int kAdvanceFrameMs = 33;
// How long the carousel stays in one place in the window before its tiles are painted again for the
// panel under their corners: redrawing them (from the pictures held, without decoding) is still too
// much for each frame of a scroll, and a corner a few pixels off for a moment goes unseen.
constexpr int kSettleMs = 150;
} // namespace

BannerCarousel::BannerCarousel(QWidget* parent)
    : QWidget(parent)
    , _animation(new QTimeLine(400, this))
    , _reshapeTimer(new QTimer(this))
{
    _reshapeTimer->setSingleShot(true);
    _reshapeTimer->setInterval(kSettleMs);
    connect(_reshapeTimer, &QTimer::timeout, this, &BannerCarousel::reshapeTiles);
    setFixedHeight(160);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(tr("Banners"));
    connect(_animation, &QTimeLine::valueChanged, this, [this](qreal progress) {
        _position = _from + (_target - _from) * progress;
        update();
    });
    connect(_animation, &QTimeLine::finished, this, &BannerCarousel::rest);
}

void BannerCarousel::setPages(const QList<Page>& pages)
{
    if (pages == _pages)
        return;
    _pages = pages;
    while (_images.size() > _pages.size())
        delete _images.takeLast();
    while (_images.size() < _pages.size()) {
        auto* slot = new ImageSlot(this);
        slot->setShaper([this](const QImage& picture) { return renderTile(picture); });
        slot->setSizer([this] { return widgetPixels(*this); });
        connect(slot, &ImageSlot::changed, this, qOverload<>(&QWidget::update));
        _images.append(slot);
    }
    const int last = qMax(0, count() - 1);
    if (_page > last) {
        _animation->stop();
        _page = _target = last;
        _position = last;
    }
    keepNearbyPagesDecoded();
    setAccessibleDescription(tr("Banner %1 of %2").arg(_page + 1).arg(count()));
    update();
}

void BannerCarousel::keepNearbyPagesDecoded()
{
    // Only the page shown, the one a move goes to, and their neighbours (the way round included) hold a
    // picture; the others let theirs go, and when they come near take it again from the decoder's memory
    // (decoded once at the view's size, while the store keeps its bytes).
    const int n = count();
    const auto near = [n](int page, int anchor) {
        const int apart = qAbs(page - anchor);
        return qMin(apart, n - apart) <= limits::kBannerNeighbours;
    };
    for (int i = 0; i < n; ++i)
        _images[i]->setUrl(near(i, _page) || near(i, _target) ? _pages[i].image : QString());
}

ImageSlot::Status BannerCarousel::imageStatus(int page) const
{
    return _images.value(page) ? _images[page]->status() : ImageSlot::Status::Empty;
}

QImage BannerCarousel::tile(int page) const
{
    return imageStatus(page) == ImageSlot::Status::Ready ? _images[page]->image() : QImage();
}

void BannerCarousel::setActiveDot(int index)
{
    if (index == _activeDot)
        return;
    _activeDot = index;
    update();
}

bool BannerCarousel::isMoving() const
{
    return _dragging || _animation->state() == QTimeLine::Running;
}

QRectF BannerCarousel::dotRect(int index) const
{
    const int n = count();
    const qreal total = kActiveDot + (n - 1) * (kDot + kDotGap);
    qreal x = (width() - total) / 2;
    const qreal y = height() - kDotsAboveBottom - kDot;
    for (int i = 0; i < index; ++i)
        x += (i == _activeDot ? kActiveDot : kDot) + kDotGap;
    return {x, y, static_cast<qreal>(index == _activeDot ? kActiveDot : kDot), static_cast<qreal>(kDot)};
}

void BannerCarousel::animateToPage(int page, int durationMs, QEasingCurve::Type curve)
{
    if (_pressed || page < 0 || page >= count())
        return;
    if (!isVisible() || window()->isMinimized()) {
        // Nobody sees it: no frames to paint, the view just moves on.
        _animation->stop();
        _target = page;
        rest();
        return;
    }
    moveTo(page, durationMs, QEasingCurve(curve), kAdvanceFrameMs);
}

void BannerCarousel::moveTo(int page, int durationMs, const QEasingCurve& curve, int frameMs)
{
    _animation->stop();
    _target = page;
    keepNearbyPagesDecoded();
    if (qFuzzyCompare(_position + 1, page + 1.0)) {
        rest();
        return;
    }
    _from = _position;
    _animation->setDuration(qMax(1, durationMs));
    _animation->setEasingCurve(curve);
    _animation->setUpdateInterval(frameMs);
    _animation->start();
}

void BannerCarousel::rest()
{
    _position = _target;
    update();
    if (_target == _page)
        return;
    _page = _target;
    keepNearbyPagesDecoded();
    setAccessibleDescription(tr("Banner %1 of %2").arg(_page + 1).arg(count()));
    emit pageSettled(_page);
}

void BannerCarousel::pointerDown(QPointF at)
{
    _pressed = true;
    _dragging = false;
    _pressAt = at;
    _pressPosition = _position;
}

void BannerCarousel::pointerMove(QPointF at)
{
    if (!_pressed || width() <= 0)
        return;
    const qreal dx = at.x() - _pressAt.x();
    if (!_dragging) {
        if (std::abs(dx) < QApplication::startDragDistance())
            return;
        _dragging = true;
        _animation->stop();
        _pressPosition = _position;
        _pressAt = at;
        return;
    }
    _position = qBound(0.0, _pressPosition - dx / width(), static_cast<qreal>(qMax(0, count() - 1)));
    update();
}

void BannerCarousel::pointerUp()
{
    if (!_pressed)
        return;
    _pressed = false;
    if (!_dragging) {
        if (count() > 0)
            emit tapped(qBound(0, static_cast<int>(std::lround(_position)), count() - 1));
        return;
    }
    _dragging = false;
    const qreal moved = _position - _pressPosition;
    const int from = static_cast<int>(std::lround(_pressPosition));
    int target = static_cast<int>(std::lround(_position));
    if (target == from && std::abs(moved) > kTurnShare)
        target = from + (moved > 0 ? 1 : -1);
    moveTo(qBound(0, target, count() - 1), kSnapMs, QEasingCurve(QEasingCurve::OutCubic), kInteractiveFrameMs);
}

bool BannerCarousel::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        auto* touch = static_cast<QTouchEvent*>(event);
        if (touch->points().isEmpty())
            return true;
        const QPointF at = touch->points().constFirst().position();
        if (event->type() == QEvent::TouchBegin)
            pointerDown(at);
        else if (event->type() == QEvent::TouchUpdate)
            pointerMove(at);
        else if (event->type() == QEvent::TouchEnd)
            pointerUp();
        else {
            _pressed = false;
            _dragging = false;
            moveTo(qBound(0, static_cast<int>(std::lround(_position)), qMax(0, count() - 1)), kSnapMs,
                   QEasingCurve(QEasingCurve::OutCubic), kInteractiveFrameMs);
        }
        event->accept();
        return true;
    }
    default:
        return QWidget::event(event);
    }
}

void BannerCarousel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    pointerDown(event->position());
}

void BannerCarousel::mouseMoveEvent(QMouseEvent* event)
{
    pointerMove(event->position());
}

void BannerCarousel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    pointerUp();
}

void BannerCarousel::keyPressEvent(QKeyEvent* event)
{
    const QEasingCurve curve(QEasingCurve::InOutCubic);
    switch (event->key()) {
    case Qt::Key_Left:
        if (_page > 0)
            moveTo(_page - 1, 400, curve, kInteractiveFrameMs);
        break;
    case Qt::Key_Right:
        if (_page + 1 < count())
            moveTo(_page + 1, 400, curve, kInteractiveFrameMs);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (count() > 0)
            emit tapped(_page);
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

QRectF BannerCarousel::pageBox(qreal x) const
{
    return QRectF(x, 0, width(), height()).adjusted(0.5, 0.5, -0.5, -0.5);
}

namespace {
void paintFrame(QPainter& painter, const QRectF& box)
{
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgba(palette::cardBorder), 1));
    painter.drawRoundedRect(box, kRadius, kRadius);
}
} // namespace

void BannerCarousel::setBackdrop(std::function<void(QPainter&)> paint)
{
    _backdrop = std::move(paint);
    setAttribute(Qt::WA_OpaquePaintEvent, bool(_backdrop));
    reshapeTiles();
    update();
}

QImage BannerCarousel::renderTile(const QImage& picture) const
{
    // On its backdrop a tile is opaque, and drawing it is a copy rather than a blend.
    QImage tile = widgetCanvas(*this, _backdrop ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull() || tile.isNull())
        return {}; // not laid out yet: the first resize paints the tile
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

void BannerCarousel::paintBackdrop(QPainter& painter) const
{
    if (!_backdrop)
        return;
    painter.save();
    _backdrop(painter);
    painter.restore();
}

void BannerCarousel::reshapeTiles()
{
    _reshapeTimer->stop();
    _backdropAt = mapTo(window(), QPoint(0, 0));
    for (ImageSlot* slot : std::as_const(_images))
        slot->reshape();
}

void BannerCarousel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    reshapeTiles();
}

bool BannerCarousel::hasTile(int page) const
{
    const QImage& tile = _images[page]->image();
    // Compared in device pixels, as the tile was made: at 150 % a size in logical pixels is a fraction.
    const qreal ratio = devicePixelRatioF();
    return _images[page]->status() == ImageSlot::Status::Ready &&
           tile.size() == QSize(qRound(width() * ratio), qRound(height() * ratio)) &&
           qFuzzyCompare(tile.devicePixelRatio(), ratio);
}

void BannerCarousel::drawTile(QPainter& painter, const QImage& tile, qreal x) const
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

void BannerCarousel::paintPlaceholder(QPainter& painter, int index, const QRectF& box) const
{
    if (_images[index]->status() != ImageSlot::Status::Loading) {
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

void BannerCarousel::paintDots(QPainter& painter) const
{
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < count(); ++i) {
        const QRectF dot = dotRect(i);
        painter.setBrush(i == _activeDot ? QColor::fromRgba(palette::accent) : withAlpha(palette::wash, 110));
        painter.drawRoundedRect(dot, kDot / 2.0, kDot / 2.0);
    }
}

void BannerCarousel::paintEvent(QPaintEvent*)
{
    // The carousel or one of its parents moved (a layout pass, the screen scrolling): the panel under
    // the corners is another part of it now, painted again once the carousel stays put.
    if (const QPoint at = mapTo(window(), QPoint(0, 0)); _backdrop && at != _backdropAt) {
        if (at != _movedTo || !_reshapeTimer->isActive())
            _reshapeTimer->start();
        _movedTo = at;
    }
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const qreal w = width();
    const qreal ratio = devicePixelRatioF();
    // Whole device pixels: a tile is then copied, never resampled.
    const auto pageX = [&](int i) { return std::round((i - _position) * w * ratio) / ratio; };
    const auto shown = [&](int i) { return pageX(i) > -w && pageX(i) < w; };
    bool covered = count() > 0;
    for (int i = 0; i < count(); ++i)
        covered = covered && (!shown(i) || hasTile(i));
    if (!covered)
        paintBackdrop(painter);
    bool stale = false;
    for (int i = 0; i < count(); ++i) {
        if (!shown(i))
            continue;
        const qreal x = pageX(i);
        const ImageSlot& slot = *_images[i];
        if (slot.status() != ImageSlot::Status::Ready) {
            paintPlaceholder(painter, i, pageBox(x));
        } else if (hasTile(i)) {
            drawTile(painter, slot.image(), x);
        } else {
            // Moved to a screen with another pixel ratio: right for now, sharp once repainted.
            painter.drawImage(QRectF(x, 0, w, height()), slot.image());
            stale = true;
        }
    }
    if (stale)
        QMetaObject::invokeMethod(this, &BannerCarousel::reshapeTiles, Qt::QueuedConnection);
    if (hasDots())
        paintDots(painter);
    if (_focusRing.shows(*this))
        paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), kRadius);
}

void BannerCarousel::focusInEvent(QFocusEvent* event)
{
    _focusRing.focusIn(*event);
    QWidget::focusInEvent(event);
}

void BannerCarousel::focusOutEvent(QFocusEvent* event)
{
    _focusRing.focusOut();
    QWidget::focusOutEvent(event);
}

} // namespace quorix
