#include "common/Limits.h"
#include "service/AnswerDecoding.h"
#include "service/Answers.h"
#include "service/ApiClient.h"
#include "service/ApiError.h"
#include "service/RequestBodies.h"
#include "service/ServiceCall.h"
#include "support/ProcessGlobals.h"

#include <QTest>

#include <optional>

using namespace quorix;

namespace {
const QByteArray kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/124.0.0.0 Safari/537.36";

// Bytes from a \x-escaped literal, which can hold NUL and bytes above 127.
template <std::size_t N> QByteArray bytes(const char (&text)[N])
{
    return QByteArray(text, N - 1);
}
} // namespace

class TestServiceUnits : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { test::resetProcessGlobals(); }

    // What the screens read out of a user record, each member with its fallback.
    void userRecord_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("avatar");
        QTest::addColumn<double>("balance");
        QTest::addColumn<qint64>("level");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("mail");

        QTest::newRow("complete") << R"({"id":1024,"username":"alice","avatar":"https://img.example/a.png",)"
                                     R"("code":"INV-9","mail":"alice@example.com","info":{"balance":12.5,"levels":3}})"
                                  << "alice"
                                  << "https://img.example/a.png" << 12.5 << qint64(3) << "1024"
                                  << "INV-9"
                                  << "alice@example.com";
        QTest::newRow("levels cut toward zero") << R"({"info":{"levels":3.9}})"
                                                << ""
                                                << "" << 0.0 << qint64(3) << ""
                                                << ""
                                                << "";
        QTest::newRow("negative levels cut toward zero") << R"({"info":{"levels":-2.7}})"
                                                         << ""
                                                         << "" << 0.0 << qint64(-2) << ""
                                                         << ""
                                                         << "";
        QTest::newRow("levels 0") << R"({"info":{"levels":0}})"
                                  << ""
                                  << "" << 0.0 << qint64(0) << ""
                                  << ""
                                  << "";
        QTest::newRow("no info") << R"({"username":"bob"})"
                                 << "bob"
                                 << "" << 0.0 << qint64(1) << ""
                                 << ""
                                 << "";
        QTest::newRow("null info and id") << R"({"info":null,"id":null})"
                                          << ""
                                          << "" << 0.0 << qint64(1) << ""
                                          << ""
                                          << "";
        QTest::newRow("info not an object") << R"({"info":"gold"})"
                                            << ""
                                            << "" << 0.0 << qint64(1) << ""
                                            << ""
                                            << "";
        QTest::newRow("text id kept") << R"({"id":"u-77"})"
                                      << ""
                                      << "" << 0.0 << qint64(1) << "u-77"
                                      << ""
                                      << "";
        QTest::newRow("wrong types fall back") << R"({"username":5,"avatar":false,"mail":["x"],"code":{},)"
                                                  R"("info":{"balance":"12","levels":"3"}})"
                                               << ""
                                               << "" << 0.0 << qint64(1) << ""
                                               << ""
                                               << "";
        QTest::newRow("level beyond any integer") << R"({"info":{"levels":1e300}})"
                                                  << ""
                                                  << "" << 0.0 << qint64(1) << ""
                                                  << ""
                                                  << "";
        // Texts past their bound are cut with "…"; cleaned of control and direction characters.
        const QString longName = QString(3'000'000, u'n');
        const QString cutName = QString(limits::kNameChars - 1, u'n') + QChar(0x2026);
        QTest::newRow("3 million characters of name")
            << QString::fromUtf8(R"({"username":"%1","mail":"%1","code":"%1","id":"%1"})").arg(longName) << cutName
            << "" << 0.0 << qint64(1) << cutName << cutName << cutName;
        QTest::newRow("an address past its bound is none")
            << QString::fromUtf8("{\"avatar\":\"https://img.example/%1\"}").arg(QString(limits::kWebAddressChars, u'a'))
            << ""
            << "" << 0.0 << qint64(1) << ""
            << ""
            << "";
        QTest::newRow("direction override and controls")
            << QString::fromUtf8(R"({"username":"admin\u202egpj.exe\u0007","mail":"a\r\nb"})") << "admingpj.exe"
            << "" << 0.0 << qint64(1) << ""
            << ""
            << "a b";
        QTest::newRow("right-to-left name is isolated")
            << QString::fromUtf8(R"({"username":"\u05e9\u05dc\u05d5\u05dd 1"})")
            << QStringLiteral("\u2068\u05e9\u05dc\u05d5\u05dd 1\u2069") << "" << 0.0 << qint64(1) << ""
            << ""
            << "";
        QTest::newRow("not an object") << R"([1,2,3])"
                                       << ""
                                       << "" << 0.0 << qint64(1) << ""
                                       << ""
                                       << "";
    }

    void userRecord()
    {
        QFETCH(QString, record);
        const UserRecord user = userRecordOf(Json::parse(record.toStdString()));
        QTEST(user.username, "username");
        QTEST(user.avatar, "avatar");
        QTEST(user.balance, "balance");
        QTEST(user.level, "level");
        QTEST(user.id, "id");
        QTEST(user.code, "code");
        QTEST(user.mail, "mail");
    }

    void multipartForm_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("ascii only") << "alice"
                                    << "s3cret"
                                    << QByteArray("--B0\r\n"
                                                  "content-disposition: form-data; name=\"username\"\r\n\r\n"
                                                  "alice\r\n"
                                                  "--B0\r\n"
                                                  "content-disposition: form-data; name=\"password\"\r\n\r\n"
                                                  "s3cret\r\n"
                                                  "--B0--\r\n");
        QTest::newRow("non-ascii user name only")
            << QString::fromUtf8("jos\xc3\xa9") << "pw"
            << QByteArray("--B0\r\n"
                          "content-disposition: form-data; name=\"username\"\r\n"
                          "content-type: text/plain; charset=utf-8\r\n"
                          "content-transfer-encoding: binary\r\n\r\n"
                          "jos\xc3\xa9\r\n"
                          "--B0\r\n"
                          "content-disposition: form-data; name=\"password\"\r\n\r\n"
                          "pw\r\n"
                          "--B0--\r\n");
        // Empty values hold no non-ASCII character; line breaks in a value travel as they are.
        QTest::newRow("empty and multi-line") << ""
                                              << "a\r\nb"
                                              << QByteArray("--B0\r\n"
                                                            "content-disposition: form-data; name=\"username\"\r\n\r\n"
                                                            "\r\n"
                                                            "--B0\r\n"
                                                            "content-disposition: form-data; name=\"password\"\r\n\r\n"
                                                            "a\r\nb\r\n"
                                                            "--B0--\r\n");
    }
    void multipartForm()
    {
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(QByteArray, expected);
        const MultipartForm form = buildMultipartForm({{"username", username}, {"password", password}}, "B0");
        QCOMPARE(form.body, expected);
        QCOMPARE(form.contentType, QByteArray("multipart/form-data; boundary=B0"));
    }

    void multipartFieldNameCannotBreakItsHeader()
    {
        const MultipartForm form = buildMultipartForm({{"a\"b\r\nx", "v"}}, "B0");
        QVERIFY(form.body.contains("name=\"a%22b%0D%0Ax\"\r\n"));
    }

    void signInFormBoundaryIsFreshAndAbsentFromValues()
    {
        // Values built to contain the boundary's fixed prefix and more.
        const QString tricky = QStringLiteral("quorix-form-quorix-form-\r\n--quorix-form-");
        const MultipartForm first = signInForm(tricky, tricky);
        const MultipartForm second = signInForm(tricky, tricky);
        const QByteArray boundary = first.contentType.mid(first.contentType.indexOf("boundary=") + 9);
        QVERIFY(first.contentType.startsWith("multipart/form-data; boundary="));
        QVERIFY(boundary.size() > 20 && boundary.size() <= 70);
        QVERIFY(!tricky.toUtf8().contains(boundary));
        QVERIFY(first.contentType != second.contentType);
        // Exactly two parts and one closing delimiter.
        QCOMPARE(first.body.count(QByteArray("--" + boundary + "\r\n")), 2);
        QVERIFY(first.body.endsWith(QByteArray("--" + boundary + "--\r\n")));
    }

    void startBody_data()
    {
        QTest::addColumn<QString>("gpuInfo");
        QTest::addColumn<QString>("mac");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("plain") << "NVIDIA GeForce RTX 3060"
                               << "00-1A-2B-3C-4D-5E"
                               << QByteArray(R"({"gpuInfo":"NVIDIA GeForce RTX 3060","mac":"00-1A-2B-3C-4D-5E"})");
        QTest::newRow("quote") << "RTX \"Ti\""
                               << "Unknown" << QByteArray("{\"gpuInfo\":\"RTX \\\"Ti\\\"\",\"mac\":\"Unknown\"}");
        QTest::newRow("backslash") << "a\\b"
                                   << "c:\\" << QByteArray("{\"gpuInfo\":\"a\\\\b\",\"mac\":\"c:\\\\\"}");
        QTest::newRow("control characters") << QString::fromLatin1("x\ny\tz\x01") << QString(QChar(0x1f))
                                            << QByteArray(R"({"gpuInfo":"x\ny\tz\u0001","mac":"\u001f"})");
        QTest::newRow("non-ascii stays unescaped")
            << QString::fromUtf8("Placa gr\xc3\xa1\x66ica \xe6\x98\xbe\xe5\x8d\xa1 \xf0\x9f\x9a\x80") << ""
            << bytes(
                   "{\"gpuInfo\":\"Placa gr\xc3\xa1\x66ica \xe6\x98\xbe\xe5\x8d\xa1 \xf0\x9f\x9a\x80\",\"mac\":\"\"}");
    }
    void startBody()
    {
        QFETCH(QString, gpuInfo);
        QFETCH(QString, mac);
        QFETCH(QByteArray, expected);
        const QByteArray body = startSessionBody(gpuInfo, mac);
        QCOMPARE(body, expected);
        // And it reads back as the same two texts.
        const Json parsed = Json::parse(body.toStdString());
        QCOMPARE(toQString(parsed.at("gpuInfo").get<std::string>()), gpuInfo);
        QCOMPARE(toQString(parsed.at("mac").get<std::string>()), mac);
    }

    void answerText_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("expected"); // null: decoding fails
        const QString eAcute = QString::fromUtf8("caf\xc3\xa9");
        QTest::newRow("json without charset is utf-8")
            << bytes("caf\xc3\xa9") << QByteArray("application/json") << eAcute;
        QTest::newRow("charset utf-8") << bytes("caf\xc3\xa9") << QByteArray("text/html; charset=UTF-8") << eAcute;
        QTest::newRow("quoted charset") << bytes("caf\xc3\xa9") << QByteArray("text/plain;charset=\"utf-8\"") << eAcute;
        QTest::newRow("json with latin-1 charset")
            << bytes("caf\xe9") << QByteArray("application/json; charset=ISO-8859-1") << eAcute;
        QTest::newRow("other types default to latin-1")
            << bytes("caf\xc3\xa9") << QByteArray("text/html") << QString::fromUtf8("caf\xc3\x83\xc2\xa9");
        QTest::newRow("no content type is latin-1") << bytes("caf\xe9") << QByteArray() << eAcute;
        QTest::newRow("unknown charset falls back to latin-1")
            << bytes("caf\xe9") << QByteArray("application/json; charset=x-unknown") << eAcute;
        QTest::newRow("us-ascii plain") << QByteArray("{\"a\":1}") << QByteArray("application/json; charset=us-ascii")
                                        << QString("{\"a\":1}");
        QTest::newRow("us-ascii with a high byte")
            << bytes("caf\xe9") << QByteArray("text/plain; charset=US-ASCII") << QString();
        QTest::newRow("malformed utf-8") << bytes("caf\xc3(") << QByteArray("application/json") << QString();
        QTest::newRow("truncated utf-8") << bytes("caf\xe2\x82") << QByteArray("application/json") << QString();
        QTest::newRow("overlong utf-8") << bytes("\xc0\xaf") << QByteArray("text/plain; charset=utf-8") << QString();
        QTest::newRow("encoded surrogate") << bytes("\xed\xa0\x80") << QByteArray("application/json") << QString();
        QTest::newRow("empty body") << QByteArray() << QByteArray("application/json") << QString("");
    }
    void answerText()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, expected);
        if (expected.isNull()) {
            QVERIFY_THROWS_EXCEPTION(ApiError, decodeAnswerText(body, contentType));
            return;
        }
        QCOMPARE(decodeAnswerText(body, contentType), expected);
    }

    void answerObject_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("errorPart"); // empty: an object
        QTest::newRow("object") << R"({"success":true,"data":1})"
                                << "";
        QTest::newRow("html") << "<html><body>Unauthorized</body></html>"
                              << "not JSON";
        QTest::newRow("empty") << ""
                               << "not JSON";
        QTest::newRow("trailing garbage") << "{} x"
                                          << "not JSON";
        // The JSON parser alone takes a zero byte for the end of its input.
        QTest::newRow("zero byte after the object")
            << QString::fromUtf8(R"({"success":true})") + QChar(u'\0') + QStringLiteral("junk") << "not JSON";
        QTest::newRow("array") << "[1,2]"
                               << "not an object";
        QTest::newRow("string") << "\"ok\""
                                << "not an object";
        QTest::newRow("null") << "null"
                              << "not an object";
        // Long texts reach the parser cut, but what the parser would refuse in them is still refused.
        const QString longText(3'000'000, u'x');
        QTest::newRow("long texts") << "{\"msg\":\"" + longText + "\",\"data\":{\"k\":\"" + longText + "\"}}"
                                    << "";
        QTest::newRow("long text with escapes")
            << "{\"msg\":\"" + QStringLiteral("\\u00e9\\n").repeated(100'000) + "\"}"
            << "";
        QTest::newRow("bad escape at a long text's end") << "{\"msg\":\"" + longText + "\\q\"}"
                                                         << "not JSON";
        QTest::newRow("control character at a long text's end") << "{\"msg\":\"" + longText + "\t\"}"
                                                                << "not JSON";
        QTest::newRow("long text that does not end") << "{\"msg\":\"" + longText << "not JSON";
        QTest::newRow("garbage after a long text") << "{\"msg\":\"" + longText + "\"} x"
                                                   << "not JSON";
        // Escapes past the cut do not keep a literal whole.
        QTest::newRow("escape at a long text's end") << "{\"msg\":\"" + longText + "\\u00e9\"}"
                                                     << "";
        QTest::newRow("surrogate pair at a long text's end") << "{\"msg\":\"" + longText + "\\ud83d\\ude00\"}"
                                                             << "";
        QTest::newRow("lone surrogate at a long text's end") << "{\"msg\":\"" + longText + "\\ud83d x\"}"
                                                             << "not JSON";
        QTest::newRow("short \\u escape at a long text's end") << "{\"msg\":\"" + longText + "\\u12\"}"
                                                              << "not JSON";
        QTest::newRow("bad escape, then a long text") << "{\"msg\":\"a\\q\",\"data\":\"" + longText + "\"}"
                                                      << "not JSON";
    }
    void answerObject()
    {
        QFETCH(QString, text);
        QFETCH(QString, errorPart);
        try {
            const Json value = parseAnswerObject(text);
            QVERIFY2(errorPart.isEmpty(), "expected a failure");
            QVERIFY(value.is_object());
            // Long texts arrive cut, whatever follows the cut.
            for (const auto& member : value.items()) {
                if (member.value().is_string())
                    QVERIFY(member.value().get_ref<const std::string&>().size() < 100'000);
            }
        } catch (const ApiError& e) {
            QVERIFY2(e.message().contains(errorPart) && !errorPart.isEmpty(), qPrintable(e.message()));
            // A syntax error names the byte the parser names on the whole text, cut literals or not (a zero
            // byte is refused before the parser, which would stop there).
            if (!e.message().contains(QLatin1String("syntax error")) || text.contains(QChar(u'\0')))
                return;
            try {
                const Json whole = Json::parse(text.toStdString());
                QFAIL(qPrintable(QStringLiteral("the parser accepts the whole text as %1").arg(whole.type_name())));
            } catch (const Json::parse_error& whole) {
                QVERIFY2(e.message().contains(QStringLiteral("at byte %1)").arg(whole.byte)), qPrintable(e.message()));
            }
        }
    }

    // The cut itself, with a bound of 8 bytes, against the parser's verdict on the whole text: a text the
    // parser accepts is accepted with its long literals cut at a boundary of a piece (a character, an
    // escape, a surrogate pair); one it refuses is refused at the same byte.
    void longLiteralsAreCut_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QByteArray>("cut"); // the value accepted, compact; empty: refused
        QTest::newRow("short enough") << bytes(R"({"m":"abcdefgh"})") << bytes(R"({"m":"abcdefgh"})");
        QTest::newRow("plain") << bytes(R"({"m":"abcdefghijkl"})") << bytes(R"({"m":"abcdefgh"})");
        QTest::newRow("keys too") << bytes(R"({"abcdefghijkl":"abcdefghijkl","n":1})")
                                  << bytes(R"({"abcdefgh":"abcdefgh","n":1})");
        QTest::newRow("escape at the end") << bytes(R"({"m":"abcdefghijkl\u00e9"})") << bytes(R"({"m":"abcdefgh"})");
        QTest::newRow("escape across the bound") << bytes(R"({"m":"abcdefg\n123"})") << bytes(R"({"m":"abcdefg\n"})");
        QTest::newRow("\\u escape across the bound")
            << bytes(R"({"m":"abcdef\u00e9xyz"})") << bytes("{\"m\":\"abcdef\xc3\xa9\"}");
        QTest::newRow("surrogate pair across the bound")
            << bytes(R"({"m":"abcdef\ud83d\ude00xyz"})") << bytes("{\"m\":\"abcdef\xf0\x9f\x98\x80\"}");
        QTest::newRow("surrogate pair past the bound")
            << bytes(R"({"m":"abcdefgh\ud83d\ude00"})") << bytes(R"({"m":"abcdefgh"})");
        QTest::newRow("UTF-8 across the bound")
            << bytes("{\"m\":\"abcdefg\xc3\xa9xyz\"}") << bytes("{\"m\":\"abcdefg\xc3\xa9\"}");
        QTest::newRow("DEL is no control character")
            << bytes("{\"m\":\"abcdefghij\x7f\"}") << bytes(R"({"m":"abcdefgh"})");
        QTest::newRow("several, in an array") << bytes("{\"a\":[\"abcdefghijkl\",\"x\"],\"b\":\"abcdefghi\\\"jk\"}")
                                              << bytes(R"({"a":["abcdefgh","x"],"b":"abcdefgh"})");
        // What the parser refuses in the part left out.
        QTest::newRow("unknown escape") << bytes(R"({"m":"abcdefghij\q"})") << QByteArray();
        QTest::newRow("\\u with a non-hex digit") << bytes(R"({"m":"abcdefghij\u12g4"})") << QByteArray();
        QTest::newRow("\\u cut by the end") << bytes("{\"m\":\"abcdefghij\\u12") << QByteArray();
        QTest::newRow("backslash at the end") << bytes("{\"m\":\"abcdefghij\\") << QByteArray();
        QTest::newRow("high surrogate alone") << bytes(R"({"m":"abcdefghij\ud83dxyz"})") << QByteArray();
        QTest::newRow("high surrogate, other escape") << bytes(R"({"m":"abcdefghij\ud83d\n"})") << QByteArray();
        QTest::newRow("high surrogate, then a high one")
            << bytes(R"({"m":"abcdefghij\ud83d\ud83d"})") << QByteArray();
        QTest::newRow("high surrogate across the bound, no low")
            << bytes(R"({"m":"abcdef\ud83d\u0041"})") << QByteArray();
        QTest::newRow("low surrogate alone") << bytes(R"({"m":"abcdefghij\ude00"})") << QByteArray();
        QTest::newRow("raw tab") << bytes("{\"m\":\"abcdefghij\tk\"}") << QByteArray();
        QTest::newRow("raw zero byte") << bytes("{\"m\":\"abcdefghij\x00k\"}") << QByteArray();
        QTest::newRow("malformed UTF-8") << bytes("{\"m\":\"abcdefghij\xc3(\"}") << QByteArray();
        QTest::newRow("overlong UTF-8") << bytes("{\"m\":\"abcdefghij\xc0\xaf\"}") << QByteArray();
        QTest::newRow("UTF-8 surrogate") << bytes("{\"m\":\"abcdefghij\xed\xa0\x80\"}") << QByteArray();
        QTest::newRow("UTF-8 cut by the end") << bytes("{\"m\":\"abcdefghij\xe2\x82") << QByteArray();
        QTest::newRow("no closing quote") << bytes("{\"m\":\"abcdefghijkl") << QByteArray();
        // Refused elsewhere: the cut changes nothing of it.
        QTest::newRow("refused before, long after")
            << bytes(R"({"m":"a\q","n":"abcdefghij\ude00"})") << QByteArray();
        QTest::newRow("a long value where a colon goes") << bytes(R"({"m" "abcdefghijkl"})") << QByteArray();
        QTest::newRow("garbage after") << bytes(R"({"m":"abcdefghijkl","n":"abcdefghijkl"} x)") << QByteArray();
        QTest::newRow("second literal refused")
            << bytes(R"({"m":"abcdefghijkl","n":"abcdefghij\q"})") << QByteArray();
    }
    void longLiteralsAreCut()
    {
        QFETCH(QByteArray, json);
        QFETCH(QByteArray, cut);
        // The parser's verdict: 0 for accepted, else the byte it names.
        const auto verdict = [](const std::string& text, Json* value) -> std::size_t {
            try {
                *value = Json::parse(text);
                return 0;
            } catch (const Json::parse_error& e) {
                return e.byte;
            }
        };
        const std::string whole = json.toStdString();
        const ShortenedJson shortened = withLongLiteralsCut(whole, 8);
        Json wholeValue;
        Json cutValue;
        const std::size_t wholeVerdict = verdict(whole, &wholeValue);
        const std::size_t cutVerdict = verdict(shortened.text, &cutValue);
        if (cut.isEmpty()) {
            QVERIFY(wholeVerdict != 0);
            QVERIFY2(cutVerdict != 0, shortened.text.c_str());
            QCOMPARE(shortened.originalOffset(cutVerdict - 1) + 1, wholeVerdict);
            return;
        }
        QCOMPARE(wholeVerdict, std::size_t(0));
        QCOMPARE(cutVerdict, std::size_t(0));
        QCOMPARE(QByteArray::fromStdString(cutValue.dump()), cut);
    }

    void envelope_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message"); // null: no message
        QTest::newRow("true") << R"({"success":true,"msg":"ok"})" << true << "ok";
        QTest::newRow("false") << R"({"success":false,"msg":"Wrong password"})" << false << "Wrong password";
        QTest::newRow("text true") << R"({"success":"true"})" << false << QString();
        QTest::newRow("number 1") << R"({"success":1,"msg":null})" << false << QString();
        QTest::newRow("null") << R"({"success":null,"msg":42})" << false << "42";
        QTest::newRow("missing") << R"({"msg":""})" << false << "";
        QTest::newRow("object msg") << R"({"success":false,"msg":{"a":[1,true]}})" << false << R"({"a":[1,true]})";
        QTest::newRow("real msg") << R"({"success":false,"msg":1.5})" << false << "1.5";
        QTest::newRow("3 million characters of msg")
            << QString::fromUtf8(R"({"success":false,"msg":"%1"})").arg(QString(3'000'000, u'm')) << false
            << QString(limits::kMessageChars - 1, u'm') + QChar(0x2026);
        QTest::newRow("msg that reverses itself")
            << QString::fromUtf8(R"({"success":false,"msg":"\u202eRefused\tnow\r\nretry\u0000"})") << false
            << "Refused now\nretry";
    }
    void envelope()
    {
        QFETCH(QString, answer);
        QFETCH(bool, success);
        QFETCH(QString, message);
        const Json json = Json::parse(answer.toStdString());
        QCOMPARE(isSuccess(json), success);
        const std::optional<QString> msg = answerMessage(json);
        QCOMPARE(msg.has_value(), !message.isNull());
        if (msg)
            QCOMPARE(*msg, message);
    }

    void jsonTextForms()
    {
        QCOMPARE(jsonText(Json("tok\"en")), QString("tok\"en"));
        QCOMPARE(jsonText(Json(123456789012LL)), QString("123456789012"));
        QCOMPARE(jsonText(Json(-3)), QString("-3"));
        QCOMPARE(jsonText(Json(true)), QString("true"));
        QCOMPARE(jsonText(Json(nullptr)), QString("null"));
        QCOMPARE(jsonText(Json::parse(R"({"b":1,"a":"x"})")), QString(R"({"b":1,"a":"x"})"));
    }

    void headerSet_data()
    {
        QTest::addColumn<std::optional<QString>>("token");
        QTest::addColumn<std::optional<QString>>("deviceCode");
        QTest::addColumn<QList<QByteArray>>("names");
        QTest::newRow("no token") << std::optional<QString>() << std::optional<QString>()
                                  << QList<QByteArray>{"User-Agent", "Api-Version"};
        QTest::newRow("empty token is never sent")
            << std::optional<QString>("") << std::optional<QString>() << QList<QByteArray>{"User-Agent", "Api-Version"};
        QTest::newRow("token") << std::optional<QString>("abc") << std::optional<QString>()
                               << QList<QByteArray>{"User-Agent", "Api-Version", "token"};
        QTest::newRow("sign-in with token") << std::optional<QString>("abc") << std::optional<QString>("Unknown")
                                            << QList<QByteArray>{"User-Agent", "Api-Version", "token", "deviceCode"};
        QTest::newRow("sign-in without token") << std::optional<QString>() << std::optional<QString>("00-11")
                                               << QList<QByteArray>{"User-Agent", "Api-Version", "deviceCode"};
    }
    void headerSet()
    {
        QFETCH(std::optional<QString>, token);
        QFETCH(std::optional<QString>, deviceCode);
        QFETCH(QList<QByteArray>, names);
        ApiClient::setAuthToken(token);
        const HeaderList headers = ApiClient::headers(deviceCode);
        QList<QByteArray> got;
        for (const auto& header : headers)
            got << header.first;
        QCOMPARE(got, names);
        QCOMPARE(headers[0].second, kUserAgent);
        QCOMPARE(headers[1].second, QByteArray("1.001"));
        if (names.contains("token"))
            QCOMPARE(headers[2].second, token->toUtf8());
        if (deviceCode)
            QCOMPARE(headers.last().second, deviceCode->toUtf8());
    }

    void headersLogLineMasksTheToken_data()
    {
        QTest::addColumn<QString>("token");
        QTest::newRow("short") << "Q7z";
        QTest::newRow("typical") << "eyJhbGciOiJIUzI1NiJ9.payload.sig";
        QTest::newRow("asterisks") << "********";
    }
    void headersLogLineMasksTheToken()
    {
        QFETCH(QString, token);
        ApiClient::setAuthToken(token);
        HeaderList headers = ApiClient::headers();
        headers.append({QByteArray("Content-Type"), QByteArray("application/json")});
        const QString line = headersForLog(headers);
        QCOMPARE(line, QString("{User-Agent: " + QString::fromLatin1(kUserAgent) +
                               ", Api-Version: 1.001, token: ********, Content-Type: application/json}"));
        if (token != QLatin1String("********"))
            QVERIFY(!line.contains(token));
    }

    void sessionCodeSegments_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("segment"); // null: refused
        QTest::newRow("plain") << "R20240501-abc_9.x~"
                               << "R20240501-abc_9.x~";
        QTest::newRow("slash") << "a/../b"
                               << "a%2F..%2Fb";
        QTest::newRow("query and fragment") << "c?x=1#f"
                                            << "c%3Fx%3D1%23f";
        QTest::newRow("percent and space") << "50% off"
                                           << "50%25%20off";
        QTest::newRow("non-ascii") << QString::fromUtf8("c\xc3\xb3") << "c%C3%B3";
        QTest::newRow("dot") << "." << QString();
        QTest::newRow("dot dot") << ".." << QString();
    }
    void sessionCodeSegments()
    {
        QFETCH(QString, code);
        QFETCH(QString, segment);
        if (segment.isNull()) {
            QVERIFY_THROWS_EXCEPTION(ApiError, sessionCodeSegment(code));
            return;
        }
        QCOMPARE(sessionCodeSegment(code), segment);
    }
};

QTEST_GUILESS_MAIN(TestServiceUnits)
#include "TestServiceUnits.moc"
