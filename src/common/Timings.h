#pragma once

#include <QDateTime>

#include <chrono>
#include <functional>

namespace quorix {

// Every period the client waits on, injectable so tests run a whole session in milliseconds.
struct Timings
{
    std::chrono::milliseconds elapsedTick{1000};
    std::chrono::milliseconds heartbeat{180'000};
    std::chrono::milliseconds profitRefresh{1'800'000};
    std::chrono::milliseconds bannerTick{5000};
    std::chrono::milliseconds bannerAnimation{400};
    std::chrono::milliseconds cardDismiss{300};
    // A START or END unanswered for this long shows that it is still waiting for the service.
    std::chrono::milliseconds serviceWait{10'000};
    // A START whose outcome is unknown (it failed after its request went out) holds further STARTs back
    // this long: a session it may have opened lapses on the service without heartbeats meanwhile.
    std::chrono::milliseconds unknownStartHold{300'000};
};

using WallClock = std::function<QDateTime()>;

inline WallClock systemClock()
{
    return [] { return QDateTime::currentDateTime(); };
}

} // namespace quorix
