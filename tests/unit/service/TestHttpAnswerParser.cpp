// The answer reader of the client's HTTP exchange, and the request bytes it writes. Each parser case
// runs twice: the bytes in one piece and one byte at a time, which must read the same.
#include "service/HttpAnswerParser.h"
#include "service/HttpExchange.h"

#include <QTest>

using namespace quorix;

using State = HttpAnswerParser::State;

namespace {

struct Read
{
    State state;
    HttpAnswer answer;
    QString error;
};

Read readAll(const QByteArray& bytes, bool closeAfter, qint64 maxBody, bool byteByByte)
{
    HttpAnswerParser parser(maxBody);
    if (byteByByte) {
        for (qsizetype i = 0; i < bytes.size() && parser.state() == State::Reading; ++i)
            parser.feed(QByteArrayView(bytes).sliced(i, 1));
    } else {
        parser.feed(bytes);
    }
    if (closeAfter)
        parser.closed();
    return {parser.state(), parser.answer(), parser.error()};
}

} // namespace

class TestHttpAnswerParser : public QObject
{
    Q_OBJECT
private slots:
    void answers_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("closeAfter");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");

        QTest::newRow("content-length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                                      "Content-Length: 16\r\n\r\n{\"success\":true}")
                                        << false << 200 << QByteArray("{\"success\":true}");
        QTest::newRow("bytes after the body are ignored")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}GARBAGE") << false << 200 << QByteArray("{}");
        QTest::newRow("empty body") << QByteArray("HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n")
                                    << false << 302 << QByteArray();
        QTest::newRow("chunked, extensions and trailer")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "4;name=x\r\n{\"a\"\r\nA\r\n:12345678}\r\n0\r\nX-Trailer: 1\r\n\r\n")
            << false << 200 << QByteArray("{\"a\":12345678}");
        QTest::newRow("chunked wins over content-length")
            << QByteArray(
                   "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n")
            << false << 200 << QByteArray("{}");
        QTest::newRow("until the connection closes")
            << QByteArray("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nall of it") << true << 200
            << QByteArray("all of it");
        QTest::newRow("interim 100 and 103 skipped")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n"
                          "HTTP/1.1 201 Created\r\nContent-Length: 1\r\n\r\nx")
            << false << 201 << QByteArray("x");
        QTest::newRow("204 has no body") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << false << 204
                                         << QByteArray();
        QTest::newRow("bare LF line ends")
            << QByteArray("HTTP/1.1 500 Oops\nContent-Length: 3\n\nabc") << false << 500 << QByteArray("abc");
        QTest::newRow("status line without reason")
            << QByteArray("HTTP/1.1 401\r\nContent-Length: 2\r\n\r\n{}") << false << 401 << QByteArray("{}");
        // Read a byte at a time, the empty line's CR arrives one byte past the bound, before its LF.
        const QByteArray fields = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Pad: ";
        QTest::newRow("head of exactly kMaxHeadBytes")
            << fields + QByteArray(HttpAnswerParser::kMaxHeadBytes - fields.size() - 2, 'p') + "\r\n\r\n{}" << false
            << 200 << QByteArray("{}");
        // The same for a chunk size line: its CRLF does not count against its bound.
        QTest::newRow("chunk size line of exactly its bound")
            << "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2;" +
                   QByteArray(limits::kHttpChunkLineBytes - 2, 'e') + "\r\n{}\r\n0\r\n\r\n"
            << false << 200 << QByteArray("{}");
    }
    void answers()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, closeAfter);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        for (const bool byteByByte : {false, true}) {
            const Read read = readAll(bytes, closeAfter, 1024, byteByByte);
            QVERIFY2(read.state == State::Complete, qPrintable(read.error));
            QCOMPARE(read.answer.status, status);
            QCOMPARE(read.answer.body, body);
        }
    }

    void headersKeepTheirOrderAndMatchWithoutCase()
    {
        const Read read = readAll("HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
                                  "X-One:  a b \r\nx-one: second\r\nContent-Length: 0\r\n\r\n",
                                  false, 1024, false);
        QCOMPARE(read.state, State::Complete);
        QCOMPARE(read.answer.headers.size(), 4);
        QCOMPARE(read.answer.headers[1], (QPair<QByteArray, QByteArray>("X-One", "a b")));
        QCOMPARE(read.answer.header("x-ONE"), QByteArray("a b"));
        QCOMPARE(read.answer.contentType(), QByteArray("application/json; charset=utf-8"));
        QCOMPARE(read.answer.header("Location"), QByteArray());
    }

    void failures_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("closeAfter");
        QTest::addColumn<QString>("error");

        QTest::newRow("closed before any byte") << QByteArray() << true << "closed before the service answered";
        QTest::newRow("closed inside the head")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-") << true << "closed before the answer was complete";
        QTest::newRow("closed inside the body")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"success\":") << true
            << "closed before the answer was complete";
        QTest::newRow("closed inside a chunk")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc") << true
            << "closed before the answer was complete";
        QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH\r\n\r\n") << false << "not HTTP";
        QTest::newRow("HTTP/2 preface") << QByteArray("HTTP/2 200\r\n\r\n") << false << "not HTTP/1.x";
        QTest::newRow("status not three digits") << QByteArray("HTTP/1.1 20 OK\r\n\r\n") << false << "not HTTP/1.x";
        QTest::newRow("status out of range") << QByteArray("HTTP/1.1 999 Huh\r\n\r\n") << false << "out of range";
        QTest::newRow("header line without a colon")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length 2\r\n\r\n{}") << false << "malformed header";
        QTest::newRow("folded header line")
            << QByteArray("HTTP/1.1 200 OK\r\nX-A: 1\r\n  continued\r\n\r\n") << false << "malformed header";
        QTest::newRow("content-length not a number")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n") << false << "Content-Length";
        QTest::newRow("two different content-lengths")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}") << false
            << "Content-Length";
        QTest::newRow("bad chunk size") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n")
                                        << false << "chunked";
        QTest::newRow("chunk without its line end")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}XY0\r\n\r\n") << false
            << "chunked";
        // Bounded whether the line comes in one piece or not.
        QTest::newRow("chunk size line over its bound")
            << "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2;ext=" + QByteArray(1100, 'e') +
                   "\r\n{}\r\n0\r\n\r\n"
            << false << "chunk size line is too long";
        QTest::newRow("switching protocols")
            << QByteArray("HTTP/1.1 101 Switching\r\nUpgrade: x\r\n\r\n") << false << "switched protocols";
        // The limit is 1024 bytes in these rows.
        QTest::newRow("declared body over the limit")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1025\r\n\r\n") << false << "larger than the limit";
        QTest::newRow("body until close over the limit")
            << "HTTP/1.1 200 OK\r\n\r\n" + QByteArray(1025, 'a') << false << "larger than the limit";
        QTest::newRow("chunks over the limit")
            << "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n200\r\n" + QByteArray(512, 'a') + "\r\n201\r\n"
            << false << "larger than the limit";
        QTest::newRow("head over its limit")
            << "HTTP/1.1 200 OK\r\nX-Big: " + QByteArray(HttpAnswerParser::kMaxHeadBytes, 'a') << false
            << "header is larger";
        // Interim answers count against the head's bound together with the answer they precede.
        QTest::newRow("endless interim answers")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\n").repeated(HttpAnswerParser::kMaxHeadBytes / 20)
            << false << "header is larger";
        // An interim head that fills the bound leaves no room, yet what follows is judged first by whether
        // it is HTTP at all, however it is cut.
        QTest::newRow("not HTTP after an interim head of the bound's size")
            << "HTTP/1.1 100 Continue\r\nX-Pad: " + QByteArray(HttpAnswerParser::kMaxHeadBytes - 32, 'p') +
                   "\r\n\r\nHTTX/1.1 200 OK\r\n\r\n"
            << false << "not HTTP";
        QTest::newRow("endless trailer") << "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n" +
                                                QByteArray("X: y\r\n").repeated(HttpAnswerParser::kMaxHeadBytes / 6 + 1)
                                         << false << "header is larger";
    }
    void failures()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, closeAfter);
        QFETCH(QString, error);
        for (const bool byteByByte : {false, true}) {
            const Read read = readAll(bytes, closeAfter, 1024, byteByByte);
            QCOMPARE(read.state, State::Failed);
            QVERIFY2(read.error.contains(error), qPrintable(read.error));
        }
    }

    // Host comes first, then the caller's headers in order; a request to an HTTP proxy names the whole
    // URL (without its fragment or user info).
    void requestBytes_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("absolute");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("GET, port and encoded path kept")
            << QByteArray("GET") << "http://127.0.0.1:8080/malls/calc/rent/biz/end/a%2Fb?x=1#frag" << QByteArray()
            << false
            << QByteArray("GET /malls/calc/rent/biz/end/a%2Fb?x=1 HTTP/1.1\r\nHost: 127.0.0.1:8080\r\ntoken: t\r\n"
                          "Connection: close\r\n\r\n");
        QTest::newRow("POST, default port left out")
            << QByteArray("POST") << "https://api.example/malls/login" << QByteArray("{}") << false
            << QByteArray("POST /malls/login HTTP/1.1\r\nHost: api.example\r\ntoken: t\r\nContent-Length: 2\r\n"
                          "Connection: close\r\n\r\n{}");
        QTest::newRow("IPv6 host, empty path")
            << QByteArray("GET") << "http://[::1]:81" << QByteArray() << false
            << QByteArray("GET / HTTP/1.1\r\nHost: [::1]:81\r\ntoken: t\r\nConnection: close\r\n\r\n");
        QTest::newRow("to a proxy: absolute form")
            << QByteArray("GET") << "http://user:pw@pics.example:8080/a%20b.png?s=1#top" << QByteArray() << true
            << QByteArray("GET http://pics.example:8080/a%20b.png?s=1 HTTP/1.1\r\nHost: pics.example:8080\r\n"
                          "token: t\r\nConnection: close\r\n\r\n");
        QTest::newRow("to a proxy: empty path, default port")
            << QByteArray("GET") << "http://pics.example" << QByteArray() << true
            << QByteArray("GET http://pics.example/ HTTP/1.1\r\nHost: pics.example\r\ntoken: t\r\n"
                          "Connection: close\r\n\r\n");
    }
    void requestBytes()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, url);
        QFETCH(QByteArray, body);
        QFETCH(bool, absolute);
        QFETCH(QByteArray, expected);
        QCOMPARE(HttpExchange::wireBytes(HttpRequest{method, QUrl(url), {{"token", "t"}}, body}, absolute), expected);
    }
};

QTEST_GUILESS_MAIN(TestHttpAnswerParser)
#include "TestHttpAnswerParser.moc"
