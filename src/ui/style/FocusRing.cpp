/*
 * Stores whether the last focus event came from the keyboard and combines that with the widget's
 * current focus to decide on the ring.
 */
#include "ui/style/FocusRing.h"

#include "ui/style/Palette.h"

#include <QFocusEvent>
#include <QPainter>
#include <QWidget>

namespace quorix {

void FocusRing::focusIn(const QFocusEvent& event)
{
    _fromKeyboard = isKeyboardFocus(event.reason());
}

bool FocusRing::shows(const QWidget& widget) const
{
    return _fromKeyboard && widget.hasFocus();
}

bool isKeyboardFocus(Qt::FocusReason reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

void paintFocusRing(QPainter& painter, const QRectF& box, qreal radius, const QColor& colour, qreal width)
{
    painter.setBrush(Qt::NoBrush);
    // An invalid colour, which is what the default argument is, stands for the accent. The painter
    // keeps this pen and the empty brush afterwards.
    painter.setPen(QPen(colour.isValid() ? colour : QColor::fromRgba(palette::accent), width));
    painter.drawRoundedRect(box, radius, radius);
}

} // namespace quorix
