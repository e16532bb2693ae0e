#include "platform/Presence.h"

#include "platform/win/SystemWatchWindow.h"

namespace quorix::platform {
namespace {

// WM_POWERBROADCAST: PBT_APMSUSPEND before the machine sleeps; after it wakes PBT_APMRESUMEAUTOMATIC
// always and PBT_APMRESUMESUSPEND as well when a person woke it. One resumed() per wake-up.
class WinSleepWatch final : public SleepWatch
{
public:
    explicit WinSleepWatch(QObject* parent)
        : SleepWatch(parent)
        , _window([this](UINT message, WPARAM wParam, LPARAM) { return take(message, wParam); })
    {
    }

private:
    bool take(UINT message, WPARAM wParam)
    {
        if (message != WM_POWERBROADCAST)
            return false;
        switch (wParam) {
        case PBT_APMSUSPEND:
            _awake = false;
            emit aboutToSleep();
            break;
        case PBT_APMRESUMEAUTOMATIC:
        case PBT_APMRESUMESUSPEND:
            if (!_awake) {
                _awake = true;
                emit resumed();
            }
            break;
        default:
            break;
        }
        return true;
    }

    SystemWatchWindow _window;
    // False from PBT_APMSUSPEND to the first resume message. A wake-up whose suspend message went
    // missing (a critical suspend sends none) still counts once: the start is taken as asleep.
    bool _awake = false;
};

} // namespace

std::unique_ptr<SleepWatch> makeSleepWatch(QObject* parent)
{
    return std::make_unique<WinSleepWatch>(parent);
}

} // namespace quorix::platform
