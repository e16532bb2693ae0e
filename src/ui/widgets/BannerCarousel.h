#pragma once

#include "ui/ImageSlot.h"
#include "ui/style/FocusRing.h"

#include <QEasingCurve>
#include <QImage>
#include <QList>
#include <QWidget>

#include <functional>

class QTimeLine;

namespace quorix {

class BannerTileComposer;

// A horizontally paged view of banner pictures. The user pages it by dragging with the mouse or a
// finger; it snaps to a page on release. The banner timer moves it through animateToPage(). The dots
// follow the index the dashboard state holds, not the view's own position. What each page looks like
// (its tile, its placeholder, the backdrop) is the BannerTileComposer's.
class BannerCarousel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BannerCarousel)
public:
    struct Page
    {
        QString image;
        QString router;
        bool operator==(const Page&) const = default;
    };

    explicit BannerCarousel(QWidget* parent = nullptr);

    void setPages(const QList<Page>& pages);
    const QList<Page>& pages() const { return _pages; }
    int count() const { return static_cast<int>(_pages.size()); }
    ImageSlot::Status imageStatus(int page) const;
    // What a loaded page paints: its picture at the view's size, corners and frame included.
    QImage tile(int page) const;

    // What lies behind the view, painted in the view's coordinates. With one, the view is opaque: its
    // tiles carry their backdrop, and moving it repaints nothing beneath.
    void setBackdrop(std::function<void(QPainter&)> paint);

    void setActiveDot(int index);
    int activeDot() const { return _activeDot; }
    bool hasDots() const { return count() > 1; }
    QRectF dotRect(int index) const;

    // The page the view rests on, and its exact position while it moves (in pages).
    int currentPage() const { return _page; }
    qreal position() const { return _position; }
    bool isMoving() const;

    // Ignored while the user holds the view: the hand wins over the timer. While the view is hidden
    // (the window in the tray, say) it moves at once, without animation.
    void animateToPage(int page, int durationMs, QEasingCurve::Type curve);

signals:
    // The view came to rest on a different page.
    void pageSettled(int page);
    // A press and release without a drag.
    void tapped(int page);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void pointerDown(QPointF at);
    void pointerMove(QPointF at);
    void pointerUp();
    void moveTo(int page, int durationMs, const QEasingCurve& curve, int frameMs);
    void keepNearbyPagesDecoded();
    void rest();
    void paintDots(QPainter& painter);

    // What the drawn row of dots shows and at what size; drawn again when any of it changes.
    struct DotsLook
    {
        int count = 0;
        int active = 0;
        int width = 0;
        int height = 0;
        qreal ratio = 0;
        bool operator==(const DotsLook&) const = default;
    };

    QList<Page> _pages;
    BannerTileComposer* _tiles;
    qreal _position = 0;
    int _page = 0;
    int _target = 0;
    int _activeDot = 0;
    QTimeLine* _animation;
    qreal _from = 0; // where the running animation started

    bool _pressed = false;
    bool _dragging = false;
    QPointF _pressAt;
    qreal _pressPosition = 0;
    FocusRing _focusRing;
    DotsLook _dotsLook;
    QImage _dots;
};

} // namespace quorix
