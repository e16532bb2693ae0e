#include "service/HttpCall.h"

#include "service/ApiError.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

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

// Qt reports 4xx and 5xx answers as reply errors too; those are answers, not transport failures.
bool isHttpStatusError(QNetworkReply::NetworkError error)
{
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
           error == QNetworkReply::ProtocolInvalidOperationError ||
           (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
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

QString describeTimeout(std::chrono::milliseconds timeout)
{
    if (timeout.count() % 1000 == 0)
        return QStringLiteral("%1 seconds").arg(timeout.count() / 1000);
    return QStringLiteral("%1 ms").arg(timeout.count());
}

} // namespace

QFuture<HttpAnswer>
HttpCall::send(QNetworkAccessManager* client, HttpRequest request, std::chrono::milliseconds stallTimeout)
{
    auto* call = new HttpCall(client, std::move(request), stallTimeout);
    QFuture<HttpAnswer> future = call->m_promise.future();
    call->m_promise.start();
    if (const auto problem = invalidHeader(call->m_request.headers))
        call->fail(*problem);
    else
        call->sendCurrent();
    return future;
}

// Parented to the application so a call still in flight at exit is freed with it.
HttpCall::HttpCall(QNetworkAccessManager* client, HttpRequest request, std::chrono::milliseconds stallTimeout)
    : QObject(QCoreApplication::instance())
    , m_client(client)
    , m_request(std::move(request))
    , m_stallTimeout(stallTimeout)
    , m_stallTimer(new QTimer(this))
{
    m_client->setParent(this);
    m_stallTimer->setSingleShot(true);
    m_stallTimer->setInterval(m_stallTimeout);
    connect(m_stallTimer, &QTimer::timeout, this, &HttpCall::onStalled);
}

void HttpCall::sendCurrent()
{
    QNetworkRequest request(m_request.url);
    for (const auto& [name, value] : std::as_const(m_request.headers))
        request.setRawHeader(name, value);
    m_visited.insert(m_request.url.adjusted(QUrl::RemoveFragment));

    if (m_request.method == "GET")
        m_reply = m_client->get(request);
    else
        m_reply = m_client->sendCustomRequest(request, m_request.method, m_request.body);

    // Any traffic in either direction shows the exchange is alive.
    const auto keepAlive = [this] { m_stallTimer->start(); };
    connect(m_reply, &QNetworkReply::metaDataChanged, this, keepAlive);
    connect(m_reply, &QNetworkReply::readyRead, this, keepAlive);
    connect(m_reply, &QNetworkReply::uploadProgress, this, keepAlive);
    connect(m_reply, &QNetworkReply::finished, this, &HttpCall::onFinished);
    m_stallTimer->start();
}

void HttpCall::onFinished()
{
    m_stallTimer->stop();
    QNetworkReply* reply = std::exchange(m_reply, nullptr);
    reply->deleteLater();

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    if (!statusAttribute.isValid() || (error != QNetworkReply::NoError && !isHttpStatusError(error))) {
        fail(reply->errorString());
        return;
    }

    const int status = statusAttribute.toInt();
    if (isFollowedRedirect(m_request.method, status)) {
        followRedirect(reply->rawHeader("Location"));
        return;
    }
    succeed(HttpAnswer{status, reply->rawHeader("Content-Type"), reply->readAll()});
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

void HttpCall::onStalled()
{
    if (QNetworkReply* reply = std::exchange(m_reply, nullptr)) {
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
    fail(QStringLiteral("Network timeout: nothing received from the service for %1")
             .arg(describeTimeout(m_stallTimeout)));
}

void HttpCall::succeed(HttpAnswer answer)
{
    m_promise.addResult(std::move(answer));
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
    m_stallTimer->stop();
    // Deleting the client (a child of this call) closes its connection; nothing is kept for reuse.
    deleteLater();
}

} // namespace quorix
