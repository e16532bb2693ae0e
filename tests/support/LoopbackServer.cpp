/*
 * Plays the network's far side for client tests, on one event loop: a scripted HTTP or HTTPS
 * server, a listener on which connections hang, and a CONNECT proxy. In the scripted server, bytes
 * are gathered per connection, cut into complete requests, recorded, and answered from the queue
 * or else by the handler. Signal handlers find their connection by its index in _connections, so
 * entries must keep their positions. The flags in each entry record which side closed first, and
 * tests ask for that afterwards.
 */
#include "support/LoopbackServer.h"

#include <QHostAddress>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace quorix::test {
namespace {

// A status not listed still gets a non-empty phrase, so the status line keeps its three parts.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 407:
        return "Proxy Authentication Required";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

// The first match wins when a header is repeated. An absent header and one with an empty value
// both give an empty result; hasHeader() tells them apart.
QByteArray RecordedRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool RecordedRequest::hasHeader(const QByteArray& name) const
{
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Names keep their order of arrival and their repeats; lower case lets tests compare them whatever
// case the client sent.
QList<QByteArray> RecordedRequest::headerNames() const
{
    QList<QByteArray> names;
    for (const auto& header : headers)
        names.append(header.first.toLower());
    return names;
}

// Content-Length is computed from the body, 2 for "{}", so the client can tell where the answer
// ends while the connection stays open for another request. An empty content type leaves that
// header out.
CannedAnswer CannedAnswer::http(int status,
                                const QByteArray& body,
                                const QByteArray& contentType,
                                const QList<QPair<QByteArray, QByteArray>>& extraHeaders)
{
    QByteArray raw = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    if (!contentType.isEmpty())
        raw += "Content-Type: " + contentType + "\r\n";
    for (const auto& [name, value] : extraHeaders)
        raw += name + ": " + value + "\r\n";
    raw += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    return {Kind::Send, raw, false, {}};
}

CannedAnswer CannedAnswer::redirect(int status, const QByteArray& location)
{
    return http(status, {}, {}, {{"Location", location}});
}

// The bytes go out exactly as given, with no header added, so an answer can be malformed or cut
// short on purpose.
CannedAnswer CannedAnswer::rawBytes(const QByteArray& bytes, bool closeAfter)
{
    return {Kind::Send, bytes, closeAfter, {}};
}

CannedAnswer CannedAnswer::stall()
{
    return {Kind::Stall, {}, false, {}};
}

// No branch in answer() writes anything for this kind; closeAfter alone makes the connection end
// without a reply.
CannedAnswer CannedAnswer::drop()
{
    return {Kind::Drop, {}, true, {}};
}

CannedAnswer CannedAnswer::endless(const QByteArray& head, const QByteArray& filler)
{
    return {Kind::Endless, head, false, filler};
}

// Returns a changed copy. answer() treats the delay as a wait before sending for the Send kind
// only; for a trickle it is the interval between bytes.
CannedAnswer CannedAnswer::delayed(const CannedAnswer& answer, std::chrono::milliseconds delay)
{
    CannedAnswer later = answer;
    later.delay = delay;
    return later;
}

// The head goes out at once, then one byte per interval, so the client keeps seeing progress
// without the answer being finished by the server.
CannedAnswer CannedAnswer::trickle(const QByteArray& head, std::chrono::milliseconds interval)
{
    CannedAnswer answer{Kind::Trickle, head, false, "x"};
    answer.delay = interval;
    return answer;
}

LoopbackServer::LoopbackServer(QObject* parent)
    : QObject(parent)
    , _server(new QTcpServer(this))
    , _tls(false)
{
    listen();
}

LoopbackServer::LoopbackServer(const QHostAddress& address, quint16 port, QObject* parent)
    : QObject(parent)
    , _server(new QTcpServer(this))
    , _tls(false)
{
    listen(address, port);
}

// _server is set in the body because the configuration must be on the TLS server before listen()
// lets connections in.
LoopbackServer::LoopbackServer(const QSslConfiguration& tls, QObject* parent)
    : QObject(parent)
    , _tls(true)
{
    auto* server = new QSslServer(this);
    server->setSslConfiguration(tls);
    _server = server;
    listen();
}

// The default handler answers 404, so a request no test prepared for still gets a reply. A failure
// to bind is not reported here; isListening() shows it.
void LoopbackServer::listen(const QHostAddress& address, quint16 port)
{
    _handler = [](const RecordedRequest&) { return CannedAnswer::http(404, "{}"); };
    // Emitted once a connection is ready for use: for TLS, after its handshake.
    connect(_server, &QTcpServer::pendingConnectionAvailable, this, &LoopbackServer::onNewConnection);
    _server->listen(address, port);
}

// Cuts the sockets off first, so that none of their signals reaches a handler that uses
// _connections during teardown.
LoopbackServer::~LoopbackServer()
{
    for (Connection& connection : _connections) {
        if (connection.socket)
            disconnect(connection.socket, nullptr, this, nullptr);
    }
}

bool LoopbackServer::isListening() const
{
    return _server->isListening();
}

quint16 LoopbackServer::port() const
{
    return _server->serverPort();
}

QString LoopbackServer::origin() const
{
    return (_tls ? QStringLiteral("https") : QStringLiteral("http")) + QStringLiteral("://127.0.0.1:%1").arg(port());
}

QString LoopbackServer::url(const QString& path) const
{
    return origin() + path;
}

void LoopbackServer::setHandler(Handler handler)
{
    _handler = std::move(handler);
}

// Queued answers are used one per request, in order of arrival across all connections, and come
// before the handler. With two queued, the third request goes to the handler.
void LoopbackServer::enqueue(const CannedAnswer& answer)
{
    _queue.enqueue(answer);
}

int LoopbackServer::openConnectionCount() const
{
    int open = 0;
    for (const Connection& connection : _connections)
        open += connection.isOpen() ? 1 : 0;
    return open;
}

// False when nobody ever connected, so a test cannot pass on an empty list.
bool LoopbackServer::allClosedByClient() const
{
    if (_connections.isEmpty())
        return false;
    for (const Connection& connection : _connections) {
        if (!connection.closedByClient)
            return false;
    }
    return true;
}

void LoopbackServer::onNewConnection()
{
    while (QTcpSocket* socket = _server->nextPendingConnection()) {
        socket->setParent(this);
        const int index = int(_connections.size());
        _connections.append(Connection{socket, {}, false, false});
        connect(socket, &QTcpSocket::readyRead, this, [this, index] { onReadyRead(index); });
        connect(socket, &QTcpSocket::disconnected, this, [this, index] { onDisconnected(index); });
        // Data may have arrived before readyRead was connected, and no signal would report it
        // again.
        if (socket->bytesAvailable() > 0)
            onReadyRead(index);
    }
}

// One read may hold several requests or part of one, so requests are taken until none is complete.
// The loop also stops once the server has decided to close, leaving later requests unanswered.
void LoopbackServer::onReadyRead(int index)
{
    _connections[index].buffer += _connections[index].socket->readAll();
    while (!_connections[index].closedByServer && takeRequest(index)) {
    }
}

void LoopbackServer::onDisconnected(int index)
{
    Connection& connection = _connections[index];
    if (!connection.closedByServer)
        connection.closedByClient = true;
}

// Takes one complete request off the connection's buffer and answers it; false when none is complete.
bool LoopbackServer::takeRequest(int index)
{
    Connection& connection = _connections[index];
    const qsizetype headEnd = connection.buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return false;

    RecordedRequest request;
    request.connection = index;
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes.
    // value() gives an empty string where the request line has too few parts.
    const QList<QByteArray> lines = connection.buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        // The first colon separates name from value, so a port in a Host value is kept. Lines
        // without a name are skipped.
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon);
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("content-length", Qt::CaseInsensitive) == 0)
            contentLength = value.toLongLong();
    }
    // With the head ending at 100 and a Content-Length of 5, the request takes 109 bytes. Without
    // that header the body counts as empty. An incomplete request stays in the buffer and is
    // parsed anew on the next read.
    const qsizetype total = headEnd + 4 + contentLength;
    if (connection.buffer.size() < total)
        return false;

    request.raw = connection.buffer.left(total);
    request.body = request.raw.mid(headEnd + 4);
    connection.buffer.remove(0, total);
    // Recorded before it is answered and signalled last, so both the handler and a listener to the
    // signal find the request in the list.
    _requests.append(request);
    answer(index, request);
    emit requestReceived();
    return true;
}

void LoopbackServer::answer(int index, const RecordedRequest& request)
{
    const CannedAnswer canned = _queue.isEmpty() ? _handler(request) : _queue.dequeue();
    // Taken after the handler has run, as a connection added meanwhile could move the entries.
    Connection& connection = _connections[index];
    if (canned.kind == CannedAnswer::Kind::Stall)
        return;
    if (canned.kind == CannedAnswer::Kind::Send && canned.delay > std::chrono::milliseconds::zero()) {
        // The socket is the timer's context, so the write is dropped if the socket is destroyed
        // first. The lambda copies what it needs, because a reference to the entry could be stale
        // by then.
        QTimer::singleShot(canned.delay, connection.socket, [socket = connection.socket, canned] {
            socket->write(canned.raw);
            if (canned.closeAfter)
                socket->disconnectFromHost();
        });
        // Set now, not when the timer fires, so no further request on this connection is answered
        // during the delay.
        connection.closedByServer = canned.closeAfter;
        return;
    }
    if (canned.kind == CannedAnswer::Kind::Send)
        connection.socket->write(canned.raw);
    if (canned.kind == CannedAnswer::Kind::Trickle) {
        connection.socket->write(canned.raw);
        // Owned by the socket, so the trickle ends when the socket is destroyed.
        auto* timer = new QTimer(connection.socket);
        connect(timer, &QTimer::timeout, connection.socket,
                [socket = connection.socket, filler = canned.filler] { socket->write(filler); });
        timer->start(canned.delay);
    }
    if (canned.kind == CannedAnswer::Kind::Endless) {
        connection.socket->write(canned.raw);
        keepWriting(connection.socket, canned.filler);
    }
    if (canned.closeAfter) {
        // Set before closing, because the disconnected signal may come from within the call and
        // would otherwise be counted as the client's doing.
        connection.closedByServer = true;
        connection.socket->disconnectFromHost();
    }
}

// Writes up to a bound of 256 KiB and refills whenever the socket has sent some: from empty, a 64
// KiB filler is queued four times. The filler must not be empty, or the bound would never be
// reached.
void LoopbackServer::keepWriting(QTcpSocket* socket, const QByteArray& filler)
{
    // A little ahead of the client at all times, so the server never holds much itself.
    const auto topUp = [socket, filler] {
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 256 * 1024)
            socket->write(filler);
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
    topUp();
}

// Makes later connection attempts hang instead of being accepted or refused, by filling the
// listener's queue with its own connections. If listening fails or no attempt times out within 16
// tries, _ready is not set.
BlackHoleListener::BlackHoleListener(const QHostAddress& address, quint16 port)
    : _server(new QTcpServer)
{
    // Never taken from the queue, and the queue as short as the system allows.
    _server->setMaxPendingConnections(0);
    _server->setListenBacklogSize(0);
    if (!_server->listen(address, port))
        return;
    // Fill the queue until a connection no longer completes.
    for (int i = 0; i < 16 && !_ready; ++i) {
        auto* filler = new QTcpSocket;
        _fillers.append(filler);
        filler->connectToHost(address, _server->serverPort());
        // A wait that times out gives the attempt up; the connections before it keep the queue full.
        _ready = !filler->waitForConnected(300) && filler->error() == QAbstractSocket::SocketTimeoutError;
    }
}

// The fillers are kept until here because they are what holds the queue full.
BlackHoleListener::~BlackHoleListener()
{
    qDeleteAll(_fillers);
    delete _server;
}

quint16 BlackHoleListener::port() const
{
    return _server->serverPort();
}

LoopbackTunnelProxy::LoopbackTunnelProxy(QObject* parent)
    : QObject(parent)
    , _server(new QTcpServer(this))
{
    connect(_server, &QTcpServer::pendingConnectionAvailable, this, &LoopbackTunnelProxy::onNewConnection);
    _server->listen(QHostAddress::LocalHost, 0);
}

quint16 LoopbackTunnelProxy::port() const
{
    return _server->serverPort();
}

void LoopbackTunnelProxy::onNewConnection()
{
    while (QTcpSocket* client = _server->nextPendingConnection()) {
        client->setParent(this);
        auto buffer = std::make_shared<QByteArray>();
        // The head may arrive in pieces, so the handler's copies share one buffer that lives as
        // long as the connection.
        connect(client, &QTcpSocket::readyRead, this, [this, client, buffer] {
            if (client->property("tunnel").isValid())
                return; // the pipe below reads it
            *buffer += client->readAll();
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = buffer->left(end);
            // Refused requests are recorded as well, since this comes before the check.
            _heads.append(head);
            const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
            if (_asksForPassword || requestLine.value(0) != "CONNECT") {
                client->write(_asksForPassword ? "HTTP/1.1 407 Proxy Authentication Required\r\n"
                                                 "Proxy-Authenticate: Basic realm=\"test\"\r\nContent-Length: 0\r\n\r\n"
                                               : "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
                client->disconnectFromHost();
                return;
            }
            const QByteArray target = requestLine.value(1);
            const qsizetype colon = target.lastIndexOf(':');
            auto* upstream = new QTcpSocket(client);
            client->setProperty("tunnel", true);
            // Bytes that came in the same read as the head already belong to the tunnel and must
            // reach the target first.
            const QByteArray early = buffer->mid(end + 4);
            connect(upstream, &QTcpSocket::connected, client, [client, upstream, early] {
                client->write("HTTP/1.1 200 Connection established\r\n\r\n");
                upstream->write(early);
                connect(client, &QTcpSocket::readyRead, upstream, [client, upstream] { upstream->write(client->readAll()); });
                connect(upstream, &QTcpSocket::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
                // Forwards what arrived while the upstream was still connecting; the first handler
                // left it unread, and no new signal would announce it.
                upstream->write(client->readAll());
            });
            connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
            connect(client, &QTcpSocket::disconnected, upstream, &QTcpSocket::disconnectFromHost);
            upstream->connectToHost(QString::fromLatin1(target.left(colon)), quint16(target.mid(colon + 1).toUInt()));
        });
    }
}

} // namespace quorix::test
