/*
 * Picks the proxy for a URL from environment settings. fromProcess takes a snapshot of the
 * variables; proxyFromEnvironment then chooses a value by the URL's scheme, falls back to the
 * catch-all one, checks the exclusion list and parses what is left. Whatever is unset, excluded or
 * unparsable ends as an explicit NoProxy, and nothing is cached between calls.
 */
#include "platform/ProxyEnvironment.h"

#include "common/AsciiText.h"

#include <QHostAddress>

namespace quorix {
namespace {

// A value of only white space counts as unset, so the second spelling is then tried.
QString firstSet(const char* name, const char* otherName = nullptr)
{
    QString value = qEnvironmentVariable(name).trimmed();
    if (value.isEmpty() && otherName)
        value = qEnvironmentVariable(otherName).trimmed();
    return value;
}

QNetworkProxy parseProxy(QString text)
{
    const QNetworkProxy none(QNetworkProxy::NoProxy);
    text = text.trimmed();
    if (text.isEmpty())
        return none;
    // A bare "proxy.lan:3128" would otherwise parse with proxy.lan as its scheme.
    if (!text.contains(QLatin1String("://")))
        text.prepend(QLatin1String("http://"));
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return none;
    const QString scheme = url.scheme().toLower();
    QNetworkProxy::ProxyType type = QNetworkProxy::NoProxy;
    if (scheme == QLatin1String("http"))
        type = QNetworkProxy::HttpProxy;
    else if (scheme == QLatin1String("socks5") || scheme == QLatin1String("socks5h"))
        type = QNetworkProxy::Socks5Proxy;
    else
        return none;
    // Without a port either type gets 1080: "proxy.lan" becomes an HTTP proxy at proxy.lan:1080.
    return QNetworkProxy(type, url.host(), quint16(url.port(1080)), url.userName(), url.password());
}

bool namedIn(const QUrl& url, const QString& noProxy)
{
    const QString host = url.host().toLower();
    const QHostAddress address(host);
    // Entries are separated by commas, white space or both.
    const auto separator = [](QChar c) { return c == u',' || ascii::isSpace(c); };
    for (QString entry : ascii::splitWhere(noProxy.toLower(), separator)) {
        if (entry == QLatin1String("*"))
            return true;
        if (entry.contains(u'/')) {
            const auto subnet = QHostAddress::parseSubnet(entry);
            if (!address.isNull() && subnet.first.protocol() != QAbstractSocket::UnknownNetworkLayerProtocol &&
                address.isInSubnet(subnet))
                return true;
            continue;
        }
        if (entry.startsWith(u'[')) {
            entry = entry.mid(1, entry.indexOf(u']') - 1); // "[::1]" or "[::1]:8080"
        } else if (entry.count(u':') == 1) {
            // Exactly one colon means a port; a bare IPv6 address has at least two and stays
            // whole.
            entry.truncate(entry.indexOf(u':')); // "host:port"
        }
        const QHostAddress entryAddress(entry);
        if (!entryAddress.isNull()) {
            if (entryAddress.isEqual(address))
                return true;
            continue;
        }
        if (entry.startsWith(QLatin1String("*.")))
            entry.remove(0, 2);
        else if (entry.startsWith(u'.'))
            entry.remove(0, 1);
        // The added dot keeps whole labels: "example.com" matches "api.example.com" but not
        // "badexample.com".
        if (!entry.isEmpty() && (host == entry || host.endsWith(u'.' + entry)))
            return true;
    }
    return false;
}

} // namespace

ProxyEnvironment ProxyEnvironment::fromProcess()
{
    // Only the lower-case http_proxy is asked for: under CGI, a request's Proxy header arrives as
    // HTTP_PROXY.
    return {firstSet("http_proxy"), firstSet("https_proxy", "HTTPS_PROXY"), firstSet("all_proxy", "ALL_PROXY"),
            firstSet("no_proxy", "NO_PROXY")};
}

QNetworkProxy proxyFromEnvironment(const QUrl& url, const ProxyEnvironment& environment)
{
    const QNetworkProxy none(QNetworkProxy::NoProxy);
    const QString scheme = url.scheme().toLower();
    QString value;
    if (scheme == QLatin1String("http"))
        value = environment.httpProxy;
    else if (scheme == QLatin1String("https"))
        value = environment.httpsProxy;
    else
        return none;
    if (value.isEmpty())
        value = environment.allProxy;
    if (value.isEmpty() || url.host().isEmpty() || namedIn(url, environment.noProxy))
        return none;
    return parseProxy(value);
}

} // namespace quorix
