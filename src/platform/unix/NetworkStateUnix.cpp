#include "platform/NetworkState.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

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
class NetworkManagerState final : public NetworkStateSource
{
    Q_OBJECT
public:
    explicit NetworkManagerState(QObject* parent)
        : NetworkStateSource(parent)
        , _bus(QDBusConnection::systemBus())
    {
        if (!_bus.isConnected())
            return;
        _bus.connect(kNetworkManager, kNetworkManagerPath, kNetworkManager, QStringLiteral("StateChanged"), this,
                     SLOT(stateChanged(uint)));
        QDBusMessage get = QDBusMessage::createMethodCall(kNetworkManager, kNetworkManagerPath,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << kNetworkManager << QStringLiteral("State");
        auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(get, kStateQueryTimeoutMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
            call->deleteLater();
            const QDBusPendingReply<QDBusVariant> answer = *call;
            // A signal that came first knows better than an answer to a question asked before it.
            if (answer.isError() || _online)
                return;
            _online = answer.value().variant().toUInt() == kConnectedGlobal;
        });
    }

    ~NetworkManagerState() override
    {
        if (_bus.isConnected())
            _bus.disconnect(kNetworkManager, kNetworkManagerPath, kNetworkManager, QStringLiteral("StateChanged"),
                            this, SLOT(stateChanged(uint)));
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
    QDBusConnection _bus;
    std::optional<bool> _online; // unknown until the first answer or signal
};

} // namespace

std::unique_ptr<NetworkStateSource> makeNetworkStateSource(QObject* parent)
{
    return std::make_unique<NetworkManagerState>(parent);
}

} // namespace quorix::platform

#include "NetworkStateUnix.moc"
