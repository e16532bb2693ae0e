/*
 * Tells the focus ring how focus came and when it went, and asks for a repaint as the pointer
 * enters or leaves, before QAbstractButton handles each event.
 */
#include "ui/widgets/PaintedButton.h"

#include <QFocusEvent>

namespace quorix {

void PaintedButton::focusInEvent(QFocusEvent* event)
{
    _focusRing.focusIn(*event);
    QAbstractButton::focusInEvent(event);
}

void PaintedButton::focusOutEvent(QFocusEvent* event)
{
    _focusRing.focusOut();
    QAbstractButton::focusOutEvent(event);
}

void PaintedButton::enterEvent(QEnterEvent* event)
{
    update();
    QAbstractButton::enterEvent(event);
}

void PaintedButton::leaveEvent(QEvent* event)
{
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace quorix
