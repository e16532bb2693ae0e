/*
 * Draws a pill with a dot and a word, both picked by the one mining flag. setMining changes the
 * flag and brings the accessible name, the layout and the picture in line with it.
 */
#include "ui/widgets/StatusBadge.h"

#include "state/TrayBridge.h"
#include "ui/style/Palette.h"
#include "ui/style/TextStyles.h"
#include "ui/widgets/Accessibility.h"

#include <QPainter>

namespace quorix {
namespace {
constexpr int kDot = 8;
constexpr int kPadding = 12;
constexpr int kGap = 8;
} // namespace

StatusBadge::StatusBadge(QWidget* parent)
    : QWidget(parent)
{
    installAccessibility();
    // sizeHint measures the word in this font and paintEvent draws with it, so the two agree.
    setFont(textFont(TextStyle::Status));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(tr("Status: %1").arg(word()));
}

void StatusBadge::setMining(bool mining)
{
    if (mining == _mining)
        return;
    _mining = mining;
    setAccessibleName(tr("Status: %1").arg(word()));
    // The word's width may change, and the Fixed policy ties the badge to its size hint, so the
    // layout has to ask again.
    updateGeometry();
    update();
}

QString StatusBadge::word() const
{
    return _mining ? kStatusMining : kStatusIdle;
}

QColor StatusBadge::wordColor() const
{
    return _mining ? QColor::fromRgba(palette::miningGreen) : textColor(TextRole::Secondary);
}

QSize StatusBadge::sizeHint() const
{
    // A word 50 px wide gives 12 + 8 + 8 + 50 + 12 = 90 px.
    return {kPadding + kDot + kGap + fontMetrics().horizontalAdvance(word()) + kPadding, 28};
}

void StatusBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, the 1 px border falls on whole pixels and is not clipped at
    // the widget's edge.
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor ink = wordColor();
    QColor tint = _mining ? ink : QColor::fromRgba(palette::wash);
    tint.setAlphaF(_mining ? 0.12f : 0.05f);
    QColor border = _mining ? ink : QColor::fromRgba(palette::cardBorder);
    if (_mining)
        border.setAlphaF(0.55f);
    painter.setPen(QPen(border, 1));
    painter.setBrush(tint);
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);

    const QRectF dot(kPadding, (height() - kDot) / 2.0, kDot, kDot);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    painter.drawEllipse(dot);

    painter.setPen(ink);
    painter.drawText(QRectF(dot.right() + kGap, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, word());
}

} // namespace quorix
