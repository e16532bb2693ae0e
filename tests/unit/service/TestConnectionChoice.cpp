// Which way a connection goes: the proxy the environment names for a URL (Linux's choice; the
// parser itself is the same on every platform), and the order a host's addresses are tried in.
#include "platform/ProxyEnvironment.h"
#include "service/ConnectRace.h"

#include <QTest>

using namespace quorix;

Q_DECLARE_METATYPE(ProxyEnvironment)

class TestConnectionChoice : public QObject
{
    Q_OBJECT
private slots:
    void proxyFromTheEnvironment_data()
    {
        QTest::addColumn<ProxyEnvironment>("environment");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected"); // "type host:port user:password" or "none"

        const ProxyEnvironment both{"http://web.lan:3128", "secure.lan:8443", {}, {}};
        QTest::newRow("http uses http_proxy") << both << "http://pics.example/a.png" << "http web.lan:3128 :";
        QTest::newRow("https uses https_proxy, scheme optional")
            << both << "https://api.example/malls" << "http secure.lan:8443 :";
        QTest::newRow("https_proxy alone: http goes direct")
            << ProxyEnvironment{{}, "secure.lan:8443", {}, {}} << "http://pics.example/a.png" << "none";
        QTest::newRow("https does not borrow http_proxy")
            << ProxyEnvironment{"web.lan:3128", {}, {}, {}} << "https://api.example/" << "none";
        QTest::newRow("all_proxy for a scheme without its own")
            << ProxyEnvironment{{}, {}, "socks5h://sock.lan", {}} << "https://api.example/" << "socks5 sock.lan:1080 :";
        QTest::newRow("credentials, default port")
            << ProxyEnvironment{{}, "http://ann:s%40cret@secure.lan", {}, {}} << "https://api.example/"
            << "http secure.lan:1080 ann:s@cret";
        QTest::newRow("another scheme means none")
            << ProxyEnvironment{{}, "https://secure.lan:443", {}, {}} << "https://api.example/" << "none";
        QTest::newRow("unreadable value means none")
            << ProxyEnvironment{{}, "http://", {}, {}} << "https://api.example/" << "none";

        const auto noProxy = [](const QString& list) { return ProxyEnvironment{"p.lan:1", "p.lan:1", {}, list}; };
        QTest::newRow("no_proxy: the name") << noProxy("localhost,api.example") << "https://api.example/" << "none";
        QTest::newRow("no_proxy: a subdomain") << noProxy("example") << "https://api.example/" << "none";
        QTest::newRow("no_proxy: leading dot") << noProxy(" .example ") << "https://api.example/" << "none";
        QTest::newRow("no_proxy: wildcard prefix") << noProxy("*.example") << "https://api.example/" << "none";
        QTest::newRow("no_proxy: a suffix that is no domain")
            << noProxy("ample") << "https://api.example/" << "http p.lan:1 :";
        QTest::newRow("no_proxy: case") << noProxy("API.Example") << "https://api.example/" << "none";
        QTest::newRow("no_proxy: with a port") << noProxy("api.example:8080") << "https://api.example/" << "none";
        QTest::newRow("no_proxy: star") << noProxy("*") << "http://pics.example/" << "none";
        QTest::newRow("no_proxy: an address") << noProxy("10.0.0.5") << "http://10.0.0.5/" << "none";
        QTest::newRow("no_proxy: a range") << noProxy("10.0.0.0/8") << "http://10.2.3.4:81/" << "none";
        QTest::newRow("no_proxy: outside the range") << noProxy("10.0.0.0/8") << "http://11.2.3.4/" << "http p.lan:1 :";
        QTest::newRow("no_proxy: IPv6 in brackets") << noProxy("[::1]") << "http://[::1]:81/" << "none";
        QTest::newRow("no_proxy: commas and white space together separate")
            << noProxy("other.example ,\t,\r\n\v\fapi.example,") << "https://api.example/" << "none";
        QTest::newRow("no_proxy: a no-break space does not separate")
            << noProxy(QStringLiteral("other.example\u00a0api.example")) << "https://api.example/" << "http p.lan:1 :";
        QTest::newRow("no_proxy: another host") << noProxy("other.example") << "https://api.example/"
                                                << "http p.lan:1 :";
        QTest::newRow("nothing set") << ProxyEnvironment{} << "https://api.example/" << "none";
    }
    void proxyFromTheEnvironment()
    {
        QFETCH(ProxyEnvironment, environment);
        QFETCH(QString, url);
        QFETCH(QString, expected);
        const QNetworkProxy proxy = proxyFromEnvironment(QUrl(url), environment);
        QString got = QStringLiteral("none");
        if (proxy.type() == QNetworkProxy::HttpProxy || proxy.type() == QNetworkProxy::Socks5Proxy) {
            got = QStringLiteral("%1 %2:%3 %4:%5")
                      .arg(proxy.type() == QNetworkProxy::HttpProxy ? "http" : "socks5", proxy.hostName())
                      .arg(proxy.port())
                      .arg(proxy.user(), proxy.password());
        } else {
            QCOMPARE(proxy.type(), QNetworkProxy::NoProxy);
        }
        QCOMPARE(got, expected);
    }

    void addressesAreTriedIPv6FirstAlternating_data()
    {
        QTest::addColumn<QStringList>("lookedUp");
        QTest::addColumn<QStringList>("tried");
        QTest::newRow("IPv4 listed first") << QStringList{"192.0.2.1", "192.0.2.2", "2001:db8::1", "2001:db8::2"}
                                           << QStringList{"2001:db8::1", "192.0.2.1", "2001:db8::2", "192.0.2.2"};
        QTest::newRow("more of one family") << QStringList{"2001:db8::1", "2001:db8::2", "2001:db8::3", "192.0.2.1"}
                                            << QStringList{"2001:db8::1", "192.0.2.1", "2001:db8::2", "2001:db8::3"};
        QTest::newRow("IPv4 only, duplicates dropped")
            << QStringList{"192.0.2.1", "192.0.2.1", "192.0.2.9"} << QStringList{"192.0.2.1", "192.0.2.9"};
    }
    void addressesAreTriedIPv6FirstAlternating()
    {
        QFETCH(QStringList, lookedUp);
        QFETCH(QStringList, tried);
        QList<QHostAddress> addresses;
        for (const QString& text : lookedUp)
            addresses.append(QHostAddress(text));
        QStringList order;
        for (const QHostAddress& address : ConnectRace::attemptOrder(addresses))
            order.append(address.toString());
        QCOMPARE(order, tried);
    }
};

QTEST_GUILESS_MAIN(TestConnectionChoice)
#include "TestConnectionChoice.moc"
