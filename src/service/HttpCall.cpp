#include "service/HttpCall.h"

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

std::optional<QString> invalidHeader(const HeaderList& headers)
{
    for (const auto& [name, value] : headers) {
        if (value.contains('\r') || value.contains('\n') || value.contains('\0'))
            return QStringLiteral("The header \"%1\" holds a line break or NUL and cannot be sent")
                .arg(QString::fromLatin1(name));
    }
    return std::nullopt;
}

} // namespace

QFuture<HttpAnswer> HttpCall::send(HttpRequest request, HttpExchange::Limits limits)
{
    auto* call = new HttpCall(std::move(request), limits);
    QFuture<HttpAnswer> future = call->m_promise.future();
    call->m_promise.start();
    if (const auto problem = invalidHeader(call->m_request.headers))
        call->fail(*problem);
    else
        call->sendCurrent();
    return future;
}

// Parented to the application so a call still in flight at exit is freed with it.
HttpCall::HttpCall(HttpRequest request, HttpExchange::Limits limits)
    : QObject(QCoreApplication::instance())
    , m_request(std::move(request))
    , m_limits(limits)
{
}

void HttpCall::sendCurrent()
{
    m_visited.insert(m_request.url.adjusted(QUrl::RemoveFragment));
    if (m_exchange)
        m_exchange->deleteLater(); // the previous hop's, already closed
    m_exchange = new HttpExchange(m_request, m_limits, this);
    connect(m_exchange, &HttpExchange::answered, this, &HttpCall::onAnswered);
    connect(m_exchange, &HttpExchange::failed, this, &HttpCall::fail);
    m_exchange->start();
}

void HttpCall::onAnswered(const HttpAnswer& answer)
{
    if (isFollowedRedirect(m_request.method, answer.status))
        followRedirect(answer.header("Location"));
    else
        succeed(answer);
}

void HttpCall::followRedirect(const QByteArray& location)
{
    if (location.isEmpty()) {
        fail(QStringLiteral("Redirect without a Location header"));
        return;
    }
    if (m_redirects >= kMaxRedirects) {
        fail(QStringLiteral("Too many redirects: more than %1 in a row").arg(kMaxRedirects));
        return;
    }
    const QUrl target =
        m_request.url.resolved(QUrl::fromEncoded(location, QUrl::TolerantMode)).adjusted(QUrl::RemoveFragment);
    const QString scheme = target.scheme();
    if (!target.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        fail(QStringLiteral("Redirect to an unsupported address: %1").arg(QString::fromLatin1(location)));
        return;
    }
    if (m_request.url.scheme() == QLatin1String("https") && scheme == QLatin1String("http")) {
        fail(QStringLiteral("Redirect from HTTPS to HTTP refused: %1").arg(target.toString(QUrl::FullyEncoded)));
        return;
    }
    if (m_visited.contains(target)) {
        fail(QStringLiteral("Redirect loop: %1 was already visited").arg(target.toString(QUrl::FullyEncoded)));
        return;
    }

    ++m_redirects;
    if (m_request.method == "POST") {
        m_request.method = "GET";
        m_request.body.clear();
        m_request.headers.removeIf([](const auto& header) { return header.first.toLower() == "content-type"; });
    }
    m_request.url = target;
    sendCurrent();
}

void HttpCall::succeed(const HttpAnswer& answer)
{
    m_promise.addResult(answer);
    m_promise.finish();
    finishCall();
}

void HttpCall::fail(const QString& message)
{
    m_promise.setException(std::make_exception_ptr(ApiError(message)));
    m_promise.finish();
    finishCall();
}

void HttpCall::finishCall()
{
    if (m_exchange)
        m_exchange->abort();
    // The exchange, a child, goes with the call; nothing is kept for reuse.
    deleteLater();
}

} // namespace quorix
