#pragma once

#include "ui/style/FocusRing.h"

#include <QAbstractButton>

namespace quorix {

// The base of the buttons that paint themselves: it repaints them when the pointer comes and goes,
// and knows whether their focus came from the keyboard, the only time they draw a focus ring (a
// click gives focus without one).
class PaintedButton : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PaintedButton)
public:
    using QAbstractButton::QAbstractButton;

protected:
    bool showsFocusRing() const { return _focusRing.shows(*this); }

    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    FocusRing _focusRing;
};

} // namespace quorix
