/*
 * Paints a button whose look follows its colours, its enabled, hovered and pressed states, and a
 * busy flag. The setters return early when nothing changes, and otherwise store the value and
 * request a repaint; paintEvent then draws the box, the focus ring and either the spinner or the
 * word. setBusy also starts and stops the spin animation, whose current value paintEvent reads as
 * the spinner's phase, but leaves the enabled state alone.
 */
#include "ui/widgets/ActionButton.h"

#include "ui/style/FocusRing.h"
#include "ui/style/Palette.h"
#include "ui/style/TextStyles.h"
#include "ui/widgets/Spinner.h"

#include <QPainter>
#include <QVariantAnimation>

namespace quorix {

// _spinnerColor may copy _color, so _color must stay declared before it in the class. The copy is
// made once: a later setColor doesn't recolour the spinner.
ActionButton::ActionButton(const QString& text, Look look, QWidget* parent)
    : PaintedButton(parent)
    , _look(look)
    , _color(QColor::fromRgba(palette::accent))
    , _spinnerColor(look == Look::Filled ? QColor::fromRgba(palette::windowBackground) : _color)
    , _spin(makeSpinAnimation(this))
{
    setText(text);
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    // Reachable with Tab; a mouse click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setFont(textFont(TextStyle::Button));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ActionButton::setBusy(bool busy)
{
    if (busy == _busy)
        return;
    _busy = busy;
    if (busy)
        _spin->start();
    else
        _spin->stop();
    update();
}

bool ActionButton::isSpinning() const
{
    return _busy && _spin->state() == QAbstractAnimation::Running;
}

void ActionButton::setColor(const QColor& color)
{
    if (color == _color)
        return;
    _color = color;
    update();
}

void ActionButton::setSpinnerColor(const QColor& color)
{
    if (color == _spinnerColor)
        return;
    _spinnerColor = color;
    update();
}

QSize ActionButton::sizeHint() const
{
    // Leaves 24 pixels on either side of the word: text 60 wide asks for 108 by 48. The layout may
    // widen the button, but the fixed vertical policy holds the height.
    return {fontMetrics().horizontalAdvance(text()) + 48, 48};
}

void ActionButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Dimmed while disabled; a busy button is disabled too, but stays bright enough to show its spinner.
    if (!isEnabled())
        painter.setOpacity(_busy ? 0.75 : 0.4);

    // The inset keeps the 1.5 pixel outline, half of which falls outside the box, from being cut
    // off at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = 12;
    const bool hot = isEnabled() && underMouse();
    QColor wordColor;
    if (_look == Look::Filled) {
        QColor fill = _color;
        if (isDown())
            fill = fill.darker(115);
        else if (hot)
            fill = fill.lighter(112);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(box, radius, radius);
        wordColor = QColor::fromRgba(palette::windowBackground);
    } else {
        QColor tint = _color;
        // Pressed is tested before hovered, since a button held down is usually under the mouse as
        // well.
        tint.setAlphaF(isDown() ? 0.16f : hot ? 0.10f : 0.04f);
        painter.setBrush(tint);
        painter.setPen(QPen(_color, 1.5));
        painter.drawRoundedRect(box, radius, radius);
        wordColor = _color;
    }

    // The radius shrinks by the same 2 pixels as the box, from 12 to 10, so the ring's corners run
    // parallel to the button's.
    if (showsFocusRing())
        paintFocusRing(painter, box.adjusted(2, 2, -2, -2), radius - 2, textColor(TextRole::Primary), 2);

    // Returns before the word is drawn, so the spinner takes its place. On a button 200 wide the
    // box centre is at 100 and the spinner starts at 90.
    if (_busy) {
        const qreal side = 20;
        paintSpinner(painter, QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side),
                     _spinnerColor, _spin->currentValue().toReal());
        return;
    }
    painter.setPen(wordColor);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace quorix
