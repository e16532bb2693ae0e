#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

class QTimer;

namespace quorix {

namespace platform {
class NetworkStateSource;
}

// Tells when the network comes back, so what failed while it was away can be tried again at once.
// Backed by the system's report of the network (platform/NetworkState.h: NetworkManager on Linux, Qt's
// reachability backend on Windows), read without waiting on the screen's thread; without one it never
// fires, and those who listen fall back on their own back-off. The report is asked for only once
// something waits for the network: those who listen call watch() when a try of theirs has failed; a
// program whose calls all succeed never asks. One per process, owned by the application object; used
// from the user-interface thread only.
//
// A network that comes and goes is told calmly: its changes make at most one diagnostic line (standard
// error) per report gap, and online() at most once per gap; changes within a gap are told together at
// its end (online() then only if the network is online at that moment).
class NetworkWatch final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NetworkWatch)
public:
    static constexpr std::chrono::milliseconds kReportGap{2000};

    // The process's watch is instance(); tests make their own.
    explicit NetworkWatch(QObject* parent = nullptr);
    ~NetworkWatch() override;
    static NetworkWatch& instance();

    // Something failed and waits to be tried again: from now on, a return of the network is told.
    // Idempotent; cheap after the first call.
    void watch();
    bool isWatching() const { return _watching; }

    // Tests: the system says the network is online, or not; and the network went away and is back.
    void reportForTesting(bool online) { told(online); }
    void announceOnlineForTesting()
    {
        told(false);
        told(true);
    }
    void setReportGapForTesting(std::chrono::milliseconds gap) { _gap = gap; }

signals:
    // The network turned online from anything else.
    void online();

private:
    void told(bool online);
    // Writes the line and says online() where their gaps allow; otherwise when the first of them ends.
    void report();

    bool _watching = false;
    std::unique_ptr<platform::NetworkStateSource> _source;
    std::chrono::milliseconds _gap = kReportGap;
    std::optional<bool> _online; // as last told
    int _changesUntold = 0;      // since the last line
    bool _cameBackUntold = false;
    QElapsedTimer _sinceLine;   // invalid: no line yet
    QElapsedTimer _sinceOnline; // invalid: no online() yet
    QTimer* _gapEnd = nullptr;  // made when first needed
};

} // namespace quorix
