#include "ui/widgets/DragScroll.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPointer>
#include <QScroller>
#include <QScrollerProperties>

namespace quorix {
namespace {

// Watches the whole application for scroll areas being polished or shown.
class ApplicationWatch final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::Polish || type == QEvent::Show) {
            if (auto* area = qobject_cast<QAbstractScrollArea*>(watched))
                DragScroll::enable(area);
        }
        return QObject::eventFilter(watched, event);
    }
};

// The scroller measures a flick's speed from these times, so they must come from one steady clock.
qint64 inputTime()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

} // namespace

DragScroll::DragScroll(QWidget* viewport)
    : QObject(viewport)
    , _viewport(viewport)
{
    viewport->installEventFilter(this);
}

void DragScroll::enable(QAbstractScrollArea* area)
{
    QWidget* viewport = area->viewport();
    if (!viewport || QScroller::hasScroller(viewport))
        return;
    QScroller::grabGesture(viewport, QScroller::TouchGesture);
    // Desktop lists stop at their ends instead of stretching past them.
    QScroller* scroller = QScroller::scroller(viewport);
    QScrollerProperties properties = scroller->scrollerProperties();
    properties.setScrollMetric(QScrollerProperties::OvershootDragResistanceFactor, 0.0);
    properties.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy,
                               QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
    properties.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy,
                               QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
    scroller->setScrollerProperties(properties);
    new DragScroll(viewport);
}

void DragScroll::installOnApplication()
{
    static QPointer<ApplicationWatch> installed;
    QCoreApplication* app = QCoreApplication::instance();
    if (installed || !app)
        return;
    installed = new ApplicationWatch(app);
    app->installEventFilter(installed);
}

bool DragScroll::eventFilter(QObject* watched, QEvent* event)
{
    QScroller::Input input;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        input = QScroller::InputPress;
        break;
    case QEvent::MouseMove:
        input = QScroller::InputMove;
        break;
    case QEvent::MouseButtonRelease:
        input = QScroller::InputRelease;
        break;
    default:
        return QObject::eventFilter(watched, event);
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    // The left button alone drags; its release ends the drag.
    const bool left =
        input == QScroller::InputRelease ? mouse->button() == Qt::LeftButton : mouse->buttons() == Qt::LeftButton;
    if (!left)
        return QObject::eventFilter(watched, event);
    // Presses and moves that a child let pass arrive here in the child's coordinates: go by the screen.
    QScroller* scroller = QScroller::scroller(_viewport);
    scroller->handleInput(input, _viewport->mapFromGlobal(mouse->globalPosition()), inputTime());
    // While the content follows the pointer, the moves are the scroller's alone.
    if (input == QScroller::InputMove && scroller->state() == QScroller::Dragging)
        return true;
    return QObject::eventFilter(watched, event);
}

} // namespace quorix
