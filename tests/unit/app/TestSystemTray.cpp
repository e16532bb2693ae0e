#include "app/MainWindow.h"
#include "app/RootNavigator.h"
#include "app/SystemTray.h"
#include "app/TrayIcon.h"
#include "common/BuildSettings.h"
#include "state/AutoRenter.h"
#include "state/TrayBridge.h"
#include "storage/PreferencesStore.h"
#include "ui/dialog/MessageDialog.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace quorix;

namespace {

struct Row
{
    QString text;
    bool separator;
    bool enabled;
};

// The menu's rows, in order. None is ever hidden: some tray hosts show hidden rows all the same.
QList<Row> rows(const QMenu* menu)
{
    QList<Row> result;
    for (const QAction* action : menu->actions())
        result << Row{action->text(), action->isSeparator(), action->isEnabled()};
    return result;
}

QStringList texts(const QMenu* menu)
{
    QStringList result;
    for (const Row& row : rows(menu))
        result << row.text;
    return result;
}

void trigger(const QMenu* menu, int row)
{
    menu->actions().at(row)->trigger();
}

// Counts the requests the tray sends the dashboard, for as long as it lives.
struct BridgeLog : QObject
{
    QStringList calls;
    BridgeLog()
    {
        connect(&TrayBridge::instance(), &TrayBridge::startRequested, this, [this] { calls << "start"; });
        connect(&TrayBridge::instance(), &TrayBridge::endRequested, this, [this] { calls << "end"; });
    }
};

void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace

class TestSystemTray : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // The bridge and its notifiers live as long as the process; every test starts from their initial values.
        TrayBridge::instance().resetForTesting();
    }

    void firstMenuAfterSetUp()
    {
        MainWindow window;
        SystemTray tray(&window);
        tray.initSystemTray();
        QVERIFY(tray.icon());
        QVERIFY(tray.icon()->isVisible());
        QCOMPARE(tray.icon()->toolTip(), QStringLiteral("Quorix — Signed out"));
        QVERIFY(!tray.icon()->icon().pixmap(16, 16).isNull());
        QCOMPARE(tray.icon()->contextMenu(), tray.menu());

        const QList<Row> menu = rows(tray.menu());
        QCOMPARE(menu.size(), 8);
        for (const QAction* action : tray.menu()->actions())
            QVERIFY(action->isVisible());
        const QStringList expected{"Show", "", "Start", "", "Status: IDLE", "Profit: R$0.0000", "", "Exit"};
        const QList<bool> separators{false, true, false, true, false, false, true, false};
        const QList<bool> enabled{true, true, true, true, false, false, true, true};
        for (int i = 0; i < 8; ++i) {
            QCOMPARE(menu[i].text, expected[i]);
            QCOMPARE(menu[i].separator, separators[i]);
            if (!menu[i].separator)
                QCOMPARE(menu[i].enabled, enabled[i]);
        }
    }

    void rowsFollowTheNotifiers()
    {
        MainWindow window;
        SystemTray tray(&window);
        tray.initSystemTray();

        trayProfitNotifier().setValue(12.3456);
        QCOMPARE(texts(tray.menu()),
                 (QStringList{"Show", "", "Start", "", "Status: IDLE", "Profit: R$12.35", "", "Exit"}));
        QCOMPARE(tray.icon()->contextMenu(), tray.menu());

        trayStatusNotifier().setValue(kStatusMining);
        QCOMPARE(texts(tray.menu()),
                 (QStringList{"Show", "", "Stop", "", "Status: MINING", "Profit: R$12.35", "", "Exit"}));
        const QList<Row> menu = rows(tray.menu());
        QVERIFY(menu[0].enabled && menu[2].enabled && menu[7].enabled);
        QVERIFY(!menu[4].enabled && !menu[5].enabled);

        trayStatusNotifier().setValue(kStatusIdle);
        QCOMPARE(texts(tray.menu()).at(2), QStringLiteral("Start"));
        QCOMPARE(texts(tray.menu()).at(4), QStringLiteral("Status: IDLE"));

        // Only exactly "MINING" means a session runs.
        trayStatusNotifier().setValue(QStringLiteral("mining"));
        QCOMPARE(texts(tray.menu()).at(2), QStringLiteral("Start"));
        QCOMPARE(texts(tray.menu()).at(4), QStringLiteral("Status: mining"));
    }

    // One menu for the whole run: every change updates its rows in place, an equal write changes nothing.
    void oneMenuUpdatedInPlace()
    {
        MainWindow window;
        SystemTray tray(&window);
        tray.initSystemTray();
        QPointer<QMenu> menu = tray.menu();
        const QList<QAction*> actions = menu->actions();

        trayStatusNotifier().setValue(kStatusIdle);
        trayProfitNotifier().setValue(0.0);
        QCOMPARE(texts(menu).at(5), QStringLiteral("Profit: R$0.0000")); // the first text stays until a change

        // A session starting: status, then profit; the rows follow each change at once.
        QStringList seen;
        connect(&trayStatusNotifier(), &StringNotifier::changed, this, [&] { seen << texts(menu).join(u','); });
        connect(&trayProfitNotifier(), &DoubleNotifier::changed, this, [&] { seen << texts(menu).join(u','); });
        trayStatusNotifier().setValue(kStatusMining);
        trayProfitNotifier().setValue(3.0);
        disconnect(&trayStatusNotifier(), nullptr, this, nullptr);
        disconnect(&trayProfitNotifier(), nullptr, this, nullptr);
        QCOMPARE(seen, (QStringList{"Show,,Stop,,Status: MINING,Profit: R$0.00,,Exit",
                                    "Show,,Stop,,Status: MINING,Profit: R$3.00,,Exit"}));

        settle();
        QCOMPARE(tray.menu(), menu.data());
        QCOMPARE(menu->actions(), actions);
        QCOMPARE(tray.icon()->contextMenu(), menu.data());
        QCOMPARE(window.findChildren<QMenu*>().size(), 1);
    }

    void anOpenMenuStaysUsable()
    {
        MainWindow window;
        SystemTray tray(&window);
        tray.initSystemTray();
        BridgeLog log;

        QPointer<QMenu> open = tray.menu();
        open->popup(QPoint(10, 10));
        QTRY_VERIFY(open->isVisible());
        trayProfitNotifier().setValue(1.0);
        settle();
        QVERIFY(open && open->isVisible());
        QCOMPARE(texts(open).at(5), QStringLiteral("Profit: R$1.00"));

        trigger(open, 2);
        QCOMPARE(log.calls, QStringList{"start"});
        open->hide();
        settle();
        QCOMPARE(tray.menu(), open.data());
    }

    void startAndStopAskTheDashboard()
    {
        MainWindow window;
        SystemTray tray(&window);
        tray.initSystemTray();

        // The login screen: nobody listens, so nothing happens.
        trigger(tray.menu(), 2);
        trayStatusNotifier().setValue(kStatusMining);
        trigger(tray.menu(), 2);

        BridgeLog log;
        trigger(tray.menu(), 2); // "Stop"
        trayStatusNotifier().setValue(kStatusIdle);
        trigger(tray.menu(), 2); // "Start"
        QCOMPARE(log.calls, (QStringList{"end", "start"}));

        // While a START waits for its answer the row still reads "Start" (the status is IDLE) but offers
        // nothing; it comes back when the attempt is over.
        TrayBridge::instance().publishRental(RentalState::Starting, SessionOrigin::Owner);
        QCOMPARE(rows(tray.menu()).at(2).text, QStringLiteral("Start"));
        QVERIFY(!rows(tray.menu()).at(2).enabled);
        TrayBridge::instance().publishRental(RentalState::Idle, SessionOrigin::Owner);
        QVERIFY(rows(tray.menu()).at(2).enabled);
    }

    // With automatic renting, two rows above Exit: a check that mirrors the setting and a pause whose
    // text says what it does; today's rows keep their texts and order.
    void autoRentRows()
    {
        QTemporaryDir dir;
        PreferencesStore store(dir.filePath(QStringLiteral("prefs.json")));
        AutoRenter::Sources sources;
        sources.available = [] { return true; };
        AutoRenter renter(store, sources);
        AutoRenter::setCurrent(&renter);
        MainWindow window;
        SystemTray tray(&window);
        tray.initSystemTray();
        AutoRenter::setCurrent(nullptr);
        QCOMPARE(texts(tray.menu()), (QStringList{"Show", "", "Start", "", "Status: IDLE", "Profit: R$0.0000", "",
                                                  "Rent while I'm away", "Pause for 1 hour", "", "Exit"}));
        QAction* autoRent = tray.menu()->actions().at(7);
        QAction* pause = tray.menu()->actions().at(8);
        QVERIFY(autoRent->isCheckable());
        QVERIFY(!autoRent->isChecked());
        QVERIFY(!pause->isEnabled()); // nothing to pause while it is off

        autoRent->trigger();
        QVERIFY(renter.settings().enabled);
        QVERIFY(autoRent->isChecked());
        QVERIFY(PreferencesStore(store.filePath()).getBool(AutoRenter::kEnabledKey).value_or(false));
        QVERIFY(pause->isEnabled());

        pause->trigger();
        QVERIFY(renter.isPaused());
        QCOMPARE(pause->text(), QStringLiteral("Resume"));
        pause->trigger();
        QVERIFY(!renter.isPaused());
        QCOMPARE(pause->text(), QStringLiteral("Pause for 1 hour"));

        // Changed elsewhere (the settings panel): the rows follow.
        renter.pause();
        QCOMPARE(pause->text(), QStringLiteral("Resume"));
        renter.setEnabled(false);
        QVERIFY(!autoRent->isChecked());
        QVERIFY(pause->isEnabled()); // a pause that runs can still be ended
    }

    void showAndLeftClickBringTheWindowBack()
    {
        MainWindow window;
        window.applyStartupShape(nullptr);
        window.showAndActivate();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        SystemTray tray(&window);
        tray.initSystemTray();

        window.hide();
        trigger(tray.menu(), 0);
        QVERIFY(window.isVisible());

        window.hide();
        emit tray.icon()->activated(QSystemTrayIcon::DoubleClick);
        emit tray.icon()->activated(QSystemTrayIcon::MiddleClick);
        QVERIFY(window.isHidden());
        emit tray.icon()->activated(QSystemTrayIcon::Trigger);
        QVERIFY(window.isVisible());

        window.showMinimized();
        QTRY_VERIFY(window.isMinimized());
        emit tray.icon()->activated(QSystemTrayIcon::Trigger);
        QTRY_VERIFY(!window.isMinimized());
    }

    // A dialog raised while the window is out of sight (a tray Start that fails, say) also shows as a
    // notification; on screen, the dialog alone.
    void dialogsNobodySeesAreNotified_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("notified");
        QTest::newRow("shown") << "shown" << false;
        QTest::newRow("hidden in the tray") << "hidden" << true;
        QTest::newRow("minimised") << "minimised" << true;
    }
    void dialogsNobodySeesAreNotified()
    {
        QFETCH(QString, window);
        QFETCH(bool, notified);
        MainWindow main;
        main.applyStartupShape(nullptr);
        main.showAndActivate();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        auto* root = new QWidget;
        main.setRoot(root);
        RootNavigator navigator(root, {{kRouteLogin, [](QWidget* parent) { return new QWidget(parent); }}});
        SystemTray tray(&main);
        tray.initSystemTray();
        connect(&navigator, &RootNavigator::dialogShown, &tray, &SystemTray::notifyIfUnseen);
        QSignalSpy notifications(&tray, &SystemTray::notified);
        if (window == u"hidden")
            main.hide();
        if (window == u"minimised") {
            main.showMinimized();
            QTRY_VERIFY(main.isMinimized());
        }

        navigator.showDialog(DialogSpec{DialogSpec::Kind::Error, QStringLiteral("Error"),
                                        QStringLiteral("Network error: Connection refused"), QStringLiteral("Got it")});
        QVERIFY(root->findChild<MessageDialog*>()); // the dialog is there all the same
        QCOMPARE(notifications.count(), notified ? 1 : 0);
        if (notified) {
            QCOMPARE(notifications.first().at(0).toString(), QStringLiteral("Error"));
            QCOMPARE(notifications.first().at(1).toString(), QStringLiteral("Network error: Connection refused"));
        }
    }

    // Exit ends the program at once when no session runs. While one runs, the window comes up (it may
    // be hidden in the tray) and asks: Cancel changes nothing, "Exit" ends it. Nothing reaches the
    // service either way: the session lapses there.
    void exitRemovesTheIconAndEndsTheProgram_data()
    {
        QTest::addColumn<bool>("mining");
        QTest::newRow("nothing runs") << false;
        QTest::newRow("a session runs") << true;
    }
    void exitRemovesTheIconAndEndsTheProgram()
    {
        QFETCH(bool, mining);
        auto* window = new MainWindow;
        window->setRoot(new QWidget);
        window->applyStartupShape(nullptr);
        window->showAndActivate();
        SystemTray tray(window);
        tray.initSystemTray();
        BridgeLog log;
        trayStatusNotifier().setValue(mining ? kStatusMining : kStatusIdle);
        window->hide();
        QAction* exit = tray.menu()->actions().at(7);

        QStringList seen;
        QTimer::singleShot(0, window, [&] {
            exit->trigger();
            if (!window->exitQuestion())
                return;
            MessageDialog* question = window->exitQuestion();
            seen << (window->isVisible() ? "window shown" : "window hidden") << question->messageText()
                 << question->buttonText();
            QTest::mouseClick(question->cancelButton(), Qt::LeftButton);
            seen << (tray.icon()->isVisible() && window->isVisible() ? "still running" : "ended");
            exit->trigger();
            QTest::mouseClick(window->exitQuestion()->button(), Qt::LeftButton);
        });
        // Only a hang would reach this: the program must end by itself.
        QTimer::singleShot(10'000, qApp, [] { QCoreApplication::exit(99); });
        QCOMPARE(QCoreApplication::exec(), 0);
        const QStringList asked{"window shown", "A rental session is running. Exit anyway?", "Exit", "still running"};
        QCOMPARE(seen, mining ? asked : QStringList{});
        QVERIFY(!tray.icon()->isVisible());
        QVERIFY(!window->isVisible());
        QVERIFY(log.calls.isEmpty());
        delete window;
    }

    // What the tray shows at a glance, from what it is told. Each row publishes in order (state, profit,
    // failing, signed in, automatic renting) and reads the bridge's look and the tray's own icon.
    void lookFollowsWhatTheTrayIsTold_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<RentalState>("rental");
        QTest::addColumn<AutoRentStatus>("autoRent");
        QTest::addColumn<QString>("failing"); // "", "heartbeat", "loads"
        QTest::addColumn<TrayIconState>("icon");
        QTest::addColumn<QString>("tooltip");
        const auto status = [](AutoRentStatus::Kind kind) {
            AutoRentStatus result;
            result.kind = kind;
            return result;
        };
        AutoRentStatus waiting = status(AutoRentStatus::Kind::WaitingForAway);
        waiting.awayMinutes = 10;
        AutoRentStatus paused = status(AutoRentStatus::Kind::Paused);
        paused.pausedUntil = QDateTime(QDate(2024, 5, 1), QTime(15, 40));
        AutoRentStatus program = status(AutoRentStatus::Kind::ProgramRunning);
        program.program = QStringLiteral("game.exe");
        using K = AutoRentStatus::Kind;
        using I = TrayIconState;
        using R = RentalState;
        QTest::newRow("signed out") << false << R::Idle << AutoRentStatus{} << "" << I::NeedsAttention
                                    << "Quorix — Signed out";
        QTest::newRow("signed out outranks a failing load")
            << false << R::Idle << waiting << "loads" << I::NeedsAttention << "Quorix — Signed out";
        QTest::newRow("idle") << true << R::Idle << AutoRentStatus{} << "" << I::Idle << "Quorix — Idle";
        QTest::newRow("idle, automatic renting waits")
            << true << R::Idle << waiting << "" << I::Idle << "Quorix — Idle · renting after 10 min away";
        QTest::newRow("paused") << true << R::Idle << paused << "" << I::Idle << "Quorix — Paused until 15:40";
        QTest::newRow("on battery") << true << R::Idle << status(K::OnBattery) << "" << I::Idle
                                    << "Quorix — Idle · waiting: on battery";
        QTest::newRow("a listed program") << true << R::Idle << program << "" << I::Idle
                                          << "Quorix — Idle · waiting: game.exe runs";
        QTest::newRow("renting, with money") << true << R::Renting << waiting << "" << I::Renting
                                             << "Quorix — Renting · R$15.00 · R$3.60/h";
        QTest::newRow("ending") << true << R::Ending << AutoRentStatus{} << "" << I::Renting << "Quorix — Ending";
        QTest::newRow("starting") << true << R::Starting << waiting << "" << I::Idle << "Quorix — Starting…";
        QTest::newRow("renting, heartbeat failed") << true << R::Renting << AutoRentStatus{} << "heartbeat"
                                                   << I::NeedsAttention << "Quorix — Renting · heartbeat failed";
        QTest::newRow("idle, service unreachable") << true << R::Idle << paused << "loads" << I::NeedsAttention
                                                   << "Quorix — Idle · the service is unreachable";
        QTest::newRow("a stale heartbeat failure while idle") << true << R::Idle << AutoRentStatus{} << "heartbeat"
                                                             << I::Idle << "Quorix — Idle";
    }
    void lookFollowsWhatTheTrayIsTold()
    {
        QFETCH(bool, signedIn);
        QFETCH(RentalState, rental);
        QFETCH(AutoRentStatus, autoRent);
        QFETCH(QString, failing);
        QFETCH(TrayIconState, icon);
        QFETCH(QString, tooltip);
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom)); // 24-hour short times
        MainWindow window;
        SystemTray tray(&window);
        tray.initSystemTray();

        TrayBridge& bridge = TrayBridge::instance();
        bridge.publishRental(rental, SessionOrigin::Owner);
        bridge.publishProfit(15.0, 3.6);
        if (!failing.isEmpty())
            bridge.publishFailing(failing == u"heartbeat" ? TrayBridge::Failing::Heartbeat : TrayBridge::Failing::Loads,
                                  true);
        bridge.publishSignedIn(signedIn);
        bridge.publishAutoRent(autoRent);
        QLocale::setDefault(before);

        QCOMPARE(bridge.iconState(), icon);
        QCOMPARE(bridge.tooltip(), tooltip);
        QCOMPARE(tray.icon()->toolTip(), tooltip);
        QCOMPARE(tray.shownIconState(), icon);
        QCOMPARE(trayStatusNotifier().value(),
                 rental == RentalState::Renting || rental == RentalState::Ending ? kStatusMining : kStatusIdle);
        QCOMPARE(trayProfitNotifier().value(), 15.0);
    }

    // An equal publish changes nothing the tray shows, and the icon is set again only when its badge changes.
    void anUnchangedLookIsNotSetAgain()
    {
        MainWindow window;
        SystemTray tray(&window);
        tray.initSystemTray();
        TrayBridge& bridge = TrayBridge::instance();
        bridge.publishSignedIn(true);
        bridge.publishRental(RentalState::Renting, SessionOrigin::Owner);
        bridge.publishProfit(15.0, 3.6);
        QSignalSpy looks(&bridge, &TrayBridge::lookChanged);
        bridge.publishProfit(15.001, 3.6); // the same cents
        bridge.publishRental(RentalState::Renting, SessionOrigin::Owner);
        bridge.publishSignedIn(true);
        QCOMPARE(looks.count(), 0);
        const qint64 shownIcon = tray.icon()->icon().cacheKey();
        bridge.publishProfit(15.01, 3.6);
        QCOMPARE(looks.count(), 1);
        QCOMPARE(tray.icon()->toolTip(), QStringLiteral("Quorix — Renting · R$15.01 · R$3.60/h"));
        QCOMPARE(tray.icon()->icon().cacheKey(), shownIcon);
        bridge.publishFailing(TrayBridge::Failing::Heartbeat, true);
        QVERIFY(tray.icon()->icon().cacheKey() != shownIcon);
        QCOMPARE(tray.shownIconState(), TrayIconState::NeedsAttention);
    }

    // The badge is painted for the size and the pixel ratio asked for: its colour sits at its centre,
    // whole, at 16 px and at 32 px on a 200 % screen (64 device pixels), and the picture around it is
    // the program's icon.
    void badgePaintedSharpAtEverySize_data()
    {
        QTest::addColumn<int>("side");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<TrayIconState>("state");
        for (const TrayIconState state : {TrayIconState::Renting, TrayIconState::NeedsAttention}) {
            const char* name = state == TrayIconState::Renting ? "renting" : "attention";
            QTest::addRow("%s at 16 px", name) << 16 << qreal(1.0) << state;
            QTest::addRow("%s at 32 px, 200 %%", name) << 32 << qreal(2.0) << state;
            QTest::addRow("%s at 20 px, 150 %%", name) << 20 << qreal(1.5) << state;
        }
    }
    void badgePaintedSharpAtEverySize()
    {
        QFETCH(int, side);
        QFETCH(qreal, ratio);
        QFETCH(TrayIconState, state);
        const QIcon base = SystemTray::iconFromFile(SystemTray::compiledInIconPath);
        const QIcon badged = badgedTrayIcon(base, state);
        const QPixmap frame = badged.pixmap(QSize(side, side), ratio);
        const int device = qRound(side * ratio);
        QCOMPARE(frame.size(), QSize(device, device));
        QCOMPARE(frame.devicePixelRatio(), ratio);
        const QImage image = frame.toImage().convertToFormat(QImage::Format_ARGB32);

        const QRect badge = trayBadgeRect(device, state);
        QVERIFY(!badge.isEmpty() && QRect(0, 0, device, device).contains(badge));
        // The attention disc holds its "!" in the middle column: its colour is read beside it.
        const QPoint centre = badge.center();
        const QPoint probe = state == TrayIconState::Renting ? centre : centre - QPoint(badge.width() / 4, 0);
        QCOMPARE(QColor(image.pixel(probe)), trayBadgeColour(state));
        if (state == TrayIconState::NeedsAttention)
            QVERIFY(QColor(image.pixel(centre.x(), badge.top() + badge.height() / 3)) != trayBadgeColour(state));
        // Away from the badge, the program's own icon, as its plain frame shows it.
        const QImage plain = base.pixmap(QSize(side, side), ratio).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(plain.size(), image.size());
        const QRgb drawn = image.pixel(device / 4, device / 4);
        const QRgb own = plain.pixel(device / 4, device / 4);
        for (const int shift : {0, 8, 16, 24}) // premultiplying may move a channel of a translucent pixel by one
            QVERIFY(qAbs(int((drawn >> shift) & 0xFF) - int((own >> shift) & 0xFF)) <= 2);
        QVERIFY(badged.availableSizes().contains(QSize(16, 16)) && badged.availableSizes().contains(QSize(64, 64)));
    }

    // A session that ended with an error while nobody sees the window is told once (its error dialog
    // adds no second notification); the bridge's own notifications show whatever the window does.
    void sessionErrorsAndAskedNotifications_data()
    {
        QTest::addColumn<bool>("hidden");
        QTest::newRow("window hidden") << true;
        QTest::newRow("window shown") << false;
    }
    void sessionErrorsAndAskedNotifications()
    {
        QFETCH(bool, hidden);
        MainWindow window;
        window.applyStartupShape(nullptr);
        window.showAndActivate();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        SystemTray tray(&window);
        tray.initSystemTray();
        QSignalSpy notifications(&tray, &SystemTray::notified);
        if (hidden)
            window.hide();
        TrayBridge& bridge = TrayBridge::instance();

        bridge.publishSessionEnded(SessionOrigin::Owner, SessionOrigin::Owner, false);
        QCOMPARE(notifications.count(), 0);
        bridge.publishSessionEnded(SessionOrigin::Automatic, SessionOrigin::Owner, true);
        tray.notifyIfUnseen(DialogSpec{DialogSpec::Kind::Error, QStringLiteral("Error"),
                                       QStringLiteral("Network error: Connection refused"), QStringLiteral("Got it")});
        QCOMPARE(notifications.count(), hidden ? 1 : 0);
        if (hidden)
            QCOMPARE(notifications.first().at(0).toString(), QStringLiteral("Rental session ended"));
        // The next turn's dialogs are told again.
        settle();
        tray.notifyIfUnseen(DialogSpec{DialogSpec::Kind::Error, QStringLiteral("Error"), QStringLiteral("Later"),
                                       QStringLiteral("Got it")});
        QCOMPARE(notifications.count(), hidden ? 2 : 0);

        notifications.clear();
        bridge.requestNotification(QStringLiteral("Renting started"), QStringLiteral("You are away."));
        QCOMPARE(notifications.count(), 1);
        QCOMPARE(notifications.first().at(1).toString(), QStringLiteral("You are away."));
    }

    void iconChoice()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString exe = dir.filePath(QStringLiteral("bin/quorix.exe"));
        const QString installed = dir.filePath(QStringLiteral("bin/")) + QString::fromUtf8(build::iconDataFolder) +
                                  QStringLiteral("/app_icon.ico");
        QCOMPARE(installed, dir.filePath(QStringLiteral("bin/data/quorix_assets/assets/app_icon.ico")));
        QCOMPARE(SystemTray::installedIconPath(exe), installed);
        const QString source = dir.filePath(QStringLiteral("src/assets/app_icon.ico"));

        // Neither file: the icon compiled into the program, which really is there.
        QCOMPARE(SystemTray::chooseIconPath(source, exe), SystemTray::compiledInIconPath);
        QVERIFY(!QIcon(SystemTray::compiledInIconPath).pixmap(16, 16).isNull());

        // Loaded with its small frames only; a picture that is not an .ico is taken whole.
        const QIcon small = SystemTray::iconFromFile(SystemTray::compiledInIconPath);
        QVERIFY(!small.availableSizes().isEmpty());
        for (const QSize& size : small.availableSizes())
            QVERIFY2(size.width() <= SystemTray::kLargestIconFrame, qPrintable(QString::number(size.width())));
        QVERIFY(small.availableSizes().contains(QSize(16, 16)));
        const QString big = dir.filePath(QStringLiteral("big.png"));
        QImage picture(128, 128, QImage::Format_ARGB32);
        picture.fill(Qt::cyan);
        QVERIFY(picture.save(big));
        QCOMPARE(SystemTray::iconFromFile(big).availableSizes(), QList<QSize>{QSize(128, 128)});

        QVERIFY(QDir().mkpath(QFileInfo(installed).path()));
        QVERIFY(QFile::copy(SystemTray::compiledInIconPath, installed));
        QCOMPARE(SystemTray::chooseIconPath(source, exe), installed);

        QVERIFY(QDir().mkpath(QFileInfo(source).path()));
        QVERIFY(QFile::copy(SystemTray::compiledInIconPath, source));
        QCOMPARE(SystemTray::chooseIconPath(source, exe), source);

        // The built-in source path is the repository's own icon.
        QVERIFY(QString::fromUtf8(build::sourceIconPath).endsWith(QStringLiteral("/assets/app_icon.ico")));
#ifdef Q_OS_WIN
        QCOMPARE(SystemTray::installedIconPath(QStringLiteral("C:\\Program Files\\Quorix\\quorix.exe")),
                 QStringLiteral("C:/Program Files/Quorix/data/quorix_assets/assets/app_icon.ico"));
#endif
    }
};

QTEST_MAIN(TestSystemTray)
#include "TestSystemTray.moc"
