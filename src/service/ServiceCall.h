#pragma once

#include "service/ApiError.h"
#include "service/HttpExchange.h"
#include "service/HttpMessage.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

namespace quorix {

// What a call takes from the client when it is made: the service's address and the sign-in's token
// (none: the "token" header is not sent). Handed down by value, so a call never reads them again.
struct CallContext
{
    QString baseUrl;
    std::optional<QString> token;
};

// The client's User-Agent, which pictures carry as well.
QByteArray serviceUserAgent();
// "User-Agent", "Api-Version", "token" when the context holds a non-empty one, "deviceCode" when given.
HeaderList serviceHeaders(const std::optional<QString>& token, const std::optional<QString>& deviceCode = std::nullopt);

// One logged exchange of the common call pattern.
struct EndpointCall
{
    QString tag;         // "[PROFIT]", ...
    QByteArray method;   // "GET" or "POST"
    QString path;        // under baseUrl, beginning with "/"
    QByteArray jsonBody; // sent as "application/json" when not empty (POST only)
    // Start and end: once the request has gone out, wait for the answer as long as the connection
    // lives (up to limits::kServiceAnswerWait) rather than by the stall rule and the call's bound.
    bool waitsForAnswer = false;
};

struct LoggedAnswer
{
    int status = 0;
    QString text;
    bool credentialsDropped = false; // as HttpAnswer: the answered hop never carried the token
};

// Forms the URL and headers from the context, logs them (and the body), sends through HttpCall, decodes
// the answer text by its charset, logs the status line and hands back status and text. Fails with
// ApiError; a text that cannot be decoded fails before the status line is written.
QFuture<LoggedAnswer> runLoggedCall(const CallContext& context, const EndpointCall& call);

// An answer's text as the log shows it: whole, or cut at limits::kLoggedBodyChars with a note.
QString bodyForLog(const QString& text);

// The header set as the log shows it: {Name: value, Name: value}, the token masked.
QString headersForLog(const HeaderList& headers);
// A fixed mask: neither the value nor its length reaches the log.
inline constexpr QLatin1String kMaskedToken{"********"};

// baseUrl + path, parsed as a URL; throws ApiError when the text is no usable http(s) URL.
QUrl requestUrl(const QString& baseUrl, const QString& path);

// The bounds of a service call: stall, connect, the call's total or (waitsForAnswer) the wait for the
// answer, and the answer's size. The times are shortened by tests.
HttpExchange::Limits serviceLimits(bool waitsForAnswer = false);
void setStallTimeout(std::chrono::milliseconds timeout);
void setConnectTimeout(std::chrono::milliseconds timeout);
void setCallTime(std::chrono::milliseconds timeout);
void setAnswerWait(std::chrono::milliseconds timeout);

// Runs a step that reads an answer. A failure there comes after the request went out, so its outcome
// on the service is unknown (a refusal or an expiry is an answer, and stays as it is).
template <typename Read> auto readingAnswer(Read&& read)
{
    try {
        return read();
    } catch (const ApiError& error) {
        if (error.kind() == ApiError::Kind::Failed && !error.outcomeUnknown())
            throw ApiError::afterSend(error.message());
        throw;
    }
}

} // namespace quorix
