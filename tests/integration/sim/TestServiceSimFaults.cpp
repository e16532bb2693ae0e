// Faults on demand: each kind once, as the client's own HTTP exchange meets it, and the control API's checks.
#include "SimClient.h"
#include "support/ServiceSim.h"

#include <QStringDecoder>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using namespace quorix;
using namespace quorix::test;

// One sim runs for the whole class, and init() brings it back to a known state before each test
// and each data row. A typical test sets a fault on an endpoint by name, meets it through a real
// request, and compares the reply with the sim's own record. Faults set without times() stay until
// they are cleared, so a test that needs normal answers afterwards has to clear them itself.
class TestServiceSimFaults : public QObject
{
    Q_OBJECT

private:
    // Sends no token, since banners need no sign-in; the options let a test change the redirect
    // limit.
    SimReply banners(const SendOptions& options = {})
    {
        return send("GET", _sim->baseUrl() + "/sz-banner", {}, {}, options);
    }
    // Needs the token that init() fetched, because without a valid one this endpoint answers 401
    // and would hide the effect of a fault.
    SimReply profit() { return send("GET", _sim->baseUrl() + "/system/biz/user/profit/8088", {{"token", _token}}); }

    // Created in initTestCase() and shared by all tests, so none of them may leave it stopped.
    std::unique_ptr<ServiceSim> _sim;
    // Replaced before each test, since reset() makes the sim forget the tokens it has issued.
    QByteArray _token;

private slots:
    void initTestCase()
    {
        // When the check below fails, Qt Test skips the remaining tests, so they can use _sim
        // without testing it for null.
        _sim = std::make_unique<ServiceSim>();
        QVERIFY2(_sim->isRunning(), qPrintable(_sim->errorString()));
    }
    void init()
    {
        // The order matters: reset() drops all tokens, so it comes before the sign-in, and
        // clearRequests() comes last, so that tests can count records from zero.
        QVERIFY(_sim->reset());
        const auto token = _sim->signIn();
        QVERIFY(token);
        _token = token->toUtf8();
        QVERIFY(_sim->clearRequests());
    }

    void statusKeepsOrReplacesTheBody()
    {
        // times(1) uses the fault up with the first request, so the next call of banners() meets
        // just the fault set after it.
        QVERIFY(_sim->setFault("banner", SimFault::status(500).times(1)));
        SimReply reply = banners();
        QCOMPARE(reply.status, 500);
        QCOMPARE_JSON(reply.json()["success"], true); // the normal answer under another status
        QCOMPARE(reply.json()["data"].size(), 3u);

        // When a body and its type are given, they replace the endpoint's answer; the 500 above
        // named neither and kept it.
        QVERIFY(_sim->setFault("banner", SimFault::status(401, R"({"success":false})", "application/json").times(1)));
        reply = banners();
        QCOMPARE(reply.status, 401);
        QCOMPARE(reply.body, R"({"success":false})");
        QCOMPARE(reply.contentType, "application/json");

        const QList<Json> records = _sim->requests();
        QCOMPARE(records.size(), 2);
        // The record names the fault with its status and keeps the status that was really sent,
        // not the one the endpoint would have given.
        QCOMPARE_JSON(records[0]["fault"], "status 500");
        QCOMPARE_JSON(records[0]["status"], 500);
    }

    void htmlPage()
    {
        QVERIFY(_sim->setFault("profit", SimFault::html(502)));
        const SimReply reply = profit();
        QCOMPARE(reply.status, 502);
        QVERIFY(reply.contentType.startsWith("text/html"));
        QVERIFY(reply.body.startsWith("<!DOCTYPE html>"));
        QVERIFY(reply.json().is_discarded());
    }

    void invalidUtf8()
    {
        QVERIFY(_sim->setFault("login", SimFault::invalidUtf8()));
        const SimReply reply = sendForm(_sim->baseUrl() + "/login", {},
                                        {FormField{"username", "demo", {}}, FormField{"password", "x", {}}});
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.contentType, "application/json");
        QStringDecoder utf8(QStringDecoder::Utf8);
        // The conversion to QString is what runs the decoder, since the call alone returns a lazy
        // object. hasError() therefore has to be asked after this line.
        const QString decoded = utf8(reply.body);
        QVERIFY(utf8.hasError());
        QVERIFY(!decoded.isEmpty());
    }

    void rawBytesWithTheirContentType_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        // The byte 0xe9 is é in ISO-8859-1 but not valid UTF-8 in this place, so the body must
        // pass through without being re-encoded.
        QTest::newRow("latin-1") << QByteArray("application/json; charset=ISO-8859-1")
                                 << QByteArray("{\"success\":true,\"msg\":\"caf\xe9\"}");
        QTest::newRow("json without charset")
            << QByteArray("application/json") << QByteArray("{\"success\":true,\"data\":12}");
        // The length has to be given: without it the constructor would stop at the leading zero
        // byte and the row would hold no data.
        QTest::newRow("binary") << QByteArray("application/octet-stream") << QByteArray("\x00\x01\xfe\xff", 4);
        QTest::newRow("empty") << QByteArray("text/plain; charset=us-ascii") << QByteArray();
    }
    void rawBytesWithTheirContentType()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QVERIFY(_sim->setFault("profit", SimFault::raw(203, body, contentType)));
        const SimReply reply = profit();
        QCOMPARE(reply.status, 203);
        QCOMPARE(reply.contentType, contentType);
        // QByteArray treats null and empty as equal, so the row without a body passes whichever of
        // the two the client returns.
        QCOMPARE(reply.body, body);
    }

    void answersGoOutUncompressed()
    {
        // A client that offers compression still gets the bytes as they are (no Content-Encoding).
        const QByteArray body("{\"success\":true,\"msg\":\"" + QByteArray(2000, 'a') + "\"}");
        QVERIFY(_sim->setFault("profit", SimFault::raw(200, body, "application/json")));
        // A plain socket shows the bytes as they cross the wire; an HTTP client might undo a
        // compression before the test could see it.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, _sim->port());
        QVERIFY(socket.waitForConnected(5000));
        // Connection: close makes the sim end the connection after its answer, which ends the loop
        // below. No token is sent, because the fault answers in the endpoint's place.
        socket.write(
            "GET /malls/system/biz/user/profit/8088 HTTP/1.1\r\nHost: x\r\nAccept-Encoding: gzip, br, deflate\r\n"
            "Connection: close\r\n\r\n");
        QByteArray answer;
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
            answer += socket.readAll();
        // Data that came in together with the close is still in the buffer when the loop ends.
        answer += socket.readAll();
        QByteArray tail("\r\n\r\n");
        // The body has to follow the head's blank line directly and unchanged, so compression and
        // chunk framing would both fail the check.
        tail += body;
        QVERIFY2(answer.endsWith(tail), answer.left(300).constData());
        QVERIFY(!answer.toLower().contains("content-encoding"));
    }

    void redirectChainEndsAtTheEndpoint_data()
    {
        QTest::addColumn<int>("hops");
        QTest::addColumn<int>("status");
        QTest::newRow("one 302") << 1 << 302;
        QTest::newRow("three 301") << 3 << 301;
        // Five is the default maxRedirects, so this is the longest chain that banners() follows to
        // its end.
        QTest::newRow("five 307") << 5 << 307;
        QTest::newRow("two 308") << 2 << 308;
    }
    void redirectChainEndsAtTheEndpoint()
    {
        QFETCH(int, hops);
        QFETCH(int, status);
        // The last hop asks the same endpoint again. times(1) lets that request through; otherwise
        // it would start another chain.
        QVERIFY(_sim->setFault("banner", SimFault::redirect(hops, status).times(1)));
        const SimReply reply = banners();
        QCOMPARE(reply.error, QString());
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.redirects.size(), hops);
        QCOMPARE(reply.redirects.last(), QUrl(_sim->baseUrl() + "/sz-banner"));
        QCOMPARE(reply.json()["data"].size(), 3u);

        // The first request met the fault, each hop was served once by the sim, the last one answered normally.
        const QList<Json> records = _sim->requests();
        // With 3 hops there are 4 records: the banner request, /__sim/redirect/ paths ending in /1
        // and /2, and the banner endpoint again. With one hop the loop below has nothing to check.
        QCOMPARE(records.size(), hops + 1);
        QCOMPARE_JSON(records.first()["path"], "/malls/sz-banner");
        QCOMPARE_JSON(records.first()["fault"], "redirect");
        QCOMPARE_JSON(records.first()["status"], status);
        for (int i = 1; i < hops; ++i) {
            const QString path = QString::fromStdString(records[i]["path"].get<std::string>());
            QVERIFY2(path.startsWith("/__sim/redirect/") && path.endsWith('/' + QString::number(i)), qPrintable(path));
            QCOMPARE_JSON(records[i]["status"], status);
        }
        QCOMPARE_JSON(records.last()["path"], "/malls/sz-banner");
        QCOMPARE_JSON(records.last()["fault"], nullptr);
        QCOMPARE_JSON(records.last()["status"], 200);
    }

    void redirectsBeyondTheClientsLimitFail()
    {
        QVERIFY(_sim->setFault("banner", SimFault::redirect(6).times(1)));
        // Sets maxRedirects alone, and the timeout keeps its default. Five redirects are followed
        // and the sixth cuts the chain.
        const SimReply reply = banners(SendOptions{5});
        QCOMPARE(reply.error, kTooManyRedirects);
    }

    void redirectLoopComesBackToAVisitedUrl()
    {
        QVERIFY(_sim->setFault("banner", SimFault::redirectLoop(302)));
        // The client does not detect loops, so it goes round until its limit of 8 is reached. The
        // fault has no times() and does not end before that.
        const SimReply reply = banners(SendOptions{8});
        QCOMPARE(reply.error, kTooManyRedirects);
        // The followed URLs stay in the reply although the call failed, which makes the checks
        // below possible.
        QCOMPARE(reply.redirects.size(), 8);
        QCOMPARE(reply.redirects[0], reply.redirects[2]); // hop 1, hop 2, hop 1 again
        QCOMPARE_NE(reply.redirects[0], reply.redirects[1]);
    }

    void delayStillAnswers()
    {
        // 200 ms is far below the client's timeout of 15000 ms, so the late answer still counts as
        // a normal one.
        QVERIFY(_sim->setFault("banner", SimFault::delay(200).times(1)));
        const SimReply reply = banners();
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.json()["data"].size(), 3u);
        QCOMPARE_JSON(_sim->requests().first()["fault"], "delay 200ms");
    }

    void dropClosesWithoutAnAnswer_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::newRow("GET") << "profit" << QByteArray("GET") << "/system/biz/user/profit/8088";
        QTest::newRow("POST") << "start" << QByteArray("POST") << "/calc/rent/biz/start";
    }
    void dropClosesWithoutAnAnswer()
    {
        QFETCH(QString, endpoint);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QVERIFY(_sim->setFault(endpoint, SimFault::drop()));
        const QByteArray body = method == "POST" ? R"({"gpuInfo":"G","mac":"M"})" : "";
        const SimReply reply =
            send(method, _sim->baseUrl() + path, {{"token", _token}, {"Content-Type", "application/json"}}, body);
        QVERIFY2(reply.error.contains("closed before the service answered"), qPrintable(reply.error));
        // Zero is the initial value of SimReply::status, left as it was because no answer came.
        // The sim's record below uses 0 in the same sense.
        QCOMPARE(reply.status, 0);
        // Sent once: nothing goes out again after the close.
        const QList<Json> records = _sim->requests();
        QCOMPARE(records.size(), 1);
        QCOMPARE_JSON(records.first()["status"], 0);
        QCOMPARE_JSON(records.first()["fault"], "drop");
        // The fault was set without a limit, so it has to be cleared before the same request can
        // succeed.
        QVERIFY(_sim->clearFaults());
        QCOMPARE(send(method, _sim->baseUrl() + path, {{"token", _token}, {"Content-Type", "application/json"}}, body)
                     .status,
                 200);
    }

    void stallHoldsTheAnswerUntilTheClientGivesUp()
    {
        QVERIFY(_sim->setFault("start", SimFault::stall()));
        // The second option cuts the transfer timeout to 300 ms, so the test does not have to sit
        // through the default 15 seconds.
        const SimReply reply = send("POST", _sim->baseUrl() + "/calc/rent/biz/start",
                                    {{"token", _token}, {"Content-Type", "application/json"}},
                                    R"({"gpuInfo":"G","mac":"M"})", SendOptions{5, 300});
        QVERIFY2(reply.error.contains("timeout"), qPrintable(reply.error));
        // The stalled request was read in full and recorded; the sim serves others meanwhile.
        QTRY_COMPARE(_sim->requests("/malls/calc").size(), 1);
        QCOMPARE_JSON(_sim->requests("/malls/calc").first()["body"], R"({"gpuInfo":"G","mac":"M"})");
        QCOMPARE(banners().status, 200);
        QVERIFY(_sim->clearFaults());
        // The stalled start must not take effect later either: no session exists, even after the
        // fault is gone.
        QVERIFY(_sim->sessions().isEmpty());
    }

    void timesLimitsAFaultAndClearEndsIt()
    {
        QVERIFY(_sim->setFault("profit", SimFault::status(500).times(2)));
        QCOMPARE(profit().status, 500);
        QCOMPARE(profit().status, 500);
        QCOMPARE(profit().status, 200);

        // The star applies the fault to more than one endpoint at once, as the banner and profit
        // requests show. Without times() it lasts until clearFaults().
        QVERIFY(_sim->setFault("*", SimFault::html()));
        QVERIFY(banners().json().is_discarded());
        QVERIFY(profit().json().is_discarded());
        QVERIFY(_sim->clearFaults());
        QCOMPARE_JSON(banners().json()["success"], true);
        QCOMPARE_JSON(profit().json()["success"], true);
    }

    void faultsOnOneEndpointLeaveTheOthersAlone()
    {
        // "user" names exactly one endpoint. The profit path also begins with /system/biz/user,
        // yet it is an endpoint of its own and must not be hit.
        QVERIFY(_sim->setFault("user", SimFault::status(503)));
        QCOMPARE(banners().status, 200);
        QCOMPARE(profit().status, 200);
        QCOMPARE(send("GET", _sim->baseUrl() + "/system/biz/user", {{"token", _token}}).status, 503);
    }

    void badFaultsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not JSON") << QByteArray("{kind: status");
        QTest::newRow("a list") << QByteArray(R"([{"endpoint":"user","kind":"drop"}])");
        QTest::newRow("unknown endpoint") << QByteArray(R"({"endpoint":"users","kind":"drop"})");
        QTest::newRow("unknown kind") << QByteArray(R"({"endpoint":"user","kind":"explode"})");
        QTest::newRow("redirect with 200") << QByteArray(R"({"endpoint":"user","kind":"redirect","status":200})");
        QTest::newRow("raw without body") << QByteArray(R"({"endpoint":"user","kind":"raw"})");
        QTest::newRow("bad base64") << QByteArray(R"({"endpoint":"user","kind":"raw","bodyBase64":"%%%"})");
        QTest::newRow("status out of range") << QByteArray(R"({"endpoint":"user","kind":"status","status":9000})");
        QTest::newRow("times not a number") << QByteArray(R"({"endpoint":"user","kind":"drop","times":"2"})");
        // In the raw string \r\n are JSON escapes, which turn into a real line break on parsing.
        // Such a value would add a header line to the sim's answers, so it has to be refused.
        QTest::newRow("two-line content type")
            << QByteArray(R"({"endpoint":"user","kind":"raw","body":"x","contentType":"a\r\nSet-Cookie: x"})");
        QTest::newRow("delay without ms") << QByteArray(R"({"endpoint":"user","kind":"delay"})");
    }
    void badFaultsAreRefused()
    {
        QFETCH(QByteArray, body);
        // Posts the text straight to the control API, past setFault(), so that bodies which are
        // not valid faults reach the sim's own checks.
        const SimReply reply =
            send("POST", _sim->origin() + "/__sim/faults", {{"Content-Type", "application/json"}}, body);
        QCOMPARE(reply.status, 400);
        QCOMPARE_JSON(reply.json()["success"], false);
        QVERIFY(!reply.json()["msg"].get<std::string>().empty());
        // A refused fault must not be stored even in part. init() emptied the list before, so it
        // has to be empty still.
        QCOMPARE(_sim->control("GET", "/__sim/faults")->size(), 0u);
    }

    void garbageOnTheWireDoesNotStopTheSim_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not HTTP") << QByteArray("GARBAGE\r\n\r\n");
        // Nine bytes and two line ends make 13. The length is spelled out because the data starts
        // with a zero byte.
        QTest::newRow("binary") << QByteArray("\x00\xff\x16\x03\x01\x02\x00\x01\x00\r\n\r\n", 13);
        // The blank line that ends the head is missing, so the sim is left waiting for more
        // headers.
        QTest::newRow("cut in the head") << QByteArray("GET /malls/sz-banner HTTP/1.1\r\nHost: x\r\n");
        // The head announces 99999 bytes, but only one follows.
        QTest::newRow("body promised, never sent")
            << QByteArray("POST /malls/calc/rent/biz/start HTTP/1.1\r\nContent-Length: 99999\r\n\r\n{");
        QTest::newRow("huge header") << "GET /malls/sz-banner HTTP/1.1\r\nX-Big: " + QByteArray(200000, 'a') +
                                            "\r\n\r\n";
        // Only 31 of the promised 40 bytes are sent, and they break off inside a part's head line.
        QTest::newRow("form cut short") << QByteArray(
            "POST /malls/login HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=a\r\n"
            "Content-Length: 40\r\n\r\n--a\r\ncontent-disposition: form-");
        // A chunk has to begin with its size in hexadecimal, which zz is not.
        QTest::newRow("bad chunking") << QByteArray(
            "POST /malls/calc/rent/biz/start HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n");
    }
    void garbageOnTheWireDoesNotStopTheSim()
    {
        QFETCH(QByteArray, bytes);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, _sim->port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write(bytes);
        QVERIFY(socket.waitForBytesWritten(5000) || bytes.isEmpty());
        // The result is ignored on purpose; the wait just gives the sim up to 300 ms to act on the
        // bytes before the connection goes.
        socket.waitForReadyRead(300); // whatever comes back (an error status or nothing) is fine
        // abort() drops the connection at once, so for the rows that are cut short the sim sees
        // the client vanish in the middle of a request.
        socket.abort();
        QCOMPARE(banners().status, 200);
        // Signing in as well shows that the sim can still take a form and issue tokens, not only
        // serve the banners.
        QVERIFY(_sim->signIn());
    }
};

// No GUI is needed, just the event loop that the exchanges wait on.
QTEST_GUILESS_MAIN(TestServiceSimFaults)
#include "TestServiceSimFaults.moc"
