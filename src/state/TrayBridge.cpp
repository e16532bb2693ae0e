#include "state/TrayBridge.h"

namespace quorix {

StringNotifier& trayStatusNotifier()
{
    static StringNotifier notifier(kStatusIdle);
    return notifier;
}

DoubleNotifier& trayProfitNotifier()
{
    static DoubleNotifier notifier(0.0);
    return notifier;
}

TrayBridge& TrayBridge::instance()
{
    static TrayBridge bridge;
    return bridge;
}

} // namespace quorix
