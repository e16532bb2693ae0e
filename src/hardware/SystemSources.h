#pragma once

#include "common/Limits.h"

#include "platform/DisplayAdapters.h"
#include "platform/NetworkAdapters.h"

#include <QFuture>
#include <QList>

#include <chrono>
#include <functional>

namespace quorix {

// How long the system may take to list its adapters before the probe goes on without the list.
inline constexpr std::chrono::milliseconds defaultSourceTimeout = limits::kAdapterListTime;

// The system's adapter lists, each asked on a thread of its own so that a wedged driver can hold neither
// the event loop nor the probe: past the time limit the list counts as empty (the thread is left to
// finish or to end with the process). Complete on the event loop, never before they return; never fail.
QFuture<QList<platform::DisplayAdapter>> fetchDisplayAdapters();
QFuture<QList<platform::NetworkAdapter>> fetchNetworkAdapters();

// What the two fetches ask; an empty function stands for the system's own list.
struct SystemSources
{
    std::function<QList<platform::DisplayAdapter>()> displayAdapters;
    std::function<QList<platform::NetworkAdapter>()> networkAdapters;
};

// Tests give the probe lists of their own; SystemSources{} restores the system's.
void setSystemSourcesForTesting(SystemSources sources);
// Tests shorten the time limit; zero or less restores the default.
void setSourceTimeoutForTesting(std::chrono::milliseconds timeout);

} // namespace quorix
