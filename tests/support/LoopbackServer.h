#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QQueue>
#include <QSslConfiguration>
#include <QString>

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
    enum class Kind { Send, Stall, Drop, Endless };
    Kind kind = Kind::Send;
    QByteArray raw;          // bytes written for Send, the head for Endless
    bool closeAfter = false; // close the connection after writing
    QByteArray filler;       // written again and again for Endless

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

    void listen();

    QTcpServer* _server = nullptr;
    bool _tls;
    Handler _handler;
    QQueue<CannedAnswer> _queue;
    QList<RecordedRequest> _requests;
    QList<Connection> _connections;
};

} // namespace quorix::test
