/*
 * Draws a status badge over an icon when a frame is requested, rather than keeping finished
 * frames. The idle state gets the base icon itself; the others wrap it in an icon engine that
 * holds the base and the state. Direct painting goes through the engine's pixmap step, which draws
 * the base into a transparent square and then the badge on top. The badge's place and colour come
 * from the two public helpers, so both can be asked for without painting.
 */
#include "app/TrayIcon.h"

#include "ui/style/Palette.h"

#include <QIconEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quorix {
namespace {

constexpr QRgb kAttentionAmber = 0xFFFFB020;
constexpr QRgb kBadgeRing = 0xFF0B1020; // the window's background: the badge stands off any picture

class BadgedIconEngine final : public QIconEngine
{
public:
    BadgedIconEngine(QIcon base, TrayIconState state)
        : _base(std::move(base))
        , _state(state)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // The rect is in logical pixels: at a ratio of 2, a 16 by 16 rect needs a 32 by 32 frame,
        // and the ratio set on that frame tells Qt it stands for 16 by 16.
        QPixmap frame = pixmap(rect.size() * ratio, mode, state);
        frame.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, frame);
    }

    // Painted at the size asked for, which is in device pixels: QIcon asks for size × device pixel ratio
    // (through QIconEngine::scaledPixmap, which lands here).
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        // The shorter side decides, so 24 by 16 gives a 16 by 16 frame. The floor of 1 keeps an
        // empty size from making a null image, which cannot be painted on.
        const int side = std::max(1, std::min(size.width(), size.height()));
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(QRect(0, 0, side, side), _base.pixmap(QSize(side, side), 1.0, mode, state));
        paintBadge(painter, side);
        // The painter has to let go of the image before it is moved into the pixmap.
        painter.end();
        return QPixmap::fromImage(std::move(image));
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (const int side : kTrayIconSizes)
            sizes << QSize(side, side);
        return sizes;
    }

    // The base and the state are all an engine holds, so a copy made from them paints the same
    // frames.
    QIconEngine* clone() const override { return new BadgedIconEngine(_base, _state); }
    QString key() const override { return QStringLiteral("QuorixTrayBadge"); }

private:
    void paintBadge(QPainter& painter, int side) const
    {
        const QRect badge = trayBadgeRect(side, _state);
        if (badge.isEmpty())
            return;
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // One pixel wide up to a side of 16, then a sixteenth of the side: 4 at 64. The coloured
        // disc, drawn smaller over the full one, leaves this rim visible.
        const qreal ring = std::max(1.0, side / 16.0);
        painter.setBrush(QColor::fromRgba(kBadgeRing));
        painter.drawEllipse(QRectF(badge));
        painter.setBrush(trayBadgeColour(_state));
        painter.drawEllipse(QRectF(badge).adjusted(ring, ring, -ring, -ring));
        if (_state != TrayIconState::NeedsAttention)
            return;
        // The "!" as two shapes on whole device pixels: a glyph would blur at 16 pixels.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setBrush(QColor::fromRgba(kBadgeRing));
        // At side 16 the badge covers pixels 6 to 15 both ways: the stroke is 2, x is 9, top is 8
        // and dotTop is 12, so the bar fills rows 8 and 9, two rows stay free and the dot fills
        // rows 12 and 13.
        const int stroke = std::max(1, static_cast<int>(std::lround(badge.width() / 6.0)));
        const int x = badge.center().x() - stroke / 2;
        const int top = badge.top() + badge.height() / 5;
        // QRect::bottom() is the last row inside the rectangle, hence the + 1.
        const int dotTop = badge.bottom() - badge.height() / 5 - stroke + 1;
        painter.drawRect(QRect(x, top, stroke, std::max(1, dotTop - top - stroke)));
        painter.drawRect(QRect(x, dotTop, stroke, stroke));
    }

    QIcon _base;
    TrayIconState _state;
};

} // namespace

QRect trayBadgeRect(int side, TrayIconState state)
{
    if (state == TrayIconState::Idle)
        return {};
    // The attention disc is larger: it holds a mark that must read at 16 pixels.
    const double share = state == TrayIconState::NeedsAttention ? 0.625 : 0.5;
    // At side 16 this gives 8 for Renting and 10 for NeedsAttention.
    const int diameter = std::max(5, static_cast<int>(std::lround(side * share)));
    return QRect(side - diameter, side - diameter, diameter, diameter);
}

QColor trayBadgeColour(TrayIconState state)
{
    switch (state) {
    case TrayIconState::Idle: return {};
    case TrayIconState::Renting: return QColor::fromRgba(palette::miningGreen);
    case TrayIconState::NeedsAttention: return QColor::fromRgba(kAttentionAmber);
    }
    // Reached only by a value outside the enumeration; without a default label, compilers can warn
    // when a new state has no case.
    return {};
}

QIcon badgedTrayIcon(const QIcon& base, TrayIconState state)
{
    if (state == TrayIconState::Idle)
        return base; // its own frames, as the window and the task bar show it
    // QIcon takes ownership of the engine.
    return QIcon(new BadgedIconEngine(base, state));
}

} // namespace quorix
