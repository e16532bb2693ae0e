#include "platform/NetworkState.h"

#include <QNetworkInformation>

namespace quorix::platform {
namespace {

// Qt's reachability backend on Windows, the network list manager. Loading it makes three synchronous COM
// calls to the system's Network List Service (create the manager, subscribe to its events, read the
// connectivity once): a service of the system itself, not a desktop daemon with D-Bus's 25 s wait behind
// it as on Linux. Its events arrive on a COM thread and are queued to this one. Loading it on a thread of
// its own would keep that thread for the program's life: the backend is never unloaded.
class NetworkListState final : public NetworkStateSource
{
    Q_OBJECT
public:
    explicit NetworkListState(QObject* parent)
        : NetworkStateSource(parent)
    {
        if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
            return;
        QNetworkInformation* information = QNetworkInformation::instance();
        if (!information)
            return;
        connect(information, &QNetworkInformation::reachabilityChanged, this,
                [this, online = information->reachability() == QNetworkInformation::Reachability::Online](
                    QNetworkInformation::Reachability now) mutable {
                    const bool nowOnline = now == QNetworkInformation::Reachability::Online;
                    if (nowOnline == online)
                        return;
                    online = nowOnline;
                    emit onlineChanged(online);
                });
    }
};

} // namespace

std::unique_ptr<NetworkStateSource> makeNetworkStateSource(QObject* parent)
{
    return std::make_unique<NetworkListState>(parent);
}

} // namespace quorix::platform

#include "NetworkStateWin.moc"
