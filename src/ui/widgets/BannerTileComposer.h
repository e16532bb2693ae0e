#pragma once

#include "ui/ImageSlot.h"

#include <QList>
#include <QObject>
#include <QPoint>

#include <functional>
#include <span>

class QPainter;
class QTimer;
class QWidget;

namespace quorix {

// What the banner carousel paints for its pages. A loaded page is rendered once, at the view's size and
// pixel ratio, into a tile that moving the view only copies: no scaling or clipping per animation frame,
// and no full-size picture kept. With a backdrop (what lies behind the view) the tiles carry it, so the
// view is opaque; the tiles are rendered again once the view has come to rest elsewhere in its window,
// for the part of the backdrop their corners stand on.
class BannerTileComposer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BannerTileComposer)
public:
    static constexpr qreal kRadius = 16;

    // A page on screen, at x in the view's coordinates.
    struct Placed
    {
        int page;
        qreal x;
    };

    // Composes the pages of view, which is also its parent.
    explicit BannerTileComposer(QWidget* view);

    // One picture per page. An empty URL lets the page's picture go; it comes back from the decoder's
    // memory when the URL is set again.
    void setPageCount(int count);
    void setImage(int page, const QString& url);
    ImageSlot::Status status(int page) const;
    // A loaded page's tile: its picture at the view's size, corners and frame included.
    QImage tile(int page) const;

    // What lies behind the view, painted in the view's coordinates; makes the view opaque.
    void setBackdrop(std::function<void(QPainter&)> paint);

    // Renders the tiles again from the pictures held, for the view's size, pixel ratio and place.
    void reshape();

    // Paints the pages shown, and the backdrop first unless their tiles cover the view.
    void paint(QPainter& painter, std::span<const Placed> shown);

signals:
    // A page's picture arrived, failed or was shaped again.
    void changed();

private:
    QImage renderTile(const QImage& picture) const;
    QRectF pageBox(qreal x) const;
    bool hasTile(int page) const;
    void notePlace();
    void paintBackdrop(QPainter& painter) const;
    void paintPlaceholder(QPainter& painter, int page, const QRectF& box) const;
    void drawTile(QPainter& painter, const QImage& tile, qreal x) const;

    QWidget* _view;
    QList<ImageSlot*> _slots;
    QTimer* _reshapeTimer; // renders the tiles again once the view has stopped moving in the window
    std::function<void(QPainter&)> _backdrop;
    QPoint _backdropAt; // where in the window the tiles' backdrop was painted
    QPoint _movedTo;    // where in the window the view was last painted
};

} // namespace quorix
