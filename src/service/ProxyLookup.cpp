/*
 * Picks the proxy for a URL from an ordered list of candidates, taken from Qt's factory or from a
 * replacement lookup when one is set.
 */
#include "service/ProxyLookup.h"

#include <QNetworkProxyFactory>

#include <utility>

namespace quorix {
namespace {

ProxyLookup& lookupOverride()
{
    static ProxyLookup lookup;
    return lookup;
}

} // namespace

QNetworkProxy proxyFor(const QUrl& url)
{
    // An empty std::function tests false, which selects Qt's factory.
    const QList<QNetworkProxy> proxies = lookupOverride()
                                             ? lookupOverride()(url)
                                             : QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    for (const QNetworkProxy& proxy : proxies) {
        switch (proxy.type()) {
        case QNetworkProxy::HttpProxy:
        case QNetworkProxy::HttpCachingProxy:
        case QNetworkProxy::Socks5Proxy:
            return proxy;
        case QNetworkProxy::NoProxy:
        // A direct entry ends the search, even with proxies after it.
        case QNetworkProxy::DefaultProxy:
            return QNetworkProxy(QNetworkProxy::NoProxy);
        case QNetworkProxy::FtpCachingProxy:
            break; // not for these requests: the next in the list
        }
    }
    // Reached when the list is empty or holds only FTP proxies.
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

void setProxyLookupForTesting(ProxyLookup lookup)
{
    lookupOverride() = std::move(lookup);
}

} // namespace quorix
