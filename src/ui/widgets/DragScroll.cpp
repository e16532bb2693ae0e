#include "ui/widgets/DragScroll.h"

#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>

namespace quorix {

DragScroll::DragScroll(QScrollArea* area)
    : QObject(area)
    , m_area(area)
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
            m_dragging = true;
            m_last = mouse->globalPosition().toPoint();
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (m_dragging && (mouse->buttons() & Qt::LeftButton)) {
            const QPoint at = mouse->globalPosition().toPoint();
            QScrollBar* bar = m_area->verticalScrollBar();
            bar->setValue(bar->value() - (at.y() - m_last.y()));
            m_last = at;
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        m_dragging = false;
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quorix
