#pragma once

#include <QList>
#include <QString>
#include <QWidget>

namespace quorix {

// One day of the chart: what it earned and how it reads out.
struct ChartDay
{
    QString label;       // under the bar: the day of the month
    QString name;        // the day in words: "Tue 15 Dec"
    QString description; // its figures: "R$12.34 earned in 3.2 hours"
    double value = 0.0;
    bool estimated = false; // drawn hatched: part of it is still an estimate
    bool today = false;
};

// A bar chart of daily earnings painted with QPainter in logical coordinates, so it is sharp at any
// scale. Each bar is also a child the pointer and assistive technology can reach: its tooltip and its
// accessible name and description carry the day's total, and the chart reads out as the list of them.
class EarningsChart final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EarningsChart)
public:
    explicit EarningsChart(QWidget* parent = nullptr);

    void setDays(const QList<ChartDay>& days);
    const QList<ChartDay>& days() const { return _days; }
    // The painted bar of day `index`, in the chart's coordinates (empty for a day that earned nothing).
    QRectF barRect(int index) const;
    // The bars as children: one per day, in order.
    QList<QWidget*> bars() const { return _bars; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRectF plotArea() const;
    QRectF slot(int index) const;
    double scaleTop() const;
    void placeBars();

    QList<ChartDay> _days;
    QList<QWidget*> _bars;
    int _hovered = -1;
    friend class ChartBar;
};

} // namespace quorix
