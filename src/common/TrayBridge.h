#pragma once

#include "common/Notifier.h"

#include <functional>

namespace quorix {

// Process-wide values shared by the tray (which reads them and calls the hooks) and the dashboard
// (which writes them and sets the hooks). They live below both so neither depends on the other.
inline const QString kStatusIdle = QStringLiteral("IDLE");
inline const QString kStatusMining = QStringLiteral("MINING");

StringNotifier& trayStatusNotifier();
DoubleNotifier& trayProfitNotifier();

using TrayHook = std::function<void()>;
TrayHook& onTrayStart();
TrayHook& onTrayEnd();

} // namespace quorix
