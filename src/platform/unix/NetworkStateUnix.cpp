#include "platform/NetworkState.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QThread>

#include <memory>
#include <optional>

namespace quorix::platform {
namespace {

const QString kNetworkManager = QStringLiteral("org.freedesktop.NetworkManager");
const QString kNetworkManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
// NM_STATE_CONNECTED_GLOBAL: connected, with access beyond the local network (where NetworkManager checks
// connectivity, only once the check passed).
constexpr uint kConnectedGlobal = 70;
// The one question asked (the State property) is waited for this long at most, off the screen's thread.
constexpr int kStateQueryTimeoutMs = 10'000;

// NetworkManager's state, as its StateChanged signal tells it. The program's own D-Bus thread receives
// and sends; the screen's thread is handed what arrived, so a NetworkManager that never answers only
// leaves the first state unknown. (Qt's own backend asks it with blocking calls when it is loaded.)
// Connecting to the system bus waits for the bus daemon's handshake: a short-lived thread does it, and
// the source listens once it is done. The signal is subscribed to without a service name, so that Qt
// does not ask the bus daemon for the name's owner (a call it waits for); its sender is not checked: a
// StateChanged of this path and interface that another client made up could only bring a round of tries
// early.
class NetworkManagerState final : public NetworkStateSource
{
    Q_OBJECT
public:
    explicit NetworkManagerState(QObject* parent)
        : NetworkStateSource(parent)
    {
        auto bus = std::make_shared<std::optional<QDBusConnection>>();
        QThread* connecting = QThread::create([bus] { *bus = QDBusConnection::systemBus(); });
        connecting->setObjectName(QStringLiteral("system bus"));
        // Gone with its work; a bus that never answers keeps it until the process ends, and nothing else.
        connect(connecting, &QThread::finished, connecting, &QObject::deleteLater);
        connect(connecting, &QThread::finished, this, [this, bus] {
            if (*bus)
                listen(**bus);
        });
        connecting->start(QThread::LowPriority);
    }

    ~NetworkManagerState() override
    {
        if (_bus)
            _bus->disconnect(QString(), kNetworkManagerPath, kNetworkManager, QStringLiteral("StateChanged"), this,
                             SLOT(stateChanged(uint)));
    }

private:
    void listen(const QDBusConnection& bus)
    {
        if (!bus.isConnected())
            return;
        _bus = bus;
        _bus->connect(QString(), kNetworkManagerPath, kNetworkManager, QStringLiteral("StateChanged"), this,
                      SLOT(stateChanged(uint)));
        QDBusMessage get = QDBusMessage::createMethodCall(kNetworkManager, kNetworkManagerPath,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << kNetworkManager << QStringLiteral("State");
        auto* watcher = new QDBusPendingCallWatcher(_bus->asyncCall(get, kStateQueryTimeoutMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
            call->deleteLater();
            const QDBusPendingReply<QDBusVariant> answer = *call;
            // A signal that came first knows better than an answer to a question asked before it.
            if (answer.isError() || _online)
                return;
            _online = answer.value().variant().toUInt() == kConnectedGlobal;
        });
    }

private slots:
    void stateChanged(uint state)
    {
        const bool online = state == kConnectedGlobal;
        if (_online == online)
            return; // connecting, disconnecting and the local states are all "not online"
        _online = online;
        emit onlineChanged(online);
    }

private:
    std::optional<QDBusConnection> _bus; // once connected
    std::optional<bool> _online; // unknown until the first answer or signal
};

} // namespace

std::unique_ptr<NetworkStateSource> makeNetworkStateSource(QObject* parent)
{
    return std::make_unique<NetworkManagerState>(parent);
}

} // namespace quorix::platform

#include "NetworkStateUnix.moc"
