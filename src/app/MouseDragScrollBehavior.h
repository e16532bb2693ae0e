#pragma once

#include <QObject>

class QAbstractScrollArea;

namespace quorix {

// The application's scroll behaviour: a press-and-drag with the mouse scrolls every scrollable area the
// way a finger does (touch keeps Qt's own panning). Installed once on the application, it gives each
// scroll area's viewport a mouse-drag QScroller when the area is first polished or shown; an area that
// already set up its own scroller keeps it.
class MouseDragScrollBehavior final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MouseDragScrollBehavior)
public:
    explicit MouseDragScrollBehavior(QObject* parent = nullptr);

    // Installs one behaviour on the running application (idempotent).
    static void install();
    static void enable(QAbstractScrollArea* area);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace quorix
