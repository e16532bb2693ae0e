#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QQueue>
#include <QSslConfiguration>
#include <QString>

#include <QHostAddress>

#include <chrono>
#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace quorix::test {

// One request as the server read it off the wire.
struct RecordedRequest
{
    int connection = -1; // index into LoopbackServer::connections()
    QByteArray method;
    QByteArray target;                            // path and query exactly as sent
    QList<QPair<QByteArray, QByteArray>> headers; // in wire order, names as sent
    QByteArray body;
    QByteArray raw; // request line, headers and body

    // The first header of that name (case-insensitive); empty when absent.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    QList<QByteArray> headerNames() const; // lower case, wire order
};

// What the server does with one request.
struct CannedAnswer
{
    enum class Kind { Send, Stall, Drop, Endless, Trickle };
    Kind kind = Kind::Send;
    QByteArray raw;          // bytes written for Send, the head for Endless and Trickle
    bool closeAfter = false; // close the connection after writing
    QByteArray filler;       // written again and again for Endless, a byte at a time for Trickle
    std::chrono::milliseconds delay{0}; // before Send writes; between two bytes of Trickle

    // A complete answer with Content-Length; contentType left out when empty.
    static CannedAnswer http(int status,
                             const QByteArray& body,
                             const QByteArray& contentType = "application/json",
                             const QList<QPair<QByteArray, QByteArray>>& extraHeaders = {});
    static CannedAnswer redirect(int status, const QByteArray& location);
    static CannedAnswer rawBytes(const QByteArray& bytes, bool closeAfter = false);
    static CannedAnswer stall(); // read the request and never answer
    static CannedAnswer drop();  // close the connection without a byte of answer
    // These bytes, then the same filler over and over until the client goes (an answer that never ends).
    static CannedAnswer endless(const QByteArray& head, const QByteArray& filler);
    // This answer, written only after the delay (a slow service).
    static CannedAnswer delayed(const CannedAnswer& answer, std::chrono::milliseconds delay);
    // The head at once, then the body one byte per interval, never finished (an answer that trickles).
    static CannedAnswer trickle(const QByteArray& head, std::chrono::milliseconds interval);
};

// A scriptable HTTP/1.1 server on 127.0.0.1 for transport tests: answers come from a queue, then from
// a handler (default: 404). It records every request's raw bytes and, per connection, who closed it.
// It never closes a connection on its own unless told to, so the tests can see the client close it.
class LoopbackServer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoopbackServer)
public:
    using Handler = std::function<CannedAnswer(const RecordedRequest&)>;

    struct Connection
    {
        QTcpSocket* socket = nullptr;
        QByteArray buffer;
        bool closedByClient = false;
        bool closedByServer = false;
        bool isOpen() const { return !closedByClient && !closedByServer; }
    };

    explicit LoopbackServer(QObject* parent = nullptr);
    // On another loopback address (e.g. ::1) or a given port.
    LoopbackServer(const QHostAddress& address, quint16 port, QObject* parent = nullptr);
    // An HTTPS server with the given certificate and key (origin() then begins with "https").
    explicit LoopbackServer(const QSslConfiguration& tls, QObject* parent = nullptr);
    ~LoopbackServer() override;

    bool isListening() const;
    quint16 port() const;
    QString origin() const;                 // "http://127.0.0.1:<port>" or https
    QString url(const QString& path) const; // origin + path

    void setHandler(Handler handler);
    void enqueue(const CannedAnswer& answer);

    const QList<RecordedRequest>& requests() const { return _requests; }
    const QList<Connection>& connections() const { return _connections; }
    int openConnectionCount() const;
    // True when at least one connection was made and the client closed every one of them.
    bool allClosedByClient() const;

signals:
    void requestReceived();

private:
    void onNewConnection();
    void onReadyRead(int index);
    void onDisconnected(int index);
    bool takeRequest(int index);
    void answer(int index, const RecordedRequest& request);
    void keepWriting(QTcpSocket* socket, const QByteArray& filler);

    void listen(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0);

    QTcpServer* _server = nullptr;
    bool _tls;
    Handler _handler;
    QQueue<CannedAnswer> _queue;
    QList<RecordedRequest> _requests;
    QList<Connection> _connections;
};

// A listening socket whose queue of connections is full and never accepted from: a connection to it
// never completes, as to an address whose route is broken (the kernel drops the handshake).
class BlackHoleListener final
{
    Q_DISABLE_COPY_MOVE(BlackHoleListener)
public:
    explicit BlackHoleListener(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0);
    ~BlackHoleListener();

    // False when the address cannot be listened on or the queue did not fill.
    bool isReady() const { return _ready; }
    quint16 port() const;

private:
    QTcpServer* _server;
    QList<QTcpSocket*> _fillers;
    bool _ready = false;
};

// An HTTP proxy on 127.0.0.1 for CONNECT tunnels: records each CONNECT head, opens the tunnel to the
// target and passes bytes both ways, or answers 407 when it asks for a password.
class LoopbackTunnelProxy final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoopbackTunnelProxy)
public:
    explicit LoopbackTunnelProxy(QObject* parent = nullptr);

    quint16 port() const;
    void setAsksForPassword(bool asks) { _asksForPassword = asks; }
    const QList<QByteArray>& connectHeads() const { return _heads; } // request line and headers

private:
    void onNewConnection();

    QTcpServer* _server;
    bool _asksForPassword = false;
    QList<QByteArray> _heads;
};

} // namespace quorix::test
