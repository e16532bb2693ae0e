#pragma once

#include <QObject>

#include <memory>

namespace quorix::platform {

// What the system says of the machine's network: whether it is online (reaches beyond the local network)
// or not, told as it changes. Nothing is sent and nothing waits on the screen's thread: Linux asks
// NetworkManager over the system bus asynchronously (its StateChanged signal, and its State property
// once with a bounded wait); Windows loads Qt's reachability backend (the network list manager).
// Without NetworkManager, or where the backend does not load, nothing is ever told.
class NetworkStateSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~NetworkStateSource() override = default;

signals:
    // The state changed to online, or from online to anything else. The state the source finds when it
    // is made is not told; a change is told once, however many ways the system reports it.
    void onlineChanged(bool online);
};

std::unique_ptr<NetworkStateSource> makeNetworkStateSource(QObject* parent = nullptr);

} // namespace quorix::platform
