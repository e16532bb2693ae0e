#include "app/QuorixApp.h"
#include "service/ApiClient.h"
#include "state/SignIn.h"
#include "storage/PreferencesStore.h"
#include "storage/StoredSignIn.h"
#include "support/ProcessGlobals.h"
#include "ui/DashboardPage.h"
#include "ui/LoginPage.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace quorix;
using namespace quorix::test;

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

// What an earlier run left in the preferences file at this path; false when it could not be written.
using EarlierRun = std::function<bool(const QString& path)>;

EarlierRun stored(const std::function<void(PreferencesStore&)>& write)
{
    return [write](const QString& path) {
        PreferencesStore earlier(path);
        earlier.setString(prefkeys::username, QStringLiteral("ana"));
        write(earlier);
        return true;
    };
}

} // namespace

Q_DECLARE_METATYPE(EarlierRun)

class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { resetProcessGlobals(); }

    // The stored sign-in as an earlier run left it on disk, read back by a fresh store as at start-up.
    void routeFromTheStoredSignIn_data()
    {
        QTest::addColumn<EarlierRun>("earlierRun");
        QTest::addColumn<bool>("isLoggedIn");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("route");
        QTest::newRow("no file") << EarlierRun([](const QString&) { return true; }) << false << "" << kRouteLogin;
        QTest::newRow("no flag") << stored([](PreferencesStore&) {}) << false << "" << kRouteLogin;
        // Every call would go out without the token and be refused: the owner signs in again.
        QTest::newRow("flag true without token")
            << stored([](PreferencesStore& earlier) { earlier.setBool(prefkeys::isLoggedIn, true); }) << false << ""
            << kRouteLogin;
        QTest::newRow("flag false with a token") << stored([](PreferencesStore& earlier) {
            earlier.setBool(prefkeys::isLoggedIn, false);
            earlier.setString(prefkeys::token, QStringLiteral("left-behind"));
        }) << false << "" << kRouteLogin;
        QTest::newRow("flag true with a plain token") << stored([](PreferencesStore& earlier) {
            earlier.setBool(prefkeys::isLoggedIn, true);
            earlier.setString(prefkeys::token, QStringLiteral("plain-abc"));
        }) << true << "plain-abc" << kRouteDashboard;
        QTest::newRow("flag true with a protected token") << EarlierRun([](const QString& path) {
            PreferencesStore earlier(path);
            earlier.setBool(prefkeys::isLoggedIn, true);
            return writeStoredToken(earlier, QStringLiteral("sealed-xyz")) && !fileBytes(path).contains("sealed-xyz");
        }) << true << "sealed-xyz" << kRouteDashboard;
        QTest::newRow("file that is not JSON") << EarlierRun([](const QString& path) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write("{\"is_logged_in\": tr") > 0;
        }) << false << "" << kRouteLogin;
    }
    void routeFromTheStoredSignIn()
    {
        QFETCH(EarlierRun, earlierRun);
        QFETCH(bool, isLoggedIn);
        QFETCH(QString, token);
        QFETCH(QString, route);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        QVERIFY(earlierRun(path));

        PreferencesStore atStartup(path);
        SignIn signIn(atStartup);
        QCOMPARE(signIn.restore(), isLoggedIn);
        // A plain token of an earlier version is sealed at start-up, used now or not.
        for (const QByteArray plain : {"left-behind", "plain-abc", "sealed-xyz"})
            QVERIFY2(!fileBytes(path).contains(plain), plain.constData());
        if (token.isEmpty())
            QVERIFY(!ApiClient::authToken().has_value());
        else
            QCOMPARE(ApiClient::authToken(), std::optional<QString>(token));

        QuorixApp app(signIn, isLoggedIn, plainRoutes());
        QCOMPARE(app.navigator()->currentRoute(), route);
    }

    // The shell is the one place that follows the sign-in: in, the dashboard; out or expired, the login screen.
    void theShellFollowsTheSignIn()
    {
        QTemporaryDir dir;
        PreferencesStore store(dir.filePath(QStringLiteral("preferences.json")));
        SignIn signIn(store);
        QuorixApp app(signIn, false, plainRoutes());
        QSignalSpy routes(app.navigator(), &RootNavigator::routeChanged);
        emit signIn.signedIn();
        signIn.handleTokenExpired(QStringLiteral("expired-token"));
        emit signIn.signedIn();
        signIn.signOut();
        QCOMPARE(routes.count(), 4);
        QCOMPARE(routes[0][0].toString(), kRouteDashboard);
        QCOMPARE(routes[1][0].toString(), kRouteLogin);
        QCOMPARE(routes[2][0].toString(), kRouteDashboard);
        QCOMPARE(routes[3][0].toString(), kRouteLogin);
        // Signed out already, a late expiry leaves the login screen as it is, typing and all.
        const QWidget* login = app.currentPage();
        signIn.handleTokenExpired(QStringLiteral("expired-token"));
        signIn.signOut();
        QCOMPARE(routes.count(), 4);
        QCOMPARE(app.currentPage(), login);
    }

    void routesBuildTheScreens()
    {
        QTemporaryDir dir;
        PreferencesStore store(dir.filePath(QStringLiteral("preferences.json")));
        SignIn signIn(store);
        {
            QuorixApp app(signIn, false);
            QVERIFY(qobject_cast<LoginPage*>(app.currentPage()));
        }
        // The dashboard starts its loads; nothing must leave the machine, so the service is a closed port.
        ApiClient::setBaseUrlForTesting(QStringLiteral("http://127.0.0.1:9/malls"));
        {
            QuorixApp app(signIn, true);
            QVERIFY(qobject_cast<DashboardPage*>(app.currentPage()));
            app.navigator()->replaceRoute(kRouteLogin);
            QVERIFY(qobject_cast<LoginPage*>(app.currentPage()));
        }
        // The dashboard's hardware probe runs on after the page; let its tool runs end before the test does.
        QTRY_VERIFY(qApp->findChildren<QProcess*>().isEmpty());
    }
};

QTEST_MAIN(TestStartup)
#include "TestStartup.moc"
