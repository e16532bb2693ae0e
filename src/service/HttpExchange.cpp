#include "service/HttpExchange.h"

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
    const int port = url.port();
    if (port != -1 && port != (isHttps(url) ? 443 : 80))
        host += ':' + QByteArray::number(port);
    return host;
}

} // namespace

HttpExchange::HttpExchange(HttpRequest request, Limits limits, QObject* parent)
    : QObject(parent)
    , m_request(std::move(request))
    , m_limits(limits)
    , m_stallTimer(new QTimer(this))
    , m_parser(limits.maxBodyBytes)
{
    m_stallTimer->setSingleShot(true);
    m_stallTimer->setInterval(m_limits.stallTimeout);
    connect(m_stallTimer, &QTimer::timeout, this, &HttpExchange::onStalled);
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
    const QUrl& url = m_request.url;
    if (isHttps(url)) {
        if (!QSslSocket::supportsSsl()) {
            fail(QStringLiteral("TLS is not available on this system"));
            return;
        }
        auto* socket = new QSslSocket(this);
        m_socket = socket;
        connect(socket, &QSslSocket::encrypted, this, &HttpExchange::onConnected);
        socket->connectToHostEncrypted(url.host(), quint16(url.port(443)));
    } else {
        m_socket = new QTcpSocket(this);
        connect(m_socket, &QTcpSocket::connected, this, &HttpExchange::onConnected);
    }
    // Any traffic in either direction shows the exchange is alive.
    connect(m_socket, &QTcpSocket::bytesWritten, m_stallTimer, qOverload<>(&QTimer::start));
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpExchange::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &HttpExchange::onPeerClosed);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &HttpExchange::onSocketError);
    m_stallTimer->start();
    if (!isHttps(url))
        m_socket->connectToHost(url.host(), quint16(url.port(80)));
}

void HttpExchange::abort()
{
    m_done = true;
    m_stallTimer->stop();
    if (m_socket) {
        disconnect(m_socket, nullptr, this, nullptr);
        disconnect(m_socket, nullptr, m_stallTimer, nullptr);
        m_socket->abort();
    }
}

void HttpExchange::onConnected()
{
    m_stallTimer->start();
    m_socket->write(wireBytes(m_request));
}

void HttpExchange::onReadyRead()
{
    if (m_done)
        return;
    m_stallTimer->start();
    switch (m_parser.feed(m_socket->readAll())) {
    case HttpAnswerParser::State::Reading:
        return;
    case HttpAnswerParser::State::Complete:
        finish();
        return;
    case HttpAnswerParser::State::Failed:
        fail(m_parser.error());
        return;
    }
}

void HttpExchange::onPeerClosed()
{
    if (m_done)
        return;
    // Whatever arrived with the close still belongs to the answer.
    if (m_socket->bytesAvailable() > 0)
        onReadyRead();
    if (m_done)
        return;
    if (m_parser.closed() == HttpAnswerParser::State::Complete)
        finish();
    else
        fail(m_parser.error());
}

void HttpExchange::onSocketError()
{
    if (m_socket->error() == QAbstractSocket::RemoteHostClosedError)
        onPeerClosed();
    else if (!m_done)
        fail(m_socket->errorString());
}

void HttpExchange::onStalled()
{
    fail(QStringLiteral("Network timeout: nothing received from the service for %1")
             .arg(describeTimeout(m_limits.stallTimeout)));
}

void HttpExchange::finish()
{
    const HttpAnswer answer = m_parser.answer();
    abort();
    emit answered(answer);
}

void HttpExchange::fail(const QString& message)
{
    abort();
    emit failed(message);
}

} // namespace quorix
