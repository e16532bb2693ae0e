/*
 * Makes the service's HTTP calls, each returned as a future that ends in a decoded value or an
 * ApiError. A call takes a snapshot of the base address and token, sends its request through
 * runLoggedCall (sign-in uses HttpCall::send directly) and decodes the answer's JSON object in a
 * continuation. The token slot and the address override are the state the calls share. Both are
 * read when a call is made, so a later change reaches only later calls.
 */
#include "service/ApiClient.h"

#include "service/AnswerDecoding.h"
#include "service/Answers.h"
#include "service/ApiError.h"
#include "service/BaseUrlSetting.h"
#include "service/HttpCall.h"
#include "service/RequestBodies.h"
#include "service/ServiceCall.h"

#include <QCoreApplication>

namespace quorix {
namespace {

// An empty string means no override.
QString& baseUrlOverride()
{
    static QString url;
    return url;
}

std::optional<QString>& tokenSlot()
{
    static std::optional<QString> token;
    return token;
}

// What a call takes along when it is made: the address and the token of that moment.
CallContext currentContext()
{
    return {ApiClient::baseUrl(), ApiClient::authToken()};
}

// Call it only inside a catch block: it wraps the exception being handled, so a bad argument
// reaches the caller through the future, as a network failure does, and not as a throw.
template <typename T> QFuture<T> failedFuture()
{
    return QtFuture::makeExceptionalFuture<T>(std::current_exception());
}

// The 401 rule of the calls that need the sign-in: the answer is not decoded, the call fails as
// TokenExpired with the token it carried. A 401 from a hop a redirect sent to another origin, which
// was never sent the token, says nothing about it: that call simply failed.
void throwIfTokenExpired(const LoggedAnswer& answer, const std::optional<QString>& tokenSent)
{
    // Runs first in a continuation, where a throw becomes the future's failure and the decoding
    // after it is skipped.
    if (answer.status != 401)
        return;
    if (answer.credentialsDropped)
        throw ApiError(QCoreApplication::translate(
            "quorix::ApiClient", "HTTP 401 from another address the service redirected to, which is not sent "
                                 "the sign-in"));
    throw ApiError::tokenExpired(tokenSent);
}

} // namespace

QString ApiClient::baseUrl()
{
    if (!baseUrlOverride().isEmpty())
        return baseUrlOverride();
    // Reached only while no override is set. Once read, a change to the environment has no effect
    // for the life of the process.
    static const QString setting = baseUrlSetting(); // read once: a rejected value warns once
    return setting;
}

void ApiClient::setBaseUrlForTesting(const QString& url)
{
    baseUrlOverride() = url;
}

void ApiClient::setStallTimeoutForTesting(std::chrono::milliseconds timeout)
{
    setStallTimeout(timeout);
}

void ApiClient::setConnectTimeoutForTesting(std::chrono::milliseconds timeout)
{
    setConnectTimeout(timeout);
}

void ApiClient::setCallTimeForTesting(std::chrono::milliseconds timeout)
{
    setCallTime(timeout);
}

void ApiClient::setAnswerWaitForTesting(std::chrono::milliseconds timeout)
{
    setAnswerWait(timeout);
}

QByteArray ApiClient::userAgent()
{
    return serviceUserAgent();
}

// Returns the slot itself by reference: a caller that needs the value to outlast the next
// setAuthToken has to copy it.
const std::optional<QString>& ApiClient::authToken()
{
    return tokenSlot();
}

void ApiClient::setAuthToken(const std::optional<QString>& token)
{
    tokenSlot() = token;
}

HeaderList ApiClient::headers(const std::optional<QString>& deviceCode)
{
    return serviceHeaders(authToken(), deviceCode);
}

// Does not apply throwIfTokenExpired, so a 401 here goes to the decoder like any other answer and
// is not reported as an expired sign-in.
QFuture<std::optional<SignInRecord>>
ApiClient::login(const QString& username, const QString& password, const QString& deviceCode)
{
    const CallContext context = currentContext();
    HttpRequest request;
    try {
        request.url = requestUrl(context.baseUrl, QStringLiteral("/login"));
    } catch (const ApiError&) {
        return failedFuture<std::optional<SignInRecord>>();
    }
    const MultipartForm form = signInForm(username, password);
    request.method = "POST";
    request.headers = serviceHeaders(context.token, deviceCode);
    // The type must come from the same form as the body, because it names the boundary that
    // separates the body's parts.
    request.headers.append({QByteArrayLiteral("Content-Type"), form.contentType});
    request.body = form.body;
    // Sign-in writes no log lines, and its answer is UTF-8 whatever its headers say.
    return HttpCall::send(std::move(request), serviceLimits()).then([](const HttpAnswer& answer) {
        return readingAnswer([&] { return signInRecordFrom(parseAnswerObject(decodeUtf8Strict(answer.body))); });
    });
}

// The continuation has no context object, so it runs in whichever thread finishes the call, or at
// once if the call is already finished. It therefore works on the captured token and the answer,
// not on the token slot.
QFuture<std::optional<UserRecord>> ApiClient::getUserInfo()
{
    const CallContext context = currentContext();
    return runLoggedCall(context, {QCoreApplication::translate("quorix::ApiClient", "[USER_INFO]"),
                                   "GET",
                                   QCoreApplication::translate("quorix::ApiClient", "/system/biz/user"),
                                   {}})
        .then([token = context.token](const LoggedAnswer& answer) {
            // Passes on the token this call carried, not the current one. If A was sent and the
            // user has signed in again with B before the 401 arrives, the error holds A, which
            // shows that B is not concerned.
            throwIfTokenExpired(answer, token);
            return readingAnswer([&] { return userRecordFrom(parseAnswerObject(answer.text)); });
        });
}

QFuture<double> ApiClient::getUserProfit()
{
    const CallContext context = currentContext();
    return runLoggedCall(context, {QCoreApplication::translate("quorix::ApiClient", "[PROFIT]"),
                                   "GET",
                                   QCoreApplication::translate("quorix::ApiClient", "/system/biz/user/profit/8088"),
                                   {}})
        .then([token = context.token](const LoggedAnswer& answer) {
            throwIfTokenExpired(answer, token);
            return readingAnswer([&] { return profitFrom(parseAnswerObject(answer.text)); });
        });
}

// No token is captured because a 401 is not singled out here: the answer goes straight to the
// decoder.
QFuture<QList<Banner>> ApiClient::getBanners()
{
    return runLoggedCall(currentContext(), {QCoreApplication::translate("quorix::ApiClient", "[BANNER]"),
                                            "GET",
                                            QCoreApplication::translate("quorix::ApiClient", "/sz-banner"),
                                            {}})
        .then([](const LoggedAnswer& answer) {
            return readingAnswer([&] { return bannersFrom(parseAnswerObject(answer.text)); });
        });
}

QFuture<StartedSession> ApiClient::startSession(const QString& gpuInfo, const QString& mac)
{
    // The closing true is set here and in endSession only, the two calls that wait for their
    // answer as long as the connection lives.
    return runLoggedCall(currentContext(), {QCoreApplication::translate("quorix::ApiClient", "[START]"), "POST",
                                            QCoreApplication::translate("quorix::ApiClient", "/calc/rent/biz/start"),
                                            startSessionBody(gpuInfo, mac), true})
        .then([](const LoggedAnswer& answer) {
            return readingAnswer([&] { return startedSessionFrom(parseAnswerObject(answer.text)); });
        });
}

QFuture<bool> ApiClient::heartbeat(const QString& code)
{
    QString path;
    // The path is built before anything is sent: a code that sessionCodeSegment rejects with an
    // ApiError gives a failed future and no request.
    try {
        path = QStringLiteral("/calc/rent/biz/heartbeat/") + sessionCodeSegment(code);
    } catch (const ApiError&) {
        return failedFuture<bool>();
    }
    return runLoggedCall(currentContext(),
                         {QCoreApplication::translate("quorix::ApiClient", "[HEARTBEAT]"), "GET", path, {}})
        .then([](const LoggedAnswer& answer) {
            return readingAnswer([&] { return heartbeatAccepted(parseAnswerObject(answer.text)); });
        });
}

QFuture<EndedSession> ApiClient::endSession(const QString& code)
{
    QString path;
    // As in heartbeat, a rejected code fails the future before any request goes out, so that
    // failure never leaves the session's outcome unknown.
    try {
        path = QStringLiteral("/calc/rent/biz/end/") + sessionCodeSegment(code);
    } catch (const ApiError&) {
        return failedFuture<EndedSession>();
    }
    return runLoggedCall(currentContext(),
                         {QCoreApplication::translate("quorix::ApiClient", "[END]"), "GET", path, {}, true})
        .then([](const LoggedAnswer& answer) {
            return readingAnswer([&] { return endedSessionFrom(parseAnswerObject(answer.text)); });
        });
}

} // namespace quorix
