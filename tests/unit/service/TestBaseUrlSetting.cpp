// Built twice (tests/unit/service/CMakeLists.txt): with QUORIX_RUNTIME_BASE_URL=1 as the test builds
// make service/BaseUrlSetting.cpp, and with 0 as release and installer builds make it. The second
// proves that those builds keep the compiled-in address whatever the environment says.
#include "common/BuildSettings.h"
#include "service/ApiClient.h"
#include "service/BaseUrlSetting.h"

#include <QTest>

#include <optional>

using namespace quorix;

namespace {
constexpr bool kFromEnvironment = QUORIX_RUNTIME_BASE_URL;

QStringList& warnings()
{
    static QStringList list;
    return list;
}

void keepWarning(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg)
        warnings().append(message);
}

void setEnvironment(const std::optional<QByteArray>& value)
{
    if (value)
        qputenv("QUORIX_BASE_URL", *value);
    else
        qunsetenv("QUORIX_BASE_URL");
}
} // namespace

class TestBaseUrlSetting : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        warnings().clear();
        qInstallMessageHandler(keepWarning);
    }
    void cleanup()
    {
        qInstallMessageHandler(nullptr);
        qunsetenv("QUORIX_BASE_URL");
    }

    // ApiClient reads the setting once, on its first call: the address it then uses is the
    // environment's in a test build and the compiled-in one otherwise.
    void apiClientUsesTheSetting()
    {
        qputenv("QUORIX_BASE_URL", "http://127.0.0.1:40123/malls");
        const QString first = ApiClient::baseUrl();
        QCOMPARE(first,
                 kFromEnvironment ? QStringLiteral("http://127.0.0.1:40123/malls") : QString::fromUtf8(build::baseUrl));
        qputenv("QUORIX_BASE_URL", "http://127.0.0.1:40999/malls");
        QCOMPARE(ApiClient::baseUrl(), first);
        ApiClient::setBaseUrlForTesting(QStringLiteral("http://127.0.0.1:1/malls"));
        QCOMPARE(ApiClient::baseUrl(), QStringLiteral("http://127.0.0.1:1/malls"));
        ApiClient::setBaseUrlForTesting({});
        QCOMPARE(ApiClient::baseUrl(), first);
    }

    void environment_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("value");
        QTest::addColumn<QString>("inTestBuild"); // empty: the compiled-in address
        QTest::addColumn<bool>("warns");          // in a test build

        QTest::newRow("unset") << std::optional<QByteArray>() << QString() << false;
        QTest::newRow("empty") << std::optional<QByteArray>("") << QString() << false;
        QTest::newRow("http loopback") << std::optional<QByteArray>("http://127.0.0.1:45678/malls")
                                       << QStringLiteral("http://127.0.0.1:45678/malls") << false;
        QTest::newRow("https") << std::optional<QByteArray>("https://staging.example:8443/malls")
                               << QStringLiteral("https://staging.example:8443/malls") << false;
        QTest::newRow("trailing slashes") << std::optional<QByteArray>("http://127.0.0.1:45678/malls//")
                                          << QStringLiteral("http://127.0.0.1:45678/malls") << false;
        QTest::newRow("other scheme") << std::optional<QByteArray>("ftp://127.0.0.1/malls") << QString() << true;
        QTest::newRow("no scheme") << std::optional<QByteArray>("127.0.0.1:45678/malls") << QString() << true;
        QTest::newRow("no host") << std::optional<QByteArray>("http:///malls") << QString() << true;
        QTest::newRow("space in host") << std::optional<QByteArray>("http://local host/malls") << QString() << true;
    }
    void environment()
    {
        QFETCH(std::optional<QByteArray>, value);
        QFETCH(QString, inTestBuild);
        QFETCH(bool, warns);
        setEnvironment(value);

        const QString builtIn = QString::fromUtf8(build::baseUrl);
        QCOMPARE(baseUrlSetting(), kFromEnvironment && !inTestBuild.isEmpty() ? inTestBuild : builtIn);
        if (kFromEnvironment && warns) {
            QCOMPARE(warnings().size(), 1);
            QVERIFY2(warnings().constFirst().startsWith(QStringLiteral("QUORIX_BASE_URL ignored")),
                     qPrintable(warnings().constFirst()));
        } else {
            QVERIFY2(warnings().isEmpty(), qPrintable(warnings().join(QLatin1Char('\n'))));
        }
    }
};

QTEST_GUILESS_MAIN(TestBaseUrlSetting)
#include "TestBaseUrlSetting.moc"
