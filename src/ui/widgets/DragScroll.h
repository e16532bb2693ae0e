#pragma once

#include <QObject>

class QAbstractScrollArea;
class QWidget;

namespace quorix {

// How every scroll area of the program scrolls by dragging: a press-and-drag with the mouse or a finger
// moves the content, keeps moving a little after a flick, and stops at the ends (no overshoot). Both
// drive the one QScroller of the area's viewport: the finger through Qt's touch gesture, the mouse
// through this filter on the viewport. The viewport sees only presses that no control took, so a drag
// that starts on a field selects text and one that starts on a button presses it; only the background
// scrolls.
class DragScroll final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DragScroll)
public:
    // Gives area drag scrolling. An area whose viewport already has a scroller (its own, or this one)
    // keeps it.
    static void enable(QAbstractScrollArea* area);

    // Enables every scroll area of the running application when it is first polished or shown
    // (idempotent): the shell installs it at start-up.
    static void installOnApplication();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit DragScroll(QWidget* viewport);

    QWidget* _viewport;
};

} // namespace quorix
