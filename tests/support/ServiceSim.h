#pragma once

// The fake service (tools/service-sim) as a child process, for integration tests.
//
//     ServiceSim sim;                                   // account "demo" / ServiceSim::kDefaultPassword
//     QVERIFY2(sim.isRunning(), qPrintable(sim.errorString()));
//     ApiClient::setBaseUrlForTesting(sim.baseUrl());   // "http://127.0.0.1:PORT/malls"
//     QVERIFY(sim.setFault("user", SimFault::status(500).times(1)));
//     ...
//     const QList<Json> calls = sim.requests("/malls/login");
//     QCOMPARE(calls.size(), 1);
//     QCOMPARE(QString::fromStdString(calls[0]["parts"][0]["name"].get<std::string>()), "username");
//
// Each record of requests() is a JSON object: "seq", "time", "method", "target", "path", "query",
// "headers" (a list of {"name", "value"} in the order and letter case they were sent), "body" (or
// "bodyBase64" when the bytes are not UTF-8), for multipart forms "parts" (a list of {"name", "value",
// "contentType", "headers", "hasCharset", "hasTransferEncoding"} as httplib's parser read them),
// "status" (0 when the connection was dropped) and "fault" (the fault met, or null).
// docs/service-sim.md describes the sim, its endpoints and its faults in full.
//
// Control calls block on a local event loop (bounded to a few seconds): test code only. They return
// false or nothing on failure and say why with qWarning. Tests that use this class are registered
// with quorix_add_test(... NEEDS_SIM).

#include "common/Json.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorix::test {

// A fault the sim plays on the next requests to one endpoint. Build one with a named constructor,
// then limit it with times(k); without that it lasts until clearFaults() or reset().
class SimFault final
{
public:
    // The normal answer with another status code.
    static SimFault status(int code);
    // Another status code and body (and content type, when given).
    static SimFault status(int code, const QByteArray& body, const QByteArray& contentType = {});
    // An HTML error page instead of JSON.
    static SimFault html(int status = 200);
    // A JSON-looking body holding bytes that are not UTF-8, typed application/json.
    static SimFault invalidUtf8(int status = 200);
    // Exactly these bytes with exactly this content type (charset included or not).
    static SimFault raw(int status, const QByteArray& body, const QByteArray& contentType);
    // A chain of `hops` redirects (status 301, 302, 303, 307 or 308) that ends at the real endpoint.
    static SimFault redirect(int hops, int status = 302);
    // Redirects that come back to a URL already visited, for ever.
    static SimFault redirectLoop(int status = 302);
    // The normal answer, after `ms` milliseconds.
    static SimFault delay(int ms);
    // The connection is closed without an answer.
    static SimFault drop();
    // The request is read and never answered, until the client gives up.
    static SimFault stall();

    // Only the next k requests meet the fault.
    SimFault& times(int k);

    // The fault as the control API takes it (POST /__sim/faults), without "endpoint".
    const Json& fields() const { return _fields; }

private:
    explicit SimFault(const char* kind);
    Json _fields;
};

class ServiceSim final
{
public:
    static constexpr const char* kDefaultUser = "demo";
    static constexpr const char* kDefaultPassword = "demo-password";

    struct Account
    {
        QString username;
        QString password;
    };

    struct Options
    {
        QList<Account> accounts{{kDefaultUser, kDefaultPassword}};
        std::optional<double> tokenTtlSeconds;   // sim default 3600
        std::optional<double> profitRatePerHour; // sim default 2.4
        std::optional<double> timeScale;         // sim default 1
        QStringList extraArguments;              // e.g. {"--accounts-file", path}
    };

    // Starts the sim on a free port and waits (at most 10 s) until it listens.
    ServiceSim();
    explicit ServiceSim(const Options& options);
    // Stops the sim (SIGTERM, then SIGKILL if it lingers).
    ~ServiceSim();
    Q_DISABLE_COPY_MOVE(ServiceSim)

    bool isRunning() const;
    QString errorString() const { return _error; }

    quint16 port() const { return _port; }
    QString origin() const;  // "http://127.0.0.1:PORT"
    QString baseUrl() const; // origin() + "/malls", the service's base address

    // endpoint: "login", "user", "profit", "banner", "start", "heartbeat", "end", "image" or "*" (all).
    bool setFault(const QString& endpoint, const SimFault& fault);
    bool clearFaults();
    // Every token issued so far is expired: the user and profit endpoints answer 401 from now on.
    bool expireTokens();
    // Faults, request record, tokens and sessions cleared; account figures back to their start.
    bool reset();
    bool clearRequests();

    // The recorded requests to the service, oldest first; only those whose path starts with the prefix.
    QList<Json> requests(const QString& pathPrefix = {});
    // Rental sessions: {"code", "username", "gpuInfo", "mac", "ratePerHour", "startedAt", "endedAt",
    // "open", "heartbeats", "profit"}.
    QList<Json> sessions();
    // Accounts without passwords: {"username", "id", "mail", "code", "balance", "levels", "totalProfit"}.
    QList<Json> accounts();

    // Signs in over the service's own endpoint; the token, or nothing.
    std::optional<QString> signIn(const QString& username = kDefaultUser, const QString& password = kDefaultPassword);

    // Any control call: the answer's "data", or nothing on failure.
    std::optional<Json> control(const QByteArray& method, const QString& path, const QByteArray& body = {});

private:
    void start(const Options& options);
    QList<Json> listOf(const QString& path);

    QProcess _process;
    quint16 _port = 0;
    QString _error;
};

} // namespace quorix::test
