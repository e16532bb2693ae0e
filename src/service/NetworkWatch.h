#pragma once

#include <QObject>

namespace quorix {

// Tells when the network comes back, so what failed while it was away can be tried again at once.
// Backed by the platform's reachability report (QNetworkInformation) where Qt has a backend for it;
// without one it never fires, and those who listen fall back on their own back-off. The backend (a
// plugin, with the platform's network libraries and threads behind it) is loaded only once something
// waits for the network: those who listen call watch() when a try of theirs has failed; a program whose
// calls all succeed never loads it. One per process, owned by the application object; used from the
// user-interface thread only.
class NetworkWatch final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NetworkWatch)
public:
    static NetworkWatch& instance();

    // Something failed and waits to be tried again: from now on, a return of the network is told.
    // Idempotent; cheap after the first call.
    void watch();
    bool isWatching() const { return _watching; }

    // Tests: the network is back, as the platform would say it.
    void announceOnlineForTesting() { emit online(); }

signals:
    // The reachability changed to Online from anything else.
    void online();

private:
    explicit NetworkWatch(QObject* parent);

    bool _watching = false;
};

} // namespace quorix
