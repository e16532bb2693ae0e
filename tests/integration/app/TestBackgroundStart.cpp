// Started with --background, the program comes up in the tray: the window stays hidden, the stored
// sign-in opens the dashboard behind it and its loads run, and the tray's Show brings it up.
#include "../state/DashboardFixture.h"

#include "app/QuorixApp.h"
#include "app/Startup.h"
#include "service/ApiClient.h"
#include "state/DashboardPageState.h"
#include "storage/StoredSignIn.h"
#include "ui/DashboardPage.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

using namespace quorix;
using namespace quorix::test;

class TestBackgroundStart : public QObject
{
    Q_OBJECT

    std::unique_ptr<DashboardEnv> env;

    QAction* trayRow(Shell& shell, const QString& text)
    {
        for (QAction* action : shell.tray().menu()->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        env = std::make_unique<DashboardEnv>();
        QVERIFY2(env->sim.isRunning(), qPrintable(env->sim.errorString()));
    }
    void init()
    {
        QVERIFY(env->reset());
        // A sign-in an earlier run stored.
        env->prefs->setBool(prefkeys::isLoggedIn, true);
        QVERIFY(writeStoredToken(*env->prefs, *ApiClient::authToken()));
        ApiClient::setAuthToken(std::nullopt);
    }
    void cleanupTestCase() { env.reset(); }

    void startsInTheTray()
    {
        Shell shell(StartOptions{true, {}}, [] { return true; });
        QVERIFY(!shell.window().isVisible());
        QVERIFY(shell.tray().icon() && shell.tray().icon()->isVisible());
        // The icon first; the pages come in the event loop's first pass, unasked.
        QVERIFY(!shell.hasRoot());
        QTRY_VERIFY(shell.hasRoot());
        auto* page = qobject_cast<DashboardPage*>(shell.root().currentPage());
        QVERIFY(page);
        // The dashboard loads behind the hidden window.
        QTRY_VERIFY_WITH_TIMEOUT(page->state()->userInfo().has_value(), 10000);
        QTRY_VERIFY(!page->state()->banners().isEmpty());
        QVERIFY(!shell.window().isVisible());

        trayRow(shell, QStringLiteral("Show"))->trigger();
        QVERIFY(shell.window().isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(&shell.window()));
        QCOMPARE(shell.root().currentPage(), page);
    }

    // With no tray to come back from (the offscreen platform has none), a quiet start shows the window.
    void withoutATrayTheWindowShows()
    {
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        Shell shell(StartOptions{true, {}});
        QVERIFY(shell.window().isVisible());
        QVERIFY(!shell.window().hasTray());
        QVERIFY(qobject_cast<DashboardPage*>(shell.root().currentPage()));
    }

    // The service ends the sign-in (401s to the first loads) while the window is hidden in the tray: the
    // login screen would wait unseen, so the tray says so, once for all the 401s. On screen, nothing extra.
    void anEndedSignInNobodySeesIsNotified_data()
    {
        QTest::addColumn<bool>("background");
        QTest::newRow("hidden in the tray") << true;
        QTest::newRow("on screen") << false;
    }
    void anEndedSignInNobodySeesIsNotified()
    {
        QFETCH(bool, background);
        QVERIFY(env->sim.expireTokens());
        Shell shell(StartOptions{background, {}}, [] { return true; });
        QSignalSpy expiries(&shell.signIn(), &SignIn::signInExpired);
        QSignalSpy notifications(&shell.tray(), &SystemTray::notified);
        QTRY_COMPARE_WITH_TIMEOUT(expiries.count(), 2, 10000); // the profit and the user record
        QCOMPARE(shell.root().navigator()->currentRoute(), kRouteLogin);
        QCOMPARE(notifications.count(), background ? 1 : 0);
        if (background) {
            QCOMPARE(notifications.first().at(0).toString(), QStringLiteral("Signed out"));
            QCOMPARE(notifications.first().at(1).toString(),
                     QStringLiteral("The service no longer accepts this sign-in. Sign in again to go on renting."));
        }
    }

    void withoutTheSwitchTheWindowShows()
    {
        Shell shell(StartOptions{});
        QVERIFY(shell.window().isVisible());
        QVERIFY(qobject_cast<DashboardPage*>(shell.root().currentPage()));
    }

    void switches_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("background");
        QTest::addColumn<QStringList>("ignored");
        QTest::newRow("none") << QStringList{"quorix"} << false << QStringList{};
        QTest::newRow("background") << QStringList{"quorix", "--background"} << true << QStringList{};
        QTest::newRow("unknown ones are ignored")
            << QStringList{"quorix", "-b", "--background", "https://x"} << true << QStringList{"-b", "https://x"};
        QTest::newRow("case matters") << QStringList{"quorix", "--Background"} << false << QStringList{"--Background"};
    }
    void switches()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, background);
        QFETCH(QStringList, ignored);
        const StartOptions options = parseStartOptions(arguments);
        QCOMPARE(options.background, background);
        QCOMPARE(options.ignored, ignored);
    }
};

QTEST_MAIN(TestBackgroundStart)
#include "TestBackgroundStart.moc"
