#pragma once

#include "common/Limits.h"
#include "service/HttpExchange.h"
#include "service/HttpMessage.h"

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QTimer>
#include <QSet>
#include <QUrl>

namespace quorix {

// One call to the service, the per-call HTTP client: sends the request on an exchange of its own,
// follows redirects by hand (each hop on a new connection), and hands back the final answer. Deletes
// itself when the call ends, dropping its connection. Nothing is retried.
class HttpCall final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HttpCall)
public:
    // The future fails with ApiError on a transport failure, a refused redirect, an answer over the
    // size limit, when nothing has moved for the stall timeout, or when the call passes its total
    // bound. A failure after a request of the call had gone out in full is ApiError::afterSend: the
    // service may have acted on it.
    static QFuture<HttpAnswer> send(HttpRequest request, HttpExchange::Limits limits);

    static constexpr int kMaxRedirects = limits::kRedirects;

private:
    HttpCall(HttpRequest request, HttpExchange::Limits limits);

    void sendCurrent();
    void onAnswered(const HttpAnswer& answer);
    // Follows a redirect the rules allow, or fails the call when the chain must end.
    void followRedirect(const QByteArray& location);
    void succeed(const HttpAnswer& answer);
    void onExchangeFailed(const QString& message, bool requestWritten);
    void onTotalTimeout();
    void fail(const QString& message);
    void finishCall();

    HttpRequest _request;
    HttpExchange::Limits _limits;
    HttpExchange* _exchange = nullptr;
    QTimer* _total = nullptr;
    QPromise<HttpAnswer> _promise;
    QSet<QUrl> _visited;
    int _redirects = 0;
    bool _credentialsDropped = false;
    bool _wentOut = false; // a request of this call was written in full
};

} // namespace quorix
