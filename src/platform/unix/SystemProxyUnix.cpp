#include "platform/ProxyEnvironment.h"
#include "platform/SystemProxy.h"

#include <QNetworkProxyFactory>

namespace quorix {
namespace {

// Qt's own choice on Linux goes through libproxy or reads http_proxy alone; programs on Linux follow
// the environment, https_proxy and no_proxy included.
class EnvironmentProxyFactory final : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override
    {
        // Queries without a URL come from plain sockets (none of the program's go anywhere by proxy).
        if (query.url().isEmpty())
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        return {proxyFromEnvironment(query.url(), _environment)};
    }

private:
    const ProxyEnvironment _environment = ProxyEnvironment::fromProcess();
};

} // namespace

void useSystemProxies()
{
    QNetworkProxyFactory::setApplicationProxyFactory(new EnvironmentProxyFactory);
}

} // namespace quorix
