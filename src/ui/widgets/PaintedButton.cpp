#include "ui/widgets/PaintedButton.h"

#include "ui/widgets/Accessibility.h"

#include <QFocusEvent>

namespace quorix {

void PaintedButton::focusInEvent(QFocusEvent* event)
{
    _focusRing = isKeyboardFocus(event->reason());
    QAbstractButton::focusInEvent(event);
}

void PaintedButton::focusOutEvent(QFocusEvent* event)
{
    _focusRing = false;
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
