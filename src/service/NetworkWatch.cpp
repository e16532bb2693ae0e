#include "service/NetworkWatch.h"

#include <QCoreApplication>
#include <QNetworkInformation>
#include <QPointer>

namespace quorix {

NetworkWatch::NetworkWatch(QObject* parent)
    : QObject(parent)
{
}

void NetworkWatch::watch()
{
    if (_watching)
        return;
    _watching = true;
    // Loading the backend only reads the platform's own report (NetworkManager, GLib's monitor, the
    // Windows network list); nothing is sent.
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return;
    QNetworkInformation* information = QNetworkInformation::instance();
    if (!information)
        return;
    connect(information, &QNetworkInformation::reachabilityChanged, this,
            [this, last = information->reachability()](QNetworkInformation::Reachability now) mutable {
                const bool cameBack = now == QNetworkInformation::Reachability::Online &&
                                      last != QNetworkInformation::Reachability::Online;
                last = now;
                if (cameBack)
                    emit online();
            });
}

NetworkWatch& NetworkWatch::instance()
{
    static QPointer<NetworkWatch> watch;
    if (!watch)
        watch = new NetworkWatch(QCoreApplication::instance());
    return *watch;
}

} // namespace quorix
