#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace quorix {

// Runs an action at most once per window however often it is triggered: the first trigger at once,
// the later ones within the window together once when it ends (so the last of a storm is not lost).
class Throttle final
{
    Q_DISABLE_COPY_MOVE(Throttle)
public:
    Throttle(std::chrono::milliseconds window, std::function<void()> action)
        : _action(std::move(action))
    {
        _window.setSingleShot(true);
        _window.setInterval(window);
        QObject::connect(&_window, &QTimer::timeout, &_window, [this] {
            if (!_pending)
                return;
            _pending = false;
            _window.start();
            _action();
        });
    }

    void trigger()
    {
        if (_window.isActive()) {
            _pending = true;
            return;
        }
        _window.start();
        _action();
    }

private:
    std::function<void()> _action;
    QTimer _window;
    bool _pending = false;
};

} // namespace quorix
