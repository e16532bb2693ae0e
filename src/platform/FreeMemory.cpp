/*
 * Runs the heap release from one shared single-shot timer, restarted by further calls.
 */
#include "platform/FreeMemory.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace quorix::platform {

void releaseFreeMemorySoon()
{
    // QPointer turns null when the application deletes the timer, its child.
    static QPointer<QTimer> timer;
    if (!timer) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        timer = new QTimer(app);
        timer->setSingleShot(true);
        timer->setInterval(1000);
        QObject::connect(timer, &QTimer::timeout, timer, &releaseFreeMemory);
    }
    timer->start();
}

} // namespace quorix::platform
