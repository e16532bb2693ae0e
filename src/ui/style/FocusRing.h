#pragma once

#include <QColor>
#include <QtCore/qnamespace.h>

class QFocusEvent;
class QPainter;
class QRectF;
class QWidget;

namespace quorix {

// Whether a painted control draws its focus ring: only while it has the focus and the keyboard gave
// it, so a click or the window's activation leaves no ring behind. The control passes on its focus
// events and asks shows() when it paints.
class FocusRing final
{
public:
    void focusIn(const QFocusEvent& event);
    void focusOut() { _fromKeyboard = false; }
    bool shows(const QWidget& widget) const;

private:
    bool _fromKeyboard = false;
};

// Whether the keyboard moved the focus (Tab, Backtab, a shortcut).
bool isKeyboardFocus(Qt::FocusReason reason);

// The ring itself: a rounded outline in the accent, unless a control draws it in a colour or width of
// its own.
void paintFocusRing(QPainter& painter, const QRectF& box, qreal radius, const QColor& colour = {}, qreal width = 1.5);

} // namespace quorix
