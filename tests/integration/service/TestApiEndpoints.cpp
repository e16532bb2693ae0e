// What each endpoint makes of the service's answers, the 401 rule, sign-in and recording a sign-in.
#include "FutureWait.h"
#include "common/Log.h"
#include "common/Navigator.h"
#include "service/ApiClient.h"
#include "service/SignInRecorder.h"
#include "storage/PreferencesStore.h"
#include "storage/StoredSignIn.h"
#include "support/LoopbackServer.h"

#include "support/RecordingNavigator.h"
#include <QFile>
#include <QTemporaryDir>

#include <QTest>

#include <memory>

using namespace quorix;
using namespace quorix::test;

namespace {

// Expected outcome in a data table: a JSON text to compare with, or an error.
const QString kFails = QStringLiteral("<fails>");

QString dumped(const Json& value)
{
    return toQString(value.dump());
}

} // namespace

class TestApiEndpoints : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_store = std::make_unique<PreferencesStore>(m_dir->filePath("prefs.json"));
        PreferencesStore::setInstanceForTesting(m_store.get());
        m_server = std::make_unique<LoopbackServer>();
        ApiClient::setBaseUrlForTesting(m_server->url("/malls"));
        ApiClient::setAuthToken(QStringLiteral("live-token"));
        m_log.clear();
        setLogSinkForTesting([this](const QString& line) { m_log << line; });
    }
    void cleanup()
    {
        setLogSinkForTesting({});
        setNavigatorKey(nullptr);
        PreferencesStore::setInstanceForTesting(nullptr);
        ApiClient::setBaseUrlForTesting({});
        ApiClient::setAuthToken(std::nullopt);
        m_server.reset();
        m_store.reset();
        m_dir.reset();
    }

    void profit_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected"); // a number, or kFails
        QTest::newRow("integer") << 200 << QByteArray(R"({"success":true,"data":12})") << "12";
        QTest::newRow("real") << 200 << QByteArray(R"({"success":true,"data":0.5})") << "0.5";
        QTest::newRow("status is not examined") << 500 << QByteArray(R"({"success":true,"data":3.25})") << "3.25";
        QTest::newRow("refusal") << 200 << QByteArray(R"({"success":false})") << "0";
        QTest::newRow("success as text") << 200 << QByteArray(R"({"success":"true","data":5})") << "0";
        QTest::newRow("success as 1") << 200 << QByteArray(R"({"success":1,"data":5})") << "0";
        QTest::newRow("success null") << 200 << QByteArray(R"({"success":null,"data":5})") << "0";
        QTest::newRow("success missing") << 200 << QByteArray(R"({"data":5})") << "0";
        QTest::newRow("data null") << 200 << QByteArray(R"({"success":true,"data":null})") << kFails;
        QTest::newRow("data missing") << 200 << QByteArray(R"({"success":true})") << kFails;
        QTest::newRow("data digits as text") << 200 << QByteArray(R"({"success":true,"data":"12"})") << kFails;
        QTest::newRow("data list") << 200 << QByteArray(R"({"success":true,"data":[1]})") << kFails;
        QTest::newRow("html") << 404 << QByteArray("<html>Not Found</html>") << kFails;
        QTest::newRow("json list") << 200 << QByteArray("[]") << kFails;
    }
    void profit()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        m_server->enqueue(CannedAnswer::http(status, body));
        const auto outcome = waitFor(ApiClient::getUserProfit());
        QVERIFY(outcome.finished && !outcome.unexpectedException);
        if (expected == kFails) {
            QVERIFY(outcome.error);
        } else {
            QVERIFY2(outcome.value, qPrintable(outcome.error.value_or(QString())));
            QCOMPARE(*outcome.value, expected.toDouble());
        }
        QCOMPARE(m_server->requests().first().target, QByteArray("/malls/system/biz/user/profit/8088"));
        QCOMPARE(ApiClient::authToken(), std::optional<QString>("live-token"));
    }

    void userInfo_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected"); // the record as JSON, "" for absent, or kFails
        QTest::newRow("record") << QByteArray(R"({"success":true,"data":{"username":"ana","info":{"levels":3.9}}})")
                                << R"({"username":"ana","info":{"levels":3.9}})";
        QTest::newRow("data null") << QByteArray(R"({"success":true,"data":null})") << "";
        QTest::newRow("data missing") << QByteArray(R"({"success":true})") << "";
        QTest::newRow("refusal with record") << QByteArray(R"({"success":false,"data":{"username":"x"}})") << "";
        QTest::newRow("success as text") << QByteArray(R"({"success":"true","data":{}})") << "";
        QTest::newRow("data list") << QByteArray(R"({"success":true,"data":[{"username":"x"}]})") << kFails;
        QTest::newRow("data text") << QByteArray(R"({"success":true,"data":"ana"})") << kFails;
        QTest::newRow("data number") << QByteArray(R"({"success":true,"data":7})") << kFails;
        QTest::newRow("html") << QByteArray("<!doctype html><p>oops</p>") << kFails;
    }
    void userInfo()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        m_server->enqueue(CannedAnswer::http(200, body));
        const auto outcome = waitFor(ApiClient::getUserInfo());
        QVERIFY(outcome.finished && !outcome.unexpectedException);
        QCOMPARE(m_server->requests().first().target, QByteArray("/malls/system/biz/user"));
        if (expected == kFails) {
            QVERIFY(outcome.error);
            return;
        }
        QVERIFY2(outcome.value, qPrintable(outcome.error.value_or(QString())));
        const std::optional<Json>& record = *outcome.value;
        QCOMPARE(record ? dumped(*record) : QString(""), expected);
    }

    void banners_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("expected"); // each element as JSON; {kFails} for an error
        QTest::newRow("two banners in order, one not an object")
            << 200 << QByteArray(R"({"success":true,"data":[{"image":"b.png","router":"link-b"},"odd",{"image":"a"}]})")
            << QStringList{R"({"image":"b.png","router":"link-b"})", R"("odd")", R"({"image":"a"})"};
        QTest::newRow("empty list") << 200 << QByteArray(R"({"success":true,"data":[]})") << QStringList{};
        QTest::newRow("data object") << 200 << QByteArray(R"({"success":true,"data":{"image":"a"}})") << QStringList{};
        QTest::newRow("data null") << 200 << QByteArray(R"({"success":true,"data":null})") << QStringList{};
        QTest::newRow("refusal") << 200 << QByteArray(R"({"success":false,"data":[{}]})") << QStringList{};
        QTest::newRow("401 refusal is decoded") << 401 << QByteArray(R"({"success":false})") << QStringList{};
        QTest::newRow("401 success is decoded")
            << 401 << QByteArray(R"({"success":true,"data":[{}]})") << QStringList{"{}"};
        QTest::newRow("401 html fails") << 401 << QByteArray("<html>401</html>") << QStringList{kFails};
    }
    void banners()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, expected);
        m_store->setBool(prefkeys::isLoggedIn, true);
        m_server->enqueue(
            CannedAnswer::http(status, body, status == 401 && body.startsWith('<') ? "text/html" : "application/json"));
        RecordingNavigator navigator;
        setNavigatorKey(&navigator);

        const auto outcome = waitFor(ApiClient::getBanners());
        QVERIFY(outcome.finished && !outcome.unexpectedException);
        QCOMPARE(m_server->requests().first().target, QByteArray("/malls/sz-banner"));
        if (expected == QStringList{kFails}) {
            QVERIFY(outcome.error);
        } else {
            QVERIFY2(outcome.value, qPrintable(outcome.error.value_or(QString())));
            QStringList got;
            for (const Json& banner : *outcome.value)
                got << dumped(banner);
            QCOMPARE(got, expected);
        }
        // The 401 rule never applies here.
        QVERIFY(navigator.routes.isEmpty());
        QVERIFY(readIsLoggedIn(*m_store));
        QCOMPARE(ApiClient::authToken(), std::optional<QString>("live-token"));
    }

    void tokenExpiry_data()
    {
        QTest::addColumn<bool>("profit");
        QTest::addColumn<bool>("withNavigator");
        QTest::newRow("user record, navigator mounted") << false << true;
        QTest::newRow("profit, navigator mounted") << true << true;
        QTest::newRow("user record, no navigator") << false << false;
    }
    void tokenExpiry()
    {
        QFETCH(bool, profit);
        QFETCH(bool, withNavigator);
        m_store->setBool(prefkeys::isLoggedIn, true);
        m_store->setString(prefkeys::username, "ana");
        m_store->setInt(prefkeys::userId, 9);
        QVERIFY(writeStoredToken(*m_store, "live-token"));
        RecordingNavigator navigator;
        if (withNavigator)
            setNavigatorKey(&navigator);
        // An HTML body: the 401 rule never decodes it.
        m_server->enqueue(CannedAnswer::http(401, "<html><body>Unauthorized</body></html>", "text/html"));

        if (profit) {
            const auto outcome = waitFor(ApiClient::getUserProfit());
            QCOMPARE(outcome.value, std::optional<double>(0.0));
        } else {
            const auto outcome = waitFor(ApiClient::getUserInfo());
            QVERIFY2(outcome.value, qPrintable(outcome.error.value_or(QString())));
            QVERIFY(!outcome.value->has_value());
        }
        QCOMPARE(ApiClient::authToken(), std::nullopt);
        QCOMPARE(m_store->getBool(prefkeys::isLoggedIn), std::optional<bool>(false));
        QVERIFY(!m_store->contains(prefkeys::username));
        QVERIFY(!m_store->contains(prefkeys::userId));
        QVERIFY(!m_store->contains(prefkeys::token));
        QCOMPARE(navigator.routes, withNavigator ? QStringList{kRouteLogin} : QStringList{});
        // The status line is still written before the rule applies.
        QCOMPARE(m_log.last(), QString((profit ? "[PROFIT]" : "[USER_INFO]") +
                                       QStringLiteral(" status: 401 body: <html><body>Unauthorized</body></html>")));
        // And the store on disk agrees.
        PreferencesStore reread(m_store->filePath());
        QCOMPARE(reread.getBool(prefkeys::isLoggedIn), std::optional<bool>(false));
        QVERIFY(!reread.contains(prefkeys::token));
    }

    void tokenExpiryRunsOncePerCall()
    {
        RecordingNavigator navigator;
        setNavigatorKey(&navigator);
        m_server->setHandler([](const RecordedRequest&) { return CannedAnswer::http(401, "{}"); });
        auto info = ApiClient::getUserInfo();
        auto profit = ApiClient::getUserProfit();
        QVERIFY(waitFor(info).value);
        QVERIFY(waitFor(profit).value);
        // Both calls left with the token they started with.
        QCOMPARE(m_server->requests().size(), 2);
        for (const RecordedRequest& request : m_server->requests())
            QCOMPARE(request.header("token"), QByteArray("live-token"));
        QCOMPARE(navigator.routes, (QStringList{kRouteLogin, kRouteLogin}));
    }

    void heartbeat_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected"); // "true", "false" or kFails
        QTest::newRow("accepted") << 200 << QByteArray(R"({"success":true,"data":true})") << "true";
        QTest::newRow("no data") << 200 << QByteArray(R"({"success":true})") << "false";
        QTest::newRow("data as text") << 200 << QByteArray(R"({"success":true,"data":"true"})") << "false";
        QTest::newRow("data false") << 200 << QByteArray(R"({"success":true,"data":false})") << "false";
        QTest::newRow("data 1") << 200 << QByteArray(R"({"success":true,"data":1})") << "false";
        QTest::newRow("refusal") << 200 << QByteArray(R"({"success":false,"data":true})") << "false";
        QTest::newRow("status 500") << 500 << QByteArray(R"({"success":true,"data":true})") << "true";
        QTest::newRow("401 json is a refusal") << 401 << QByteArray(R"({"success":false,"msg":"expired"})") << "false";
        QTest::newRow("html") << 502 << QByteArray("<html>Bad Gateway</html>") << kFails;
    }
    void heartbeat()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        m_server->enqueue(CannedAnswer::http(status, body));
        const auto outcome = waitFor(ApiClient::heartbeat(QStringLiteral("RENT-42")));
        QVERIFY(outcome.finished && !outcome.unexpectedException);
        QCOMPARE(m_server->requests().first().target, QByteArray("/malls/calc/rent/biz/heartbeat/RENT-42"));
        if (expected == kFails)
            QVERIFY(outcome.error);
        else
            QCOMPARE(outcome.value, std::optional<bool>(expected == QLatin1String("true")));
        QCOMPARE(ApiClient::authToken(), std::optional<QString>("live-token"));
    }

    void sessionAnswersAreReturnedWhole_data()
    {
        QTest::addColumn<bool>("start");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected"); // the answer as JSON, or kFails
        const QByteArray refusal = R"({"success":false,"msg":"token expired","data":null,"extra":[1,2.5]})";
        QTest::newRow("start 401 json") << true << 401 << refusal << QString::fromUtf8(refusal);
        QTest::newRow("start 200") << true << 200
                                   << QByteArray(
                                          R"({"success":true,"data":{"code":"C1","profit":1.2,"totalProfit":3}})")
                                   << R"({"success":true,"data":{"code":"C1","profit":1.2,"totalProfit":3}})";
        QTest::newRow("start html") << true << 401 << QByteArray("<html>login</html>") << kFails;
        QTest::newRow("start json list") << true << 200 << QByteArray("[{}]") << kFails;
        QTest::newRow("end 200") << false << 200 << QByteArray(R"({"success":true,"data":0.75})")
                                 << R"({"success":true,"data":0.75})";
        QTest::newRow("end 401 json") << false << 401 << refusal << QString::fromUtf8(refusal);
        QTest::newRow("end html") << false << 500 << QByteArray("<h1>error</h1>") << kFails;
    }
    void sessionAnswersAreReturnedWhole()
    {
        QFETCH(bool, start);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        RecordingNavigator navigator;
        setNavigatorKey(&navigator);
        m_server->enqueue(CannedAnswer::http(status, body));
        const auto outcome =
            waitFor(start ? ApiClient::startSession("GPU", "MAC") : ApiClient::endSession(QStringLiteral("C1")));
        QVERIFY(outcome.finished && !outcome.unexpectedException);
        QCOMPARE(m_server->requests().first().target,
                 QByteArray(start ? "/malls/calc/rent/biz/start" : "/malls/calc/rent/biz/end/C1"));
        QCOMPARE(m_server->requests().first().method, QByteArray(start ? "POST" : "GET"));
        if (expected == kFails)
            QVERIFY(outcome.error && outcome.error->contains("not"));
        else
            QCOMPARE(dumped(*outcome.value), expected);
        QVERIFY(navigator.routes.isEmpty());
        QCOMPARE(ApiClient::authToken(), std::optional<QString>("live-token"));
    }

    void sessionCodeStaysOnePathSegment_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QByteArray>("target"); // empty: refused before any request
        QTest::newRow("plain") << "7f3a-0001_x.y~" << QByteArray("/malls/calc/rent/biz/end/7f3a-0001_x.y~");
        QTest::newRow("slash and dots") << "../../login" << QByteArray("/malls/calc/rent/biz/end/..%2F..%2Flogin");
        QTest::newRow("query") << "C1?admin=1" << QByteArray("/malls/calc/rent/biz/end/C1%3Fadmin%3D1");
        QTest::newRow("fragment") << "C1#x" << QByteArray("/malls/calc/rent/biz/end/C1%23x");
        QTest::newRow("dot dot") << ".." << QByteArray();
    }
    void sessionCodeStaysOnePathSegment()
    {
        QFETCH(QString, code);
        QFETCH(QByteArray, target);
        m_server->setHandler([](const RecordedRequest&) { return CannedAnswer::http(200, R"({"success":true})"); });
        const auto ended = waitFor(ApiClient::endSession(code));
        const auto beat = waitFor(ApiClient::heartbeat(code));
        if (target.isEmpty()) {
            QVERIFY(ended.error && beat.error);
            QVERIFY(m_server->requests().isEmpty());
            QVERIFY(m_log.isEmpty());
            return;
        }
        QVERIFY(ended.value && beat.value);
        QCOMPARE(m_server->requests().size(), 2);
        QCOMPARE(m_server->requests()[0].target, target);
        QCOMPARE(m_server->requests()[1].target, QByteArray(target).replace("/end/", "/heartbeat/"));
        QCOMPARE(m_log.first(), QString("[END] url: " + m_server->origin() + QString::fromLatin1(target)));
    }

    void signInRequest_data()
    {
        QTest::addColumn<std::optional<QString>>("token");
        QTest::addColumn<QList<QByteArray>>("names");
        QTest::newRow("signed out") << std::optional<QString>()
                                    << QList<QByteArray>{"user-agent", "api-version", "devicecode", "content-type"};
        QTest::newRow("token left from before")
            << std::optional<QString>("old")
            << QList<QByteArray>{"user-agent", "api-version", "token", "devicecode", "content-type"};
    }
    void signInRequest()
    {
        QFETCH(std::optional<QString>, token);
        QFETCH(QList<QByteArray>, names);
        ApiClient::setAuthToken(token);
        m_server->enqueue(CannedAnswer::http(200, R"({"success":true,"data":{"token":"T"}})"));
        const auto outcome = waitFor(ApiClient::login("ana", "pw", "Unknown"));
        QVERIFY2(outcome.value, qPrintable(outcome.error.value_or(QString())));
        const RecordedRequest& request = m_server->requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/malls/login"));
        QList<QByteArray> own;
        for (const QByteArray& name : request.headerNames()) {
            if (names.contains(name))
                own << name;
        }
        QCOMPARE(own, names);
        QCOMPARE(request.header("deviceCode"), QByteArray("Unknown"));
        QVERIFY(request.header("Content-Type").startsWith("multipart/form-data; boundary="));
        QVERIFY(request.body.contains("name=\"username\"\r\n\r\nana\r\n"));
        QVERIFY(m_log.isEmpty());                // sign-in writes no log lines
        QCOMPARE(ApiClient::authToken(), token); // login itself records nothing
    }

    void signInAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected"); // the answer as JSON, or kFails
        QTest::newRow("500 with json") << 500 << QByteArray("application/json")
                                       << QByteArray(R"({"success":false,"msg":"down"})")
                                       << R"({"success":false,"msg":"down"})";
        QTest::newRow("401 with json is an answer")
            << 401 << QByteArray("application/json") << QByteArray(R"({"success":false})") << R"({"success":false})";
        QTest::newRow("always utf-8") << 200 << QByteArray("text/html; charset=iso-8859-1")
                                      << QByteArray("{\"msg\":\"Usu\xc3\xa1rio\"}")
                                      << QString::fromUtf8("{\"msg\":\"Usu\xc3\xa1rio\"}");
        QTest::newRow("html page") << 200 << QByteArray("text/html") << QByteArray("<html>maintenance</html>")
                                   << kFails;
        QTest::newRow("malformed utf-8") << 200 << QByteArray("application/json") << QByteArray("{\"msg\":\"\xe1\"}")
                                         << kFails;
    }
    void signInAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        m_store->setBool(prefkeys::isLoggedIn, true);
        m_server->enqueue(CannedAnswer::http(status, body, contentType));
        const auto outcome = waitFor(ApiClient::login("ana", "pw", "AA-BB"));
        QVERIFY(outcome.finished && !outcome.unexpectedException);
        if (expected == kFails)
            QVERIFY(outcome.error);
        else
            QCOMPARE(toQString(outcome.value->dump()), expected);
        QVERIFY(readIsLoggedIn(*m_store)); // no 401 rule on sign-in
        QVERIFY(m_log.isEmpty());
        QTRY_VERIFY(m_server->allClosedByClient());
    }

    void recordSignIn_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<std::optional<QString>>("tokenBefore");
        QTest::addColumn<std::optional<QString>>("token"); // authToken afterwards, and what is stored
        QTest::addColumn<QString>("username");
        QTest::addColumn<std::optional<qint64>>("userId"); // nullopt: the recording stops there
        using T = std::optional<QString>;
        using I = std::optional<qint64>;
        QTest::newRow("full record") << QByteArray(R"({"token":"token-alpha-1","username":"ana","id":42})") << T()
                                     << T("token-alpha-1") << "ana" << I(42);
        QTest::newRow("no username: as typed")
            << QByteArray(R"({"token":"token-alpha-1","id":1})") << T() << T("token-alpha-1") << "typed" << I(1);
        QTest::newRow("null username and id") << QByteArray(R"({"token":"token-alpha-1","username":null,"id":null})")
                                              << T() << T("token-alpha-1") << "typed" << I(0);
        QTest::newRow("numeric token and username")
            << QByteArray(R"({"token":98765432123,"username":123})") << T() << T("98765432123") << "123" << I(0);
        QTest::newRow("null token keeps the current one")
            << QByteArray(R"({"token":null,"id":-7})") << T("token-old-7") << T("token-old-7") << "typed" << I(-7);
        QTest::newRow("no token at all") << QByteArray(R"({"username":"ana"})") << T() << T() << "ana" << I(0);
        QTest::newRow("id as digits text") << QByteArray(R"({"token":"token-alpha-1","username":"ana","id":"42"})")
                                           << T() << T("token-alpha-1") << "ana" << I();
        QTest::newRow("id as real") << QByteArray(R"({"token":"token-alpha-1","id":5.0})") << T() << T("token-alpha-1")
                                    << "typed" << I();
        QTest::newRow("id beyond 64 bits") << QByteArray(R"({"token":"token-alpha-1","id":18446744073709551615})")
                                           << T() << T("token-alpha-1") << "typed" << I();
        QTest::newRow("id as object") << QByteArray(R"({"id":{}})") << T() << T() << "typed" << I();
    }
    void recordSignIn()
    {
        QFETCH(QByteArray, data);
        QFETCH(std::optional<QString>, tokenBefore);
        QFETCH(std::optional<QString>, token);
        QFETCH(QString, username);
        QFETCH(std::optional<qint64>, userId);
        ApiClient::setAuthToken(tokenBefore);

        bool threw = false;
        try {
            quorix::recordSignIn(Json::parse(data.toStdString()), QStringLiteral("typed"), *m_store);
        } catch (const ApiError&) {
            threw = true;
        }
        QCOMPARE(threw, !userId.has_value());
        QCOMPARE(ApiClient::authToken(), token);
        QCOMPARE(m_store->getBool(prefkeys::isLoggedIn), std::optional<bool>(true));
        QCOMPARE(m_store->getString(prefkeys::username), std::optional<QString>(username));
        QCOMPARE(m_store->getInt(prefkeys::userId), userId);
        if (threw || !token) {
            QVERIFY(!m_store->contains(prefkeys::token));
            return;
        }
        // Stored protected, never in clear, and it reads back.
        QVERIFY(m_store->getString(prefkeys::token) != token);
        QCOMPARE(readStoredToken(*m_store), token);
        QFile file(m_store->filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains(token->toUtf8()));
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PreferencesStore> m_store;
    std::unique_ptr<LoopbackServer> m_server;
    QStringList m_log;
};

QTEST_GUILESS_MAIN(TestApiEndpoints)
#include "TestApiEndpoints.moc"
