#include "app/QuorixApp.h"
#include "app/Startup.h"
#include "service/ApiClient.h"
#include "storage/PreferencesStore.h"
#include "storage/StoredSignIn.h"
#include "ui/DashboardPage.h"
#include "ui/LoginPage.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace quorix;

namespace {

RouteTable plainRoutes()
{
    const auto page = [](QWidget* parent) -> QWidget* { return new QWidget(parent); };
    return {{kRouteLogin, page}, {kRouteDashboard, page}};
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void init() { ApiClient::setAuthToken(std::nullopt); }
    void cleanup() { ApiClient::setAuthToken(std::nullopt); }

    // The stored sign-in as an earlier run left it on disk, read back by a fresh store as at start-up.
    void routeFromTheStoredSignIn_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("isLoggedIn");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("route");
        QTest::newRow("no file") << "none" << false << "" << kRouteLogin;
        QTest::newRow("no flag") << "username only" << false << "" << kRouteLogin;
        QTest::newRow("flag true without token") << "flag" << true << "" << kRouteDashboard;
        QTest::newRow("flag false with a token") << "token, flag false" << false << "" << kRouteLogin;
        QTest::newRow("flag true with a plain token") << "plain token" << true << "plain-abc" << kRouteDashboard;
        QTest::newRow("flag true with a protected token")
            << "protected token" << true << "sealed-xyz" << kRouteDashboard;
        QTest::newRow("file that is not JSON") << "garbage" << false << "" << kRouteLogin;
    }
    void routeFromTheStoredSignIn()
    {
        QFETCH(QString, stored);
        QFETCH(bool, isLoggedIn);
        QFETCH(QString, token);
        QFETCH(QString, route);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        if (stored == "garbage") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{\"is_logged_in\": tr");
        } else if (stored != "none") {
            PreferencesStore earlier(path);
            earlier.setString(prefkeys::username, QStringLiteral("ana"));
            if (stored == "flag")
                earlier.setBool(prefkeys::isLoggedIn, true);
            if (stored == "token, flag false") {
                earlier.setBool(prefkeys::isLoggedIn, false);
                earlier.setString(prefkeys::token, QStringLiteral("left-behind"));
            }
            if (stored == "plain token") {
                earlier.setBool(prefkeys::isLoggedIn, true);
                earlier.setString(prefkeys::token, QStringLiteral("plain-abc"));
            }
            if (stored == "protected token") {
                earlier.setBool(prefkeys::isLoggedIn, true);
                QVERIFY(writeStoredToken(earlier, QStringLiteral("sealed-xyz")));
                QVERIFY(!fileBytes(path).contains("sealed-xyz"));
            }
        }

        const PreferencesStore atStartup(path);
        QCOMPARE(restoreStoredSignIn(atStartup), isLoggedIn);
        if (token.isEmpty())
            QVERIFY(!ApiClient::authToken().has_value());
        else
            QCOMPARE(ApiClient::authToken(), std::optional<QString>(token));

        QuorixApp app(isLoggedIn, plainRoutes());
        QCOMPARE(app.navigator()->currentRoute(), route);
    }

    void routesBuildTheScreens()
    {
        {
            QuorixApp app(false);
            QVERIFY(qobject_cast<LoginPage*>(app.currentPage()));
        }
        // The dashboard starts its loads; nothing must leave the machine, so the service is a closed port.
        ApiClient::setBaseUrlForTesting(QStringLiteral("http://127.0.0.1:9/malls"));
        {
            QuorixApp app(true);
            QVERIFY(qobject_cast<DashboardPage*>(app.currentPage()));
            app.navigator()->replaceRoute(kRouteLogin);
            QVERIFY(qobject_cast<LoginPage*>(app.currentPage()));
        }
        // The dashboard's hardware probe runs on after the page; let its tool runs end before the test does.
        QTRY_VERIFY(qApp->findChildren<QProcess*>().isEmpty());
        ApiClient::setBaseUrlForTesting(QString());
    }
};

QTEST_MAIN(TestStartup)
#include "TestStartup.moc"
