#pragma once

#include <QColor>
#include <QWidget>

namespace quorix {

// A rounded surface with a hairline border: the cards and panels of the screens.
class Card final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Card)
public:
    explicit Card(QWidget* parent = nullptr);

    void setFill(const QColor& fill);
    void setBorder(const QColor& border);
    // Fill and border in one colour at two strengths, as the tinted pills use.
    void setTint(const QColor& colour, float fillAlpha, float borderAlpha);
    void setRadius(qreal radius);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _fill;
    QColor _border;
    qreal _radius = 16;
};

} // namespace quorix
