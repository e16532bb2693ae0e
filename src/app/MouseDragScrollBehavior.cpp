/*
 * Turns a left-button drag into scrolling through one event filter on the application object, so
 * scroll areas need no code of their own. install() adds the filter, eventFilter() picks scroll
 * areas out of the event stream, and enable() sets up each viewport. The viewport's scroller is
 * the only per-area state: its presence marks the area as done.
 */
#include "app/MouseDragScrollBehavior.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QScroller>
#include <QScrollerProperties>

namespace quorix {

MouseDragScrollBehavior::MouseDragScrollBehavior(QObject* parent)
    : QObject(parent)
{
}

void MouseDragScrollBehavior::install()
{
    // Goes null when the application deletes its child, so a later application object gets a new
    // filter.
    static QPointer<MouseDragScrollBehavior> installed;
    QCoreApplication* app = QCoreApplication::instance();
    if (installed || !app)
        return;
    installed = new MouseDragScrollBehavior(app);
    app->installEventFilter(installed);
}

void MouseDragScrollBehavior::enable(QAbstractScrollArea* area)
{
    QWidget* viewport = area->viewport();
    // Show arrives again whenever the area reappears; this test must precede scroller(), which
    // creates one on demand.
    if (!viewport || QScroller::hasScroller(viewport))
        return;
    QScroller::grabGesture(viewport, QScroller::LeftMouseButtonGesture);
    // Desktop lists stop at their ends instead of stretching past them.
    QScrollerProperties properties = QScroller::scroller(viewport)->scrollerProperties();
    properties.setScrollMetric(QScrollerProperties::OvershootDragResistanceFactor, 0.0);
    properties.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy,
                               QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
    properties.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy,
                               QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
    // scrollerProperties() returned a copy, so the changes count only once set back.
    QScroller::scroller(viewport)->setScrollerProperties(properties);
}

bool MouseDragScrollBehavior::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Polish || type == QEvent::Show) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(watched))
            enable(area);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quorix
