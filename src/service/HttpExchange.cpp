#include "service/HttpExchange.h"

#include "common/WebAddress.h"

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

QString describeTimeout(std::chrono::milliseconds timeout)
{
    if (timeout.count() % 1000 == 0)
        return QStringLiteral("%1 seconds").arg(timeout.count() / 1000);
    return QStringLiteral("%1 ms").arg(timeout.count());
}

QByteArray hostHeader(const QUrl& url)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']'; // an IPv6 literal
    // The port only where it is not the scheme's own, as browsers write it.
    if (url.port() != -1 && url.port() != webPort(url.adjusted(QUrl::RemovePort)))
        host += ':' + QByteArray::number(url.port());
    return host;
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

QByteArray HttpExchange::wireBytes(const HttpRequest& request)
{
    QByteArray target = request.url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (request.url.hasQuery())
        target += '?' + request.url.query(QUrl::FullyEncoded).toLatin1();

    QByteArray bytes = request.method + ' ' + target + " HTTP/1.1\r\n";
    for (const auto& [name, value] : request.headers)
        bytes += name + ": " + value + "\r\n";
    bytes += "Host: " + hostHeader(request.url) + "\r\n";
    if (request.method != "GET" || !request.body.isEmpty())
        bytes += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\n";
    // One exchange per connection: the service may close as soon as it has answered.
    bytes += "Connection: close\r\n\r\n";
    return bytes + request.body;
}

void HttpExchange::start()
{
    const QUrl& url = _request.url;
    if (isHttps(url)) {
        if (!QSslSocket::supportsSsl()) {
            fail(QStringLiteral("TLS is not available on this system"));
            return;
        }
        auto* socket = new QSslSocket(this);
        _socket = socket;
        connect(socket, &QSslSocket::encrypted, this, &HttpExchange::onConnected);
    } else {
        _socket = new QTcpSocket(this);
        connect(_socket, &QTcpSocket::connected, this, &HttpExchange::onConnected);
    }
    // Any traffic in either direction shows the exchange is alive.
    connect(_socket, &QTcpSocket::bytesWritten, _stallTimer, qOverload<>(&QTimer::start));
    connect(_socket, &QTcpSocket::readyRead, this, &HttpExchange::onReadyRead);
    connect(_socket, &QTcpSocket::disconnected, this, &HttpExchange::onPeerClosed);
    connect(_socket, &QTcpSocket::errorOccurred, this, &HttpExchange::onSocketError);
    _stallTimer->start();
    // Connected last: a connection can fail before connectToHost returns, and that error must find its
    // handler rather than wait out the stall timer.
    if (auto* socket = qobject_cast<QSslSocket*>(_socket))
        socket->connectToHostEncrypted(url.host(), quint16(webPort(url)));
    else
        _socket->connectToHost(url.host(), quint16(webPort(url)));
}

void HttpExchange::abort()
{
    _done = true;
    _stallTimer->stop();
    if (_socket) {
        disconnect(_socket, nullptr, this, nullptr);
        disconnect(_socket, nullptr, _stallTimer, nullptr);
        _socket->abort();
    }
}

void HttpExchange::onConnected()
{
    _stallTimer->start();
    _socket->write(wireBytes(_request));
}

void HttpExchange::onReadyRead()
{
    if (_done)
        return;
    _stallTimer->start();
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
    if (_done)
        return;
    if (_parser.closed() == HttpAnswerParser::State::Complete)
        finish();
    else
        fail(_parser.error());
}

void HttpExchange::onSocketError()
{
    if (_socket->error() == QAbstractSocket::RemoteHostClosedError)
        onPeerClosed();
    else if (!_done)
        fail(_socket->errorString());
}

void HttpExchange::onStalled()
{
    fail(QStringLiteral("Network timeout: nothing received from the service for %1")
             .arg(describeTimeout(_limits.stallTimeout)));
}

void HttpExchange::finish()
{
    const HttpAnswer answer = _parser.answer();
    abort();
    emit answered(answer);
}

void HttpExchange::fail(const QString& message)
{
    abort();
    emit failed(message);
}

} // namespace quorix
