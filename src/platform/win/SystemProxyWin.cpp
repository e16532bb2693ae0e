#include "platform/SystemProxy.h"

#include <QNetworkProxyFactory>

namespace quorix {

void useSystemProxies()
{
    // Qt's system query on Windows reads WinHTTP's and the Internet Options' settings, automatic
    // detection and PAC scripts included, per URL.
    QNetworkProxyFactory::setUseSystemConfiguration(true);
}

} // namespace quorix
