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
    // START waits this long at most for its record to reach the disk (before the request, and before
    // the session shows as running); a disk that takes longer is left to finish in the background.
    std::chrono::milliseconds ledgerWait{5'000};
    // A START whose outcome is unknown (it failed after its request went out) holds further STARTs back
    // this long: a session it may have opened lapses on the service without heartbeats meanwhile.
    std::chrono::milliseconds unknownStartHold{300'000};
    // The dashboard's loads that failed are tried again after the first period, doubling up to the
    // longest, and at once when the network comes back.
    std::chrono::milliseconds loadRetryFirst{5000};
    std::chrono::milliseconds loadRetryLongest{300'000};
    // A picture that could not be had is asked for again after the first period, doubling up to the
    // longest; one whose transfer failed, at once when the network comes back.
    std::chrono::milliseconds pictureRetryFirst{60'000};
    std::chrono::milliseconds pictureRetryLongest{1'800'000};
    // A stored token whose key the keyring has not handed over yet (locked or slow at start) is tried
    // again every keyringRetry for keyringPatience, then at waits doubling up to keyringRetryLongest,
    // for as long as it takes (and at once whenever the keyring changes).
    std::chrono::milliseconds keyringRetry{3000};
    std::chrono::milliseconds keyringPatience{60'000};
    std::chrono::milliseconds keyringRetryLongest{300'000};
};

// The next wait of a back-off that starts at first and doubles up to longest.
inline std::chrono::milliseconds
nextBackOff(std::chrono::milliseconds current, std::chrono::milliseconds first, std::chrono::milliseconds longest)
{
    if (current < first)
        return first;
    return current >= longest / 2 ? longest : current * 2;
}

using WallClock = std::function<QDateTime()>;

// The time in UTC: a local time looks up the zone's rules on every reading and every comparison (three
// reads of /etc/localtime a tick with glibc). What is shown converts to local time where it is shown.
inline WallClock systemClock()
{
    return [] { return QDateTime::currentDateTimeUtc(); };
}

} // namespace quorix
