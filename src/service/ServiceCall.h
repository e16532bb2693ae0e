#pragma once

#include "service/ApiClient.h"
#include "service/HttpExchange.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QUrl>

#include <chrono>

namespace quorix {

// One logged exchange of the common call pattern.
struct EndpointCall
{
    QString tag;         // "[PROFIT]", ...
    QByteArray method;   // "GET" or "POST"
    QString path;        // under baseUrl, beginning with "/"
    QByteArray jsonBody; // sent as "application/json" when not empty (POST only)
};

struct LoggedAnswer
{
    int status = 0;
    QString text;
    bool credentialsDropped = false; // as HttpAnswer: the answered hop never carried the token
};

// Forms the URL and headers, logs them (and the body), sends through HttpCall, decodes the answer
// text by its charset, logs the status line and hands back status and text. Fails with ApiError;
// a text that cannot be decoded fails before the status line is written.
QFuture<LoggedAnswer> runLoggedCall(const EndpointCall& call);

// An answer's text as the log shows it: whole, or cut at limits::kLoggedBodyChars with a note.
QString bodyForLog(const QString& text);

// The header set as the log shows it: {Name: value, Name: value}, the token masked.
QString headersForLog(const HeaderList& headers);
// A fixed mask: neither the value nor its length reaches the log.
inline constexpr QLatin1String kMaskedToken{"********"};

// baseUrl + path, parsed as a URL; throws ApiError when the text is no usable http(s) URL.
QUrl requestUrl(const QString& path);

// The bounds of every service call: the stall timeout (shortened by tests) and the answer size.
HttpExchange::Limits serviceLimits();
void setStallTimeout(std::chrono::milliseconds timeout);

} // namespace quorix
