/*
 * Builds, logs and sends the service's requests, then turns each answer into decoded text.
 * runLoggedCall() ties the steps together: it forms the URL and headers, logs them, takes the
 * bounds from serviceLimits() and sends through HttpCall, and a continuation decodes and logs the
 * answer. The time bounds live in one process-wide set that the setters change. Failures reach the
 * caller through the returned future, including a URL refused before anything is sent.
 */
#include "service/ServiceCall.h"

#include "common/Limits.h"
#include "common/Log.h"
#include "common/WebAddress.h"
#include "service/AnswerDecoding.h"
#include "service/ApiError.h"
#include "service/HttpCall.h"

#include <QCoreApplication>

namespace quorix {
namespace {

const QByteArray kUserAgent =
    QByteArrayLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/124.0.0.0 Safari/537.36");
const QByteArray kApiVersion = QByteArrayLiteral("1.001");

struct TimeSettings
{
    std::chrono::milliseconds stall{limits::kServiceStall};
    std::chrono::milliseconds connect{limits::kConnectTime};
    std::chrono::milliseconds callTime{limits::kServiceCallTime};
    std::chrono::milliseconds answerWait{limits::kServiceAnswerWait};
};

// The one set shared by the setters and serviceLimits(), which copies the values out: a change
// reaches only limits built after it.
TimeSettings& timeSettings()
{
    static TimeSettings settings;
    return settings;
}

} // namespace

QByteArray serviceUserAgent()
{
    return kUserAgent;
}

HeaderList serviceHeaders(const std::optional<QString>& token, const std::optional<QString>& deviceCode)
{
    HeaderList headers{{QByteArrayLiteral("User-Agent"), kUserAgent}, {QByteArrayLiteral("Api-Version"), kApiVersion}};
    // An empty token counts as none: the header is never sent empty.
    if (token && !token->isEmpty())
        headers.append({QByteArrayLiteral("token"), token->toUtf8()});
    // Unlike the token, a device code that is present but empty is still sent.
    if (deviceCode)
        headers.append({QByteArrayLiteral("deviceCode"), deviceCode->toUtf8()});
    return headers;
}

HttpExchange::Limits serviceLimits(bool waitsForAnswer)
{
    const TimeSettings& times = timeSettings();
    // Filled by position, in the order Limits declares its members. Three of them are durations of
    // the same type, so two swapped by mistake would still compile.
    return {times.stall, limits::kServiceAnswerBytes, times.connect, waitsForAnswer ? times.answerWait : times.callTime,
            waitsForAnswer};
}

void setStallTimeout(std::chrono::milliseconds timeout)
{
    timeSettings().stall = timeout;
}

void setConnectTimeout(std::chrono::milliseconds timeout)
{
    timeSettings().connect = timeout;
}

void setCallTime(std::chrono::milliseconds timeout)
{
    timeSettings().callTime = timeout;
}

void setAnswerWait(std::chrono::milliseconds timeout)
{
    timeSettings().answerWait = timeout;
}

QString bodyForLog(const QString& text)
{
    if (text.size() <= limits::kLoggedBodyChars)
        return text;
    // The note counts what was cut: a text five characters over the limit logs its beginning and
    // "5 more characters".
    return text.left(limits::kLoggedBodyChars) +
           QStringLiteral(" [... %1 more characters not logged]").arg(text.size() - limits::kLoggedBodyChars);
}

QString headersForLog(const HeaderList& headers)
{
    QString text = QStringLiteral("{");
    for (qsizetype i = 0; i < headers.size(); ++i) {
        const auto& [name, value] = headers[i];
        if (i > 0)
            text += QStringLiteral(", ");
        text += QString::fromLatin1(name) + QStringLiteral(": ");
        // The name is matched without regard to case, so "Token" is masked too.
        text += name.compare("token", Qt::CaseInsensitive) == 0 ? QString(kMaskedToken) : QString::fromUtf8(value);
    }
    return text + QStringLiteral("}");
}

QUrl requestUrl(const QString& baseUrl, const QString& path)
{
    const std::optional<QUrl> url = webAddress(baseUrl + path);
    if (!url)
        throw ApiError(
            QCoreApplication::translate("quorix::ServiceCall", "Invalid request URL: %1").arg(baseUrl + path));
    return *url;
}

QFuture<LoggedAnswer> runLoggedCall(const CallContext& context, const EndpointCall& call)
{
    QUrl url;
    try {
        url = requestUrl(context.baseUrl, call.path);
    } catch (const ApiError&) {
        // Handed back in the future rather than thrown, so callers handle one failure path.
        // Nothing has been logged at this point.
        return QtFuture::makeExceptionalFuture<LoggedAnswer>(std::current_exception());
    }

    HttpRequest request{call.method, url, serviceHeaders(context.token), call.jsonBody};
    if (!call.jsonBody.isEmpty())
        request.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});

    // The request is logged before sending because send() takes it by move; the headers must be
    // complete by now for the log to show them all.
    logLine(call.tag + QStringLiteral(" url: ") + url.toString(QUrl::FullyEncoded));
    logLine(call.tag + QStringLiteral(" headers: ") + headersForLog(request.headers));
    if (!call.jsonBody.isEmpty())
        logLine(call.tag + QStringLiteral(" reqBody: ") + QString::fromUtf8(call.jsonBody));

    // Copied for the continuation, since `call` is a reference that may be gone when the answer
    // arrives. If the exchange itself fails, the continuation is skipped and the error passes on
    // to the returned future, with no status line logged.
    const QString tag = call.tag;
    // Calls complete on the user-interface thread, so plain continuations run there. They name no
    // context object: one that dies first (the application at shutdown) would leave a pending call's
    // continuation pointing at a destroyed object.
    return HttpCall::send(std::move(request), serviceLimits(call.waitsForAnswer)).then([tag](const HttpAnswer& answer) {
        LoggedAnswer logged{answer.status,
                            readingAnswer([&] { return decodeAnswerText(answer.body, answer.contentType()); }),
                            answer.credentialsDropped};
        logLine(tag + QStringLiteral(" status: ") + QString::number(logged.status) + QStringLiteral(" body: ") +
                bodyForLog(logged.text));
        return logged;
    });
}

} // namespace quorix
