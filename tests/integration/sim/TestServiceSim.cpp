// The fake service's endpoints, driven by a plain Qt HTTP client: what the rest of the suite relies on.
#include "SimClient.h"
#include "support/ServiceSim.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace quorix;
using namespace quorix::test;

namespace {

const QByteArray kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/124.0.0.0 Safari/537.36";

// Neither field has extra head lines, so sendForm writes only a content-disposition line before
// each value.
QList<FormField> signInForm(const QByteArray& username, const QByteArray& password)
{
    return {FormField{"username", username, {}}, FormField{"password", password, {}}};
}

// A value that is not a JSON string gives an empty QString, so a field of the wrong type shows up
// as a failed comparison and not as an exception.
QString text(const Json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

} // namespace

// Tests that talk HTTP create their own ServiceSim on the stack, so tokens, sessions and recorded
// requests cannot pass from one test to another, and each can choose its own options. They send
// requests through the helpers below and compare the answers with what the sim itself reports
// about sessions and requests. The last two tests run the sim's executable directly, to check its
// arguments, output and exit code.
class TestServiceSim : public QObject
{
    Q_OBJECT

private:
    // Signs in over the login endpoint and returns the whole reply, so that refusals can be
    // examined too; ServiceSim::signIn() hands back just the token.
    SimReply signIn(ServiceSim& sim, const QByteArray& user, const QByteArray& password)
    {
        return sendForm(sim.baseUrl() + "/login", {{"deviceCode", "AA-BB-CC-DD-EE-FF"}}, signInForm(user, password));
    }
    // Null and empty tokens mean different things here: a null QByteArray leaves the token header
    // out, while an empty one sends the header without a value. tokenRules has a row for each.
    SimReply get(ServiceSim& sim, const QString& path, const QByteArray& token)
    {
        RawHeaders headers{{"User-Agent", kUserAgent}, {"Api-Version", "1.001"}};
        if (!token.isNull())
            headers.append({"token", token});
        return send("GET", sim.baseUrl() + path, headers);
    }
    // The token header is added in every case, unlike in get. A null contentType leaves the
    // Content-Type header out, which is how a test asks for a request without one.
    SimReply start(ServiceSim& sim,
                   const QByteArray& token,
                   const QByteArray& body,
                   const QByteArray& contentType = "application/json")
    {
        RawHeaders headers{{"token", token}};
        if (!contentType.isNull())
            headers.append({"Content-Type", contentType});
        return send("POST", sim.baseUrl() + "/calc/rent/biz/start", headers, body);
    }

private slots:
    void signInIssuesATokenThatReadsTheAccount()
    {
        ServiceSim sim;
        QVERIFY2(sim.isRunning(), qPrintable(sim.errorString()));

        const SimReply login = signIn(sim, ServiceSim::kDefaultUser, ServiceSim::kDefaultPassword);
        QCOMPARE(login.status, 200);
        const Json answer = login.json();
        QCOMPARE_JSON(answer["success"], true);
        const QString token = text(answer["data"]["token"]);
        QVERIFY(QRegularExpression("^[0-9a-f]{64}$").match(token).hasMatch());
        QCOMPARE_JSON(answer["data"]["username"], "demo");
        // The id has to be an integer, and the account record read below must show the same one,
        // which ties the token to the account that signed in.
        QVERIFY(answer["data"]["id"].is_number_integer());
        // A second sign-in gets a token of its own.
        QCOMPARE_NE(text(signIn(sim, "demo", ServiceSim::kDefaultPassword).json()["data"]["token"]), token);

        const Json user = get(sim, "/system/biz/user", token.toUtf8()).json();
        QCOMPARE_JSON(user["success"], true);
        const Json& record = user["data"];
        QCOMPARE_JSON(record["username"], "demo");
        QCOMPARE_JSON(record["id"], answer["data"]["id"]);
        QCOMPARE_JSON(record["mail"], "demo@example.com");
        QVERIFY(record["code"].is_string() && !record["code"].get<std::string>().empty());
        // The picture's address is built on origin(), not on baseUrl(): the static files lie
        // outside the /malls prefix that the service's endpoints share.
        QCOMPARE(text(record["avatar"]), sim.origin() + "/static/avatar.png");
        QVERIFY(record["info"]["balance"].is_number());
        QVERIFY(record["info"]["levels"].is_number());

        const Json profit = get(sim, "/system/biz/user/profit/8088", token.toUtf8()).json();
        QCOMPARE_JSON(profit["success"], true);
        // No session has run on this sim yet, so the account's total is still zero.
        QCOMPARE_JSON(profit["data"], 0);

        // The avatar is a real picture served by the sim itself.
        const SimReply avatar = send("GET", text(record["avatar"]));
        QCOMPARE(avatar.contentType, "image/png");
        QVERIFY(!QImage::fromData(avatar.body, "PNG").isNull());
    }

    void accountsFileGivesTheFigures()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath("accounts.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Figures are later compared as JSON text, so 12.5, 3.9 and 4.25 must come back without
        // rounding and the id 77 as an integer, not as 77.0.
        const Json ana{{"username", "ana"},  {"password", "pw1"}, {"id", 77},        {"mail", "ana@quorix.example"},
                       {"code", "INV-1"},    {"avatar", ""},      {"balance", 12.5}, {"levels", 3.9},
                       {"totalProfit", 4.25}};
        file.write(QByteArray::fromStdString(Json{{"accounts", Json::array({ana})}}.dump()));
        // Closing flushes the buffered text. The sim reads the file when it starts, so this has to
        // happen before the ServiceSim is created.
        file.close();
        ServiceSim::Options options;
        // Emptied so that ana can come from nowhere but the file.
        options.accounts.clear();
        options.extraArguments = {"--accounts-file", file.fileName()};
        ServiceSim sim(options);
        QVERIFY2(sim.isRunning(), qPrintable(sim.errorString()));

        const auto token = sim.signIn("ana", "pw1");
        QVERIFY(token);
        const Json user = get(sim, "/system/biz/user", token->toUtf8()).json()["data"];
        // The record is compared as a whole, so an extra field such as the password would fail the
        // test. The total profit is not part of it and is read from its own endpoint below.
        const Json expected{{"username", "ana"}, {"avatar", ""}, {"mail", "ana@quorix.example"},
                            {"code", "INV-1"},   {"id", 77},     {"info", {{"balance", 12.5}, {"levels", 3.9}}}};
        QCOMPARE_JSON(user, expected);
        QCOMPARE_JSON(get(sim, "/system/biz/user/profit/8088", token->toUtf8()).json()["data"], 4.25);
    }

    void wrongCredentialsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("username");
        QTest::addColumn<QByteArray>("password");
        QTest::newRow("wrong password") << QByteArray("demo") << QByteArray("nope");
        QTest::newRow("unknown user") << QByteArray("nobody") << QByteArray(ServiceSim::kDefaultPassword);
        // An empty password counts as a wrong one, not as a missing field, so it gets the same
        // message as the other rows.
        QTest::newRow("empty password") << QByteArray("demo") << QByteArray("");
        // User names are matched by case: demo exists, DEMO does not, even with the right
        // password.
        QTest::newRow("name in other case") << QByteArray("DEMO") << QByteArray(ServiceSim::kDefaultPassword);
    }
    void wrongCredentialsAreRefused()
    {
        QFETCH(QByteArray, username);
        QFETCH(QByteArray, password);
        ServiceSim sim;
        QVERIFY2(sim.isRunning(), qPrintable(sim.errorString()));
        const Json answer = signIn(sim, username, password).json();
        QCOMPARE_JSON(answer["success"], false);
        QCOMPARE_JSON(answer["data"], nullptr);
        // One message serves all rows, so the answer does not tell whether the name or the
        // password was wrong.
        QCOMPARE_JSON(answer["msg"], "Invalid username or password");
    }

    void malformedSignInIsRefusedWithAMessage_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("msg");
        // Refusals come in three kinds, each with its own message: the wrong content type, a form
        // that cannot be read, and a readable form that lacks a field.
        const QString notMultipart = "The sign-in form must be sent as multipart/form-data";
        const QString fields = "The sign-in form needs the fields username and password";
        QTest::newRow("url-encoded form") << QByteArray("application/x-www-form-urlencoded")
                                          << QByteArray("username=demo&password=demo-password") << notMultipart;
        QTest::newRow("JSON") << QByteArray("application/json") << QByteArray(R"({"username":"demo"})") << notMultipart;
        // This form is complete and properly closed by --XyZ--, so the missing password is the
        // only thing left to refuse.
        QTest::newRow("password missing")
            << QByteArray("multipart/form-data; boundary=XyZ")
            << QByteArray("--XyZ\r\ncontent-disposition: form-data; name=\"username\"\r\n\r\ndemo\r\n--XyZ--\r\n")
            << fields;
        QTest::newRow("no boundary") << QByteArray("multipart/form-data") << QByteArray("garbage")
                                     << "The sign-in form could not be read";
        // The same part as in the row above, but without the closing boundary. It has to count as
        // unreadable, not as a form without a password.
        QTest::newRow("torn form") << QByteArray("multipart/form-data; boundary=XyZ")
                                   << QByteArray(
                                          "--XyZ\r\ncontent-disposition: form-data; name=\"username\"\r\n\r\ndemo")
                                   << QString("The sign-in form could not be read");
    }
    void malformedSignInIsRefusedWithAMessage()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, msg);
        ServiceSim sim;
        QVERIFY2(sim.isRunning(), qPrintable(sim.errorString()));
        const SimReply reply =
            send("POST", sim.baseUrl() + "/login", {{"Content-Type", contentType}, {"deviceCode", "x"}}, body);
        const Json answer = reply.json();
        QCOMPARE_JSON(answer["success"], false);
        // Only the beginning is compared: left() cuts the answer to the length of the expected
        // text, so the sim may add details after it.
        QCOMPARE(text(answer["msg"]).left(msg.size()), msg);
        QVERIFY(reply.status == 400);
        // Still serving.
        QVERIFY(sim.signIn());
    }

    void tokenRules_data()
    {
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<QString>("msg");
        QTest::newRow("no token") << QByteArray() << "Please sign in first";
        QTest::newRow("empty token") << QByteArray("") << "Please sign in first";
        // Has the form of a real token, 64 lower-case hex digits, so it is refused for being
        // unknown and not for its shape.
        QTest::newRow("unknown token") << QByteArray(64, 'a') << "Invalid token, please sign in again";
        // "expire" is a mark for the test body, not a token. A real one can be had only from a
        // running sim, so tokenRules puts it in place later.
        QTest::newRow("expired token") << QByteArray("expire") << "Your sign-in has expired, please sign in again";
    }
    void tokenRules()
    {
        QFETCH(QByteArray, token);
        QFETCH(QString, msg);
        ServiceSim sim;
        QVERIFY2(sim.isRunning(), qPrintable(sim.errorString()));
        if (token == "expire") {
            // The order matters: the token is issued first and expired afterwards, so the sim
            // knows it but no longer accepts it.
            token = sim.signIn()->toUtf8();
            QVERIFY(sim.expireTokens());
        }
        // The account endpoints answer 401 with a page that is not JSON.
        for (const QString path : {"/system/biz/user", "/system/biz/user/profit/8088"}) {
            const SimReply reply = get(sim, path, token);
            QCOMPARE(reply.status, 401);
            // json() parses without throwing, so a page that is not JSON comes back as a discarded
            // value that can be tested here.
            QVERIFY(reply.json().is_discarded());
        }
        // The session endpoints refuse with a message.
        const QList<SimReply> refusals{start(sim, token, R"({"gpuInfo":"G","mac":"M"})"),
                                       get(sim, "/calc/rent/biz/heartbeat/RS1", token),
                                       get(sim, "/calc/rent/biz/end/RS1", token)};
        // No session RS1 exists on this sim, yet the message must be about the token. The sign-in
        // is therefore judged before the session code.
        for (const SimReply& reply : refusals) {
            QCOMPARE_JSON(reply.json()["success"], false);
            QCOMPARE(text(reply.json()["msg"]), msg);
        }
        // The refused start must not have opened a session on its way.
        QVERIFY(sim.sessions().isEmpty());
        // Banners need no sign-in.
        QCOMPARE_JSON(get(sim, "/sz-banner", token).json()["success"], true);
    }

    void tokensExpireAfterTheirLifetime()
    {
        ServiceSim::Options options;
        options.tokenTtlSeconds = 0.5;
        ServiceSim sim(options);
        QVERIFY2(sim.isRunning(), qPrintable(sim.errorString()));
        const QByteArray token = sim.signIn()->toUtf8();
        // The macro evaluates its expression again on each try, so a new request goes out until
        // the answer turns to 401. The 5000 ms are an upper bound, not a fixed wait; the token
        // itself lasts half a second.
        QTRY_COMPARE_WITH_TIMEOUT(get(sim, "/system/biz/user", token).status, 401, 5000);
        // A fresh sign-in works again.
        QCOMPARE(get(sim, "/system/biz/user", sim.signIn()->toUtf8()).status, 200);
    }

    void aRentalSessionRunsFromStartToEnd()
    {
        ServiceSim::Options options;
        // 3.0 an hour, sped up 7200 times, makes 3 × 7200 = 21600 per wall-clock hour, or 6 per
        // second, so a few milliseconds already give a measurable profit.
        options.profitRatePerHour = 3.0;
        options.timeScale = 7200; // two hours of profit per second
        // Added to the default account, not in place of it, because sim.signIn() without arguments
        // still needs that one.
        options.accounts.append(ServiceSim::Account{"other", "other-pw"});
        ServiceSim sim(options);
        QVERIFY2(sim.isRunning(), qPrintable(sim.errorString()));
        const QByteArray token = sim.signIn()->toUtf8();

        // The quotation marks in the name test the escaping: dump() escapes them here, and the
        // session list below must show them unchanged.
        const Json body{{"gpuInfo", "NVIDIA GeForce RTX \"4090\""}, {"mac", "AA-BB"}};
        const Json started = start(sim, token, QByteArray::fromStdString(body.dump())).json();
        QCOMPARE_JSON(started["success"], true);
        const QString code = text(started["data"]["code"]);
        // The code becomes part of the heartbeat and end paths, so it may hold only letters and
        // digits, which need no escaping in a URL.
        QVERIFY(QRegularExpression("^[A-Za-z0-9]+$").match(code).hasMatch());
        QCOMPARE_JSON(started["data"]["profit"], 21600); // the rate per wall-clock hour
        QCOMPARE_JSON(started["data"]["totalProfit"], 0);
        // Codes are unique.
        const QString second = text(start(sim, token, R"({"gpuInfo":"G","mac":"M"})").json()["data"]["code"]);
        // This second session is left open to the end of the test. The totals checked below equal
        // the first session's profit alone, so an open session must not count towards the
        // account's total.
        QCOMPARE_NE(second, code);

        for (int i = 0; i < 2; ++i)
            QCOMPARE_JSON(get(sim, "/calc/rent/biz/heartbeat/" + code, token).json()["data"], true);
        // Another account's token does not reach this session.
        const QByteArray otherToken = sim.signIn("other", "other-pw")->toUtf8();
        QCOMPARE_JSON(get(sim, "/calc/rent/biz/heartbeat/" + code, otherToken).json()["success"], false);
        QCOMPARE_JSON(get(sim, "/calc/rent/biz/end/" + code, otherToken).json()["success"], false);

        QList<Json> sessions = sim.sessions();
        // Sessions are listed in the order they were started, so index 0 is the one with the
        // quoted name.
        QCOMPARE(sessions.size(), 2);
        QCOMPARE_JSON(sessions[0]["gpuInfo"], "NVIDIA GeForce RTX \"4090\"");
        QCOMPARE_JSON(sessions[0]["mac"], "AA-BB");
        // Two, not three: the heartbeat tried with the other account's token must leave no trace
        // in the session.
        QCOMPARE(sessions[0]["heartbeats"].size(), 2u);
        // Still open, although the other account has just tried to end it.
        QCOMPARE_JSON(sessions[0]["open"], true);

        QTest::qWait(20); // let some profit accrue: 20 ms at this scale is about 0.12
        const Json ended = get(sim, "/calc/rent/biz/end/" + code, token).json();
        QCOMPARE_JSON(ended["success"], true);
        QVERIFY(ended["data"].is_number());
        // The same figure is expected in the end answer, the account's total, the session list and
        // the next start. QCOMPARE allows doubles a tiny relative difference, so the last digits
        // may vary between them.
        const double earned = ended["data"].get<double>();
        QVERIFY(earned > 0.0);
        // The session's profit went into the account's total.
        QCOMPARE(get(sim, "/system/biz/user/profit/8088", token).json()["data"].get<double>(), earned);
        sessions = sim.sessions();
        QCOMPARE_JSON(sessions[0]["open"], false);
        QCOMPARE(sessions[0]["profit"].get<double>(), earned);
        // The next session starts from that total.
        QCOMPARE(start(sim, token, R"({"gpuInfo":"G","mac":"M"})").json()["data"]["totalProfit"].get<double>(), earned);

        // An ended, or unknown, session refuses.
        const QStringList refused{"/calc/rent/biz/end/" + code, "/calc/rent/biz/heartbeat/" + code,
                                  "/calc/rent/biz/end/nope"};
        for (const QString& path : refused) {
            // The token is still valid and belongs to the session's owner, so these refusals can
            // come only from the state of the session or the unknown code.
            const Json refusal = get(sim, path, token).json();
            QCOMPARE_JSON(refusal["success"], false);
            QVERIFY(refusal["msg"].is_string());
        }
    }

    void malformedStartIsRefusedWithAMessage_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("form content type") << QByteArray("text/plain") << QByteArray(R"({"gpuInfo":"G","mac":"M"})");
        // The null QByteArray makes start leave the header out; an empty one would still add it.
        QTest::newRow("no content type") << QByteArray() << QByteArray(R"({"gpuInfo":"G","mac":"M"})");
        QTest::newRow("not JSON") << QByteArray("application/json") << QByteArray("{gpuInfo: G");
        // Valid JSON, but not an object, so there are no fields to look up.
        QTest::newRow("a list") << QByteArray("application/json") << QByteArray(R"(["G","M"])");
        QTest::newRow("numeric gpuInfo") << QByteArray("application/json") << QByteArray(R"({"gpuInfo":1,"mac":"M"})");
        QTest::newRow("mac missing") << QByteArray("application/json") << QByteArray(R"({"gpuInfo":"G"})");
        // The byte 0xff never occurs in UTF-8, so this body is refused although its structure is
        // that of a good request.
        QTest::newRow("bytes that are not UTF-8")
            << QByteArray("application/json") << QByteArray("{\"gpuInfo\":\"\xff\",\"mac\":\"M\"}");
    }
    void malformedStartIsRefusedWithAMessage()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        ServiceSim sim;
        QVERIFY2(sim.isRunning(), qPrintable(sim.errorString()));
        // The token is a fresh, valid one, so a refusal can be due only to the body or its content
        // type. Both have to give status 400.
        const SimReply reply = start(sim, sim.signIn()->toUtf8(), body, contentType);
        QCOMPARE(reply.status, 400);
        QCOMPARE_JSON(reply.json()["success"], false);
        QVERIFY(!text(reply.json()["msg"]).isEmpty());
        // Checks come before any change: a refused body must leave no half-made session behind.
        QVERIFY(sim.sessions().isEmpty());
    }

    void bannersPointAtPicturesOfTheSim()
    {
        ServiceSim sim;
        QVERIFY2(sim.isRunning(), qPrintable(sim.errorString()));
        // The null token leaves the header out, so the banners are read here without any sign-in.
        const Json answer = get(sim, "/sz-banner", QByteArray()).json();
        QCOMPARE_JSON(answer["success"], true);
        QCOMPARE(answer["data"].size(), 3u);
        QSet<QByteArray> pictures;
        for (const Json& banner : answer["data"]) {
            QVERIFY(text(banner["router"]).startsWith("https://"));
            const QString image = text(banner["image"]);
            QVERIFY(image.startsWith(sim.origin() + "/static/"));
            const SimReply png = send("GET", image);
            QCOMPARE(png.status, 200);
            QCOMPARE(png.contentType, "image/png");
            // The content type alone proves little, so the bytes are decoded as PNG too, and the
            // picture has to be wider than it is high.
            const QImage decoded = QImage::fromData(png.body, "PNG");
            QVERIFY(!decoded.isNull());
            QVERIFY(decoded.width() > decoded.height());
            // The set holds the raw bytes, so identical pictures would fall together into one
            // entry and the count below would be less than 3.
            pictures.insert(png.body);
        }
        QCOMPARE(pictures.size(), 3); // three different pictures
        QCOMPARE(send("GET", sim.origin() + "/static/none.png").status, 404);
    }

    void theRecordKeepsRequestsAsSent()
    {
        ServiceSim sim;
        QVERIFY2(sim.isRunning(), qPrintable(sim.errorString()));
        const QByteArray token = sim.signIn()->toUtf8();
        // Empties the record after the sign-in, so that the indexes below count from the first
        // request this test sends itself.
        QVERIFY(sim.clearRequests());

        // Headers in the client's order and case; the body as text, or base64 when it is not UTF-8.
        send("POST", sim.baseUrl() + "/calc/rent/biz/start",
             {{"User-Agent", kUserAgent},
              {"Api-Version", "1.001"},
              {"token", token},
              {"Content-Type", "application/json"}},
             "{\"gpuInfo\":\"Radeon \xc3\xa9\",\"mac\":\"\xff\"}");
        // A form whose first part carries the lines of a non-ASCII value, the second none.
        const RawHeaders nonAscii{{"content-type", "text/plain; charset=utf-8"},
                                  {"content-transfer-encoding", "binary"}};
        // The answer to this sign-in is not looked at; what matters is how the sim records the
        // form.
        sendForm(sim.baseUrl() + "/login", {{"deviceCode", "Unknown"}},
                 {FormField{"username", "J\xc3\xbcrgen", nonAscii}, FormField{"password", "pw", {}}});
        get(sim, "/sz-banner?x=1", token);

        const QList<Json> records = sim.requests();
        // In the order sent: the start, the form and the banner request.
        QCOMPARE(records.size(), 3);
        const Json& startRecord = records[0];
        QCOMPARE_JSON(startRecord["method"], "POST");
        QCOMPARE_JSON(startRecord["path"], "/malls/calc/rent/biz/start");
        QStringList names;
        for (const Json& header : startRecord["headers"])
            names << text(header["name"]);
        const QStringList ours{"User-Agent", "Api-Version", "token", "Content-Type"};
        QStringList oursInOrder;
        // The HTTP client adds headers of its own, such as Host, so the recorded names are reduced
        // to the four sent here. contains() is case-sensitive, so a name whose case was changed
        // drops out and the comparison fails.
        for (const QString& name : names) {
            if (ours.contains(name))
                oursInOrder << name;
        }
        QCOMPARE(oursInOrder, ours);
        // The lone 0xff makes the body invalid UTF-8, so the record has bodyBase64 in place of
        // body. Decoding it must give back exactly the bytes sent, the valid é included.
        QVERIFY(!startRecord.contains("body"));
        QCOMPARE(QByteArray::fromBase64(QByteArray::fromStdString(startRecord["bodyBase64"].get<std::string>())),
                 QByteArray("{\"gpuInfo\":\"Radeon \xc3\xa9\",\"mac\":\"\xff\"}"));
        // A refused request is recorded as well, together with the status it was answered with.
        QCOMPARE_JSON(startRecord["status"], 400);

        const Json& login = records[1];
        QCOMPARE(login["parts"].size(), 2u);
        QCOMPARE_JSON(login["parts"][0]["name"], "username");
        QCOMPARE(text(login["parts"][0]["value"]), QString::fromUtf8("J\xc3\xbcrgen"));
        QCOMPARE_JSON(login["parts"][0]["contentType"], "text/plain; charset=utf-8");
        // The two flags follow from the part's own head lines: content-type with a charset, and
        // content-transfer-encoding. The password part was sent without either, so both are false
        // there.
        QCOMPARE_JSON(login["parts"][0]["hasCharset"], true);
        QCOMPARE_JSON(login["parts"][0]["hasTransferEncoding"], true);
        QCOMPARE_JSON(login["parts"][1]["name"], "password");
        QCOMPARE_JSON(login["parts"][1]["hasCharset"], false);
        QCOMPARE_JSON(login["parts"][1]["hasTransferEncoding"], false);
        // The one line left is content-disposition, which sendForm writes for each field.
        QCOMPARE(login["parts"][1]["headers"].size(), 1u);
        QCOMPARE_JSON(login["fault"], nullptr);

        // The recorded path includes the /malls prefix from baseUrl(), and the query is kept apart
        // from it without the question mark.
        QCOMPARE_JSON(records[2]["path"], "/malls/sz-banner");
        QCOMPARE_JSON(records[2]["query"], "x=1");
        QCOMPARE(sim.requests("/malls/sz-banner").size(), 1);

        // Unknown paths are recorded too, and answered with a message.
        const SimReply unknown = send("GET", sim.baseUrl() + "/no/such/thing");
        QCOMPARE(unknown.status, 404);
        QCOMPARE_JSON(unknown.json()["msg"], "No such endpoint");
        // The argument is the beginning of a path, not the whole of it: /malls/no/such finds the
        // request for /malls/no/such/thing.
        QCOMPARE(sim.requests("/malls/no/such").size(), 1);
    }

    void resetForgetsTokensSessionsAndTheRecord()
    {
        ServiceSim sim;
        QVERIFY2(sim.isRunning(), qPrintable(sim.errorString()));
        const QByteArray token = sim.signIn()->toUtf8();
        // Together with the token above and the fault below, this session gives reset() something
        // of each kind to clear.
        QCOMPARE_JSON(start(sim, token, R"({"gpuInfo":"G","mac":"M"})").json()["success"], true);
        QVERIFY(sim.setFault("banner", SimFault::status(500)));
        QVERIFY(sim.reset());
        // Checked before the two requests further down, since those are recorded in their turn.
        QVERIFY(sim.requests().isEmpty());
        QVERIFY(sim.sessions().isEmpty());
        QCOMPARE(get(sim, "/system/biz/user", token).status, 401);
        // The fault was set without a limit on its uses, so a 200 here means that reset() dropped
        // it too.
        QCOMPARE(get(sim, "/sz-banner", QByteArray()).status, 200);
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("expected");
        // Each row gives the arguments, the exit code and a piece of the expected output. Help
        // ends with 0, and the faulty command lines end with 2.
        QTest::newRow("help") << QStringList{"--help"} << 0 << "--accounts-file";
        QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << "unknown option --bogus";
        QTest::newRow("account without password") << QStringList{"--account", "demo"} << 2 << "NAME:PASSWORD";
        QTest::newRow("port not a number") << QStringList{"--port", "http"} << 2 << "--port";
        QTest::newRow("negative ttl") << QStringList{"--token-ttl", "-1"} << 2 << "--token-ttl";
        // The passwords differ, so it is the repeated name alone that is refused.
        QTest::newRow("same account twice") << QStringList{"--account", "a:1", "--account", "a:2"} << 2 << "twice";
        QTest::newRow("missing accounts file")
            << QStringList{"--accounts-file", "/nonexistent/accounts.json"} << 2 << "cannot read accounts file";
    }
    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, expected);
        QProcess process;
        process.start(QStringLiteral(QUORIX_SIM_PATH), arguments);
        // A faulty command line has to end the process by itself. If the sim began to serve
        // instead, this wait would run out after five seconds and fail the test.
        QVERIFY(process.waitForFinished(5000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), exitCode);
        // Both streams are joined, so the test holds whichever of them the text is written to.
        const QString output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
        QVERIFY2(output.contains(expected), qPrintable(output));
        if (exitCode == 0) {
            // The help text must name each of these options, so one that is renamed has to be
            // changed here as well.
            for (const char* option : {"--port", "--account", "--accounts-file", "--token-ttl", "--profit-rate",
                                       "--time-scale", "--verbose", "--help"})
                QVERIFY2(output.contains(option), option);
        }
    }

    void stopsCleanlyOnSigterm()
    {
        QProcess process;
        // Port 0 lets the system choose a free port, so the test cannot clash with a running
        // service.
        process.start(QStringLiteral(QUORIX_SIM_PATH), {"--port", "0", "--account", "a:b"});
        QVERIFY(process.waitForStarted());
        // A line may arrive in pieces. canReadLine() is true once a line end is buffered, and
        // waitForReadyRead(100) takes in more output between tries.
        QTRY_VERIFY(process.canReadLine() || (process.waitForReadyRead(100) && process.canReadLine()));
        // readLine() keeps the line end, hence the \n in the pattern. The port has to be digits,
        // whatever number the system chose.
        QVERIFY(QRegularExpression("^listening on 127\\.0\\.0\\.1:\\d+\n$").match(process.readLine()).hasMatch());
        // terminate() sends SIGTERM on Unix. A process killed by the signal would be reported as
        // CrashExit, so NormalExit with code 0 shows that the sim handles it and leaves in order.
        process.terminate();
        QVERIFY(process.waitForFinished(5000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
    }
};

// The tests need an event loop but no windows, and QImage can decode PNG without a GUI
// application. The .moc include belongs here because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestServiceSim)
#include "TestServiceSim.moc"
