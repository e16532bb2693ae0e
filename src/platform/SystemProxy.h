#pragma once

namespace quorix {

// Makes the platform's proxy settings Qt's application-wide proxy choice, so that
// QNetworkProxyFactory::proxyForQuery answers for a URL as the platform's other programs choose:
// the system's settings on Windows (WinHTTP and the Internet Options, PAC scripts included), the
// environment on Linux (http_proxy, https_proxy, all_proxy, no_proxy; platform/ProxyEnvironment.h).
void useSystemProxies();

} // namespace quorix
