#pragma once

#include "common/Json.h"
#include "service/HttpMessage.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QPair>
#include <QString>

#include <chrono>
#include <optional>

namespace quorix {

// The client side of the service's HTTP interface. Class-level operations only; its one piece of
// state is authToken. Every call builds its own HTTP client, sends one request and closes it.
// Results arrive as QFuture values; failures as an ApiError exception in the future
// (catch it with .onFailed(context, [](const ApiError& e) { ... })).
class ApiClient final
{
public:
    ApiClient() = delete;

    static QString baseUrl();
    static void setBaseUrlForTesting(const QString& url); // empty restores the built-in setting
    // Calls that have received nothing for this long fail with a network error.
    static void setStallTimeoutForTesting(std::chrono::milliseconds timeout);

    static const std::optional<QString>& authToken();
    static void setAuthToken(const std::optional<QString>& token);

    static HeaderList _headers(const std::optional<QString>& deviceCode = std::nullopt);
    static QFuture<void> _handleTokenExpired();

    // The service's answer object, whatever the status.
    static QFuture<Json> login(const QString& username, const QString& password, const QString& deviceCode);

    static QFuture<std::optional<Json>> getUserInfo();
    static QFuture<double> getUserProfit();
    static QFuture<QList<Json>> getBanners();

    static QFuture<Json> startSession(const QString& gpuInfo, const QString& mac);
    static QFuture<bool> heartbeat(const QString& code);
    static QFuture<Json> endSession(const QString& code);
};

// The success rule of every answer: only the JSON value true counts.
bool isSuccess(const Json& answer);
// The "msg" shown on refusal: its text form when present and not null.
std::optional<QString> answerMessage(const Json& answer);
// Text form of any JSON value: strings as they are, numbers in decimal, other values as compact JSON.
QString jsonText(const Json& value);

} // namespace quorix
