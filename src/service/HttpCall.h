#pragma once

#include "service/ApiClient.h"

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QSet>
#include <QUrl>

#include <chrono>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace quorix {

struct HttpRequest
{
    QByteArray method; // "GET" or "POST"
    QUrl url;
    HeaderList headers; // in wire order; a body's "Content-Type" is one of them
    QByteArray body;
};

struct HttpAnswer
{
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};

// One exchange with the service on its own HTTP client: sends the request, follows redirects by hand,
// reads the whole answer and then deletes the client, which drops its connection. Nothing is retried.
class HttpCall final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HttpCall)
public:
    // Takes ownership of client. The future fails with ApiError on a transport failure, a refused
    // redirect, or when nothing has been transferred for stallTimeout.
    static QFuture<HttpAnswer>
    send(QNetworkAccessManager* client, HttpRequest request, std::chrono::milliseconds stallTimeout);

    static constexpr int kMaxRedirects = 5;

private:
    HttpCall(QNetworkAccessManager* client, HttpRequest request, std::chrono::milliseconds stallTimeout);

    void sendCurrent();
    void onFinished();
    void onStalled();
    // Follows a redirect the rules allow, or fails the call when the chain must end.
    void followRedirect(const QByteArray& location);
    void succeed(HttpAnswer answer);
    void fail(const QString& message);
    void finishCall();

    QNetworkAccessManager* m_client;
    HttpRequest m_request;
    std::chrono::milliseconds m_stallTimeout;
    QTimer* m_stallTimer;
    QNetworkReply* m_reply = nullptr;
    QPromise<HttpAnswer> m_promise;
    QSet<QUrl> m_visited;
    int m_redirects = 0;
};

} // namespace quorix
