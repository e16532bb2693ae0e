#pragma once

#include <QElapsedTimer>
#include <QTimer>

namespace quorix::test {

// The longest the screen's thread went without coming back to its event loop while this lives: a timer
// due every 2 ms notes the gaps between its runs, an upper bound of the longest single event handled.
class LongestBlock final
{
public:
    LongestBlock()
    {
        _timer.setTimerType(Qt::PreciseTimer);
        _timer.setInterval(2);
        QObject::connect(&_timer, &QTimer::timeout, &_timer, [this] {
            const qint64 now = _clock.elapsed();
            _longest = qMax(_longest, now - _last);
            _last = now;
        });
        _clock.start();
        _timer.start();
    }
    qint64 ms() const { return _longest; }

private:
    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _last = 0;
    qint64 _longest = 0;
};

} // namespace quorix::test
