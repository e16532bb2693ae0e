/*
 * Runs QuorixApp with a route table of plain named widgets and checks which page is shown, when an
 * old page dies and where dialogs lie in the stack. PageLog supplies the table and remembers each
 * page it builds; replaceRoute swaps pages, and settle() then lets the pending deletions happen.
 * The preferences store and the sign-in object are shared by all the tests, while each test makes
 * its own log and app.
 */
#include "app/QuorixApp.h"
#include "state/SignIn.h"
#include "storage/PreferencesStore.h"
#include "ui/dialog/MessageDialog.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace quorix;

namespace {

// Pages that say which route built them; every page built is remembered so the test sees it die.
struct PageLog
{
    // Entries are never removed: the size counts the pages built so far, and the pointers that are
    // not null are the ones still alive.
    QList<QPointer<QWidget>> built;

    RouteTable routes()
    {
        // The factories hold a pointer to this log, so it must outlive the app that calls them;
        // the tests declare the log first.
        const auto factory = [this](const QString& name) {
            return [this, name](QWidget* parent) -> QWidget* {
                auto* page = new QWidget(parent);
                page->setObjectName(name);
                built << page;
                return page;
            };
        };
        return {{kRouteLogin, factory(QStringLiteral("login"))},
                {kRouteDashboard, factory(QStringLiteral("dashboard"))}};
    }

    int alive() const
    {
        return int(std::count_if(built.begin(), built.end(), [](const auto& p) { return !p.isNull(); }));
    }
};

void settle()
{
    // processEvents() does not carry out deleteLater() requests made outside a running event loop,
    // so these are sent by hand first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace

class TestRootNavigator : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    // The three members depend on each other in this order: the store lives in the folder, and the
    // sign-in uses the store.
    PreferencesStore _store{_dir.filePath("prefs.json")};
    SignIn _signIn{_store};

private slots:
    void initialRoute_data()
    {
        QTest::addColumn<bool>("isLoggedIn");
        QTest::addColumn<QString>("route");
        QTest::newRow("signed in") << true << kRouteDashboard;
        QTest::newRow("signed out") << false << kRouteLogin;
    }
    void initialRoute()
    {
        QFETCH(bool, isLoggedIn);
        QFETCH(QString, route);
        PageLog log;
        QuorixApp app(_signIn, isLoggedIn, log.routes());
        QCOMPARE(app.navigator()->currentRoute(), route);
        QCOMPARE(log.built.size(), 1);
        QCOMPARE(app.currentPage(), log.built.first().data());
        QCOMPARE(app.currentPage()->parentWidget(), &app);
    }

    void theNavigatorHostsDialogsOnlyWhileMounted()
    {
        PageLog log;
        // Declared outside the block so that it can show the navigator's end after the app is
        // gone.
        QPointer<RootNavigator> navigator;
        {
            QuorixApp app(_signIn, false, log.routes());
            navigator = app.navigator();
            // dialogHost() takes no argument and so answers for the whole program; it has to
            // become null again with the app, or later callers would get a dead navigator.
            QCOMPARE(dialogHost(), navigator.data());
        }
        QVERIFY(navigator.isNull());
        QCOMPARE(dialogHost(), nullptr);
        QCOMPARE(log.alive(), 0);
    }

    void replaceDestroysTheOldPageOnceBackInTheEventLoop()
    {
        PageLog log;
        QuorixApp app(_signIn, true, log.routes());
        app.resize(420, 900);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QSignalSpy routes(app.navigator(), &RootNavigator::routeChanged);
        QPointer<QWidget> dashboard = app.currentPage();

        app.navigator()->replaceRoute(kRouteLogin);
        // The old page may be the caller: it is still there, but out of sight and disabled.
        QVERIFY(dashboard);
        QVERIFY(dashboard->isHidden());
        QVERIFY(!dashboard->isEnabled());
        QCOMPARE(app.currentPage()->objectName(), QStringLiteral("login"));
        QVERIFY(app.currentPage()->isVisible());
        QCOMPARE(app.currentPage()->geometry(), app.rect());
        QCOMPARE(routes.count(), 1);
        QCOMPARE(routes.first().first().toString(), kRouteLogin);
        settle();
        QVERIFY(dashboard.isNull());
        QCOMPARE(log.alive(), 1);

        // Never stacked: back and forth leaves exactly one page, each one new.
        app.navigator()->replaceRoute(kRouteDashboard);
        app.navigator()->replaceRoute(kRouteLogin);
        app.navigator()->replaceRoute(kRouteLogin);
        settle();
        // Five pages: the dashboard at the start, the login page, then dashboard, login and login
        // again. Replacing a route by itself also builds a new page.
        QCOMPARE(log.built.size(), 5);
        QCOMPARE(log.alive(), 1);
        QCOMPARE(app.navigator()->currentRoute(), kRouteLogin);
        // Counts direct child widgets, so an old page that was merely hidden would show up here.
        QCOMPARE(app.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);

        app.resize(400, 800);
        QCOMPARE(app.currentPage()->geometry(), app.rect());
    }

    void unknownRouteChangesNothing()
    {
        PageLog log;
        QuorixApp app(_signIn, false, log.routes());
        QWidget* page = app.currentPage();
        // Not in the table, so page, route and build count must all stay as they were.
        app.navigator()->replaceRoute(QStringLiteral("/settings"));
        settle();
        QCOMPARE(app.currentPage(), page);
        QCOMPARE(app.navigator()->currentRoute(), kRouteLogin);
        QCOMPARE(log.built.size(), 1);
    }

    // A dialog opened on one screen stays above the next one (a 401 can replace the route under it).
    void dialogsStayAboveEveryRoute()
    {
        PageLog log;
        QuorixApp app(_signIn, true, log.routes());
        app.resize(420, 900);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        app.navigator()->showDialog(DialogSpec{DialogSpec::Kind::Error, QStringLiteral("Error"), QStringLiteral("boom"),
                                               QStringLiteral("Got it")});
        auto* dialog = app.findChild<MessageDialog*>();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());

        app.navigator()->replaceRoute(kRouteLogin);
        const QObjectList order = app.children();
        // Sibling widgets are stacked in the order of the child list, later ones on top, so the
        // new page must be placed below the dialog.
        QVERIFY(order.indexOf(dialog) > order.indexOf(app.currentPage()));
        QWidget* onTop = app.childAt(app.rect().center());
        // childAt gives the innermost widget at the point, which may be a part of the dialog and
        // not the dialog itself.
        QVERIFY(onTop == dialog || dialog->isAncestorOf(onTop));
    }
};

QTEST_MAIN(TestRootNavigator)
#include "TestRootNavigator.moc"
