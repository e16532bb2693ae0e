#pragma once

#include "service/HttpAnswerParser.h"
#include "service/HttpMessage.h"

#include <QObject>
#include <QString>

#include <chrono>

class QTcpSocket;
class QTimer;

namespace quorix {

// One request and its answer on a connection of its own: connects (TLS with the platform's
// verification for https), writes the request once, reads one answer, then drops the connection.
// Nothing is ever sent twice: a connection that closes before the answer is complete fails the
// exchange. Qt's own HTTP stack quietly sends a request again when its connection closes before any
// answer byte, which for the start request would open a second rental session on the service.
class HttpExchange final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HttpExchange)
public:
    struct Limits
    {
        std::chrono::milliseconds stallTimeout; // fails when nothing moves for this long
        qint64 maxBodyBytes;                    // fails when the answer's body would pass this
    };

    HttpExchange(HttpRequest request, Limits limits, QObject* parent = nullptr);
    ~HttpExchange() override;

    // Connects and sends. Exactly one of answered() or failed() follows, unless abort() comes first.
    void start();
    // Drops the connection at once; neither signal follows.
    void abort();

    // The request as it goes on the wire: request line, the given headers in order, then Host,
    // Content-Length when there is a body, and "Connection: close".
    static QByteArray wireBytes(const HttpRequest& request);

signals:
    void answered(const quorix::HttpAnswer& answer);
    void failed(const QString& message);

private:
    void onConnected();
    void onReadyRead();
    void onPeerClosed();
    void onSocketError();
    void onStalled();
    void finish();
    void fail(const QString& message);

    HttpRequest _request;
    Limits _limits;
    QTcpSocket* _socket = nullptr;
    QTimer* _stallTimer;
    HttpAnswerParser _parser;
    bool _done = false;
};

} // namespace quorix
