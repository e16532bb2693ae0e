#pragma once

#include <QNetworkProxy>
#include <QUrl>

#include <functional>

namespace quorix {

// Which proxy a request to this address goes through, as the platform's other programs choose it:
// Qt's application-wide proxy factory for the URL (the program installs the platform's, see
// platform/SystemProxy.h). Qt answers "no proxy" for loopback hosts, so tests hand in a lookup of
// their own.
using ProxyLookup = std::function<QList<QNetworkProxy>(const QUrl&)>;

// The first proxy of the lookup's answer the exchange can use: an HTTP proxy (CONNECT for https,
// the request in absolute form for http), a SOCKS5 proxy, or none.
QNetworkProxy proxyFor(const QUrl& url);

// An empty lookup restores Qt's.
void setProxyLookupForTesting(ProxyLookup lookup);

} // namespace quorix
