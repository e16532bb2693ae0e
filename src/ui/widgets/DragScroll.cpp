#include "ui/widgets/DragScroll.h"

#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>

namespace quorix {

DragScroll::DragScroll(QScrollArea* area)
    : QObject(area)
    , _area(area)
{
    QScroller::grabGesture(area->viewport(), QScroller::TouchGesture);
    area->viewport()->installEventFilter(this);
    if (area->widget())
        area->widget()->installEventFilter(this);
}

bool DragScroll::eventFilter(QObject* watched, QEvent* event)
{
    // Presses on controls never reach here: they are taken by the controls themselves, and only the
    // background (the content widget and the viewport) is watched.
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            _dragging = true;
            _last = mouse->globalPosition().toPoint();
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (_dragging && (mouse->buttons() & Qt::LeftButton)) {
            const QPoint at = mouse->globalPosition().toPoint();
            QScrollBar* bar = _area->verticalScrollBar();
            bar->setValue(bar->value() - (at.y() - _last.y()));
            _last = at;
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        _dragging = false;
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quorix
