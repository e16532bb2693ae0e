#pragma once

#include "service/HttpMessage.h"
#include "service/Records.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace quorix {

// The client side of the service's HTTP interface. Class-level operations only; its one piece of
// state is authToken. Every call sends one request on a client of its own and closes it.
// Each operation completes with its value or fails with an ApiError (service/ApiError.h) of kind
// Failed, Refused or TokenExpired; catch it with .onFailed(context, [](const ApiError& e) { ... }).
// The client never touches the stored sign-in and never navigates: a 401 is reported as TokenExpired.
class ApiClient final
{
public:
    ApiClient() = delete;

    static QString baseUrl();
    static void setBaseUrlForTesting(const QString& url); // empty restores the built-in setting
    // Calls that have received nothing for this long fail with a network error.
    static void setStallTimeoutForTesting(std::chrono::milliseconds timeout);
    // Name look-up and connection together.
    static void setConnectTimeoutForTesting(std::chrono::milliseconds timeout);
    // The bound of a whole call other than start and end.
    static void setCallTimeForTesting(std::chrono::milliseconds timeout);
    // How long a start or end whose request went out waits for its answer.
    static void setAnswerWaitForTesting(std::chrono::milliseconds timeout);

    static const std::optional<QString>& authToken();
    static void setAuthToken(const std::optional<QString>& token);

    // The client's User-Agent, which pictures carry as well.
    static QByteArray userAgent();
    // "User-Agent", "Api-Version", "token" when authToken holds one, "deviceCode" when given.
    static HeaderList headers(const std::optional<QString>& deviceCode = std::nullopt);

    // Every operation fails with ApiError of kind Refused, carrying the service's message, when the
    // service declines ("success" not true).

    // The sign-in's record, or nullopt for a success without one.
    static QFuture<std::optional<SignInRecord>>
    login(const QString& username, const QString& password, const QString& deviceCode);

    // The account's record; nullopt when a success carries none. TokenExpired on 401.
    static QFuture<std::optional<UserRecord>> getUserInfo();
    // The account's total. TokenExpired on 401.
    static QFuture<double> getUserProfit();
    // The banners in order; empty when a success carries no list.
    static QFuture<QList<Banner>> getBanners();

    // Refused also for a success that opened no session. Start and end wait for their answer as long
    // as the connection lives once the request has gone out; a failure after that is
    // ApiError::outcomeUnknown().
    static QFuture<StartedSession> startSession(const QString& gpuInfo, const QString& mac);
    // Whether a heartbeat the service did not refuse was accepted ("data" the JSON true).
    static QFuture<bool> heartbeat(const QString& code);
    static QFuture<EndedSession> endSession(const QString& code);
};

} // namespace quorix
