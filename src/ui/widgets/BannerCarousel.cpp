#include "ui/widgets/BannerCarousel.h"

#include "common/Limits.h"
#include "ui/style/Paint.h"
#include "ui/style/Palette.h"
#include "ui/widgets/BannerTileComposer.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTimeLine>
#include <QTouchEvent>
#include <QVarLengthArray>

#include <cmath>
#include <utility>

namespace quorix {
namespace {
constexpr int kDot = 6;
constexpr int kActiveDot = 16;
constexpr int kDotGap = 6;
constexpr int kDotsAboveBottom = 8;
// A drag of this share of a page turns it even if it is released before the middle.
constexpr qreal kTurnShare = 0.18;
constexpr int kSnapMs = 300;
// Frames of motion the user asked for (a snap after a drag, the arrow keys) come at the display's
// pace; the unattended advance every few seconds, which runs for as long as the program does, at 25 a
// second, a film's pace: the slide still reads as motion, and costs well under half as much. Each
// frame is a whole repaint of the view and a round trip to the display server, so the count of
// frames is most of what a shown window costs.
constexpr int kInteractiveFrameMs = 16;
constexpr int kAdvanceFrameMs = 40;
} // namespace

BannerCarousel::BannerCarousel(QWidget* parent)
    : QWidget(parent)
    , _tiles(new BannerTileComposer(this))
    , _animation(new QTimeLine(400, this))
{
    connect(_tiles, &BannerTileComposer::changed, this, qOverload<>(&QWidget::update));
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
    _tiles->setPageCount(count());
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
    // picture; the others let theirs go, and when they come near decode it again from the bytes the
    // store keeps (a neighbour is in reach a page before it shows).
    const int n = count();
    const auto near = [n](int page, int anchor) {
        const int apart = qAbs(page - anchor);
        return qMin(apart, n - apart) <= limits::kBannerNeighbours;
    };
    for (int i = 0; i < n; ++i)
        _tiles->setImage(i, near(i, _page) || near(i, _target) ? _pages[i].image : QString());
}

ImageSlot::Status BannerCarousel::imageStatus(int page) const
{
    return _tiles->status(page);
}

QImage BannerCarousel::tile(int page) const
{
    return _tiles->tile(page);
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

void BannerCarousel::setBackdrop(std::function<void(QPainter&)> paint)
{
    _tiles->setBackdrop(std::move(paint));
    update();
}

void BannerCarousel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _tiles->reshape();
}

void BannerCarousel::paintDots(QPainter& painter)
{
    // The dots lie over the sliding pictures, so every frame of a move paints them again. They change
    // only with the page, the count or the size: drawn once into a picture of their own, each frame
    // lays that down instead of filling a dozen round shapes.
    const qreal ratio = devicePixelRatioF();
    const DotsLook look{count(), _activeDot, width(), height(), ratio};
    const QRectF row = dotRect(0).united(dotRect(count() - 1));
    // Whole device pixels, as the dots would fall if painted straight onto the view.
    const QPointF origin(std::floor(row.left() * ratio) / ratio, std::floor(row.top() * ratio) / ratio);
    if (look != _dotsLook || _dots.isNull()) {
        _dotsLook = look;
        _dots = QImage(static_cast<int>(std::ceil((row.right() - origin.x()) * ratio)),
                       static_cast<int>(std::ceil((row.bottom() - origin.y()) * ratio)),
                       QImage::Format_ARGB32_Premultiplied);
        _dots.setDevicePixelRatio(ratio);
        _dots.fill(Qt::transparent);
        QPainter dots(&_dots);
        dots.setRenderHint(QPainter::Antialiasing);
        dots.translate(-origin);
        dots.setPen(Qt::NoPen);
        for (int i = 0; i < count(); ++i) {
            dots.setBrush(i == _activeDot ? QColor::fromRgba(palette::accent) : withAlpha(palette::wash, 110));
            dots.drawRoundedRect(dotRect(i), kDot / 2.0, kDot / 2.0);
        }
    }
    painter.drawImage(origin, _dots);
}

void BannerCarousel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const qreal w = width();
    const qreal ratio = devicePixelRatioF();
    QVarLengthArray<BannerTileComposer::Placed, 4> shown;
    for (int i = 0; i < count(); ++i) {
        // Whole device pixels: a tile is then copied, never resampled.
        const qreal x = std::round((i - _position) * w * ratio) / ratio;
        if (x > -w && x < w)
            shown.append({i, x});
    }
    _tiles->paint(painter, shown);
    if (hasDots())
        paintDots(painter);
    if (_focusRing.shows(*this))
        paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), BannerTileComposer::kRadius);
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
