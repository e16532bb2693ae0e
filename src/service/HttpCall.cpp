#include "service/HttpCall.h"

#include "common/WebAddress.h"
#include "service/ApiError.h"

#include <QCoreApplication>

#include <utility>

namespace quorix {
namespace {

bool isFollowedRedirect(const QByteArray& method, int status)
{
    if (method == "GET")
        return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    // A POST follows only "see other", which turns it into a GET without its body.
    return method == "POST" && status == 303;
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && webPort(a) == webPort(b);
}

// The headers that carry the account or the device: they go to the service's own origin only.
bool isCredential(const QByteArray& name)
{
    return name.compare("token", Qt::CaseInsensitive) == 0 || name.compare("deviceCode", Qt::CaseInsensitive) == 0;
}

std::optional<QString> invalidHeader(const HeaderList& headers)
{
    for (const auto& [name, value] : headers) {
        if (value.contains('\r') || value.contains('\n') || value.contains('\0'))
            return HttpCall::tr("The header \"%1\" holds a line break or NUL and cannot be sent")
                .arg(QString::fromLatin1(name));
    }
    return std::nullopt;
}

} // namespace

QFuture<HttpAnswer> HttpCall::send(HttpRequest request, HttpExchange::Limits limits)
{
    auto* call = new HttpCall(std::move(request), limits);
    QFuture<HttpAnswer> future = call->_promise.future();
    call->_promise.start();
    if (const auto problem = invalidHeader(call->_request.headers)) {
        call->fail(*problem);
    } else {
        if (limits.totalTimeout > std::chrono::milliseconds::zero()) {
            call->_total = new QTimer(call);
            call->_total->setSingleShot(true);
            connect(call->_total, &QTimer::timeout, call, &HttpCall::onTotalTimeout);
            call->_total->start(limits.totalTimeout);
        }
        call->sendCurrent();
    }
    return future;
}

// Parented to the application so a call still in flight at exit is freed with it.
HttpCall::HttpCall(HttpRequest request, HttpExchange::Limits limits)
    : QObject(QCoreApplication::instance())
    , _request(std::move(request))
    , _limits(limits)
{
}

void HttpCall::sendCurrent()
{
    _visited.insert(_request.url.adjusted(QUrl::RemoveFragment));
    if (_exchange)
        _exchange->deleteLater(); // the previous hop's, already closed
    _exchange = new HttpExchange(_request, _limits, this);
    connect(_exchange, &HttpExchange::answered, this, &HttpCall::onAnswered);
    connect(_exchange, &HttpExchange::failed, this, &HttpCall::onExchangeFailed);
    _exchange->start();
}

void HttpCall::onAnswered(const HttpAnswer& answer)
{
    _wentOut = true;
    if (isFollowedRedirect(_request.method, answer.status))
        followRedirect(answer.header("Location"));
    else
        succeed(answer);
}

void HttpCall::followRedirect(const QByteArray& location)
{
    if (location.isEmpty()) {
        fail(HttpCall::tr("Redirect without a Location header"));
        return;
    }
    if (_redirects >= kMaxRedirects) {
        fail(HttpCall::tr("Too many redirects: more than %1 in a row").arg(kMaxRedirects));
        return;
    }
    const QUrl target =
        _request.url.resolved(QUrl::fromEncoded(location, QUrl::TolerantMode)).adjusted(QUrl::RemoveFragment);
    if (!isWebAddress(target)) {
        fail(HttpCall::tr("Redirect to an unsupported address: %1").arg(QString::fromLatin1(location)));
        return;
    }
    if (_request.url.scheme() == QLatin1String("https") && target.scheme() == QLatin1String("http")) {
        fail(HttpCall::tr("Redirect from HTTPS to HTTP refused: %1").arg(target.toString(QUrl::FullyEncoded)));
        return;
    }
    if (_visited.contains(target)) {
        fail(HttpCall::tr("Redirect loop: %1 was already visited").arg(target.toString(QUrl::FullyEncoded)));
        return;
    }

    ++_redirects;
    // As browsers and curl do: another scheme, host or port gets none of the credentials, and the
    // rest of the chain neither.
    if (!sameOrigin(_request.url, target) &&
        _request.headers.removeIf([](const auto& header) { return isCredential(header.first); }) > 0)
        _credentialsDropped = true;
    if (_request.method == "POST") {
        _request.method = "GET";
        _request.body.clear();
        _request.headers.removeIf([](const auto& header) { return header.first.toLower() == "content-type"; });
    }
    _request.url = target;
    sendCurrent();
}

void HttpCall::succeed(const HttpAnswer& answer)
{
    HttpAnswer final = answer;
    final.credentialsDropped = _credentialsDropped;
    _promise.addResult(std::move(final));
    _promise.finish();
    finishCall();
}

void HttpCall::onExchangeFailed(const QString& message, bool requestWritten)
{
    _wentOut = _wentOut || requestWritten;
    fail(message);
}

void HttpCall::onTotalTimeout()
{
    _wentOut = _wentOut || (_exchange && _exchange->requestWritten());
    fail(HttpCall::tr("Network timeout: no complete answer from the service within %1")
             .arg(describeDuration(_limits.totalTimeout)));
}

void HttpCall::fail(const QString& message)
{
    // Once a request has gone out in full (a redirect's answer says it had), the service may have
    // acted on it: whoever shows the failure must not say that nothing happened.
    _promise.setException(std::make_exception_ptr(_wentOut ? ApiError::afterSend(message) : ApiError(message)));
    _promise.finish();
    finishCall();
}

void HttpCall::finishCall()
{
    if (_total)
        _total->stop();
    if (_exchange)
        _exchange->abort();
    // The exchange, a child, goes with the call; nothing is kept for reuse.
    deleteLater();
}

} // namespace quorix
