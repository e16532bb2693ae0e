// What each endpoint makes of the service's answers: its value, a refusal, a failure, and the 401 rule.
#include "common/Limits.h"
#include "common/Log.h"
#include "service/ApiClient.h"
#include "service/ServiceCall.h"
#include "support/FutureWait.h"
#include "support/LoopbackServer.h"
#include "support/ProcessGlobals.h"

#include <QTest>

#include <memory>

using namespace quorix;
using namespace quorix::test;

namespace {

// Expected outcome in a data table: a value's text, or an error of a kind.
const QString kFails = QStringLiteral("<fails>");
// Compared as a whole: a row expecting plain kRefused also checks that no message was reported,
// since a message would add a colon and its text.
const QString kRefused = QStringLiteral("<refused>");

// The five texts go in through one arg call, which fills %1 to %5 in a single pass; the two
// numbers then take the lowest markers left, %6 and %7. Empty texts keep their bars, so a record
// with nothing but fallbacks reads "|||||0|1".
QString describe(const UserRecord& user)
{
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
        .arg(user.username, user.avatar, user.mail, user.code, user.id)
        .arg(user.balance)
        .arg(user.level);
}

// The outcome in the tables' terms: kFails, kRefused (with the service's message after a colon when it
// sent one), or the value's text.
template <typename T, typename Describe> QString outcomeText(const Outcome<T>& outcome, Describe describeValue)
{
    // Refusals are picked out before the general error test; with the order turned round, a
    // refusal that also sets the error text would read as kFails.
    if (outcome.failure && outcome.failure->kind() == ApiError::Kind::Refused) {
        const std::optional<QString>& message = outcome.failure->serviceMessage();
        // No message and an empty message stay apart: the first gives "<refused>", the second
        // "<refused>:".
        return message ? kRefused + u':' + *message : kRefused;
    }
    // Any error that is not a refusal lands here, so kFails does not tell an expired token from a
    // malformed answer. tokenExpiry and banners look at the kind themselves for that reason.
    if (outcome.error)
        return kFails;
    // Nothing checks that a value is there, so callers first verify that the call finished and
    // threw nothing unexpected.
    return describeValue(*outcome.value);
}

} // namespace

// Qt Test pairs each test with the _data function of the same name and runs it once a row. A test
// queues a canned answer on the loopback server, makes the call through ApiClient, waits for its
// outcome, then compares that outcome as text and looks at the request the server recorded. The
// address, the token and the log sink belong to the whole process, so init sets them before each
// row and cleanup follows each row.
class TestApiEndpoints : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before every data row, not once a test, so rows share neither requests
    // nor log lines.
    void init()
    {
        // A new server starts with no recorded requests, which is why the tests can take
        // requests().first() as the one their own call made.
        _server = std::make_unique<LoopbackServer>();
        // The address comes from the server just made, so this has to follow its construction. The
        // "/malls" part is what the expected targets begin with.
        ApiClient::setBaseUrlForTesting(_server->url("/malls"));
        // Tests compare against this same text afterwards to show that a call left the token
        // alone.
        ApiClient::setAuthToken(QStringLiteral("live-token"));
        _log.clear();
        // The sink holds a pointer to this object and appends to _log, so the log checks see just
        // the lines written since the clear above.
        setLogSinkForTesting([this](const QString& line) { _log << line; });
    }
    // Qt Test runs this after a failed row too, so one failure does not carry its state into the
    // next row.
    void cleanup()
    {
        // Goes before the server is destroyed, so the process-wide settings made in init are dealt
        // with while the address among them still answers.
        resetProcessGlobals();
        _server.reset();
    }

    // A refusal is ApiError Refused on every endpoint, with the service's message when it sent one.
    void profit_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected"); // a number, kRefused[:msg] or kFails
        QTest::newRow("integer") << 200 << QByteArray(R"({"success":true,"data":12})") << "12";
        QTest::newRow("real") << 200 << QByteArray(R"({"success":true,"data":0.5})") << "0.5";
        // A 500 whose body says success still gives 3.25: the body decides. The 401 rule is the
        // exception, and tokenExpiry covers it.
        QTest::newRow("status is not examined") << 500 << QByteArray(R"({"success":true,"data":3.25})") << "3.25";
        QTest::newRow("refusal") << 200 << QByteArray(R"({"success":false,"msg":"no profit yet"})")
                                 << kRefused + ":no profit yet";
        // The 5 in data is ignored once success is not true.
        QTest::newRow("refusal without a message") << 200 << QByteArray(R"({"success":false,"data":5})") << kRefused;
        // Only the JSON value true counts as success. The text "true", the number 1, null and a
        // missing member all read as a refusal, not as a malformed answer, even with a usable
        // number in data.
        QTest::newRow("success as text") << 200 << QByteArray(R"({"success":"true","data":5})") << kRefused;
        QTest::newRow("success as 1") << 200 << QByteArray(R"({"success":1,"data":5})") << kRefused;
        QTest::newRow("success null") << 200 << QByteArray(R"({"success":null,"data":5})") << kRefused;
        QTest::newRow("success missing") << 200 << QByteArray(R"({"data":5})") << kRefused;
        // A profit has no fallback: null or missing data is a failure here, while endSession reads
        // missing data as 0.
        QTest::newRow("data null") << 200 << QByteArray(R"({"success":true,"data":null})") << kFails;
        QTest::newRow("data missing") << 200 << QByteArray(R"({"success":true})") << kFails;
        // Digits in a text are not converted, so "12" fails where 12 is accepted.
        QTest::newRow("data digits as text") << 200 << QByteArray(R"({"success":true,"data":"12"})") << kFails;
        QTest::newRow("data list") << 200 << QByteArray(R"({"success":true,"data":[1]})") << kFails;
        // A body that is no JSON cannot say success or refusal, so it is a failure and not a
        // refusal.
        QTest::newRow("html") << 404 << QByteArray("<html>Not Found</html>") << kFails;
        // This one parses, but the top level has to be an object for success to be looked up in
        // it.
        QTest::newRow("json list") << 200 << QByteArray("[]") << kFails;
    }
    void profit()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        _server->enqueue(CannedAnswer::http(status, body));
        const auto outcome = waitFor(ApiClient::getUserProfit());
        QVERIFY(outcome.finished && !outcome.unexpectedException);
        // QString::number writes six significant digits by default, so table values have to fit in
        // that: 3.25 stays "3.25", but 1234567 would come out as "1.23457e+06".
        QCOMPARE(outcomeText(outcome, [](double profit) { return QString::number(profit); }), expected);
        QCOMPARE(_server->requests().first().target, QByteArray("/malls/system/biz/user/profit/8088"));
        // Holds for every row, refusals and failures included.
        QCOMPARE(ApiClient::authToken(), std::optional<QString>("live-token"));
    }

    void userInfo_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected"); // the record's fields, "" for absent, kRefused[:msg] or kFails
        // Levels of 3.9 come out as 3: the fraction is cut off, not rounded. The numeric id 42 is
        // kept as the text "42".
        QTest::newRow("record") << QByteArray(
                                       R"({"success":true,"data":{"username":"ana","avatar":"a.png",)"
                                       R"("mail":"a@x","code":"INV","id":42,"info":{"balance":12.5,"levels":3.9}}})")
                                << "ana|a.png|a@x|INV|42|12.5|3";
        // An id sent as text is taken as it stands. Without info the level falls back to 1, not 0.
        QTest::newRow("no info: balance 0, level 1")
            << QByteArray(R"({"success":true,"data":{"username":"ana","id":"u-7"}})") << "ana||||u-7|0|1";
        // A wrong type costs only the member it is on, not the whole record. The texts "9" and "2"
        // are not converted, so balance and level fall back to 0 and 1.
        QTest::newRow("members of other types read as their fallbacks")
            << QByteArray(R"({"success":true,"data":{"username":5,"avatar":null,"info":{"balance":"9","levels":"2"}}})")
            << "|||||0|1";
        QTest::newRow("info that is a list") << QByteArray(R"({"success":true,"data":{"info":[1,2]}})") << "|||||0|1";
        // Success without a record is a valid answer with an empty optional, not a failure as it
        // is for the profit.
        QTest::newRow("data null") << QByteArray(R"({"success":true,"data":null})") << "";
        QTest::newRow("data missing") << QByteArray(R"({"success":true})") << "";
        // The record sent along is not used: success is what decides.
        QTest::newRow("refusal with record") << QByteArray(R"({"success":false,"data":{"username":"x"}})") << kRefused;
        QTest::newRow("refusal with a message")
            << QByteArray(R"({"success":false,"msg":"account locked"})") << kRefused + ":account locked";
        QTest::newRow("success as text") << QByteArray(R"({"success":"true","data":{}})") << kRefused;
        // Only null or missing data means "no record"; data of another type than an object is a
        // malformed answer.
        QTest::newRow("data list") << QByteArray(R"({"success":true,"data":[{"username":"x"}]})") << kFails;
        QTest::newRow("data text") << QByteArray(R"({"success":true,"data":"ana"})") << kFails;
        QTest::newRow("data number") << QByteArray(R"({"success":true,"data":7})") << kFails;
        QTest::newRow("html") << QByteArray("<!doctype html><p>oops</p>") << kFails;
    }
    void userInfo()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        _server->enqueue(CannedAnswer::http(200, body));
        const auto outcome = waitFor(ApiClient::getUserInfo());
        QVERIFY(outcome.finished && !outcome.unexpectedException);
        QCOMPARE(_server->requests().first().target, QByteArray("/malls/system/biz/user"));
        // An absent record becomes "", which cannot be mistaken for a record without any fields,
        // as that one reads "|||||0|1".
        QCOMPARE(outcomeText(
                     outcome,
                     [](const std::optional<UserRecord>& record) { return record ? describe(*record) : QString(""); }),
                 expected);
    }

    void banners_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // each banner as "image|router"; {kRefused[:msg]} or {kFails} for an error
        QTest::addColumn<QStringList>("expected");
        // The entry "odd" is not dropped but becomes a banner with empty texts, so the ones after
        // it keep their places. A router of 7 reads as empty, giving "a|".
        QTest::newRow("banners in order, one not an object")
            << 200
            << QByteArray(
                   R"({"success":true,"data":[{"image":"b.png","router":"link-b"},"odd",{"image":"a","router":7}]})")
            << QStringList{"b.png|link-b", "|", "a|"};
        // An empty list, an object and null all give no banners and no error; getBanners is more
        // lenient about the type of data than the user record is.
        QTest::newRow("empty list") << 200 << QByteArray(R"({"success":true,"data":[]})") << QStringList{};
        QTest::newRow("data object") << 200 << QByteArray(R"({"success":true,"data":{"image":"a"}})") << QStringList{};
        QTest::newRow("data null") << 200 << QByteArray(R"({"success":true,"data":null})") << QStringList{};
        QTest::newRow("refusal") << 200 << QByteArray(R"({"success":false,"data":[{}]})") << QStringList{kRefused};
        // With JSON in the body a 401 is read like any other status: this row is a refusal with
        // its message, the next a list of one empty banner.
        QTest::newRow("401 refusal is decoded")
            << 401 << QByteArray(R"({"success":false,"msg":"later"})") << QStringList{kRefused + ":later"};
        QTest::newRow("401 success is decoded")
            << 401 << QByteArray(R"({"success":true,"data":[{}]})") << QStringList{"|"};
        // The body holds 400,001 empty objects, 400,000 from the repeat and one to end the list
        // without a trailing comma. The call still succeeds, with the first limits::kBanners of
        // them.
        QTest::newRow("a list past its bound is cut there")
            << 200 << QByteArray(R"({"success":true,"data":[)" + QByteArray("{},").repeated(400'000) + "{}]}")
            << QStringList(limits::kBanners, QStringLiteral("|"));
        QTest::newRow("401 html fails") << 401 << QByteArray("<html>401</html>") << QStringList{kFails};
    }
    void banners()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, expected);
        // Only the 401 page goes out as text/html; the other bodies are labelled as JSON.
        _server->enqueue(
            CannedAnswer::http(status, body, status == 401 && body.startsWith('<') ? "text/html" : "application/json"));

        const auto outcome = waitFor(ApiClient::getBanners());
        QVERIFY(outcome.finished && !outcome.unexpectedException);
        QCOMPARE(_server->requests().first().target, QByteArray("/malls/sz-banner"));
        // Banners are joined with line feeds and split again below; error texts in the table hold
        // none, so they come back as a single entry.
        const QString got = outcomeText(outcome, [](const QList<Banner>& banners) {
            QStringList texts;
            for (const Banner& banner : banners)
                texts << banner.image + u'|' + banner.router;
            return texts.join(u'\n');
        });
        // Splitting an empty text gives a list of one empty text, not an empty list, so the rows
        // that expect no banners need this case apart.
        QCOMPARE(got.isEmpty() ? QStringList() : got.split(u'\n'), expected);
        // The 401 rule never applies here.
        QVERIFY(!outcome.failure || outcome.failure->kind() != ApiError::Kind::TokenExpired);
    }

    // A 401 is reported, with the token the call carried; the client itself clears nothing and shows nothing.
    void tokenExpiry_data()
    {
        // Chooses the endpoint: getUserProfit when true, getUserInfo when false.
        QTest::addColumn<bool>("profit");
        QTest::newRow("user record") << false;
        QTest::newRow("profit") << true;
    }
    void tokenExpiry()
    {
        QFETCH(bool, profit);
        // An HTML body: the 401 rule never decodes it.
        _server->enqueue(CannedAnswer::http(401, "<html><body>Unauthorized</body></html>", "text/html"));
        // The two outcomes differ in type by their value, so only the failure, which is of the
        // same type in both, is copied out.
        const std::optional<ApiError> failure =
            profit ? waitFor(ApiClient::getUserProfit()).failure : waitFor(ApiClient::getUserInfo()).failure;
        // Has to come before the lines below, which read the failure without a further check.
        QVERIFY(failure);
        QCOMPARE(failure->kind(), ApiError::Kind::TokenExpired);
        // The failure carries the token that was sent, so a caller can compare it with the one
        // held by then before acting on it.
        QCOMPARE(failure->tokenSent(), std::optional<QString>("live-token"));
        // The token goes into no text.
        QVERIFY(!failure->message().contains("live-token") &&
                !QString::fromUtf8(failure->what()).contains("live-token"));
        // The rejected token is still held: dropping it is left to the caller.
        QCOMPARE(ApiClient::authToken(), std::optional<QString>("live-token"));
        // The status line is still written before the rule applies.
        QCOMPARE(_log.last(), QString((profit ? "[PROFIT]" : "[USER_INFO]") +
                                      QStringLiteral(" status: 401 body: <html><body>Unauthorized</body></html>")));
    }

    void heartbeat_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected"); // "true", "false", kRefused[:msg] or kFails
        QTest::newRow("accepted") << 200 << QByteArray(R"({"success":true,"data":true})") << "true";
        // Missing data is an answer of "not accepted", not a failure. The text "true" and the
        // number 1 count as false in the same way: only the JSON value true is accepted.
        QTest::newRow("no data") << 200 << QByteArray(R"({"success":true})") << "false";
        QTest::newRow("data as text") << 200 << QByteArray(R"({"success":true,"data":"true"})") << "false";
        QTest::newRow("data false") << 200 << QByteArray(R"({"success":true,"data":false})") << "false";
        QTest::newRow("data 1") << 200 << QByteArray(R"({"success":true,"data":1})") << "false";
        // True in data does not outweigh the refusal.
        QTest::newRow("refusal") << 200 << QByteArray(R"({"success":false,"data":true})") << kRefused;
        QTest::newRow("status 500") << 500 << QByteArray(R"({"success":true,"data":true})") << "true";
        // A 401 with a JSON body keeps its message and comes out as a refusal; compare
        // tokenExpiry, where the body is a page.
        QTest::newRow("401 json is a refusal")
            << 401 << QByteArray(R"({"success":false,"msg":"expired"})") << kRefused + ":expired";
        QTest::newRow("html") << 502 << QByteArray("<html>Bad Gateway</html>") << kFails;
    }
    void heartbeat()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        _server->enqueue(CannedAnswer::http(status, body));
        // The code given here becomes the last segment of the path checked below.
        const auto outcome = waitFor(ApiClient::heartbeat(QStringLiteral("RENT-42")));
        QVERIFY(outcome.finished && !outcome.unexpectedException);
        QCOMPARE(_server->requests().first().target, QByteArray("/malls/calc/rent/biz/heartbeat/RENT-42"));
        QCOMPARE(outcomeText(outcome, [](bool accepted) { return accepted ? QString("true") : QString("false"); }),
                 expected);
        // Also after the 401 row: a refused heartbeat does not sign the client out.
        QCOMPARE(ApiClient::authToken(), std::optional<QString>("live-token"));
    }

    void startAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected"); // "code|rate|base", kRefused[:msg] or kFails
        // The service's names differ from the fields they fill: profit, here 1.2, is read into
        // hourlyRate, and totalProfit, here 3, into baseTotal.
        QTest::newRow("opened") << 200
                                << QByteArray(R"({"success":true,"data":{"code":"C1","profit":1.2,"totalProfit":3}})")
                                << "C1|1.2|3";
        // Covers both ways to 0 at once: profit is null and totalProfit is absent.
        QTest::newRow("numbers absent or null read as 0")
            << 200 << QByteArray(R"({"success":true,"data":{"code":"C2","profit":null}})") << "C2|0|0";
        QTest::newRow("401 with json is a refusal")
            << 401 << QByteArray(R"({"success":false,"msg":"token expired","data":null})")
            << kRefused + ":token expired";
        // A start needs its data, so success without any is turned into a refusal that keeps the
        // message "busy". The same answer shape gives a failure for the profit and 0 for
        // endSession.
        QTest::newRow("success without data")
            << 200 << QByteArray(R"({"success":true,"msg":"busy"})") << kRefused + ":busy";
        QTest::newRow("refusal without a message") << 200 << QByteArray(R"({"success":false})") << kRefused;
        QTest::newRow("data not an object") << 200 << QByteArray(R"({"success":true,"data":[1]})") << kFails;
        // The number 7 is not turned into the text "7" here, although the user record does that
        // with its id.
        QTest::newRow("code not a text") << 200 << QByteArray(R"({"success":true,"data":{"code":7}})") << kFails;
        // Absent and null read as 0, but a number sent as text is malformed and fails the whole
        // answer.
        QTest::newRow("rate not a number")
            << 200 << QByteArray(R"({"success":true,"data":{"code":"C1","profit":"1.2"}})") << kFails;
        QTest::newRow("html") << 401 << QByteArray("<html>login</html>") << kFails;
        QTest::newRow("json list") << 200 << QByteArray("[{}]") << kFails;
        // A refusal's message is bounded where it is read, whatever its size within the answer bound.
        QTest::newRow("msg of 3 million characters")
            << 200 << QByteArray("{\"success\":false,\"msg\":\"" + QByteArray(3'000'000, 'm') + "\"}")
            << kRefused + ':' + QString(limits::kMessageChars - 1, u'm') + QChar(0x2026);
        // One character too many fails the answer instead of being cut as a message is: a
        // shortened code would no longer name the session that endSession and heartbeat have to
        // ask for.
        QTest::newRow("code past its bound")
            << 200
            << QByteArray("{\"success\":true,\"data\":{\"code\":\"" + QByteArray(limits::kNameChars + 1, 'c') + "\"}}")
            << kFails;
    }
    void startAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        _server->enqueue(CannedAnswer::http(status, body));
        const auto outcome = waitFor(ApiClient::startSession("GPU", "MAC"));
        QVERIFY(outcome.finished && !outcome.unexpectedException);
        QCOMPARE(_server->requests().first().target, QByteArray("/malls/calc/rent/biz/start"));
        // Starting is a POST, while endAnswers expects a GET for ending.
        QCOMPARE(_server->requests().first().method, QByteArray("POST"));
        QCOMPARE(
            outcomeText(
                outcome,
                [](const StartedSession& started) {
                    // The template's order has to stay in step with the "code|rate|base" column:
                    // the first row gives "C1|1.2|3".
                    return QStringLiteral("%1|%2|%3").arg(started.code).arg(started.hourlyRate).arg(started.baseTotal);
                }),
            expected);
    }

    void endAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected"); // the session's profit, kRefused[:msg] or kFails
        QTest::newRow("closed") << 200 << QByteArray(R"({"success":true,"data":0.75})") << "0.75";
        // Here an absent number is accepted, unlike in profit_data: the session counts as closed
        // with a profit of 0.
        QTest::newRow("profit absent reads as 0") << 200 << QByteArray(R"({"success":true})") << "0";
        QTest::newRow("401 with json is a refusal")
            << 401 << QByteArray(R"({"success":false,"msg":"token expired"})") << kRefused + ":token expired";
        // Absent is fine but the wrong type is not, so "0.75" in quotes fails.
        QTest::newRow("profit as text") << 200 << QByteArray(R"({"success":true,"data":"0.75"})") << kFails;
        QTest::newRow("html") << 500 << QByteArray("<h1>error</h1>") << kFails;
    }
    void endAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        _server->enqueue(CannedAnswer::http(status, body));
        const auto outcome = waitFor(ApiClient::endSession(QStringLiteral("C1")));
        QVERIFY(outcome.finished && !outcome.unexpectedException);
        // The session code goes in the path, as it does for the heartbeat.
        QCOMPARE(_server->requests().first().target, QByteArray("/malls/calc/rent/biz/end/C1"));
        QCOMPARE(_server->requests().first().method, QByteArray("GET"));
        QCOMPARE(outcomeText(outcome, [](const EndedSession& ended) { return QString::number(ended.profit); }),
                 expected);
    }

    // A call takes the address and the token it was made with, whatever the client holds meanwhile.
    void callUsesTheContextItWasGiven_data()
    {
        QTest::addColumn<std::optional<QString>>("token");
        QTest::newRow("token") << std::optional<QString>("context-token");
        QTest::newRow("none") << std::optional<QString>();
        // Expects the same as no token at all: the header is left out, not sent empty.
        QTest::newRow("empty is none") << std::optional<QString>("");
    }
    void callUsesTheContextItWasGiven()
    {
        QFETCH(std::optional<QString>, token);
        // Decoys: neither this address nor the token below may turn up in the request. If the call
        // used this address, the loopback server would have no request to show.
        ApiClient::setBaseUrlForTesting(QStringLiteral("http://127.0.0.1:9/elsewhere"));
        ApiClient::setAuthToken(QStringLiteral("client-token"));
        _server->enqueue(CannedAnswer::http(200, R"({"success":true})"));
        // The first braces are the context, an address and a token; the second are the call: its
        // log tag, its method, the path put after the address, and an empty last member.
        const auto outcome =
            waitFor(runLoggedCall({_server->url("/given"), token}, {QStringLiteral("[CALL]"), "GET", "/path", {}}));
        // On failure the call's own error text is printed, which a plain QVERIFY would not show.
        QVERIFY2(outcome.value, qPrintable(outcome.error.value_or(QString())));
        const RecordedRequest& request = _server->requests().first();
        // "/given" comes from the context and "/path" from the call, so "/elsewhere" was not used.
        QCOMPARE(request.target, QByteArray("/given/path"));
        // Both sides are plain truth values: the header is there exactly when the token is set and
        // not empty.
        QCOMPARE(request.headerNames().contains("token"), token && !token->isEmpty());
        if (token && !token->isEmpty())
            QCOMPARE(request.header("token"), token->toUtf8());
    }

    void sessionCodeStaysOnePathSegment_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QByteArray>("target"); // empty: refused before any request
        // Letters, digits and the marks - _ . ~ need no escaping in a path, so they arrive as they
        // were.
        QTest::newRow("plain") << "7f3a-0001_x.y~" << QByteArray("/malls/calc/rent/biz/end/7f3a-0001_x.y~");
        // Each slash becomes %2F, which leaves a single segment. The dots may stay, as
        // "..%2F..%2Flogin" is not a dot segment and is not resolved upwards.
        QTest::newRow("slash and dots") << "../../login" << QByteArray("/malls/calc/rent/biz/end/..%2F..%2Flogin");
        // A bare question mark would end the path and start a query; as %3F it stays part of the
        // code, and so does the equals sign as %3D.
        QTest::newRow("query") << "C1?admin=1" << QByteArray("/malls/calc/rent/biz/end/C1%3Fadmin%3D1");
        // A client does not send a URL's fragment, so an unescaped # would cut the code down to
        // "C1" without notice.
        QTest::newRow("fragment") << "C1#x" << QByteArray("/malls/calc/rent/biz/end/C1%23x");
        // Escaping cannot help here: dots are unreserved characters, and a segment of just ".."
        // means the parent. The code is therefore refused, not sent.
        QTest::newRow("dot dot") << ".." << QByteArray();
    }
    void sessionCodeStaysOnePathSegment()
    {
        QFETCH(QString, code);
        QFETCH(QByteArray, target);
        // A handler in place of enqueue, because two calls follow and each needs an answer.
        _server->setHandler([](const RecordedRequest&) { return CannedAnswer::http(200, R"({"success":true})"); });
        const auto ended = waitFor(ApiClient::endSession(code));
        const auto beat = waitFor(ApiClient::heartbeat(code));
        if (target.isEmpty()) {
            // Both calls have to report the refusal as an error, not leave it silent.
            QVERIFY(ended.error && beat.error);
            QVERIFY(_server->requests().isEmpty());
            // The refusal comes before the line with the URL is written as well.
            QVERIFY(_log.isEmpty());
            return;
        }
        // Tests that a value is present, not what it is: without data the heartbeat's value is
        // false and the ended session's profit is 0.
        QVERIFY(ended.value && beat.value);
        QCOMPARE(_server->requests().size(), 2);
        QCOMPARE(_server->requests()[0].target, target);
        // Works on a copy, so target stays as it was. The two calls must escape the code alike and
        // differ only in that one segment.
        QCOMPARE(_server->requests()[1].target, QByteArray(target).replace("/end/", "/heartbeat/"));
        // The logged URL shows the escaped form that was sent. It is the first line because
        // endSession was waited for before the heartbeat began.
        QCOMPARE(_log.first(), QString("[END] url: " + _server->origin() + QString::fromLatin1(target)));
    }

    void signInRequest_data()
    {
        QTest::addColumn<std::optional<QString>>("token");
        // The client's own headers in the order they are expected on the wire.
        QTest::addColumn<QList<QByteArray>>("names");
        QTest::newRow("signed out") << std::optional<QString>()
                                    << QList<QByteArray>{"user-agent", "api-version", "devicecode", "content-type"};
        // Signing in does not drop a token that is still held: it is sent, between api-version and
        // devicecode.
        QTest::newRow("token left from before")
            << std::optional<QString>("old")
            << QList<QByteArray>{"user-agent", "api-version", "token", "devicecode", "content-type"};
    }
    void signInRequest()
    {
        QFETCH(std::optional<QString>, token);
        QFETCH(QList<QByteArray>, names);
        ApiClient::setAuthToken(token);
        _server->enqueue(CannedAnswer::http(200, R"({"success":true,"data":{"token":"T"}})"));
        const auto outcome = waitFor(ApiClient::login("ana", "pw", "Unknown"));
        QVERIFY2(outcome.value, qPrintable(outcome.error.value_or(QString())));
        const RecordedRequest& request = _server->requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/malls/login"));
        QList<QByteArray> own;
        // Headers outside the list, such as those the network layer adds, are passed over; the
        // order of the listed ones is kept, so the comparison below checks that too.
        for (const QByteArray& name : request.headerNames()) {
            if (names.contains(name))
                own << name;
        }
        QCOMPARE(own, names);
        // The third argument of login travels in this header and is sent as given.
        QCOMPARE(request.header("deviceCode"), QByteArray("Unknown"));
        // Only the beginning is compared, which leaves the choice of boundary open.
        QVERIFY(request.header("Content-Type").startsWith("multipart/form-data; boundary="));
        // In a multipart body an empty line parts a field's headers from its value. The line break
        // after "ana" shows that nothing follows the name.
        QVERIFY(request.body.contains("name=\"username\"\r\n\r\nana\r\n"));
        QVERIFY(_log.isEmpty());                 // sign-in writes no log lines
        QCOMPARE(ApiClient::authToken(), token); // login itself records nothing
    }

    void signInAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected"); // "token|username|id|id as sent" (id "-" when it is no integer), "none",
                                               // kRefused[:msg] or kFails
        QTest::newRow("full record") << 200 << QByteArray("application/json")
                                     << QByteArray(R"({"success":true,"data":{"token":"T1","username":"ana","id":42}})")
                                     << "T1|ana|42|";
        // A numeric token and username are taken as texts, digit for digit. A null id reads as 0
        // and leaves the last field empty.
        QTest::newRow("numeric token and username, null id")
            << 200 << QByteArray("application/json")
            << QByteArray(R"({"success":true,"data":{"token":98765432123,"username":123,"id":null}})")
            << "98765432123|123|0|";
        // Null texts stay absent and do not become empty. The id is missing altogether here and
        // reads as 0, as null does.
        QTest::newRow("nothing but null")
            << 200 << QByteArray("application/json")
            << QByteArray(R"({"success":true,"data":{"token":null,"username":null}})") << "<none>|<none>|0|";
        // An id in quotes is not converted: the number stays unset, shown as "-", and what was
        // sent is kept beside it as "42".
        QTest::newRow("id as digits text")
            << 200 << QByteArray("application/json") << QByteArray(R"({"success":true,"data":{"id":"42"}})")
            << "<none>|<none>|-|42";
        // The text keeps the spelling "5.0". Read through a floating-point number and written
        // again, it would have become "5".
        QTest::newRow("id as real") << 200 << QByteArray("application/json")
                                    << QByteArray(R"({"success":true,"data":{"id":5.0}})") << "<none>|<none>|-|5.0";
        // This is 2 to the power of 64 less 1, past the signed 64-bit range. It is neither wrapped
        // nor rounded, but kept in full as text.
        QTest::newRow("id beyond 64 bits") << 200 << QByteArray("application/json")
                                           << QByteArray(R"({"success":true,"data":{"id":18446744073709551615}})")
                                           << "<none>|<none>|-|18446744073709551615";
        // The sign-in itself succeeds, with an empty optional; getUserInfo treats a list in data
        // as a failure.
        QTest::newRow("success without a record")
            << 200 << QByteArray("application/json") << QByteArray(R"({"success":true,"data":[1]})") << "none";
        QTest::newRow("500 with json is a refusal")
            << 500 << QByteArray("application/json") << QByteArray(R"({"success":false,"msg":"down"})")
            << kRefused + ":down";
        QTest::newRow("401 with json is a refusal")
            << 401 << QByteArray("application/json") << QByteArray(R"({"success":false})") << kRefused;
        // The charset in the header is ignored. Read as UTF-8, the bytes C3 A1 are one letter;
        // read as ISO-8859-1 they would be two. With no success member the answer is a refusal, so
        // its message shows how it was decoded.
        QTest::newRow("always utf-8") << 200 << QByteArray("text/html; charset=iso-8859-1")
                                      << QByteArray("{\"msg\":\"Usu\xc3\xa1rio\"}")
                                      << kRefused + QString::fromUtf8(":Usu\xc3\xa1rio");
        QTest::newRow("html page") << 200 << QByteArray("text/html") << QByteArray("<html>maintenance</html>")
                                   << kFails;
        // E1 opens a three-byte sequence, but a quote follows it. The whole answer fails; with a
        // replacement character put in, it would have read as a refusal.
        QTest::newRow("malformed utf-8") << 200 << QByteArray("application/json") << QByteArray("{\"msg\":\"\xe1\"}")
                                         << kFails;
        // A user name no store could hold is a malformed answer, not something to keep in part.
        QTest::newRow("user name of 1.5 million characters")
            << 200 << QByteArray("application/json")
            << QByteArray("{\"success\":true,\"data\":{\"token\":\"T1\",\"id\":1,\"username\":\"" +
                          QByteArray(1'500'000, 'u') + "\"}}")
            << kFails;
        // Unlike the user name above, this text is cut and does not fail the answer:
        // limits::kNameChars in all, the ellipsis taking the last place.
        QTest::newRow("id quoted as sent is bounded")
            << 200 << QByteArray("application/json")
            << QByteArray("{\"success\":true,\"data\":{\"id\":\"" + QByteArray(3'000'000, '7') + "\"}}")
            << "<none>|<none>|-|" + QString(limits::kNameChars - 1, u'7') + QChar(0x2026);
    }
    void signInAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        _server->enqueue(CannedAnswer::http(status, body, contentType));
        const auto outcome = waitFor(ApiClient::login("ana", "pw", "AA-BB"));
        QVERIFY(outcome.finished && !outcome.unexpectedException);
        QCOMPARE(outcomeText(outcome,
                             [](const std::optional<SignInRecord>& record) {
                                 if (!record)
                                     return QStringLiteral("none");
                                 return QStringList{record->token.value_or("<none>"),
                                                    record->username.value_or("<none>"),
                                                    record->userId ? QString::number(*record->userId) : QString("-"),
                                                    record->userIdAsSent}
                                     .join(u'|');
                             }),
                 expected);
        // Sign-in records nothing itself, writes no log lines and has no 401 rule.
        QCOMPARE(ApiClient::authToken(), std::optional<QString>("live-token"));
        QVERIFY(_log.isEmpty());
        // The outcome can be there before the connection is closed, so this keeps checking while
        // events are processed, up to the macro's time limit.
        QTRY_VERIFY(_server->allClosedByClient());
    }

private:
    // Held by pointer so that init can build a new one for each row and cleanup can end it.
    std::unique_ptr<LoopbackServer> _server;
    // Filled by the sink set in init and emptied there before each row.
    QStringList _log;
};

// Runs the tests under a QCoreApplication: the calls need its event loop, but no display.
QTEST_GUILESS_MAIN(TestApiEndpoints)
#include "TestApiEndpoints.moc"
