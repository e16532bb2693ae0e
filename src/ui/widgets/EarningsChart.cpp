/*
 * Draws a bar for each day that earned something and lays a transparent child widget over each
 * day's column to catch the pointer and hold the tooltip. setDays() stores the days, replaces the
 * children and places them; painting then works out its geometry afresh from the widget's size and
 * the stored days. Children and bars both take their column from slot(), which keeps hover areas
 * and bars aligned. The way back is _hovered: a child writes it and asks the chart to repaint, and
 * paintEvent() reads it to highlight the column.
 */
#include "ui/widgets/EarningsChart.h"

#include "common/Money.h"
#include "ui/style/Paint.h"
#include "ui/style/Palette.h"
#include "ui/style/TextStyles.h"
#include "ui/widgets/Accessibility.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quorix {

// A day's column: reports the pointer to the chart and carries the day's figures for the tooltip and
// for assistive technology. It paints nothing; the chart paints the bar.
class ChartBar final : public QWidget
{
public:
    ChartBar(EarningsChart* chart, int index)
        : QWidget(chart)
        , _chart(chart)
        , _index(index)
    {
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void enterEvent(QEnterEvent*) override { hover(_index); }
    // -1 equals no day's index, so no column is highlighted.
    void leaveEvent(QEvent*) override { hover(-1); }

private:
    void hover(int index)
    {
        if (_chart->_hovered == index)
            return;
        _chart->_hovered = index;
        _chart->update();
    }

    EarningsChart* _chart;
    int _index;
};

namespace {

constexpr qreal kTop = 22;    // room for the scale's figure
constexpr qreal kBottom = 22; // room for the day labels
constexpr qreal kGapRatio = 0.28;

// A round top for the scale: 1, 2 or 5 times a power of ten, at least the largest day.
double niceCeiling(double value)
{
    // log10 has no finite result for zero or less, so a chart without earnings gets a scale of 1.
    if (value <= 0)
        return 1.0;
    // The power of ten at or below value. For 37 it is 10, and the steps try 10, 20 and 50,
    // stopping at 50; for 70 the last step is needed and gives 100.
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (const double step : {1.0, 2.0, 5.0, 10.0}) {
        // The tolerance keeps a sum that rounding left a hair above a step, such as 20.0000000001,
        // on 20 instead of jumping to 50.
        if (step * power >= value - 1e-9)
            return step * power;
    }
    return 10.0 * power;
}

} // namespace

EarningsChart::EarningsChart(QWidget* parent)
    : QWidget(parent)
{
    installAccessibility();
    setObjectName(QStringLiteral("earningsChart"));
    setAccessibleName(tr("Earnings by day"));
    // The width follows the layout while the height stays at the hint's 168, which leaves 124 for
    // the plot between the two margins.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize EarningsChart::sizeHint() const
{
    return {360, 168};
}

QSize EarningsChart::minimumSizeHint() const
{
    return {200, 168};
}

void EarningsChart::setDays(const QList<ChartDay>& days)
{
    _days = days;
    // Deleting a child also takes it off the chart's list of children; the pointers left in _bars
    // dangle until the clear() that follows.
    qDeleteAll(_bars);
    _bars.clear();
    QStringList lines;
    for (int i = 0; i < _days.size(); ++i) {
        auto* bar = new ChartBar(this, i);
        bar->setObjectName(QStringLiteral("chartBar%1").arg(i));
        bar->setAccessibleName(_days[i].name);
        bar->setAccessibleDescription(_days[i].description);
        bar->setToolTip(_days[i].name + QStringLiteral(": ") + _days[i].description);
        // A child added to a parent that is already visible stays hidden until it is shown.
        bar->show();
        _bars.append(bar);
        lines.append(_days[i].name + QStringLiteral(": ") + _days[i].description);
    }
    // The text alternative: every bar's figures in order, for readers that do not walk the children.
    setAccessibleDescription(lines.join(QStringLiteral("; ")));
    // The old index may belong to another day now, or lie past the end of a shorter list.
    _hovered = -1;
    // New days do not resize the chart, so resizeEvent() cannot be relied on to place the new
    // children. Needs _bars filled.
    placeBars();
    update();
}

QRectF EarningsChart::plotArea() const
{
    // Below a height of 44 the margins alone exceed the widget; the plot then has height 0, not a
    // negative one.
    return QRectF(0, kTop, width(), std::max<qreal>(0, height() - kTop - kBottom));
}

// The column of a day over the chart's full height, so that the scale's margin and the day label
// also react to the pointer. With ten days at a width of 360 a column is 36 wide and index 3
// starts at 108.
QRectF EarningsChart::slot(int index) const
{
    const QRectF plot = plotArea();
    // Without days the whole width stands in, which avoids dividing by zero.
    const qreal step = _days.isEmpty() ? plot.width() : plot.width() / _days.size();
    return QRectF(plot.left() + step * index, 0, step, height());
}

double EarningsChart::scaleTop() const
{
    double largest = 0;
    for (const ChartDay& day : _days)
        largest = std::max(largest, day.value);
    return niceCeiling(largest);
}

// Scales the day's value against scaleTop() and measures up from the plot's bottom. In a chart 168
// high the plot runs from 22 to 146; a value of 10 under a top of 20 gives a bar 62 high, from 84
// to 146. An index out of range gives an empty rectangle, like a day without earnings.
QRectF EarningsChart::barRect(int index) const
{
    if (index < 0 || index >= _days.size() || _days[index].value <= 0)
        return {};
    const QRectF plot = plotArea();
    const QRectF column = slot(index);
    // Half the gap goes to each side: a column 36 wide keeps about 5 free left and right of a bar
    // about 26 wide.
    const qreal gap = column.width() * kGapRatio;
    const qreal height = plot.height() * _days[index].value / scaleTop();
    // A day that earned anything shows at least a sliver.
    const qreal shown = std::max<qreal>(height, 2.0);
    return QRectF(column.left() + gap / 2, plot.bottom() - shown, column.width() - gap, shown);
}

void EarningsChart::placeBars()
{
    // toAlignedRect() rounds outwards, so neighbours may overlap by a pixel but leave no dead
    // strip between them. Seven days at 360 wide are about 51.4 each: the first child covers 0 to
    // 52, the second starts at 51.
    for (int i = 0; i < _bars.size(); ++i)
        _bars[i]->setGeometry(slot(i).toAlignedRect());
}

void EarningsChart::resizeEvent(QResizeEvent*)
{
    placeBars();
}

void EarningsChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF plot = plotArea();
    const QColor accent = QColor::fromRgba(palette::accent);

    // Guides at the top of the scale and half-way, with the top's figure.
    QFont small = textFont(TextStyle::Note);
    painter.setFont(small);
    const QColor guide = withAlpha(palette::wash, 20);
    painter.setPen(QPen(guide, 1, Qt::DashLine));
    for (const qreal at : {plot.top(), plot.top() + plot.height() / 2})
        painter.drawLine(QPointF(plot.left(), at + 0.5), QPointF(plot.right(), at + 0.5));
    painter.setPen(textColor(TextRole::Secondary));
    painter.drawText(QRectF(plot.left(), 0, plot.width(), kTop - 4), Qt::AlignLeft | Qt::AlignBottom,
                     formatMoney(scaleTop()));

    for (int i = 0; i < _days.size(); ++i) {
        const ChartDay& day = _days[i];
        const QRectF column = slot(i);
        // Painted before the bar so that it lies behind it.
        if (i == _hovered) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(withAlpha(palette::wash, 14));
            painter.drawRoundedRect(QRectF(column.left() + 1, plot.top() - 4, column.width() - 2, plot.height() + 4), 6,
                                    6);
        }
        // A day without earnings has an empty rectangle and gets no bar, but its label is still
        // drawn below.
        if (const QRectF bar = barRect(i); !bar.isEmpty()) {
            // Rounded at the top only: the bar stands on the axis.
            const qreal radius = std::min<qreal>(4.0, std::min(bar.width(), bar.height()) / 2);
            // Runs up the left side, across the top and down the right. The curves use the
            // rectangle's corners as control points, and the radius is at most half the shorter
            // side, so a 2-high sliver is rounded by 1 and the corners never cross.
            QPainterPath path;
            path.moveTo(bar.bottomLeft());
            path.lineTo(bar.left(), bar.top() + radius);
            path.quadTo(bar.topLeft(), QPointF(bar.left() + radius, bar.top()));
            path.lineTo(bar.right() - radius, bar.top());
            path.quadTo(bar.topRight(), QPointF(bar.right(), bar.top() + radius));
            path.lineTo(bar.bottomRight());
            path.closeSubpath();
            QColor fill = accent;
            fill.setAlphaF(day.today || i == _hovered ? 1.0f : 0.72f);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            if (day.estimated) {
                // An estimate: outlined and hatched, not solid.
                painter.setBrush(QBrush(fill, Qt::BDiagPattern));
                painter.setPen(QPen(fill, 1));
            }
            painter.drawPath(path);
        }
        painter.setPen(day.today ? accent : textColor(TextRole::Secondary));
        painter.drawText(QRectF(column.left(), plot.bottom() + 4, column.width(), kBottom - 4),
                         Qt::AlignHCenter | Qt::AlignTop, day.label);
    }
    // The axis.
    painter.setPen(QPen(withAlpha(palette::wash, 46), 1));
    // The half pixel puts the line just under the bars' feet, not across them.
    painter.drawLine(QPointF(plot.left(), plot.bottom() + 0.5), QPointF(plot.right(), plot.bottom() + 0.5));
}

} // namespace quorix
