// Sign-in against the fake service, whose independent multipart parser reads back what the client sent.
#include "service/ApiClient.h"
#include "support/FutureWait.h"
#include "support/ProcessGlobals.h"
#include "support/ServiceSim.h"

#include <QTest>

using namespace quorix;
using namespace quorix::test;

namespace {

// A value that isn't a string becomes a null QString rather than an exception from get, so a
// wrongly typed field shows up as a failed comparison.
QString text(const Json& value)
{
    return value.is_string() ? toQString(value.get<std::string>()) : QString();
}

// Works on UTF-16 units; surrogates lie above 0x7F too, so characters outside the basic plane
// count. CR and LF do not.
bool hasNonAscii(const QString& value)
{
    for (const QChar c : value) {
        if (c.unicode() > 0x7F)
            return true;
    }
    return false;
}

} // namespace

class TestSignInWithSim : public QObject
{
    Q_OBJECT
private slots:
    // QTest runs this after each data row, even a failed one, so the base URL and other globals
    // are reset between rows.
    void cleanup() { resetProcessGlobals(); }

    void multipartFormAsTheServiceParsesIt_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::newRow("ascii") << "demo"
                               << "demo-password";
        QTest::newRow("non-ascii user name") << QString::fromUtf8("jos\xc3\xa9.m\xc3\xbcller") << "plain-pass";
        // CR LF also ends lines in multipart framing, so this row shows that a value containing it
        // arrives whole.
        QTest::newRow("non-ascii password with a line break")
            << "carla" << QString::fromUtf8("senha\r\n\xe2\x9c\x93 \xe4\xb8\xad");
    }
    void multipartFormAsTheServiceParsesIt()
    {
        QFETCH(QString, username);
        QFETCH(QString, password);
        ServiceSim::Options options;
        options.accounts = {{username, password}};
        ServiceSim sim(options);
        QVERIFY2(sim.isRunning(), qPrintable(sim.errorString()));
        ApiClient::setBaseUrlForTesting(sim.baseUrl());

        const auto outcome = waitFor(ApiClient::login(username, password, QStringLiteral("00-1A-2B-3C-4D-5E")));
        // The checks run left to right, each guarding the next dereference.
        QVERIFY2(outcome.value && *outcome.value && (*outcome.value)->token,
                 qPrintable(outcome.error.value_or(QString())));

        const QList<Json> calls = sim.requests(QStringLiteral("/malls/login"));
        // A failed QCOMPARE returns from the test, so calls[0] is reached only when exactly one
        // request exists.
        QCOMPARE(calls.size(), 1);
        const Json& parts = calls[0]["parts"];
        QCOMPARE(parts.size(), std::size_t(2));
        const QStringList names{"username", "password"};
        const QStringList values{username, password};
        for (int i = 0; i < 2; ++i) {
            const Json& part = parts[std::size_t(i)];
            QCOMPARE(text(part["name"]), names[i]);
            QCOMPARE(text(part["value"]), values[i]);
            // Decided per part: in the "jos\xc3\xa9" row the username needs both headers, while
            // "plain-pass" must have neither.
            const bool nonAscii = hasNonAscii(values[i]);
            QCOMPARE(part["hasCharset"].get<bool>(), nonAscii);
            QCOMPARE(part["hasTransferEncoding"].get<bool>(), nonAscii);
            if (nonAscii)
                QCOMPARE(text(part["contentType"]), QString("text/plain; charset=utf-8"));
        }

        // Keeps arrival order and repeats, so the final comparison also fails on a duplicate, a
        // reordering or a "token" header sent at sign-in.
        QStringList own;
        for (const Json& header : calls[0]["headers"]) {
            const QString name = text(header["name"]).toLower();
            if (QStringList{"user-agent", "api-version", "token", "devicecode", "content-type"}.contains(name))
                own << name;
            if (name == QLatin1String("devicecode"))
                QCOMPARE(text(header["value"]), QString("00-1A-2B-3C-4D-5E"));
        }
        // The extra parentheses keep the macro from splitting the braced list at its commas.
        QCOMPARE(own, (QStringList{"user-agent", "api-version", "devicecode", "content-type"}));
    }
};

QTEST_GUILESS_MAIN(TestSignInWithSim)
#include "TestSignInWithSim.moc"
