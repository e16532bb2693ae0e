#pragma once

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
    bool showsFocusRing() const { return hasFocus() && _focusRing; }

    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool _focusRing = false;
};

} // namespace quorix
