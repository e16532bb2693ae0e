#pragma once

#include <QTimer>

#include <chrono>

namespace quorix {

// A running periodic timer, a child of owner, calling tick on owner.
template <typename Owner, typename Tick>
QTimer* startPeriodicTimer(Owner* owner, std::chrono::milliseconds period, Tick tick)
{
    auto* timer = new QTimer(owner);
    timer->setInterval(period);
    QObject::connect(timer, &QTimer::timeout, owner, tick);
    timer->start();
    return timer;
}

// Stops the timer at once and forgets it; deleted later, because a cancel may run inside a tick of
// that very timer.
inline void cancelTimer(QTimer*& timer)
{
    if (!timer)
        return;
    timer->stop();
    timer->deleteLater();
    timer = nullptr;
}

} // namespace quorix
