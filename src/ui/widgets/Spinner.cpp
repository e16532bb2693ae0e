/*
 * Paints an arc over a faint ring and turns it with an endlessly looping animation whose value is
 * the angle. Spinner starts the animation when shown and stops it when hidden; in between, each
 * new value schedules a repaint that reads the current angle.
 */
#include "ui/widgets/Spinner.h"

#include <QPainter>
#include <QVariantAnimation>

namespace quorix {

void paintSpinner(QPainter& painter, const QRectF& box, const QColor& color, qreal angle)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(box.width(), box.height());
    const qreal stroke = qMax(2.0, side / 9);
    // The pen straddles the ring's outline, so half a stroke is taken off each edge: a side of 36
    // gives a stroke of 4 and a ring 32 across.
    const QRectF ring(box.center().x() - side / 2 + stroke / 2, box.center().y() - side / 2 + stroke / 2, side - stroke,
                      side - stroke);
    painter.setBrush(Qt::NoBrush);
    QColor track = color;
    track.setAlphaF(color.alphaF() * 0.18f);
    painter.setPen(QPen(track, stroke));
    painter.drawEllipse(ring);
    painter.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise; the minus sign makes a
    // growing angle turn clockwise.
    painter.drawArc(ring, static_cast<int>(-angle * 16), 100 * 16);
    painter.restore();
}

QVariantAnimation* makeSpinAnimation(QWidget* target)
{
    auto* animation = new QVariantAnimation(target);
    animation->setStartValue(0.0);
    animation->setEndValue(360.0);
    animation->setDuration(900);
    animation->setLoopCount(-1);
    // The target is parent and context, so animation and connection end with it.
    QObject::connect(animation, &QVariantAnimation::valueChanged, target, [target] { target->update(); });
    return animation;
}

Spinner::Spinner(const QColor& color, int size, QWidget* parent)
    : QWidget(parent)
    , _color(color)
    , _animation(makeSpinAnimation(this))
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(tr("Loading"));
}

bool Spinner::isSpinning() const
{
    return _animation->state() == QAbstractAnimation::Running;
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintSpinner(painter, rect(), _color, _animation->currentValue().toReal());
}

void Spinner::showEvent(QShowEvent* event)
{
    _animation->start();
    QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent* event)
{
    _animation->stop();
    QWidget::hideEvent(event);
}

} // namespace quorix
