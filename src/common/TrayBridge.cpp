/*
 * Each accessor hands out one function-local static, built on its first call; both hooks start
 * empty, so test before calling.
 */
#include "common/TrayBridge.h"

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

TrayHook& onTrayStart()
{
    static TrayHook hook;
    return hook;
}

TrayHook& onTrayEnd()
{
    static TrayHook hook;
    return hook;
}

} // namespace quorix
