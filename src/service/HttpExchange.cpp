/*
 * Carries one request over a connection of its own and ends by emitting answered or failed.
 * start() picks the route (straight to the host, through a SOCKS5 proxy, or to an HTTP proxy) and
 * a ConnectRace delivers the connected socket. From there _phase moves through Tunnelling (HTTPS
 * through an HTTP proxy), Securing (HTTPS) and Sending to Answering, driven by socket signals.
 * Received bytes go to the tunnel reader while Tunnelling and to the HttpAnswerParser otherwise.
 * finish() and fail() call abort() before they emit, which sets _done so that later socket events
 * are ignored.
 */
#include "service/HttpExchange.h"

#include "common/WebAddress.h"
#include "service/ConnectRace.h"
#include "service/ProxyLookup.h"

#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <utility>

namespace quorix {
namespace {

bool isHttps(const QUrl& url)
{
    return url.scheme() == QLatin1String("https");
}

// QUrl gives an IPv6 host without brackets; they are put back so its colons can't be mistaken for
// the one before a port: "::1" becomes "[::1]".
QByteArray bracketedHost(const QUrl& url)
{
    const QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    return host.contains(':') ? '[' + host + ']' : host; // an IPv6 literal
}

QByteArray hostHeader(const QUrl& url)
{
    QByteArray host = bracketedHost(url);
    // The port only where it is not the scheme's own, as browsers write it.
    if (url.port() != -1 && url.port() != webPort(url.adjusted(QUrl::RemovePort)))
        host += ':' + QByteArray::number(url.port());
    return host;
}

QString passwordMessage(const QString& proxyHost)
{
    return HttpExchange::tr("The proxy at %1 asks for a password").arg(proxyHost);
}

// The status of a proxy's answer head ("HTTP/1.1 200 Connection established"); 0 when it is none.
int headStatus(const QByteArray& head)
{
    // The status sits at a fixed place: in "HTTP/1.1 200" index 8 is the space and 9 to 11 are the
    // digits, hence the minimum of 12 bytes. The caller has already found the blank line, so a
    // line end exists.
    const QByteArray line = head.left(head.indexOf("\r\n"));
    if (!line.startsWith("HTTP/1.") || line.size() < 12 || line[8] != ' ')
        return 0;
    bool ok = false;
    const int status = line.mid(9, 3).toInt(&ok);
    return ok && status >= 100 && status <= 599 ? status : 0;
}

} // namespace

HttpExchange::HttpExchange(HttpRequest request, Limits limits, QObject* parent)
    : QObject(parent)
    , _request(std::move(request))
    , _limits(limits)
    , _stallTimer(new QTimer(this))
    , _parser(limits.maxBodyBytes)
{
    _stallTimer->setSingleShot(true);
    _stallTimer->setInterval(_limits.stallTimeout);
    connect(_stallTimer, &QTimer::timeout, this, &HttpExchange::onStalled);
}

HttpExchange::~HttpExchange()
{
    abort();
}

QByteArray HttpExchange::wireBytes(const HttpRequest& request, bool absoluteTarget)
{
    QByteArray target;
    if (absoluteTarget) {
        QUrl url = request.url.adjusted(QUrl::RemoveFragment | QUrl::RemoveUserInfo);
        if (url.path().isEmpty())
            url.setPath(QStringLiteral("/"));
        target = url.toEncoded();
    } else {
        target = request.url.path(QUrl::FullyEncoded).toLatin1();
        if (target.isEmpty())
            target = "/";
        if (request.url.hasQuery())
            target += '?' + request.url.query(QUrl::FullyEncoded).toLatin1();
    }

    // Host first, as HTTP asks.
    QByteArray bytes = request.method + ' ' + target + " HTTP/1.1\r\nHost: " + hostHeader(request.url) + "\r\n";
    for (const auto& [name, value] : request.headers)
        bytes += name + ": " + value + "\r\n";
    // A POST with an empty body still states "Content-Length: 0"; a GET without a body leaves the
    // field out.
    if (request.method != "GET" || !request.body.isEmpty())
        bytes += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\n";
    // One exchange per connection: the service may close as soon as it has answered.
    bytes += "Connection: close\r\n\r\n";
    return bytes + request.body;
}

// Connect to the signals before calling this: without TLS support it emits failed before
// returning.
void HttpExchange::start()
{
    const QUrl& url = _request.url;
    if (isHttps(url) && !QSslSocket::supportsSsl()) {
        fail(HttpExchange::tr("TLS is not available on this system"));
        return;
    }
    const QNetworkProxy proxy = proxyFor(url);
    ConnectRace::Settings settings{isHttps(url), _limits.connectTimeout, limits::kConnectAttemptDelay};
    if (proxy.type() == QNetworkProxy::Socks5Proxy)
        settings.socksProxy = proxy;
    _race = new ConnectRace(settings, this);
    connect(_race, &ConnectRace::connected, this, &HttpExchange::onConnected);
    connect(_race, &ConnectRace::failed, this, &HttpExchange::fail);

    // An HTTP proxy is itself the race's target, and the URL's host is named later, in CONNECT or
    // in the request line. With SOCKS5 the target stays the URL's host and the proxy travels in
    // the settings.
    if (proxy.type() == QNetworkProxy::HttpProxy || proxy.type() == QNetworkProxy::HttpCachingProxy) {
        _viaHttpProxy = true;
        _proxyHost = proxy.hostName();
        if (!proxy.user().isEmpty())
            _proxyAuthorization = "Basic " + (proxy.user() + u':' + proxy.password()).toUtf8().toBase64();
        _race->start(proxy.hostName(), proxy.port(), HttpExchange::tr("the proxy at %1").arg(_proxyHost));
    } else {
        _race->start(url.host(), quint16(webPort(url)), url.host());
    }
}

// May be called repeatedly: HttpCall aborts an exchange that has already ended, and the destructor
// does so again.
void HttpExchange::abort()
{
    _done = true;
    _stallTimer->stop();
    if (_race)
        _race->abort();
    if (_socket) {
        // Cut off before the socket is aborted, since aborting can emit disconnected.
        // sendRequest() and touch() don't look at _done, so this is also what keeps them from
        // running after the end.
        disconnect(_socket, nullptr, this, nullptr);
        _socket->abort();
    }
}

// Restarting the single-shot timer makes the limit measure silence, not total duration: with a
// limit of 30 s, traffic every 20 s keeps the exchange going.
void HttpExchange::touch()
{
    // Once a start or end has gone out, only the connection's end (or the call's own bound) stops it.
    if (_phase < Phase::Answering || !_limits.waitsForAnswer)
        _stallTimer->start();
}

void HttpExchange::onConnected(QTcpSocket* socket)
{
    _socket = socket;
    _socket->setParent(this);
    // The race is still emitting the signal that led here, so it is deleted later, not at once.
    _race->deleteLater();
    _race = nullptr;
    // A connection the network has lost is found even while nothing is sent on it.
    _socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    // Any traffic in either direction shows the exchange is alive.
    connect(_socket, &QTcpSocket::bytesWritten, this, &HttpExchange::onBytesWritten);
    connect(_socket, &QTcpSocket::readyRead, this, &HttpExchange::onReadyRead);
    connect(_socket, &QTcpSocket::disconnected, this, &HttpExchange::onPeerClosed);
    connect(_socket, &QTcpSocket::errorOccurred, this, &HttpExchange::onSocketError);
    touch();
    if (!isHttps(_request.url))
        sendRequest();
    else if (_viaHttpProxy)
        openTunnel();
    else
        startTls();
}

// Proxy credentials for HTTPS go into this head only; sendRequest() leaves them out of what passes
// through the tunnel.
void HttpExchange::openTunnel()
{
    _phase = Phase::Tunnelling;
    const QByteArray authority = bracketedHost(_request.url) + ':' + QByteArray::number(webPort(_request.url));
    QByteArray head = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
    if (!_proxyAuthorization.isEmpty())
        head += "Proxy-Authorization: " + _proxyAuthorization + "\r\n";
    _socket->write(head + "\r\n");
}

// The head may come in pieces, so it is gathered in _tunnelHead until its blank line; any 2xx
// status then opens the tunnel.
void HttpExchange::readTunnelAnswer()
{
    _tunnelHead += _socket->readAll();
    const qsizetype end = _tunnelHead.indexOf("\r\n\r\n");
    if (end < 0) {
        if (_tunnelHead.size() > limits::kHttpHeadBytes)
            fail(HttpExchange::tr("The proxy at %1 sent an answer head larger than the limit").arg(_proxyHost));
        return;
    }
    const int status = headStatus(_tunnelHead);
    if (status == 407) {
        fail(passwordMessage(_proxyHost));
    } else if (status < 200 || status > 299) {
        fail(
            HttpExchange::tr("The proxy at %1 refused to connect to %2 (%3)")
                .arg(_proxyHost, _request.url.host(),
                     status == 0 ? HttpExchange::tr("not an HTTP answer") : HttpExchange::tr("status %1").arg(status)));
    } else if (_tunnelHead.size() > end + 4) {
        // Nothing may come through the tunnel before the client's TLS greeting.
        fail(HttpExchange::tr("The proxy at %1 sent data before the tunnel was used").arg(_proxyHost));
    } else {
        startTls();
    }
}

void HttpExchange::startTls()
{
    _phase = Phase::Securing;
    auto* socket = qobject_cast<QSslSocket*>(_socket);
    connect(socket, &QSslSocket::encrypted, this, &HttpExchange::sendRequest);
    // Handshake traffic isn't reported by bytesWritten, which counts the application's own data,
    // so the encrypted bytes keep the stall timer going here.
    connect(socket, &QSslSocket::encryptedBytesWritten, this, &HttpExchange::touch);
    // Connected to an address, or a tunnel: the certificate is checked against the URL's host.
    socket->setPeerVerifyName(_request.url.host());
    socket->startClientEncryption();
}

void HttpExchange::sendRequest()
{
    _phase = Phase::Sending;
    // A copy, so the proxy's credentials don't end up in the stored request.
    HttpRequest request = _request;
    const bool forwarded = _viaHttpProxy && !isHttps(_request.url);
    if (forwarded && !_proxyAuthorization.isEmpty())
        request.headers.append({QByteArrayLiteral("Proxy-Authorization"), _proxyAuthorization});
    const QByteArray bytes = wireBytes(request, forwarded);
    // Set before the write, as onBytesWritten() counts down from it.
    _bytesToWrite = bytes.size();
    touch();
    _socket->write(bytes);
}

void HttpExchange::onBytesWritten(qint64 bytes)
{
    if (_done)
        return;
    if (_phase == Phase::Sending) {
        // A request of 1000 bytes reported as 600 and then 400 leaves 400, then 0, and only then
        // does the phase become Answering. Bytes of a CONNECT head aren't counted, as the phase is
        // Tunnelling then.
        _bytesToWrite -= bytes;
        if (_bytesToWrite <= 0)
            _phase = Phase::Answering;
    }
    touch();
    // The silence while the service works on its answer is allowed here, so the timer that ran
    // during sending must not fire.
    if (_phase == Phase::Answering && _limits.waitsForAnswer)
        _stallTimer->stop();
}

void HttpExchange::onReadyRead()
{
    if (_done)
        return;
    touch();
    if (_phase == Phase::Tunnelling) {
        readTunnelAnswer();
        return;
    }
    // The phase isn't checked: an answer that completes while the request is still being sent ends
    // the exchange as well.
    switch (_parser.feed(_socket->readAll())) {
    case HttpAnswerParser::State::Reading:
        return;
    case HttpAnswerParser::State::Complete:
        finish();
        return;
    case HttpAnswerParser::State::Failed:
        fail(_parser.error());
        return;
    }
}

void HttpExchange::onPeerClosed()
{
    if (_done)
        return;
    // Whatever arrived with the close still belongs to the answer.
    if (_socket->bytesAvailable() > 0)
        onReadyRead();
    // Reading the rest may have finished or failed the exchange; going on would report a second
    // outcome.
    if (_done)
        return;
    if (_phase == Phase::Tunnelling)
        fail(HttpExchange::tr("The proxy at %1 closed the connection before the tunnel was open").arg(_proxyHost));
    else if (_phase == Phase::Securing)
        fail(HttpExchange::tr("The connection was closed during the TLS handshake"));
    else if (_parser.closed() == HttpAnswerParser::State::Complete)
        finish();
    else
        fail(_parser.error());
}

// A close by the peer can be the regular end of an answer without a length, so onPeerClosed()
// decides; disconnected may follow and then finds _done set.
void HttpExchange::onSocketError()
{
    if (_socket->error() == QAbstractSocket::RemoteHostClosedError)
        onPeerClosed();
    else if (!_done)
        fail(_socket->errorString());
}

void HttpExchange::onStalled()
{
    fail(HttpExchange::tr("Network timeout: nothing received from the service for %1")
             .arg(describeDuration(_limits.stallTimeout)));
}

void HttpExchange::finish()
{
    const HttpAnswer answer = _parser.answer();
    abort();
    // A forwarding proxy's own refusal: the request never went further than the proxy.
    if (_viaHttpProxy && !isHttps(_request.url) && answer.status == 407) {
        // With false, HttpCall doesn't count this request as one the service may have acted on.
        emit failed(passwordMessage(_proxyHost), false);
        return;
    }
    // Emitted last, as the receiver may start the next hop and schedule this exchange for
    // deletion.
    emit answered(answer);
}

void HttpExchange::fail(const QString& message)
{
    // Taken before abort() so it describes the moment of failure; HttpCall uses it to choose
    // between ApiError and ApiError::afterSend.
    const bool written = requestWritten();
    abort();
    emit failed(message, written);
}

} // namespace quorix
