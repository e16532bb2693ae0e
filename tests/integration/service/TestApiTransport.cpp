// The transport every endpoint shares: headers on the wire, log lines, redirects, charsets, time-outs,
// dropped and refused connections, and one closed connection per call. Real loopback servers only.
#include "common/Log.h"
#include "service/ApiClient.h"
#include "service/ConnectRace.h"
#include "service/ProxyLookup.h"
#include "state/ImageStore.h"
#include "support/FutureWait.h"
#include "support/LoopbackServer.h"
#include "support/ProcessGlobals.h"

#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTest>

using namespace quorix;
using namespace quorix::test;
using namespace std::chrono_literals;

namespace {

// The tests compare this text byte for byte with the header on the wire, with the logged header
// line and with the picture request, so a change to the client's User-Agent has to be made here
// too.
const QByteArray kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/124.0.0.0 Safari/537.36";
// The data array holds exactly one entry; redirects() relies on that when it expects one banner
// from the final answer.
const QByteArray kBannerAnswer = R"({"success":true,"data":[{"image":"img-1.png","router":""}]})";
const QByteArray kStartAnswer = R"({"success":true,"data":{"code":"S1","profit":1.5,"totalProfit":2}})";

// The headers the client sets itself, in wire order (lower case); the HTTP stack adds others.
QList<QByteArray> ownHeaderNames(const RecordedRequest& request)
{
    // Stored in lower case because contains() compares bytes exactly, so the match depends on
    // headerNames() giving lower-case names.
    static const QList<QByteArray> own{"user-agent", "api-version", "token", "devicecode", "content-type"};
    QList<QByteArray> names;
    // Walks the request's names and not the list above, so the result keeps the order of the wire
    // and a comparison with an expected list checks order as well as presence.
    for (const QByteArray& name : request.headerNames()) {
        if (own.contains(name))
            names << name;
    }
    return names;
}

int requestsFor(const LoopbackServer& server, const QByteArray& target)
{
    // The target is compared whole, so a query string or a different base path counts as another
    // target.
    int count = 0;
    for (const RecordedRequest& request : server.requests())
        count += request.target == target ? 1 : 0;
    return count;
}

// Runs one call of the client to its end; its error text, if it failed.
using ServiceCallRun = std::function<std::optional<QString>()>;

// Takes a function without arguments and returns a closure that makes the call when invoked, so a
// data row can hold a call without sending anything. Calls that need arguments are written as
// lambdas where they are used.
template <typename T> ServiceCallRun run(QFuture<T> (*call)())
{
    return [call] { return waitFor(call()).error; };
}

// How one call ended: whether it did, and its failure.
struct CallEnd
{
    // Stays false when the wait gave up, which a test must check first: a missing failure means
    // success only for a call that finished.
    bool finished = false;
    std::optional<ApiError> failure;
};
using CallRun = std::function<CallEnd()>;

// Drops the call's value, so calls with different result types fit the one CallRun type. The 20 s
// wait is far above the bounds its users set (at most 1.5 s), so running out of it means the call
// hung.
template <typename T> CallEnd endOf(QFuture<T> future)
{
    const auto outcome = waitFor(future, 20'000);
    return {outcome.finished, outcome.failure};
}

// These are functions and not futures because the call has to start after the test has set its
// base URL and time-outs. A future made here would start before main().
const CallRun kStartCall = [] { return endOf(ApiClient::startSession("GPU", "MAC")); };
const CallRun kEndCall = [] { return endOf(ApiClient::endSession("S1")); };
const CallRun kHeartbeatCall = [] { return endOf(ApiClient::heartbeat("S1")); };

// Every request to any host goes to this HTTP proxy (Qt's own lookup answers "no proxy" for loopback).
void useProxy(quint16 port, const QString& user = {}, const QString& password = {}, QList<QUrl>* asked = nullptr)
{
    // The closure copies the port, the credentials and the pointer, but not the list behind the
    // pointer, so the list has to outlive any lookup made through it.
    setProxyLookupForTesting([=](const QUrl& url) {
        if (asked)
            asked->append(url);
        return QList<QNetworkProxy>{QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", port, user, password)};
    });
}

} // namespace

// Registers the types with Qt's meta-type system, through which addColumn() and QFETCH store a
// cell and check its type. The macro has to stand at global scope, hence its place after the
// anonymous namespace.
Q_DECLARE_METATYPE(CannedAnswer)
Q_DECLARE_METATYPE(ServiceCallRun)
Q_DECLARE_METATYPE(CallRun)

class TestApiTransport : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and again before each data row, so the exact log
    // counts below start from zero for a row. The token is static state of the client and would
    // otherwise carry over. With 60 s as the stall time-out, a test that wants to see a stall has
    // to set a shorter one itself.
    void init()
    {
        _log.clear();
        setLogSinkForTesting([this](const QString& line) { _log << line; });
        ApiClient::setAuthToken(std::nullopt);
        ApiClient::setStallTimeoutForTesting(60s);
    }
    // Runs after a row even when a failed check or a skip returned early, so the tests can set
    // tokens, time-outs and the proxy lookup without undoing them on each path.
    void cleanup() { resetProcessGlobals(); }

    // The names column holds the exact list of headers the client sets itself, in order. It also
    // steers the checks: a token is expected on the wire just where the list contains it.
    void headersOnTheWire_data()
    {
        QTest::addColumn<bool>("start");
        QTest::addColumn<std::optional<QString>>("token");
        QTest::addColumn<QList<QByteArray>>("names");
        QTest::newRow("GET without token")
            << false << std::optional<QString>() << QList<QByteArray>{"user-agent", "api-version"};
        QTest::newRow("GET with token") << false << std::optional<QString>("tk-123")
                                        << QList<QByteArray>{"user-agent", "api-version", "token"};
        // An empty token counts as no token: the header is left out and not sent with an empty
        // value.
        QTest::newRow("GET with empty token")
            << false << std::optional<QString>("") << QList<QByteArray>{"user-agent", "api-version"};
        QTest::newRow("start without token")
            << true << std::optional<QString>() << QList<QByteArray>{"user-agent", "api-version", "content-type"};
        QTest::newRow("start with token") << true << std::optional<QString>("tk-123")
                                          << QList<QByteArray>{"user-agent", "api-version", "token", "content-type"};
    }
    void headersOnTheWire()
    {
        QFETCH(bool, start);
        QFETCH(std::optional<QString>, token);
        QFETCH(QList<QByteArray>, names);
        LoopbackServer server;
        // The start answer serves the GET rows too, so they also need getBanners() to yield a
        // value when data is an object and not an array.
        server.setHandler([](const RecordedRequest&) { return CannedAnswer::http(200, kStartAnswer); });
        ApiClient::setBaseUrlForTesting(server.url("/malls"));
        ApiClient::setAuthToken(token);

        const bool ok = start ? waitFor(ApiClient::startSession("GPU", "MAC")).value.has_value()
                              : waitFor(ApiClient::getBanners()).value.has_value();
        QVERIFY(ok);
        QCOMPARE(server.requests().size(), 1);
        const RecordedRequest& request = server.requests().first();
        QCOMPARE(ownHeaderNames(request), names);
        // Host comes from the HTTP stack, so ownHeaderNames() filters it out and its place at the
        // front needs a check of its own.
        QCOMPARE(request.headerNames().first(), QByteArray("host"));
        QCOMPARE(request.header("User-Agent"), kUserAgent);
        QCOMPARE(request.header("Api-Version"), QByteArray("1.001"));
        QCOMPARE(request.hasHeader("token"), names.contains("token"));
        if (names.contains("token"))
            QCOMPARE(request.header("token"), token->toUtf8());
        if (start) {
            QCOMPARE(request.method, QByteArray("POST"));
            QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
            // Compared as bytes, which fixes the compact form and the key order, gpuInfo before
            // mac, and not just the meaning of the JSON.
            QCOMPARE(request.body, QByteArray(R"({"gpuInfo":"GPU","mac":"MAC"})"));
        } else {
            QCOMPARE(request.method, QByteArray("GET"));
            QVERIFY(request.body.isEmpty());
        }
    }

    // Compares the whole log as one list, so an added, missing or reordered line fails as well as
    // a changed one. The order is url, headers, request body, then status with the answer's body.
    void logLinesOfOneCall()
    {
        LoopbackServer server;
        // A 500 whose body is a proper service answer still counts as the service refusing: the
        // body is decoded whatever the status, and the kind is Refused and not Failed.
        server.enqueue(CannedAnswer::http(500, R"({"success":false,"msg":"busy"})"));
        ApiClient::setBaseUrlForTesting(server.url("/malls"));
        const QString token = QStringLiteral("secret-token-value");
        ApiClient::setAuthToken(token);

        // The quotes inside the GPU name show that the logged body is the encoded JSON, where each
        // one appears as a backslash and a quote, and not the text the caller passed.
        const auto outcome = waitFor(ApiClient::startSession(QStringLiteral("RTX \"3060\""), QStringLiteral("AA-BB")));
        QVERIFY(outcome.failure && outcome.failure->kind() == ApiError::Kind::Refused);
        const QString url = server.url("/malls/calc/rent/biz/start");
        // The mask is eight asterisks while the token has 18 characters, so the log does not give
        // away the token's length either.
        QCOMPARE(_log, (QStringList{
                           "[START] url: " + url,
                           "[START] headers: {User-Agent: " + QString::fromLatin1(kUserAgent) +
                               ", Api-Version: 1.001, token: ********, Content-Type: application/json}",
                           "[START] reqBody: {\"gpuInfo\":\"RTX \\\"3060\\\"\",\"mac\":\"AA-BB\"}",
                           R"([START] status: 500 body: {"success":false,"msg":"busy"})",
                       }));
        for (const QString& line : std::as_const(_log))
            QVERIFY(!line.contains(token));
    }

    // A GET follows the five statuses that name a new place; a POST follows 303 alone, which by
    // its meaning turns the next request into a GET. Following 307 or 308 would mean sending the
    // POST again, and that could start a second session.
    void redirects_data()
    {
        QTest::addColumn<bool>("post");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("followed");
        for (int status : {301, 302, 303, 307, 308})
            QTest::addRow("GET %d", status) << false << status << true;
        QTest::newRow("GET 300 is an answer") << false << 300 << false;
        QTest::newRow("POST 303") << true << 303 << true;
        for (int status : {301, 302, 307, 308})
            QTest::addRow("POST %d is an answer", status) << true << status << false;
    }
    void redirects()
    {
        QFETCH(bool, post);
        QFETCH(int, status);
        QFETCH(bool, followed);
        LoopbackServer server;
        // The queued answers are served in order. Where the redirect is not followed, the second
        // one stays in the queue, which the request count of 1 confirms.
        server.enqueue(CannedAnswer::redirect(status, "/final"));
        server.enqueue(CannedAnswer::http(200, post ? kStartAnswer : kBannerAnswer));
        ApiClient::setBaseUrlForTesting(server.url("/malls"));

        std::optional<QString> error;
        if (post) {
            const auto outcome = waitFor(ApiClient::startSession("GPU", "MAC"));
            QVERIFY(outcome.finished);
            error = outcome.error;
        } else {
            const auto outcome = waitFor(ApiClient::getBanners());
            QVERIFY(outcome.finished);
            error = outcome.error;
            if (outcome.value)
                QCOMPARE(outcome.value->size(), 1);
        }
        if (!followed) {
            // The redirect answer itself is decoded: its empty body is no JSON.
            QCOMPARE(server.requests().size(), 1);
            // The call fails because the redirect's body could not be decoded, and the status line
            // is still logged. This tells an unfollowed redirect from one refused by a redirect
            // rule, which leaves no status line.
            QVERIFY(error && error->contains("not JSON"));
            QVERIFY(_log.last().contains(QStringLiteral(" status: %1 body: ").arg(status)));
            return;
        }
        QVERIFY2(!error, qPrintable(error.value_or(QString())));
        // One request for the original target and one for the new place; a higher count would mean
        // that a hop was repeated.
        QCOMPARE(server.requests().size(), 2);
        const RecordedRequest& second = server.requests()[1];
        QCOMPARE(second.target, QByteArray("/final"));
        QCOMPARE(second.method, QByteArray("GET")); // a POST follows 303 as a GET without its body
        QVERIFY(second.body.isEmpty());
        QVERIFY(!second.hasHeader("Content-Type"));
        QCOMPARE(second.header("Api-Version"), QByteArray("1.001"));
        // Only the final answer is logged.
        QVERIFY(_log.last().contains(" status: 200 body: "));
    }

    // Five redirects are followed and the sixth is an error. The chain changes server in the
    // middle, so the count has to run across origins and across both relative and absolute
    // locations.
    void redirectChains_data()
    {
        QTest::addColumn<int>("hops");
        QTest::addColumn<QString>("error"); // empty: success
        QTest::newRow("five in a row") << 5 << "";
        QTest::newRow("a sixth") << 6 << "Too many redirects";
    }
    void redirectChains()
    {
        QFETCH(int, hops);
        QFETCH(QString, error);
        LoopbackServer server;
        LoopbackServer other; // one hop goes to another origin, given as an absolute URL
        // The two handlers refer to each other's server by reference, so both servers are declared
        // before either handler is set.
        other.setHandler(
            [&](const RecordedRequest&) { return CannedAnswer::redirect(302, server.url("/hop3").toLatin1()); });
        server.setHandler([&](const RecordedRequest& request) {
            // The number after "/hop" is the position in the chain, and the first target,
            // /malls/sz-banner, is 0. With hops = 5 the path is 0, hop1, hop2 on the other server,
            // hop3, hop4, hop5 and then a 200: five redirects, six requests. With hops = 6, hop5
            // answers with the sixth redirect, to hop6, and that request is never made.
            const int hop = request.target.startsWith("/hop") ? request.target.mid(4).toInt() : 0;
            if (hop == 1)
                return CannedAnswer::redirect(307, other.url("/hop2").toLatin1());
            if (hop < hops)
                return CannedAnswer::redirect(301, "/hop" + QByteArray::number(hop + 1));
            return CannedAnswer::http(200, kBannerAnswer);
        });
        ApiClient::setBaseUrlForTesting(server.url("/malls"));

        const auto outcome = waitFor(ApiClient::getBanners());
        QVERIFY(outcome.finished);
        // The other server sees hop2 and nothing else, which proves that the chain really left the
        // first origin and came back.
        QCOMPARE(other.requests().size(), 1);
        if (error.isEmpty()) {
            QVERIFY2(outcome.value, qPrintable(outcome.error.value_or(QString())));
            QCOMPARE(server.requests().size() + other.requests().size(), hops + 1);
        } else {
            QVERIFY(outcome.error && outcome.error->contains(error));
            // The sixth redirect is not followed.
            QCOMPARE(server.requests().size() + other.requests().size(), 6);
            // The redirect that broke the limit is not logged as an answer, so the last line still
            // belongs to the request.
            QVERIFY(!_log.last().contains(" status: "));
        }
    }

    // A loop is found when a location was already visited, before it is asked again. With "/b" the
    // requests are the start and /b, and the way back is refused, so 2; a page that points to
    // itself is asked once.
    void redirectLoops_data()
    {
        QTest::addColumn<QByteArray>("firstLocation");
        QTest::addColumn<int>("requests");
        QTest::newRow("back to the start") << QByteArray("/b") << 2;
        QTest::newRow("to itself") << QByteArray("/malls/sz-banner") << 1;
    }
    void redirectLoops()
    {
        QFETCH(QByteArray, firstLocation);
        QFETCH(int, requests);
        LoopbackServer server;
        server.setHandler([&](const RecordedRequest& request) {
            return CannedAnswer::redirect(302, request.target == "/b" ? "/malls/sz-banner" : firstLocation);
        });
        ApiClient::setBaseUrlForTesting(server.url("/malls"));
        const auto outcome = waitFor(ApiClient::getBanners());
        // The loop must be named as such. Going round until the limit of five would also end the
        // call, but with the other message and more requests.
        QVERIFY(outcome.error && outcome.error->contains("Redirect loop"));
        QCOMPARE(server.requests().size(), requests);
    }

    // The msg column is what the client must decode from msgBytes under the given content type. It
    // covers the declared charsets and the defaults: UTF-8 for JSON, Latin-1 for text/plain.
    void answerCharsets_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("msgBytes");
        QTest::addColumn<QString>("msg"); // null: the call fails before the status line
        const QString accented = QString::fromUtf8("Sess\xc3\xa3o j\xc3\xa1 aberta");
        QTest::newRow("utf-8 charset") << QByteArray("application/json; charset=utf-8")
                                       << QByteArray("Sess\xc3\xa3o j\xc3\xa1 aberta") << accented;
        QTest::newRow("json without charset")
            << QByteArray("application/json") << QByteArray("Sess\xc3\xa3o j\xc3\xa1 aberta") << accented;
        // The same words in Latin-1: the byte e3 stands for the character that UTF-8 writes as c3
        // a3, and e1 for c3 a1. Read as UTF-8 these bytes would be malformed.
        QTest::newRow("latin-1 by default")
            << QByteArray("text/plain") << QByteArray("Sess\xe3o j\xe1 aberta") << accented;
        QTest::newRow("latin-1 charset") << QByteArray("application/json; charset=iso-8859-1")
                                         << QByteArray("Sess\xe3o j\xe1 aberta") << accented;
        // US-ASCII ends at 7f, so e3 has no meaning in it. The call has to fail and not guess a
        // character or put a replacement in its place.
        QTest::newRow("us-ascii with a high byte")
            << QByteArray("application/json; charset=us-ascii") << QByteArray("Sess\xe3o") << QString();
        // In UTF-8 the byte e3 opens a three-byte sequence, but the letter o that follows is no
        // continuation byte.
        QTest::newRow("malformed utf-8") << QByteArray("application/json") << QByteArray("Sess\xe3o j\xe1")
                                         << QString();
    }
    void answerCharsets()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, msgBytes);
        QFETCH(QString, msg);
        LoopbackServer server;
        // The message bytes are joined in as they are, with no conversion through QString, so the
        // server sends exactly the bytes of the row.
        server.enqueue(CannedAnswer::http(200, R"({"success":false,"msg":")" + msgBytes + R"("})", contentType));
        ApiClient::setBaseUrlForTesting(server.url("/malls"));

        const auto outcome = waitFor(ApiClient::endSession(QStringLiteral("S1")));
        QVERIFY(outcome.finished);
        // A null QString marks a row that must fail; an empty string would not do so, since
        // isNull() is false for it.
        if (msg.isNull()) {
            QVERIFY(outcome.failure && outcome.failure->kind() == ApiError::Kind::Failed);
            QCOMPARE(_log.size(), 2); // url and headers; the undecodable answer never reaches the log
            return;
        }
        // A refusal carries the service's own message, which lets the test see the decoded text
        // both in the failure and in the log.
        QVERIFY(outcome.failure && outcome.failure->kind() == ApiError::Kind::Refused);
        QCOMPARE(outcome.failure->serviceMessage(), std::optional<QString>(msg));
        QCOMPARE(_log.last(), QString(R"([END] status: 200 body: {"success":false,"msg":")" + msg + R"("})"));
    }

    // The server takes the request and never answers, so the 300 ms stall time-out is what ends
    // the call, in place of the 60 s set by init(). The client must also close the connection and
    // not leave it waiting.
    void stalledServerFailsAfterTheStallTimeout()
    {
        LoopbackServer server;
        server.setHandler([](const RecordedRequest&) { return CannedAnswer::stall(); });
        ApiClient::setBaseUrlForTesting(server.url("/malls"));
        ApiClient::setStallTimeoutForTesting(300ms);

        const auto outcome = waitFor(ApiClient::heartbeat(QStringLiteral("S1")));
        QVERIFY(outcome.error && outcome.error->contains("timeout"));
        QCOMPARE(server.requests().size(), 1);
        // The server learns of the close through its own event loop, possibly after the call has
        // ended, so this check is retried and not made once.
        QTRY_VERIFY(server.allClosedByClient());
    }

    void brokenExchangesFail_data()
    {
        QTest::addColumn<CannedAnswer>("answer");
        QTest::newRow("dropped before answering") << CannedAnswer::drop();
        // The header promises 100 bytes and 11 follow. A short body must be an error of the
        // transport; passed on to the JSON parser it would be reported as a malformed answer and
        // logged with a status.
        QTest::newRow("cut off inside the body")
            << CannedAnswer::rawBytes("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n"
                                      R"({"success":)",
                                      true);
        QTest::newRow("not HTTP") << CannedAnswer::rawBytes("SSH-2.0-OpenSSH\r\n\r\n", true);
    }
    void brokenExchangesFail()
    {
        QFETCH(CannedAnswer, answer);
        LoopbackServer server;
        // A handler gives the same answer to any number of requests, so a second attempt would be
        // recorded and break the count of 1 below.
        server.setHandler([&](const RecordedRequest&) { return answer; });
        ApiClient::setBaseUrlForTesting(server.url("/malls"));
        const auto outcome = waitFor(ApiClient::getUserProfit());
        QVERIFY(outcome.error);
        QVERIFY(!outcome.unexpectedException);
        // The two lines are the url and the headers. A broken exchange gets no status line, even
        // in the row where a valid status of 200 had arrived.
        QCOMPARE(_log.size(), 2);
        QCOMPARE(server.requests().size(), 1);
    }

    // A connection that closes before the answer fails the call; nothing is sent a second time, so one
    // press of START can never open two sessions.
    void eachCallReachesTheWireOnce_data()
    {
        // Every row is one call of the client; in the redirect rows the connection breaks at the
        // second hop, after the first one worked.
        QTest::addColumn<ServiceCallRun>("call");
        QTest::addColumn<bool>("viaRedirect");
        const QList<QPair<const char*, ServiceCallRun>> calls{
            {"login", [] { return waitFor(ApiClient::login("u", "p", "AA-BB")).error; }},
            {"user info", run(&ApiClient::getUserInfo)},
            {"profit", run(&ApiClient::getUserProfit)},
            {"banners", run(&ApiClient::getBanners)},
            {"start", [] { return waitFor(ApiClient::startSession("GPU", "MAC")).error; }},
            {"heartbeat", [] { return waitFor(ApiClient::heartbeat("S1")).error; }},
            {"end", [] { return waitFor(ApiClient::endSession("S1")).error; }},
        };
        for (const auto& [name, call] : calls)
            QTest::newRow(name) << call << false;
        // A hop has a connection of its own, so it needs the same rule: the expected count is 2,
        // one for the first request and one for the hop. Repeating the hop gives 3, repeating the
        // chain 4.
        QTest::newRow("banners, a hop of a redirect chain") << run(&ApiClient::getBanners) << true;
        QTest::newRow("end, a hop of a redirect chain")
            << ServiceCallRun([] { return waitFor(ApiClient::endSession("S1")).error; }) << true;
    }
    void eachCallReachesTheWireOnce()
    {
        QFETCH(ServiceCallRun, call);
        QFETCH(bool, viaRedirect);
        // Both ways of breaking run inside one row, each with a new server, so the counts of
        // requests and connections start from zero for each.
        for (const CannedAnswer& fault :
             {CannedAnswer::drop(), CannedAnswer::rawBytes("SSH-2.0-OpenSSH\r\n\r\n", true)}) {
            LoopbackServer server;
            server.setHandler([&](const RecordedRequest& request) {
                return viaRedirect && request.target != "/hop" ? CannedAnswer::redirect(302, "/hop") : fault;
            });
            ApiClient::setBaseUrlForTesting(server.url("/malls"));
            const std::optional<QString> error = call();
            QVERIFY(error);
            // The dropped answer has no raw bytes, and that is how the check tells the two apart
            // and picks the message to expect.
            QVERIFY2(error->contains(fault.raw.isEmpty() ? "closed before the service answered" : "not HTTP"),
                     qPrintable(*error));
            // Give a resend every chance to show up before counting.
            QTest::qWait(50);
            QCOMPARE(server.requests().size(), viaRedirect ? 2 : 1);
            // Counted besides the requests because a client that connected again without sending
            // anything would show up only here.
            QCOMPARE(server.connections().size(), viaRedirect ? 2 : 1);
        }
    }

    // What a hostile service answers is bounded: nesting, size, and what reaches the log.
    void hostileAnswersFailAsOrdinaryErrors_data()
    {
        QTest::addColumn<CannedAnswer>("answer");
        QTest::addColumn<QString>("error");
        // The brackets are balanced, so this is valid JSON and the depth is the sole reason to
        // refuse it. A parser that recursed without a bound could exhaust the stack here.
        const QByteArray deep = QByteArray("[").repeated(20000) + QByteArray("]").repeated(20000);
        QTest::newRow("user record nested 20,000 deep")
            << CannedAnswer::http(200, "{\"success\":true,\"data\":{\"info\":" + deep + "}}") << "nested deeper than";
        // These braces are never closed, and a brace directly inside a brace is a syntax error as
        // well. The expected error is the depth, so the nesting has to be judged before the
        // grammar is.
        QTest::newRow("message nested 100,000 deep")
            << CannedAnswer::http(200, "{\"success\":true,\"msg\":" + QByteArray("{").repeated(100000) + "}")
            << "nested deeper than";
        // Each chunk is 0x4000 = 16,384 bytes and the closing zero chunk never comes. No length is
        // announced, so the client has to count what it receives and stop by itself. Bytes keep
        // arriving, so the stall time-out would not help.
        QTest::newRow("an answer that never ends")
            << CannedAnswer::endless(
                   "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n",
                   "4000\r\n" + QByteArray(0x4000, 'x') + "\r\n")
            << "larger than the limit";
        // Just one byte of the body follows, so it is the claimed length that has to be refused.
        // At 9,000,000,000 it is beyond a 32-bit integer, and a parser that wrapped it could take
        // it for a small one.
        QTest::newRow("an answer that claims to be huge")
            << CannedAnswer::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: 9000000000\r\n\r\n{")
            << "larger than the limit";
    }
    void hostileAnswersFailAsOrdinaryErrors()
    {
        QFETCH(CannedAnswer, answer);
        QFETCH(QString, error);
        LoopbackServer server;
        server.setHandler([&](const RecordedRequest&) { return answer; });
        ApiClient::setBaseUrlForTesting(server.url("/malls"));
        // The 30 s wait is shorter than the 60 s stall time-out from init(), so a call that ended
        // merely by stalling would fail the check on finished.
        const auto outcome = waitFor(ApiClient::getUserInfo(), 30000);
        QVERIFY(outcome.finished);
        QVERIFY2(outcome.error && outcome.error->contains(error), qPrintable(outcome.error.value_or("no error")));
        QVERIFY(!outcome.unexpectedException);
        QTRY_VERIFY(server.allClosedByClient());
    }

    void aLongAnswerIsLoggedCut()
    {
        LoopbackServer server;
        // Pure ASCII, so the size in bytes is also the number of characters, which the log
        // arithmetic below depends on.
        const QByteArray body = "{\"success\":true,\"data\":1.5,\"msg\":\"" + QByteArray(100000, 'm') + "\"}";
        server.enqueue(CannedAnswer::http(200, body));
        ApiClient::setBaseUrlForTesting(server.url("/malls"));
        // The cut applies to the log line alone: the value still comes from the complete body.
        QCOMPARE(waitFor(ApiClient::getUserProfit()).value, std::optional<double>(1.5));
        const QString& line = _log.last();
        QVERIFY(
            line.startsWith(QStringLiteral("[PROFIT] status: 200 body: {\"success\":true,\"data\":1.5,\"msg\":\"mmm")));
        // The log shows the first 4096 characters of the body and then says how many it left out.
        // Here the body has 34 + 100,000 + 2 = 100,036 characters, so the line ends by naming
        // 95,940.
        const int shown = 4096;
        const int total = int(body.size());
        QVERIFY2(line.endsWith(QStringLiteral("m [... %1 more characters not logged]").arg(total - shown)),
                 qPrintable(line.right(80)));
        // The checks on start and end would accept any number of m's between them, so the total
        // length is what pins the cut to exactly 4096 characters.
        QCOMPARE(line.size(), QStringLiteral("[PROFIT] status: 200 body: ").size() + shown +
                                  QStringLiteral(" [... %1 more characters not logged]").arg(total - shown).size());
    }

    // The token and the device code go to the service's own origin only: a hop to another scheme, host
    // or port gets neither, nor does the rest of the chain, even where it comes back to the service.
    void credentialsStayWithTheirOrigin_data()
    {
        // The signIn column picks login(), the call that sends the device code. The hop column
        // decides where the first redirect leads.
        QTest::addColumn<bool>("signIn");
        QTest::addColumn<QString>("hop"); // "same", "port" (another server) or "host" (this one by name)
        QTest::newRow("same origin keeps them") << false << "same";
        QTest::newRow("another port") << false << "port";
        QTest::newRow("another host name") << false << "host";
        QTest::newRow("sign-in's device code, another port") << true << "port";
    }
    void credentialsStayWithTheirOrigin()
    {
        QFETCH(bool, signIn);
        QFETCH(QString, hop);
        LoopbackServer server;
        LoopbackServer other;
        // "host" names the same server and port as localhost and not by its base address. The same
        // machine answers, but an origin is compared by its text, so this counts as leaving it.
        const QString target = hop == u"same"   ? server.url("/final")
                               : hop == u"port" ? other.url("/final")
                                                : QStringLiteral("http://localhost:%1/final").arg(server.port());
        const QByteArray last = signIn ? R"({"success":true,"data":{"token":"T2"}})" : kBannerAnswer;
        for (LoopbackServer* s : {&server, &other}) {
            // The loop variable is captured by value because it changes for the second server; the
            // rest lives until the end of the test. The paths are: same, /malls to /final to
            // /final2; port, /malls to /final on the other server and then /back on the first;
            // host, /malls to /final. That gives 3, 3 and 2 requests.
            s->setHandler([&, s](const RecordedRequest& request) {
                // Sign-in is a POST, which is followed on 303 alone; the banners are a GET, for
                // which 302 will do.
                if (request.target.startsWith("/malls"))
                    return CannedAnswer::redirect(signIn ? 303 : 302, target.toLatin1());
                if (request.target == "/final" && s == &server && hop != u"host")
                    return CannedAnswer::redirect(302, "/final2");
                // Sends the chain back to the service, to show that credentials once dropped are
                // not picked up again on return.
                if (request.target == "/final" && s == &other)
                    return CannedAnswer::redirect(302, server.url("/back").toLatin1());
                return CannedAnswer::http(200, last);
            });
        }
        ApiClient::setBaseUrlForTesting(server.url("/malls"));
        ApiClient::setAuthToken(QStringLiteral("secret-token"));
        const bool ok = signIn ? waitFor(ApiClient::login("u", "p", "AA-BB")).value.has_value()
                               : waitFor(ApiClient::getBanners()).value.has_value();
        QVERIFY(ok);
        // The first server's requests come first, so index 0 is the call's original request. The
        // later ones need not be in order of time, which is harmless because they are checked
        // alike.
        QList<RecordedRequest> hops = server.requests() + other.requests();
        QCOMPARE(hops.size(), hop == u"host" ? 2 : 3);
        // The original request must carry its credentials, or their absence on later hops would
        // prove nothing.
        QVERIFY(hops.first().hasHeader("token"));
        QCOMPARE(hops.first().hasHeader("deviceCode"), signIn);
        for (qsizetype i = 1; i < hops.size(); ++i) {
            // The token is expected on later hops in the same-origin row alone. Api-Version is no
            // credential and goes along everywhere.
            QCOMPARE(hops[i].hasHeader("token"), hop == u"same");
            QVERIFY(!hops[i].hasHeader("deviceCode"));
            QCOMPARE(hops[i].header("Api-Version"), QByteArray("1.001"));
        }
    }

    // A 401 ends the sign-in only when the hop that answered carried the token: one at the end of a chain
    // that left the service's origin (and so dropped the token) is a plain failure.
    void a401IsAnExpiryOnlyWhereTheTokenWent_data()
    {
        // Profit and user info are both covered since each has to judge a 401. In the "back" row
        // the service itself gives the 401, yet it is no expiry, because the token was dropped on
        // the way.
        QTest::addColumn<bool>("profit");
        QTest::addColumn<QString>("chain"); // "same" origin, "other" origin, "back" to the service after it
        QTest::addColumn<bool>("expiry");
        QTest::newRow("profit, same origin") << true << "same" << true;
        QTest::newRow("profit, another origin") << true << "other" << false;
        QTest::newRow("user, another origin") << false << "other" << false;
        QTest::newRow("user, another origin and back") << false << "back" << false;
    }
    void a401IsAnExpiryOnlyWhereTheTokenWent()
    {
        QFETCH(bool, profit);
        QFETCH(QString, chain);
        QFETCH(bool, expiry);
        LoopbackServer server;
        LoopbackServer other;
        server.setHandler([&](const RecordedRequest& request) {
            // The first request is always redirected; /hop and /back get the 401. So the answer
            // comes from the end of a chain in each row, and just the chain's path differs.
            if (request.target.startsWith("/malls"))
                return CannedAnswer::redirect(302, (chain == u"same" ? server : other).url("/hop").toLatin1());
            return CannedAnswer::http(401, "<html>Unauthorized</html>", "text/html");
        });
        other.setHandler([&](const RecordedRequest&) {
            return chain == u"back" ? CannedAnswer::redirect(302, server.url("/back").toLatin1())
                                    : CannedAnswer::http(401, "<html>Unauthorized</html>", "text/html");
        });
        ApiClient::setBaseUrlForTesting(server.url("/malls"));
        ApiClient::setAuthToken(QStringLiteral("live-token"));

        const std::optional<ApiError> failure =
            profit ? waitFor(ApiClient::getUserProfit()).failure : waitFor(ApiClient::getUserInfo()).failure;
        QVERIFY(failure);
        // Picks the server that gave the final answer: for "same" its last request is /hop, for
        // "back" it is /back. The header on that request must agree with the kind of the failure.
        const QList<RecordedRequest> last = chain == u"other" ? other.requests() : server.requests();
        QCOMPARE(last.last().hasHeader("token"), expiry);
        QCOMPARE(failure->kind() == ApiError::Kind::TokenExpired, expiry);
        // The failure carries the token that was refused, so a caller can compare it with the one
        // now in use.
        if (expiry)
            QCOMPARE(failure->tokenSent(), std::optional<QString>("live-token"));
        else
            QCOMPARE(failure->message(), QStringLiteral("HTTP 401 from another address the service redirected to, "
                                                        "which is not sent the sign-in"));
    }

    // A malformed answer is described by position and kind: the parser's own text would quote a token.
    void parseErrorsQuoteNothing()
    {
        // The stray x comes directly after the token's closing quote. A parser that quotes the
        // text around an error would therefore show the token, and this message ends up where
        // users and logs can see it.
        LoopbackServer server;
        server.setHandler([](const RecordedRequest&) {
            return CannedAnswer::http(200, "{\"success\":true,\"data\":{\"token\":\"a3f9c0ffee-secret\" x}");
        });
        ApiClient::setBaseUrlForTesting(server.url("/malls"));
        // Both calls get the same answer, so the rule is checked for the one that fetches a token
        // and for another that reads a record.
        for (const auto& error :
             {waitFor(ApiClient::login("u", "p", "d")).error, waitFor(ApiClient::getUserInfo()).error}) {
            QVERIFY(error);
            QVERIFY2(error->startsWith(QStringLiteral("The answer is not JSON (syntax error at byte ")),
                     qPrintable(*error));
            QVERIFY(!error->contains(QStringLiteral("a3f9")));
        }
    }

    // Refused at once, whichever the scheme: the socket's own error, not the stall timer's.
    void refusedConnectionFails_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::newRow("http") << QStringLiteral("http");
        QTest::newRow("https") << QStringLiteral("https");
    }
    void refusedConnectionFails()
    {
        QFETCH(QString, scheme);
        // A server is opened just to get a free port and then destroyed at the end of the block.
        // The port is known to the system but nothing listens there any more, so a connection to
        // it is refused.
        quint16 port = 0;
        {
            LoopbackServer closed;
            port = closed.port();
        }
        ApiClient::setBaseUrlForTesting(QStringLiteral("%1://127.0.0.1:%2/malls").arg(scheme).arg(port));
        const auto outcome = waitFor(ApiClient::getBanners());
        QVERIFY(!outcome.unexpectedException);
        QVERIFY(outcome.error);
        // The prefix says which step failed and the rest is the socket's reason. The stall timer's
        // message would have neither, and with 60 s it would come much later.
        QVERIFY2(outcome.error->startsWith(QStringLiteral("Could not connect to 127.0.0.1: ")), qPrintable(*outcome.error));
        QVERIFY2(outcome.error->contains(QStringLiteral("refused"), Qt::CaseInsensitive), qPrintable(*outcome.error));
        // No connection means that no request was sent, so the caller may be told that nothing
        // happened on the service.
        QVERIFY(!outcome.failure->outcomeUnknown());
    }

    // A connection that never completes (an address whose route is broken) fails as a failure to
    // connect, at the connect bound and not at the stall rule's minute.
    void aConnectThatNeverCompletesFailsAtItsOwnBound()
    {
        BlackHoleListener hole;
        // Whether a connection can be kept pending depends on the system. Where it cannot, the
        // case does not exist and is skipped and not failed.
        if (!hole.isReady())
            QSKIP("the system completes every connection to a full queue");
        // The stall time-out stays at 60 s, and the expected message names 400 ms, so it is clear
        // which of the two bounds ended the call.
        ApiClient::setConnectTimeoutForTesting(400ms);
        ApiClient::setBaseUrlForTesting(QStringLiteral("http://127.0.0.1:%1/malls").arg(hole.port()));
        const CallEnd end = kStartCall();
        QVERIFY(end.finished);
        QVERIFY(end.failure);
        QCOMPARE(end.failure->message(), QStringLiteral("Could not connect to 127.0.0.1: no connection within 400 ms"));
        QVERIFY(!end.failure->outcomeUnknown());
    }

    // IPv6 is tried first; when it does not answer (or refuses), IPv4 wins without waiting it out.
    void theIPv4AddressWinsWhenIPv6DoesNotAnswer_data()
    {
        // Covers the two ways IPv6 can lose: silence, where the race must not wait for it, and a
        // refusal, after which the race must go on and not fail as a whole.
        QTest::addColumn<bool>("silent");
        QTest::newRow("IPv6 silent") << true;
        QTest::newRow("IPv6 refused") << false;
    }
    void theIPv4AddressWinsWhenIPv6DoesNotAnswer()
    {
        QFETCH(bool, silent);
        LoopbackServer server;
        std::optional<BlackHoleListener> hole;
        if (silent) {
            // The race takes one port for all addresses, so the silent IPv6 listener has to sit on
            // the same port number as the IPv4 server. Without it, nothing is set up at that IPv6
            // address and the attempt is refused.
            hole.emplace(QHostAddress::LocalHostIPv6, server.port());
            if (!hole->isReady())
                QSKIP("no IPv6 loopback, or the system completes every connection to a full queue");
        }
        // Far longer than the attempt delay: only the race can make IPv4 win in time.
        ConnectRace race({false, 30s, 250ms});
        // A QPointer becomes null if the socket is destroyed, so the test cannot read a dead
        // winner.
        QPointer<QTcpSocket> socket;
        connect(&race, &ConnectRace::connected, this, [&](QTcpSocket* winner) { socket = winner; });
        QSignalSpy failed(&race, &ConnectRace::failed);
        // The list names IPv4 first, so a preference for IPv6 has to come from the race itself and
        // not from the order given.
        race.start(QList<QHostAddress>{QHostAddress::LocalHost, QHostAddress::LocalHostIPv6}, server.port(), "localhost");
        // The 10 s limit lies below the 30 s given to the race, so waiting for the silent address
        // to run out fails here. A reported failure ends the wait at once.
        QTRY_VERIFY_WITH_TIMEOUT(socket || !failed.isEmpty(), 10'000);
        QVERIFY(failed.isEmpty());
        QCOMPARE(socket->peerAddress(), QHostAddress(QHostAddress::LocalHost));
        QCOMPARE(socket->state(), QAbstractSocket::ConnectedState);
    }

    // Start and end wait for an answer the stall rule would give up on; a heartbeat does not.
    void aSlowAnswerIsWaitedForByStartAndEndOnly_data()
    {
        // The answered column tells whether the call must outlast the delay. The delay is four
        // times the stall time-out, so the two outcomes do not depend on small differences in
        // timing.
        QTest::addColumn<CallRun>("call");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("answered");
        QTest::newRow("start") << kStartCall << kStartAnswer << true;
        QTest::newRow("end") << kEndCall << QByteArray(R"({"success":true,"data":3})") << true;
        QTest::newRow("heartbeat") << kHeartbeatCall << QByteArray(R"({"success":true,"data":true})") << false;
    }
    void aSlowAnswerIsWaitedForByStartAndEndOnly()
    {
        QFETCH(CallRun, call);
        QFETCH(QByteArray, answer);
        QFETCH(bool, answered);
        LoopbackServer server;
        // The complete answer comes after 1200 ms, while the stall time-out below is 300 ms. Start
        // and end have to get it; the heartbeat has given up about 900 ms earlier.
        server.setHandler(
            [&](const RecordedRequest&) { return CannedAnswer::delayed(CannedAnswer::http(200, answer), 1200ms); });
        ApiClient::setBaseUrlForTesting(server.url("/malls"));
        ApiClient::setStallTimeoutForTesting(300ms);
        const CallEnd end = call();
        QVERIFY(end.finished);
        // Waiting longer must not turn into asking again: one request, whether the answer came or
        // not.
        QCOMPARE(server.requests().size(), 1);
        if (answered) {
            QVERIFY2(!end.failure, qPrintable(end.failure ? end.failure->message() : QString()));
            return;
        }
        QVERIFY(end.failure);
        QVERIFY2(end.failure->message().contains("nothing received"), qPrintable(end.failure->message()));
        // The heartbeat was sent in full before the time-out, so the service may have handled it.
        QVERIFY(end.failure->outcomeUnknown());
    }

    // An answer that trickles (a byte now and then, never complete) cannot keep a call open: the call's
    // bound ends it, and a start's longer wait ends it too.
    void aTricklingAnswerEndsAtTheCallsBound_data()
    {
        // The two calls are held by different bounds, the heartbeat by the time for a whole call
        // and the start by the wait for its answer, so each needs a row.
        QTest::addColumn<CallRun>("call");
        QTest::newRow("heartbeat, the call's bound") << kHeartbeatCall;
        QTest::newRow("start, the wait for its answer") << kStartCall;
    }
    void aTricklingAnswerEndsAtTheCallsBound()
    {
        QFETCH(CallRun, call);
        LoopbackServer server;
        server.setHandler([](const RecordedRequest&) {
            // At one byte per 100 ms the announced 4,000,000 bytes would take more than four days,
            // so the end cannot come from the server.
            return CannedAnswer::trickle("HTTP/1.1 200 OK\r\nContent-Length: 4000000\r\n\r\n", 100ms);
        });
        ApiClient::setBaseUrlForTesting(server.url("/malls"));
        ApiClient::setStallTimeoutForTesting(400ms); // each byte restarts it
        // The times have to keep this order: 100 ms between bytes, under the 400 ms stall
        // time-out, under the 1500 ms bound. A stall time-out below the interval would end the
        // call first, with another message. Both bounds are equal so that one expected message
        // serves both rows.
        ApiClient::setCallTimeForTesting(1500ms);
        ApiClient::setAnswerWaitForTesting(1500ms);
        const CallEnd end = call();
        QVERIFY(end.finished);
        QVERIFY(end.failure);
        QCOMPARE(end.failure->message(),
                 QStringLiteral("Network timeout: no complete answer from the service within 1500 ms"));
        QVERIFY(end.failure->outcomeUnknown());
        QTRY_VERIFY(server.allClosedByClient());
    }

    // Once a request has gone out in full, a failure cannot say that nothing happened on the service.
    void anOutcomeIsUnknownOnlyOnceTheRequestWentOut_data()
    {
        // The fault column is a keyword that the test turns into a setup; unknown is what
        // outcomeUnknown() must say. An answer that cannot be read still counts as unknown,
        // because the request had arrived.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("unknown");
        QTest::newRow("closed after reading the request") << "drop" << "closed before the service answered" << true;
        QTest::newRow("an answer that is not JSON") << "html" << "not JSON" << true;
        QTest::newRow("the connection refused") << "refused" << "Could not connect" << false;
        QTest::newRow("a header that cannot be sent") << "header" << "line break" << false;
    }
    void anOutcomeIsUnknownOnlyOnceTheRequestWentOut()
    {
        QFETCH(QString, fault);
        QFETCH(QString, error);
        QFETCH(bool, unknown);
        // Held in an optional so that it can be destroyed in the middle of the test, after its URL
        // was taken, which leaves an address where nothing listens.
        std::optional<LoopbackServer> server(std::in_place);
        server->setHandler([&](const RecordedRequest&) {
            return fault == u"drop" ? CannedAnswer::drop()
                                    : CannedAnswer::http(502, "<html>Bad gateway</html>", "text/html");
        });
        ApiClient::setBaseUrlForTesting(server->url("/malls"));
        if (fault == u"refused")
            server.reset();
        // The server stays up in this row, so the failure comes from the check of the header value
        // and not from the connection.
        if (fault == u"header")
            ApiClient::setAuthToken(QStringLiteral("a\nb"));
        const CallEnd end = kStartCall();
        QVERIFY(end.finished && end.failure);
        QVERIFY2(end.failure->message().contains(error), qPrintable(end.failure->message()));
        // The kind is Failed in all four rows, so outcomeUnknown() is what tells them apart for a
        // caller.
        QCOMPARE(end.failure->kind(), ApiError::Kind::Failed);
        QCOMPARE(end.failure->outcomeUnknown(), unknown);
    }

    // Plain http goes to an HTTP proxy in absolute form, with the origin's Host; the proxy's own
    // credentials go in Proxy-Authorization. The lookup is asked with the request's URL.
    void plainHttpGoesToAnHttpProxyInAbsoluteForm_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QByteArray>("authorization");
        QTest::newRow("no credentials") << QString() << QByteArray();
        // The part after Basic is the Base64 form of user and password joined by a colon: "ann:pw"
        // gives YW5u for "ann" and OnB3 for ":pw".
        QTest::newRow("credentials") << QStringLiteral("ann") << QByteArray("Basic YW5uOnB3");
    }
    void plainHttpGoesToAnHttpProxyInAbsoluteForm()
    {
        QFETCH(QString, user);
        QFETCH(QByteArray, authorization);
        LoopbackServer proxy;
        // The proxy answers by itself and forwards nothing. The host service.invalid lies in a
        // domain reserved never to resolve, so a client that looked it up or went there directly
        // would fail.
        proxy.setHandler([](const RecordedRequest&) { return CannedAnswer::http(200, kBannerAnswer); });
        QList<QUrl> asked;
        useProxy(proxy.port(), user, user.isEmpty() ? QString() : QStringLiteral("pw"), &asked);
        ApiClient::setBaseUrlForTesting(QStringLiteral("http://service.invalid:8080/malls"));
        ApiClient::setAuthToken(QStringLiteral("tk"));
        const auto outcome = waitFor(ApiClient::getBanners());
        QVERIFY2(outcome.value, qPrintable(outcome.error.value_or(QString())));
        // The list must hold exactly one entry, so the lookup is asked once per request, with the
        // full URL and not just the host.
        QCOMPARE(asked, QList<QUrl>{QUrl("http://service.invalid:8080/malls/sz-banner")});
        QCOMPARE(proxy.requests().size(), 1);
        const RecordedRequest& request = proxy.requests().first();
        QCOMPARE(request.target, QByteArray("http://service.invalid:8080/malls/sz-banner"));
        QCOMPARE(request.headerNames().first(), QByteArray("host"));
        QCOMPARE(request.header("Host"), QByteArray("service.invalid:8080"));
        // The service's own token still goes along: the proxy is a step on the way and not another
        // origin.
        QCOMPARE(request.header("token"), QByteArray("tk"));
        QCOMPARE(request.header("Proxy-Authorization"), authorization);
    }

    // A proxy that asks for credentials (407) is named as such, for a forwarded request and a tunnel
    // alike; nothing reached the service.
    void aProxyAskingForAPasswordIsNamed_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::newRow("http, forwarded") << QStringLiteral("http");
        QTest::newRow("https, tunnel") << QStringLiteral("https");
    }
    void aProxyAskingForAPasswordIsNamed()
    {
        QFETCH(QString, scheme);
        LoopbackServer forwarding;
        forwarding.setHandler([](const RecordedRequest&) {
            // An empty body with the challenge header, as a 407 may come. The message has to come
            // from the status, and the empty body must not be reported as an answer that is not
            // JSON.
            return CannedAnswer::http(407, {}, {}, {{"Proxy-Authenticate", "Basic realm=\"office\""}});
        });
        // Both proxies exist in both rows and the scheme decides which one is used: plain http is
        // forwarded, https needs a CONNECT tunnel.
        LoopbackTunnelProxy tunnel;
        tunnel.setAsksForPassword(true);
        useProxy(scheme == u"http" ? forwarding.port() : tunnel.port());
        ApiClient::setBaseUrlForTesting(scheme + QStringLiteral("://service.invalid/malls"));
        const CallEnd end = kStartCall();
        QVERIFY(end.finished && end.failure);
        QCOMPARE(end.failure->message(), QStringLiteral("The proxy at 127.0.0.1 asks for a password"));
        // The start call is used because the answer matters there: a request stopped at the proxy
        // cannot have opened a session.
        QVERIFY(!end.failure->outcomeUnknown());
        QVERIFY(_log.filter(" status: ").isEmpty()); // the proxy's answer is not the service's
        if (scheme == u"https") {
            // The URL names no port, so the client has to fill in 443 for the tunnel. The list
            // holds a single head, so CONNECT is not tried a second time.
            QCOMPARE(tunnel.connectHeads(),
                     QList<QByteArray>{"CONNECT service.invalid:443 HTTP/1.1\r\nHost: service.invalid:443"});
        }
    }

    // Pictures go out with the client's User-Agent (and Host first, as every request).
    void picturesCarryTheClientsUserAgent()
    {
        LoopbackServer server;
        server.setHandler([](const RecordedRequest&) { return CannedAnswer::http(200, "picture", "image/png"); });
        // The store is one object for the whole process. It is cleared before the load so that the
        // picture has to come from this server, and again at the end so that nothing is left for
        // later tests.
        ImageStore::instance().clear();
        QFuture<QByteArray> picture = ImageStore::instance().load(server.url("/a.png"));
        QTRY_VERIFY(picture.isFinished());
        QCOMPARE(server.requests().size(), 1);
        const RecordedRequest& request = server.requests().first();
        QCOMPARE(request.headerNames().first(), QByteArray("host"));
        QCOMPARE(request.header("User-Agent"), kUserAgent);
        QVERIFY(!request.hasHeader("token"));
        ImageStore::instance().clear();
    }

    // An address that cannot be parsed fails through the future, like other errors, and before the
    // first log line, so the log stays empty for GET and POST alike.
    void invalidBaseUrlFails()
    {
        ApiClient::setBaseUrlForTesting(QStringLiteral("not a url"));
        QVERIFY(waitFor(ApiClient::getBanners()).error);
        QVERIFY(waitFor(ApiClient::login("u", "p", "d")).error);
        QVERIFY(_log.isEmpty());
    }

    void headerValueWithALineBreakIsNotSent()
    {
        LoopbackServer server;
        ApiClient::setBaseUrlForTesting(server.url("/malls"));
        // Written out as it is, this token would end its own header line and start a second
        // header. The call has to fail before anything is sent, name the header in its error and
        // keep the value out of the log.
        ApiClient::setAuthToken(QStringLiteral("tok\r\nX-Injected: 1"));
        const auto outcome = waitFor(ApiClient::getBanners());
        QVERIFY(outcome.error && outcome.error->contains("token"));
        QVERIFY(server.requests().isEmpty());
        for (const QString& line : std::as_const(_log))
            QVERIFY(!line.contains("X-Injected"));
    }

    void everyCallOpensAndClosesItsOwnConnection()
    {
        // The three answers are served in order, so the calls below run one after another: a
        // success, an answer that cannot be decoded, and a success of another call.
        LoopbackServer server;
        server.enqueue(CannedAnswer::http(200, kBannerAnswer));
        server.enqueue(CannedAnswer::http(200, "<html>not json</html>", "text/html"));
        server.enqueue(CannedAnswer::http(200, R"({"success":true,"data":true})"));
        ApiClient::setBaseUrlForTesting(server.url("/malls"));

        QVERIFY(waitFor(ApiClient::getBanners()).value);
        QVERIFY(waitFor(ApiClient::getBanners()).error); // failure closes the same way
        QCOMPARE(waitFor(ApiClient::heartbeat("S1")).value, std::optional<bool>(true));
        // Three calls and three connections: no connection is kept for the next call, not even to
        // the same server.
        QCOMPARE(server.connections().size(), 3);
        QTRY_VERIFY(server.allClosedByClient());
        QCOMPARE(requestsFor(server, "/malls/sz-banner"), 2);
    }

    void concurrentCallsShareNothing()
    {
        LoopbackServer server;
        // The answer is chosen by target and not taken from a queue, since the two requests may
        // arrive in either order.
        server.setHandler([](const RecordedRequest& request) {
            if (request.target.endsWith("/profit/8088"))
                return CannedAnswer::http(200, R"({"success":true,"data":2.5})");
            return CannedAnswer::http(200, kBannerAnswer);
        });
        ApiClient::setBaseUrlForTesting(server.url("/malls"));
        auto banners = ApiClient::getBanners();
        auto profit = ApiClient::getUserProfit();
        // Waits first for the call that was started second, so neither result may depend on the
        // other having been collected.
        QCOMPARE(waitFor(profit).value, std::optional<double>(2.5));
        QVERIFY(waitFor(banners).value);
        QCOMPARE(server.connections().size(), 2);
        QTRY_VERIFY(server.allClosedByClient());
    }

    void httpsVerificationAndNoDowngrade();

private:
    // Filled by the sink that init() installs, one entry per log line in the order written; tests
    // read it by size, last line or whole.
    QStringList _log;
};

// One test for TLS so the certificate is made once: the platform's verification refuses an unknown
// certificate, a trusted one works, and a redirect from https to http is refused.
void TestApiTransport::httpsVerificationAndNoDowngrade()
{
    QTemporaryDir dir;
    QProcess openssl;
    // Makes a self-signed certificate with a P-256 key and no passphrase, so the key can be read
    // without a prompt. The address has to be in subjectAltName as an IP entry: a certificate for
    // an address is matched against that, and the common name alone would not do.
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
                   "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                   dir.filePath("key.pem"), "-out", dir.filePath("cert.pem")});
    // Also false when the program could not be started, so a machine without openssl skips the
    // test.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
        QSKIP("openssl could not make a test certificate");
    QFile certFile(dir.filePath("cert.pem"));
    QFile keyFile(dir.filePath("key.pem"));
    QVERIFY(certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
    const QSslCertificate certificate(certFile.readAll());
    // The algorithm has to match the key made above; with another one QSslKey would be null and
    // the next check would stop the test.
    const QSslKey key(keyFile.readAll(), QSsl::Ec);
    QVERIFY(!certificate.isNull() && !key.isNull());

    // A copy of the default configuration, so giving the server its certificate does not make the
    // client trust it.
    QSslConfiguration serverTls = QSslConfiguration::defaultConfiguration();
    serverTls.setLocalCertificate(certificate);
    serverTls.setPrivateKey(key);
    LoopbackServer https(serverTls);
    LoopbackServer http;
    QVERIFY(https.isListening());
    // The banner path gives a proper answer and any other path redirects to plain http, so the
    // base URL alone selects the case under test.
    https.setHandler([&](const RecordedRequest& request) {
        if (request.target == "/malls/sz-banner")
            return CannedAnswer::http(200, kBannerAnswer);
        return CannedAnswer::redirect(302, http.url("/malls/sz-banner").toLatin1());
    });
    http.setHandler([](const RecordedRequest&) { return CannedAnswer::http(200, kBannerAnswer); });
    ApiClient::setBaseUrlForTesting(https.url("/malls"));

    // Not trusted yet.
    auto outcome = waitFor(ApiClient::getBanners());
    QVERIFY(outcome.error);
    // The handshake fails before any HTTP is sent, so neither the request nor its headers reached
    // a server that was not verified.
    QVERIFY(https.requests().isEmpty());

    // The default configuration is shared by the whole process, so it is kept here and put back at
    // the end.
    const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = original;
    trusting.addCaCertificate(certificate);
    // The client is told nothing about the new certificate: the next call succeeds because it
    // picks up the default configuration at the time of the call.
    QSslConfiguration::setDefaultConfiguration(trusting);

    outcome = waitFor(ApiClient::getBanners());
    QVERIFY2(outcome.value, qPrintable(outcome.error.value_or(QString())));

    // Through an HTTP proxy: a CONNECT tunnel, the certificate checked against the service's host.
    LoopbackTunnelProxy tunnel;
    useProxy(tunnel.port());
    outcome = waitFor(ApiClient::getBanners());
    QVERIFY2(outcome.value, qPrintable(outcome.error.value_or(QString())));
    const QByteArray authority = "127.0.0.1:" + QByteArray::number(https.port());
    QCOMPARE(tunnel.connectHeads(), QList<QByteArray>{"CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority});
    setProxyLookupForTesting({});

    // The banners are now asked under /elsewhere, which the handler above answers with the
    // redirect to http.
    ApiClient::setBaseUrlForTesting(https.origin() + QStringLiteral("/elsewhere"));
    outcome = waitFor(ApiClient::getBanners());
    QVERIFY(outcome.error && outcome.error->contains("HTTPS to HTTP"));
    // The http server would have given a good answer, so its empty list shows that the hop was
    // refused before any connection carried the request in the clear.
    QVERIFY(http.requests().isEmpty());

    QSslConfiguration::setDefaultConfiguration(original);
}

// Starts a QCoreApplication, which supplies the event loop for sockets and timers without needing
// a display.
QTEST_GUILESS_MAIN(TestApiTransport)
#include "TestApiTransport.moc"
