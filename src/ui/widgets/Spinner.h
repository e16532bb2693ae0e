#pragma once

#include <QColor>
#include <QWidget>

class QPainter;
class QVariantAnimation;

namespace quorix {

// An open arc at the given rotation (degrees): the indeterminate progress indicator of the screens.
void paintSpinner(QPainter& painter, const QRectF& box, const QColor& color, qreal angle);

// A looping rotation for widgets that show a spinner: it runs only between start() and stop().
QVariantAnimation* makeSpinAnimation(QWidget* target);

// A stand-alone spinner. It turns only while visible, so a hidden one costs nothing.
class Spinner final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Spinner)
public:
    Spinner(const QColor& color, int size, QWidget* parent = nullptr);

    bool isSpinning() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor _color;
    QVariantAnimation* _animation;
};

} // namespace quorix
