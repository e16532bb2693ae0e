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
        Shell shell(StartOptions{true, {}});
        QVERIFY(!shell.window().isVisible());
        QVERIFY(shell.tray().icon() && shell.tray().icon()->isVisible());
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
