#pragma once

#include "common/Limits.h"
#include "service/HttpAnswerParser.h"
#include "service/HttpMessage.h"

#include <QObject>
#include <QString>

#include <chrono>

class QTcpSocket;
class QTimer;

namespace quorix {

class ConnectRace;

// One request and its answer on a connection of its own: finds the proxy for the address, connects
// (racing the host's addresses, with a bound of its own), opens a CONNECT tunnel through an HTTP
// proxy for https, starts TLS with the platform's verification, writes the request once, reads one
// answer, then drops the connection. Nothing is ever sent twice: a connection that closes before the
// answer is complete fails the exchange. Qt's own HTTP stack quietly sends a request again when its
// connection closes before any answer byte, which for the start request would open a second rental
// session on the service.
class HttpExchange final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HttpExchange)
public:
    struct Limits
    {
        std::chrono::milliseconds stallTimeout; // fails when nothing moves for this long
        qint64 maxBodyBytes;                    // fails when the answer's body would pass this
        // Name look-up and connection together (to the proxy, when there is one).
        std::chrono::milliseconds connectTimeout = limits::kConnectTime;
        // The whole call, redirects included (applied by HttpCall); zero: no bound.
        std::chrono::milliseconds totalTimeout = std::chrono::milliseconds::zero();
        // Once the request is written in full, wait for the answer as long as the connection lives:
        // no stall rule, TCP keep-alive, only totalTimeout.
        bool waitsForAnswer = false;
    };

    HttpExchange(HttpRequest request, Limits limits, QObject* parent = nullptr);
    ~HttpExchange() override;

    // Connects and sends. Exactly one of answered() or failed() follows, unless abort() comes first.
    void start();
    // Drops the connection at once; neither signal follows.
    void abort();
    // Whether the whole request has been handed to the connection: from then on the service may act
    // on it, whatever happens to the answer.
    bool requestWritten() const { return _phase >= Phase::Answering; }

    // The request as it goes on the wire: request line, Host, the given headers in order, then
    // Content-Length when there is a body, and "Connection: close". The target is the path and query,
    // or the whole URL (absolute form) for a request sent to an HTTP proxy.
    static QByteArray wireBytes(const HttpRequest& request, bool absoluteTarget = false);

signals:
    void answered(const quorix::HttpAnswer& answer);
    // requestWritten: the request had gone out in full, so the service may have acted on it.
    void failed(const QString& message, bool requestWritten);

private:
    enum class Phase { Connecting, Tunnelling, Securing, Sending, Answering };

    void onConnected(QTcpSocket* socket);
    void openTunnel();
    void readTunnelAnswer();
    void startTls();
    void sendRequest();
    void onBytesWritten(qint64 bytes);
    void onReadyRead();
    void onPeerClosed();
    void onSocketError();
    void onStalled();
    void finish();
    void fail(const QString& message);
    void touch();

    HttpRequest _request;
    Limits _limits;
    ConnectRace* _race = nullptr;
    QTcpSocket* _socket = nullptr;
    QTimer* _stallTimer;
    HttpAnswerParser _parser;
    Phase _phase = Phase::Connecting;
    bool _viaHttpProxy = false;
    QString _proxyHost;
    QByteArray _proxyAuthorization;
    QByteArray _tunnelHead;
    qint64 _bytesToWrite = 0;
    bool _done = false;
};

} // namespace quorix
