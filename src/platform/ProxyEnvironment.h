#pragma once

#include <QNetworkProxy>
#include <QString>
#include <QUrl>

namespace quorix {

// The proxy variables of the environment, as curl and most command-line programs read them.
struct ProxyEnvironment
{
    QString httpProxy;  // http_proxy (lower case only: HTTP_PROXY can be set by a web server's CGI)
    QString httpsProxy; // https_proxy, else HTTPS_PROXY
    QString allProxy;   // all_proxy, else ALL_PROXY: for either scheme when its own is not set
    QString noProxy;    // no_proxy, else NO_PROXY

    static ProxyEnvironment fromProcess();
};

// The proxy for a request to url: the scheme's variable, else all_proxy, unless no_proxy names the
// host. no_proxy is a comma- or space-separated list of "*", domain names (a name covers its
// subdomains; a leading "." or "*." is allowed), IP addresses and CIDR ranges; a ":port" after a name
// is ignored. A value is "[scheme://][user:password@]host[:port]": http (the default) gives an HTTP
// proxy, socks5 or socks5h a SOCKS5 one, 1080 the default port. A value that cannot be read, or of
// another scheme, means no proxy.
QNetworkProxy proxyFromEnvironment(const QUrl& url, const ProxyEnvironment& environment);

} // namespace quorix
