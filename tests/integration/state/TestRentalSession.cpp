// The rental session controller against the fake service, with millisecond timings and a hand-moved clock.
#include "DashboardFixture.h"

#include "common/Limits.h"
#include "common/Money.h"
#include "service/ApiClient.h"
#include "service/ApiError.h"
#include "state/EarningsRecorder.h"
#include "state/RentalSession.h"
#include "state/EarningsHistory.h"
#include "state/TrayBridge.h"
#include "storage/LedgerWriter.h"
#include "storage/OpenSessionFile.h"
#include "support/FileBytes.h"
#include "support/LongestBlock.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cmath>

using namespace quorix;
using namespace quorix::test;
using namespace std::chrono_literals;

namespace {

SimFault faultFrom(const QString& fault)
{
    if (fault == QLatin1String("drop"))
        return SimFault::drop();
    if (fault == QLatin1String("html"))
        return SimFault::html();
    return SimFault::status(200, fault.toUtf8(), "application/json");
}

// Brings a page into the situation a row tests; false when it could not.
using PageSetup = std::function<bool(DashboardEnv&, DashboardPageState&)>;

// Timings whose heartbeat and refresh never fire during a short check.
Timings quietTimings()
{
    Timings timings = fastTimings();
    timings.heartbeat = 60s;
    timings.profitRefresh = 60s;
    return timings;
}

} // namespace

Q_DECLARE_METATYPE(PageSetup)
Q_DECLARE_METATYPE(quorix::SessionEnding)

class TestRentalSession : public QObject
{
    Q_OBJECT

    std::unique_ptr<DashboardEnv> env;
    FakeClock clock;

    // The ledger's account from now on: the one the tests below write to.
    void signInAs(qint64 account)
    {
        env->prefs->setBool(QStringLiteral("is_logged_in"), true);
        env->prefs->setInt(QStringLiteral("user_id"), account);
    }
    // Holds the ledger's writer (with a left-open session of `account` whose closing waits) until the
    // returned gate is released.
    std::shared_ptr<QSemaphore> holdWriter(qint64 account)
    {
        auto gate = std::make_shared<QSemaphore>();
        const QString heldPath = EarningsLedger::pathForAccount(account);
        // A ledger that holds the session already (an earlier hold's) would close it without waiting.
        LedgerWriter::instance().drain(5s);
        QFile::remove(heldPath);
        OpenSession held;
        held.code = QStringLiteral("held");
        held.start = held.lastAlive = clock.now;
        LedgerWriter::instance().recordOpen(heldPath, held);
        LedgerWriter::instance().closeOpen(
            heldPath,
            [gate](const OpenSession& open) {
                gate->acquire();
                return EarningsSession{open.start, open.start, 0.0, 0.0, std::nullopt, SessionEnding::Interrupted, true};
            },
            clock.now);
        return gate;
    }
    void signOutOfLedger()
    {
        QVERIFY(LedgerWriter::instance().drain(5s));
        env->prefs->setBool(QStringLiteral("is_logged_in"), false);
    }

    std::unique_ptr<DashboardPageState> startedPage(const Timings& timings = fastTimings())
    {
        auto state = env->newState(timings, clock.clock(), readyProbe());
        state->open();
        return state;
    }

    // Checks the Idle state of the controller after an attempt is over.
    static void verifyIdle(const DashboardPageState& state)
    {
        QVERIFY(!state.isMining());
        QVERIFY(!state.isStarting());
        QVERIFY(!state.isEnding());
        const RentalSession& session = state.session();
        QVERIFY(!session.elapsedTimer() && !session.heartbeatTimer() && !session.profitTimer());
        QCOMPARE(trayStatusNotifier().value(), kStatusIdle);
    }

    // What a failed START or END adds once its request had gone out: an answer that came but could not
    // be read leaves the outcome on the service unknown.
    static inline const QString kStartMayHaveOpened = QStringLiteral(
        ". The service may have opened a session; it will lapse on its own without heartbeats. START is "
        "available again in 1 minute.");
    static inline const QString kEndMayNotHaveClosed =
        QStringLiteral(". The service may not have closed the session; it will lapse on its own without heartbeats.");

    void verifyOneDialog(DialogSpec::Kind kind, const QString& title, const QString& message, const QString& button)
    {
        QCOMPARE(env->dialogs.dialogs.size(), 1);
        const DialogSpec& dialog = env->dialogs.dialogs.constFirst();
        QCOMPARE(dialog.kind, kind);
        QCOMPARE(dialog.title, title);
        if (message.endsWith(QLatin1String(": "))) // only the prefix is ours: the rest is the transport's text
            QVERIFY2(dialog.message.startsWith(message) && dialog.message.size() > message.size(),
                     qPrintable(dialog.message));
        else
            QCOMPARE(dialog.message, message);
        QCOMPARE(dialog.buttonText, button);
    }

private slots:
    void initTestCase()
    {
        env = std::make_unique<DashboardEnv>();
        QVERIFY2(env->sim.isRunning(), qPrintable(env->sim.errorString()));
    }
    void init() { QVERIFY(env->reset()); }
    void cleanupTestCase() { env.reset(); }

    void startGuardsDoNothing_data()
    {
        QTest::addColumn<bool>("gpuKnown");
        QTest::addColumn<PageSetup>("setup");
        QTest::newRow("no GPU record") << false << PageSetup([](DashboardEnv&, DashboardPageState&) { return true; });
        QTest::newRow("while starting") << true << PageSetup([](DashboardEnv& env, DashboardPageState& state) {
            const bool faulted = env.sim.setFault(QStringLiteral("start"), SimFault::delay(200).times(1));
            state.start();
            return faulted && state.isStarting();
        });
        QTest::newRow("while mining") << true << PageSetup([](DashboardEnv&, DashboardPageState& state) {
            state.start();
            return QTest::qWaitFor([&] { return state.isMining(); });
        });
    }
    void startGuardsDoNothing()
    {
        QFETCH(bool, gpuKnown);
        QFETCH(PageSetup, setup);
        QPromise<GpuData> pending;
        auto state =
            env->newState(fastTimings(), clock.clock(),
                          gpuKnown ? readyProbe() : DashboardPageState::GpuProbe([&] { return pending.future(); }));
        state->open();
        QVERIFY(setup(*env, *state));
        const bool wasStarting = state->isStarting();

        QVERIFY(state->start().isFinished());
        TrayBridge::instance().requestStart();
        QCOMPARE(state->isStarting(), wasStarting);
        QTRY_VERIFY(!state->isStarting());
        QCOMPARE(env->requestCount(kPathStart), gpuKnown ? 1 : 0);
        QVERIFY(env->dialogs.dialogs.isEmpty());
        QCOMPARE(state->isMining(), gpuKnown);
    }

    void startRunsTheSessionAndCountsEveryTick()
    {
        // A distinct figure for the page's own profit load, to know when it has landed.
        QVERIFY(env->sim.setFault(QStringLiteral("profit"), faultFrom(R"({"success":true,"data":5.5})").times(1)));
        auto state = startedPage();
        QTRY_COMPARE(state->totalProfit(), 5.5);
        trayProfitNotifier().setValue(-1.0);

        // What happens inside the start's continuation, in order.
        QObject listener;
        QStringList events;
        QList<QTimer*> timersAtStart;
        std::unique_ptr<QSignalSpy> heartbeats, refreshes, ticks;
        connect(state.get(), &DashboardPageState::changed, &listener, [&] {
            if (state->isMining() && !events.contains(QStringLiteral("update")))
                events << QStringLiteral("update");
            if (state->session().heartbeatTimer() && !heartbeats) {
                // The start's last update: the timers exist and none has fired yet.
                timersAtStart = state->session().findChildren<QTimer*>(Qt::FindDirectChildrenOnly);
                heartbeats = std::make_unique<QSignalSpy>(state->session().heartbeatTimer(), &QTimer::timeout);
                refreshes = std::make_unique<QSignalSpy>(state->session().profitTimer(), &QTimer::timeout);
                ticks = std::make_unique<QSignalSpy>(state->session().elapsedTimer(), &QTimer::timeout);
            }
        });
        connect(&trayStatusNotifier(), &StringNotifier::changed, &listener,
                [&] { events << QStringLiteral("status ") + trayStatusNotifier().value(); });
        connect(&trayProfitNotifier(), &DoubleNotifier::changed, &listener, [&] {
            if (!events.contains(QStringLiteral("profit")))
                events << QStringLiteral("profit");
        });

        state->start();
        QVERIFY(state->isStarting());
        QTRY_VERIFY(state->isMining() && !state->isStarting());
        QCOMPARE(events, (QStringList{"update", "status MINING", "profit"}));
        QCOMPARE(timersAtStart, (QList<QTimer*>{state->session().heartbeatTimer(), state->session().profitTimer(),
                                                state->session().elapsedTimer()}));
        QCOMPARE(state->session().heartbeatTimer()->interval(), 60);
        QCOMPARE(state->session().profitTimer()->interval(), 150);
        QCOMPARE(state->session().elapsedTimer()->interval(), 20);
        for (QTimer* timer : timersAtStart)
            QVERIFY(timer->isActive() && !timer->isSingleShot());

        const QList<Json> sessions = env->sim.sessions();
        QCOMPARE(sessions.size(), 1);
        QCOMPARE(state->session().rentCode(),
                 std::optional<QString>(toQString(sessions[0]["code"].get<std::string>())));
        QCOMPARE(toQString(sessions[0]["gpuInfo"].get<std::string>()), testGpu().name());
        QCOMPARE(toQString(sessions[0]["mac"].get<std::string>()), testGpu().mac());
        QCOMPARE(state->profitPerHour(), sessions[0]["ratePerHour"].get<double>());
        QCOMPARE(state->session().sessionStart(), std::optional<QDateTime>(clock.now));

        QTRY_VERIFY_WITH_TIMEOUT(heartbeats->count() >= 3 && refreshes->count() >= 1, 10000);
        state->end();
        QTRY_VERIFY(!state->isEnding());
        QVERIFY(ticks->count() >= 1);
        // Every heartbeat comes from one firing of its timer, none at the start itself; the profit is
        // loaded by the page start, the session start, each refresh firing and the end.
        QTRY_COMPARE(env->requestCount(kPathHeartbeat), int(heartbeats->count()));
        QTRY_COMPARE(env->requestCount(kPathProfit), 1 + 1 + int(refreshes->count()) + 1);
        QCOMPARE(env->requestCount(kPathEnd), 1);
        QVERIFY(env->log->startingWith(QStringLiteral("[HEARTBEAT] error: ")).isEmpty());
    }

    void runningProfit_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("base");
        QTest::addColumn<double>("total");
        QTest::addColumn<QString>("shown");
        const QByteArray tenAndTwo = R"({"code":"S-1","profit":2.0,"totalProfit":10.0})";
        QTest::newRow("at the start") << tenAndTwo << qint64(0) << 2.0 << 10.0 << 10.0 << "R$10.00";
        QTest::newRow("90 s") << tenAndTwo << qint64(90'000) << 2.0 << 10.0 << 10.05 << "R$10.05";
        QTest::newRow("whole seconds only") << tenAndTwo << qint64(90'999) << 2.0 << 10.0 << 10.05 << "R$10.05";
        QTest::newRow("one hour") << tenAndTwo << qint64(3'600'000) << 2.0 << 10.0 << 12.0 << "R$12.00";
        QTest::newRow("integers") << QByteArray(R"({"code":"S-1","profit":3,"totalProfit":1})") << qint64(1'800'000)
                                  << 3.0 << 1.0 << 2.5 << "R$2.50";
        QTest::newRow("no rate, no total")
            << QByteArray(R"({"code":"S-1"})") << qint64(3'600'000) << 0.0 << 0.0 << 0.0 << "R$0.00";
        QTest::newRow("null rate and total") << QByteArray(R"({"code":"S-1","profit":null,"totalProfit":null})")
                                             << qint64(3'600'000) << 0.0 << 0.0 << 0.0 << "R$0.00";
    }
    void runningProfit()
    {
        QFETCH(QByteArray, data);
        QFETCH(qint64, elapsedMs);
        QFETCH(double, rate);
        QFETCH(double, base);
        QFETCH(double, total);
        QFETCH(QString, shown);
        QVERIFY(env->sim.setFault(
            QStringLiteral("start"),
            faultFrom(QString::fromUtf8(QByteArray(R"({"success":true,"data":)") + data + '}')).times(1)));
        auto state = startedPage(quietTimings());
        state->start();
        QTRY_VERIFY(state->isMining());
        QCOMPARE(state->profitPerHour(), rate);
        QCOMPARE(state->session().baseTotal(), base);

        // Whatever the profit loaded at the session start stored, the next tick counts from the start
        // answer's total again.
        clock.advance(elapsedMs);
        QTRY_COMPARE(state->totalProfit(), total);
        QTRY_COMPARE(env->requestCount(kPathProfit), 2);
        QSignalSpy ticks(state->session().elapsedTimer(), &QTimer::timeout);
        QTRY_VERIFY(ticks.count() >= 1);
        QCOMPARE(state->totalProfit(), total);
        QCOMPARE(formatMoney(state->totalProfit()), shown);
        QCOMPARE(trayProfitNotifier().value(), state->totalProfit());
    }

    // The session's state and origin through a whole session, as the session holds them and as the tray
    // hears them; a refused START goes back to Idle and keeps its origin.
    void stateThroughASession_data()
    {
        QTest::addColumn<QString>("startedBy");
        QTest::addColumn<QString>("endedBy");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QStringList>("heard");
        QTest::newRow("the owner's") << "owner" << "owner" << false
                                     << QStringList{"Starting owner", "Renting owner", "start opened",
                                                    "Ending owner", "Idle owner", "ended owner/owner"};
        QTest::newRow("automatic, ended by the owner")
            << "automatic" << "owner" << false
            << QStringList{"Starting automatic", "Renting automatic", "start opened",
                           "Ending automatic", "Idle automatic", "ended automatic/owner"};
        QTest::newRow("owner's, ended automatically")
            << "owner" << "automatic" << false
            << QStringList{"Starting owner", "Renting owner", "start opened",
                           "Ending owner", "Idle owner", "ended owner/automatic"};
        QTest::newRow("automatic START refused")
            << "automatic" << "owner" << true
            << QStringList{"Starting automatic", "Idle automatic", "start not opened"};
    }
    void stateThroughASession()
    {
        QFETCH(QString, startedBy);
        QFETCH(QString, endedBy);
        QFETCH(bool, refused);
        QFETCH(QStringList, heard);
        const auto origin = [](const QString& name) {
            return name == u"owner" ? SessionOrigin::Owner : SessionOrigin::Automatic;
        };
        const auto name = [](SessionOrigin origin) {
            return origin == SessionOrigin::Owner ? QStringLiteral("owner") : QStringLiteral("automatic");
        };
        if (refused)
            QVERIFY(env->sim.setFault(QStringLiteral("start"), faultFrom(R"({"success":false,"msg":"Nope"})")));
        auto state = startedPage(quietTimings());
        QTRY_VERIFY(state->gpuData());
        RentalSession& session = state->session();

        QObject listener;
        QStringList events;
        TrayBridge& tray = TrayBridge::instance();
        const QStringList states{"Idle", "Starting", "Renting", "Ending"};
        connect(&tray, &TrayBridge::rentalChanged, &listener, [&](RentalState rental, SessionOrigin by) {
            events << states[int(rental)] + u' ' + name(by);
        });
        connect(&tray, &TrayBridge::startFinished, &listener, [&](SessionOrigin, bool opened) {
            events << (opened ? QStringLiteral("start opened") : QStringLiteral("start not opened"));
        });
        connect(&tray, &TrayBridge::sessionEnded, &listener, [&](SessionOrigin by, SessionOrigin endedBy, bool error) {
            events << QStringLiteral("ended ") + name(by) + u'/' + name(endedBy) + (error ? " with an error" : "");
        });

        state->start(origin(startedBy));
        QCOMPARE(session.state(), RentalState::Starting);
        QCOMPARE(session.origin(), origin(startedBy));
        // The attempt is over once its end is told (the state may change a turn earlier).
        QTRY_VERIFY(events.filter(QStringLiteral("start ")).size() == 1);
        if (!refused) {
            QCOMPARE(session.state(), RentalState::Renting);
            QCOMPARE(trayStatusNotifier().value(), kStatusMining);
            state->end(origin(endedBy));
            QCOMPARE(session.state(), RentalState::Ending);
            QCOMPARE(trayStatusNotifier().value(), kStatusMining); // still open until END is answered
            QTRY_COMPARE(session.state(), RentalState::Idle);
        }
        QCOMPARE(session.state(), RentalState::Idle);
        QCOMPARE(session.origin(), origin(startedBy));
        QCOMPARE(tray.rentalState(), RentalState::Idle);
        QCOMPARE(tray.sessionOrigin(), origin(startedBy));
        QCOMPARE(trayStatusNotifier().value(), kStatusIdle);
        QCOMPARE(events, heard);
    }

    // An END that fails drops the session all the same; the tray hears it ended with an error. A START
    // that cannot go (held back, no GPU record) is over at once and says so.
    void failedEndAndStartsThatCannotGoAreTold()
    {
        QVERIFY(env->sim.setFault(QStringLiteral("end"), SimFault::drop().times(1)));
        auto state = startedPage(quietTimings());
        QTRY_VERIFY(state->gpuData());
        QSignalSpy ended(&TrayBridge::instance(), &TrayBridge::sessionEnded);
        QSignalSpy finished(&TrayBridge::instance(), &TrayBridge::startFinished);
        state->start(SessionOrigin::Automatic);
        QTRY_VERIFY(state->isMining());
        state->end(SessionOrigin::Automatic);
        QTRY_COMPARE(ended.count(), 1);
        QCOMPARE(ended.first().at(2).toBool(), true);
        QCOMPARE(state->session().state(), RentalState::Idle);

        // A START while one is held back after an unknown outcome, and a page that has no GPU record.
        QVERIFY(env->sim.setFault(QStringLiteral("start"), SimFault::drop().times(1)));
        state->start(SessionOrigin::Automatic);
        QTRY_VERIFY(RentalSession::isStartHeldBack() && !state->isStarting());
        finished.clear();
        state->start(SessionOrigin::Automatic);
        QPromise<GpuData> never;
        auto blind = env->newState(quietTimings(), clock.clock(), [&] { return never.future(); });
        blind->open();
        blind->start(SessionOrigin::Owner);
        QCOMPARE(finished.count(), 2);
        for (const QList<QVariant>& attempt : finished)
            QCOMPARE(attempt.at(1).toBool(), false);
    }

    // A machine that wakes from sleep: a running session sends its heartbeat at once and refreshes the
    // profit; with no session running, nothing goes out.
    void aResumedMachineHeartbeatsAtOnce()
    {
        auto state = startedPage(quietTimings());
        QTRY_VERIFY(state->gpuData());
        TrayBridge::instance().publishMachineResumed(); // idle: nothing to keep alive
        state->start();
        QTRY_VERIFY(state->isMining());
        // The page's load and the session's first refresh; a slow machine may have tried the load again.
        QTRY_VERIFY(env->requestCount(kPathProfit) >= 2);
        const int profitBefore = env->requestCount(kPathProfit);
        QCOMPARE(env->requestCount(kPathHeartbeat), 0);

        TrayBridge::instance().publishMachineResumed();
        QTRY_COMPARE(env->requestCount(kPathHeartbeat), 1);
        QTRY_COMPARE(env->requestCount(kPathProfit), profitBefore + 1);
        QTRY_VERIFY(!state->session().isHeartbeatInFlight());
        QCOMPARE(env->requestCount(kPathHeartbeat), 1);
        QVERIFY(state->session().heartbeatTimer()->isActive());

        // A page that went hears no wake-up.
        state->dispose();
        TrayBridge::instance().publishMachineResumed();
        QTest::qWait(50);
        QCOMPARE(env->requestCount(kPathHeartbeat), 1);
    }

    // The running-profit tick touches the tray's look only when what it shows changes (the cents of the
    // tooltip), not once a second.
    void theTickLeavesAnUnchangedLookAlone()
    {
        const QString started = R"({"success":true,"data":{"code":"S-1","profit":2.0,"totalProfit":10.0}})";
        QVERIFY(env->sim.setFault(QStringLiteral("start"), faultFrom(started)));
        QVERIFY(env->sim.setFault(QStringLiteral("profit"), faultFrom(R"({"success":true,"data":10.0})")));
        TrayBridge& tray = TrayBridge::instance();
        tray.publishSignedIn(true);
        auto state = startedPage(quietTimings());
        state->start();
        QTRY_VERIFY(state->isMining());
        const QString shown = QStringLiteral("Quorix — Renting · R$10.00 · R$2.00/h");
        QTRY_COMPARE(tray.tooltip(), shown);
        QCOMPARE(tray.iconState(), TrayIconState::Renting);

        QSignalSpy looks(&tray, &TrayBridge::lookChanged);
        QSignalSpy ticks(state->session().elapsedTimer(), &QTimer::timeout);
        QTRY_VERIFY(ticks.count() >= 3 && env->requestCount(kPathProfit) >= 2);
        QCOMPARE(looks.count(), 0);

        clock.advance(90'000); // 2.00 an hour: five cents
        QTRY_COMPARE(tray.tooltip(), QStringLiteral("Quorix — Renting · R$10.05 · R$2.00/h"));
        ticks.clear();
        QTRY_VERIFY(ticks.count() >= 3);
        QCOMPARE(looks.count(), 1);
    }

    // Out of sight the total ticks when the cent the tray shows next changes, and no more often; back
    // in sight it is brought up to date at once and ticks every tick again.
    void outOfSightTheTickKeepsTheTraysPace_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<int>("quietTicks");
        // 7.00 an hour from 10.00: R$10.00 turns to R$10.01 at 10.005, 2.6 s on.
        QTest::newRow("at the start") << 7.0 << qint64(0) << 3;
        // A minute on: 10.1167 shows R$10.12, which turns at 10.125, 64.3 s on.
        QTest::newRow("a minute on") << 7.0 << qint64(60'000) << 5;
        QTest::newRow("a cent a second or more") << 72.0 << qint64(0) << 1;
        QTest::newRow("no rate: the longest wait") << 0.0 << qint64(0) << int(RentalSession::kQuietTicks);
    }
    void outOfSightTheTickKeepsTheTraysPace()
    {
        QFETCH(double, rate);
        QFETCH(qint64, elapsedMs);
        QFETCH(int, quietTicks);
        const QString started = QStringLiteral(R"({"success":true,"data":{"code":"S-1","profit":%1,"totalProfit":10.0}})")
                                    .arg(rate);
        QVERIFY(env->sim.setFault(QStringLiteral("start"), faultFrom(started)));
        const Timings timings = quietTimings();
        auto state = startedPage(timings);
        state->start();
        QTRY_VERIFY(state->isMining());
        QPointer<QTimer> timer = state->session().elapsedTimer();
        QCOMPARE(timer->intervalAsDuration(), timings.elapsedTick);

        clock.advance(elapsedMs);
        state->setOnScreen(false);
        QTRY_COMPARE(timer->intervalAsDuration(), timings.elapsedTick * quietTicks);
        // The tray has the total of the tick that set the pace.
        const double total = 10.0 + rate * double(elapsedMs / 1000) / 3600.0;
        QCOMPARE(trayProfitNotifier().value(), total);

        QSignalSpy estimates(&state->session(), &RentalSession::totalEstimated);
        clock.advance(1'000);
        state->setOnScreen(true);
        QCOMPARE(estimates.count(), 1); // at once, not at the quiet tick
        QCOMPARE(estimates.at(0).at(0).toDouble(), 10.0 + rate * double(elapsedMs / 1000 + 1) / 3600.0);
        QCOMPARE(timer->intervalAsDuration(), timings.elapsedTick);
        QVERIFY(timer->isActive());
    }

    void startRefusalShowsTheMessage_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("success as a text") << R"({"success":"true","data":{"code":"S-1"},"msg":"Refused"})"
                                           << "Refused";
        QTest::newRow("refused with data") << R"({"success":false,"data":{"code":"S-1"},"msg":"Nope"})"
                                           << "Nope";
        QTest::newRow("null data with msg") << R"({"success":true,"data":null,"msg":"No slot free"})"
                                            << "No slot free";
        QTest::newRow("no data, no msg") << R"({"success":true})"
                                         << "Failed to start session";
        QTest::newRow("numeric msg") << R"({"success":false,"msg":42})"
                                     << "42";
        QTest::newRow("null msg") << R"({"success":false,"msg":null})"
                                  << "Failed to start session";
    }
    void startRefusalShowsTheMessage()
    {
        QFETCH(QString, answer);
        QFETCH(QString, message);
        QVERIFY(env->sim.setFault(QStringLiteral("start"), faultFrom(answer)));
        auto state = startedPage();
        state->start();
        QTRY_VERIFY(!state->isStarting());
        verifyIdle(*state);
        QVERIFY(!state->session().rentCode());
        verifyOneDialog(DialogSpec::Kind::Error, QStringLiteral("Error"), message, QStringLiteral("Got it"));
    }

    void startErrorShowsNetworkError_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("data a text") << R"({"success":true,"data":"S-1"})"
                                     << QString(R"(Network error: "data" is not an object)") + kStartMayHaveOpened;
        QTest::newRow("data a list") << R"({"success":true,"data":[]})"
                                     << QString(R"(Network error: "data" is not an object)") + kStartMayHaveOpened;
        QTest::newRow("code missing") << R"({"success":true,"data":{"profit":1}})"
                                      << QString(R"(Network error: "code" is not a text)") + kStartMayHaveOpened;
        QTest::newRow("code a number") << R"({"success":true,"data":{"code":7}})"
                                       << QString(R"(Network error: "code" is not a text)") + kStartMayHaveOpened;
        QTest::newRow("rate a text") << R"({"success":true,"data":{"code":"S-1","profit":"2.0"}})"
                                     << QString(R"(Network error: "profit" is not a number)") + kStartMayHaveOpened;
        QTest::newRow("total an object") << R"({"success":true,"data":{"code":"S-2","totalProfit":{}}})"
                                         << QString(R"(Network error: "totalProfit" is not a number)") + kStartMayHaveOpened;
        QTest::newRow("html answer") << "html"
                                     << "Network error: ";
        QTest::newRow("connection dropped") << "drop"
                                            << "Network error: ";
    }
    void startErrorShowsNetworkError()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        QVERIFY(env->sim.setFault(QStringLiteral("start"), faultFrom(fault)));
        auto state = startedPage();
        state->start();
        QTRY_VERIFY(!state->isStarting());
        verifyIdle(*state);
        verifyOneDialog(DialogSpec::Kind::Error, QStringLiteral("Error"), message, QStringLiteral("Got it"));
        const QStringList logged = env->log->startingWith(QStringLiteral("[START] error: "));
        QCOMPARE(logged.size(), 1);
        // The dialog carries the logged error (and, when its outcome is unknown, what that means).
        QVERIFY2(
            env->dialogs.dialogs.first().message.startsWith(QStringLiteral("Network error: ") + logged.first().mid(15)),
            qPrintable(env->dialogs.dialogs.first().message));
        // A faulty answer is read as a whole: no code is held from it.
        QVERIFY(!state->session().rentCode());
    }

    // A START whose connection the service drops after reading it, through the real exchange: the service
    // may have opened a session, so the dialog says so and further STARTs are held back.
    void aStartDroppedAfterItWentOutIsHeldAsUnknown()
    {
        QVERIFY(env->sim.setFault(QStringLiteral("start"), faultFrom(QStringLiteral("drop"))));
        auto state = startedPage();
        state->start();
        QTRY_VERIFY(!state->isStarting());
        verifyIdle(*state);
        QCOMPARE(env->dialogs.dialogs.size(), 1);
        QVERIFY2(env->dialogs.dialogs.first().message.contains(QStringLiteral("may have opened a session")),
                 qPrintable(env->dialogs.dialogs.first().message));
        QVERIFY(RentalSession::isStartHeldBack());
        QCOMPARE(env->requestCount(kPathStart), 1);
        env->dialogs.dialogs.clear();
        QVERIFY(state->start().isFinished());
        QCOMPARE(env->requestCount(kPathStart), 1);
    }

    // A START or END the service is slow to answer says so once the wait period has passed (the screen
    // shows "Waiting for the service…"), and stops saying so with the answer.
    void aSlowAnswerShowsThatItWaits_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("start") << "start";
        QTest::newRow("end") << "end";
    }
    void aSlowAnswerShowsThatItWaits()
    {
        QFETCH(QString, endpoint);
        const bool starting = endpoint == u"start";
        auto state = startedPage(quietTimings());
        QTRY_VERIFY(state->gpuData());
        if (!starting) {
            state->start();
            QTRY_VERIFY(state->isMining());
        }
        QVERIFY(env->sim.setFault(endpoint, SimFault::delay(1500).times(1)));
        if (starting)
            state->start();
        else
            state->end();
        QVERIFY(!state->isWaitingForService());
        QTRY_VERIFY(state->isWaitingForService());
        QVERIFY(starting ? state->isStarting() : state->isEnding());
        QTRY_VERIFY_WITH_TIMEOUT(!state->isStarting() && !state->isEnding(), 10000);
        QVERIFY(!state->isWaitingForService());
        QCOMPARE(state->isMining(), starting);
        QCOMPARE(env->requestCount(starting ? kPathStart : kPathEnd), 1);
        QCOMPARE(env->dialogs.dialogs.size(), starting ? 0 : 1); // "Session Ended"
    }

    // What the owner reads when a START or END fails, by how it failed: one that failed after its
    // request went out may have done its work on the service, and the dialog says what follows from
    // that. Only such a START holds further STARTs back.
    void failedStartOrEndSaysWhatTheServiceMayHaveDone_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("held");
        QTest::newRow("start: not sent") << "start"
                                         << "before"
                                         << "Network error: Connection refused" << false;
        QTest::newRow("start: outcome unknown")
            << "start"
            << "after"
            << "Network error: Connection refused. The service may have opened a session; it will lapse on its own "
               "without heartbeats. START is available again in 1 minute."
            << true;
        QTest::newRow("start: outcome unknown, message with its own period")
            << "start"
            << "after."
            << "Network error: Connection refused. The service may have opened a session; it will lapse on its own "
               "without heartbeats. START is available again in 1 minute."
            << true;
        QTest::newRow("start: refused") << "start"
                                        << "refused"
                                        << "Connection refused" << false;
        QTest::newRow("end: not sent") << "end"
                                       << "before"
                                       << "Network error: Connection refused" << false;
        QTest::newRow("end: outcome unknown")
            << "end"
            << "after"
            << "Network error: Connection refused. The service may not have closed the session; it will lapse on "
               "its own without heartbeats."
            << false;
    }
    void failedStartOrEndSaysWhatTheServiceMayHaveDone()
    {
        QFETCH(QString, operation);
        QFETCH(QString, failure);
        QFETCH(QString, message);
        QFETCH(bool, held);
        auto state = startedPage(quietTimings());
        QTRY_VERIFY(state->gpuData());
        if (operation == u"end") {
            state->start();
            QTRY_VERIFY(state->isMining());
        }
        const QString text = QStringLiteral("Connection refused");
        const ApiError error = failure == u"before"   ? ApiError(text)
                               : failure == u"after"  ? ApiError::afterSend(text)
                               : failure == u"after." ? ApiError::afterSend(text + u'.')
                                                      : ApiError::refused(text);
        if (operation == u"start")
            state->session().startFailed(error);
        else
            state->session().endFailed(error);
        verifyIdle(*state);
        verifyOneDialog(DialogSpec::Kind::Error, QStringLiteral("Error"), message, QStringLiteral("Got it"));
        QCOMPARE(RentalSession::isStartHeldBack(), held);
    }

    // While a START's outcome is unknown no START goes out, from the screen or the tray, on this page or
    // on one built again by a new sign-in: each press says why. Once the hold has passed, START works.
    void startsWaitWhileAStartOutcomeIsUnknown()
    {
        Timings timings = quietTimings();
        timings.unknownStartHold = 3s;
        auto state = startedPage(timings);
        QTRY_VERIFY(state->gpuData());
        state->session().startFailed(ApiError::afterSend(QStringLiteral("Connection reset by peer")));
        env->dialogs.dialogs.clear();

        QVERIFY(state->start().isFinished());
        TrayBridge::instance().requestStart();
        QVERIFY(!state->isStarting());
        const QString why = QStringLiteral("The last START got no answer, so the service may have opened a session; "
                                           "it will lapse on its own without heartbeats. START is available again in "
                                           "1 minute.");
        QCOMPARE(env->dialogs.dialogs.size(), 2);
        for (const DialogSpec& dialog : std::as_const(env->dialogs.dialogs)) {
            QCOMPARE(dialog.kind, DialogSpec::Kind::Error);
            QCOMPARE(dialog.message, why);
        }
        state.reset();
        auto again = startedPage(timings);
        QTRY_VERIFY(again->gpuData());
        QVERIFY(again->start().isFinished());
        QCOMPARE(env->requestCount(kPathStart), 0);

        QTRY_VERIFY_WITH_TIMEOUT(!RentalSession::isStartHeldBack(), 10000);
        again->start();
        QTRY_VERIFY(again->isMining());
        QCOMPARE(env->requestCount(kPathStart), 1);
        QCOMPARE(env->sim.sessions().size(), 1);
    }

    void pageGoneDuringStart_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("disposed") << false;
        QTest::newRow("destroyed") << true;
    }
    void pageGoneDuringStart()
    {
        QFETCH(bool, destroy);
        QVERIFY(env->sim.setFault(QStringLiteral("start"), SimFault::delay(150).times(1)));
        auto state = startedPage();
        const QFuture<void> attempt = state->start();
        if (destroy)
            state.reset();
        else
            state->dispose();
        QTRY_VERIFY(attempt.isFinished());
        QCOMPARE(env->requestCount(kPathStart), 1);
        QCOMPARE(trayStatusNotifier().value(), kStatusIdle);
        QVERIFY(env->dialogs.dialogs.isEmpty());
        if (state) {
            QVERIFY(!state->isMining());
            for (const QTimer* timer : state->session().findChildren<QTimer*>())
                QVERIFY(!timer->isActive());
            QVERIFY(!state->session().elapsedTimer() && !state->session().heartbeatTimer() &&
                    !state->session().profitTimer());
        }
    }

    void heartbeatTroubleLeavesTheSessionRunning_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("logged");
        QTest::newRow("dropped") << "drop" << true;
        QTest::newRow("html answer") << "html" << true;
        QTest::newRow("refused") << R"({"success":false,"data":false,"msg":"Unknown rental session"})" << false;
    }
    void heartbeatTroubleLeavesTheSessionRunning()
    {
        QFETCH(QString, fault);
        QFETCH(bool, logged);
        const QString prefix = QStringLiteral("[HEARTBEAT] error: ");
        QVERIFY(env->sim.setFault(QStringLiteral("heartbeat"), faultFrom(fault)));
        TrayBridge& tray = TrayBridge::instance();
        tray.publishSignedIn(true);
        auto state = startedPage();
        state->start();
        QTRY_VERIFY(state->isMining());
        QTRY_VERIFY_WITH_TIMEOUT(env->requestCount(kPathHeartbeat) >= 1, 10000);
        if (logged) {
            QTRY_VERIFY(!env->log->startingWith(prefix).isEmpty());
            // A heartbeat that got no answer shows on the tray; a refused one was heard.
            QTRY_COMPARE(tray.tooltip(), QStringLiteral("Quorix — Renting · heartbeat failed"));
            QCOMPARE(tray.iconState(), TrayIconState::NeedsAttention);
        } else {
            QTRY_VERIFY(!state->session().isHeartbeatInFlight());
            QCOMPARE(tray.iconState(), TrayIconState::Renting);
        }

        // The service recovers: the next period sends the next heartbeat, with no retry in between.
        QVERIFY(env->sim.clearFaults());
        const int before = env->requestCount(kPathHeartbeat);
        QTRY_VERIFY_WITH_TIMEOUT(env->requestCount(kPathHeartbeat) > before, 10000);
        const QStringList errors = env->log->startingWith(prefix);
        QCOMPARE(errors.isEmpty(), !logged);
        for (const QString& line : errors)
            QVERIFY2(line.size() > prefix.size(), qPrintable(line));
        QVERIFY(state->isMining());
        QVERIFY(state->session().heartbeatTimer()->isActive() && state->session().elapsedTimer()->isActive());
        QCOMPARE(trayStatusNotifier().value(), kStatusMining);
        QTRY_COMPARE(tray.iconState(), TrayIconState::Renting);
        QVERIFY(env->dialogs.dialogs.isEmpty());
    }

    // A heartbeat the service does not answer keeps its place: no second one goes out beside it, each
    // period that finds it open says so in one line, and once it is over the next period sends again.
    void oneHeartbeatInFlightAtMost()
    {
        const QString skipped = QStringLiteral("[HEARTBEAT] skipped: the previous heartbeat has not been answered yet");
        QVERIFY(env->sim.setFault(QStringLiteral("heartbeat"), SimFault::stall()));
        auto state = startedPage();
        state->start();
        QTRY_VERIFY(state->isMining());
        QTRY_VERIFY_WITH_TIMEOUT(env->log->lines.count(skipped) >= 3, 10000);
        QTRY_COMPARE(env->requestCount(kPathHeartbeat), 1);
        QVERIFY(state->session().isHeartbeatInFlight());

        QVERIFY(env->sim.clearFaults()); // the stalled answer ends: the connection closes
        QTRY_VERIFY_WITH_TIMEOUT(env->requestCount(kPathHeartbeat) >= 3, 10000);
        QCOMPARE(env->log->startingWith(QStringLiteral("[HEARTBEAT] error: ")).size(), 1);
        QVERIFY(state->isMining());
    }

    void endShowsTheSessionProfit_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("one and a half") << R"({"success":true,"data":1.5})"
                                        << "Session profit: R$1.50";
        QTest::newRow("an integer") << R"({"success":true,"data":2})"
                                    << "Session profit: R$2.00";
        QTest::newRow("no data") << R"({"success":true})"
                                 << "Session profit: R$0.00";
        QTest::newRow("null data") << R"({"success":true,"data":null})"
                                   << "Session profit: R$0.00";
        QTest::newRow("the service's own answer") << ""
                                                  << "";
    }
    void endShowsTheSessionProfit()
    {
        QFETCH(QString, answer);
        QFETCH(QString, message);
        if (!answer.isEmpty())
            QVERIFY(env->sim.setFault(QStringLiteral("end"), faultFrom(answer)));
        auto state = startedPage(quietTimings());
        state->start();
        QTRY_VERIFY(state->isMining());
        const double rate = state->profitPerHour();
        const auto sessionStart = state->session().sessionStart();

        state->end();
        QVERIFY(state->isEnding());
        QVERIFY(state->session().elapsedTimer()->isActive()); // the timers run on while the request is out
        QTRY_VERIFY(!state->isEnding());
        verifyIdle(*state);
        QVERIFY(!state->session().rentCode());
        if (message.isEmpty()) {
            const QList<Json> sessions = env->sim.sessions();
            QCOMPARE(sessions.size(), 1);
            message = QStringLiteral("Session profit: ") + formatMoney(sessions[0]["profit"].get<double>());
        }
        verifyOneDialog(DialogSpec::Kind::Info, QStringLiteral("Session Ended"), message, QStringLiteral("OK"));
        // The total goes back to the service's figure; the session's rate and start stay for the screen.
        QTRY_COMPARE(env->requestCount(kPathProfit), 3);
        QCOMPARE(state->profitPerHour(), rate);
        QCOMPARE(state->session().sessionStart(), sessionStart);
    }

    void endRefusalOrErrorStillReturnsToIdle_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("refused with msg") << R"({"success":false,"msg":"This rental session has already ended"})"
                                          << "This rental session has already ended";
        QTest::newRow("refused, no msg") << R"({"success":false})"
                                         << "Failed to end session";
        QTest::newRow("numeric msg") << R"({"success":false,"msg":7})"
                                     << "7";
        QTest::newRow("success as a text") << R"({"success":"true","data":1})"
                                           << "Failed to end session";
        QTest::newRow("profit a text") << R"({"success":true,"data":"1.5"})"
                                       << QString(R"(Network error: "data" is not a number)") + kEndMayNotHaveClosed;
        QTest::newRow("html answer") << "html"
                                     << "Network error: ";
        QTest::newRow("connection dropped") << "drop"
                                            << "Network error: ";
    }
    void endRefusalOrErrorStillReturnsToIdle()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        QVERIFY(env->sim.setFault(QStringLiteral("end"), faultFrom(fault)));
        auto state = startedPage();
        state->start();
        QTRY_VERIFY(state->isMining());
        state->end();
        QTRY_VERIFY(!state->isEnding());
        verifyIdle(*state);
        QVERIFY(!state->session().rentCode());
        verifyOneDialog(DialogSpec::Kind::Error, QStringLiteral("Error"), message, QStringLiteral("Got it"));
        // Only a failed request leaves an error line; a refusal is an ordinary answer.
        const QStringList logged = env->log->startingWith(QStringLiteral("[END] error: "));
        QCOMPARE(logged.size(), message.startsWith(QStringLiteral("Network error: ")) ? 1 : 0);
    }

    // How each session ended reaches the signed-in account's ledger: END's profit when it answered, the
    // estimate from the rate and the running time when it failed or never came.
    void endedSessionsReachTheAccountsLedger_data()
    {
        QTest::addColumn<QString>("fault"); // for END; "gone" disposes the page instead
        QTest::addColumn<SessionEnding>("ending");
        QTest::addColumn<bool>("estimated");
        QTest::newRow("END answered") << "" << SessionEnding::Owner << false;
        QTest::newRow("END failed") << "drop" << SessionEnding::Error << true;
        QTest::newRow("END refused") << R"({"success":false})" << SessionEnding::Error << true;
        QTest::newRow("the page went") << "gone" << SessionEnding::Exit << true;
    }
    void endedSessionsReachTheAccountsLedger()
    {
        QFETCH(QString, fault);
        QFETCH(SessionEnding, ending);
        QFETCH(bool, estimated);
        env->prefs->setBool(QStringLiteral("is_logged_in"), true);
        env->prefs->setInt(QStringLiteral("user_id"), 4242);
        const QString ledgerPath = EarningsLedger::pathForAccount(4242);
        QFile::remove(ledgerPath);
        if (!fault.isEmpty() && fault != u"gone")
            QVERIFY(env->sim.setFault(QStringLiteral("end"), faultFrom(fault)));
        auto state = startedPage(quietTimings());
        state->start();
        QTRY_VERIFY(state->isMining());
        const QDateTime started = clock.now;
        const double rate = state->profitPerHour();
        clock.advance(90 * 60 * 1000);
        if (fault == u"gone") {
            state.reset();
        } else {
            state->end();
            QTRY_VERIFY(!state->isEnding());
        }

        // The writer has its own thread: what was asked of it before this is done once it drains.
        QVERIFY(LedgerWriter::instance().drain(5s));
        const LedgerContents contents = EarningsLedger(ledgerPath).read();
        QCOMPARE(contents.sessions.size(), 1);
        // Its record is in the ledger: the session's open record went.
        QVERIFY(!QFile::exists(openSessionFile::pathForAccount(4242)));
        const EarningsSession& recorded = contents.sessions[0];
        // Times are kept to the second.
        QCOMPARE(recorded.start.toSecsSinceEpoch(), started.toSecsSinceEpoch());
        QCOMPARE(recorded.end.toSecsSinceEpoch(), clock.now.toSecsSinceEpoch());
        QCOMPARE(recorded.ending, ending);
        QCOMPARE(recorded.estimated, estimated);
        // The file keeps six decimals.
        QVERIFY(std::abs(recorded.hourlyRate - rate) < 1e-6);
        double expected = rate * 1.5;
        if (!estimated) {
            const QList<Json> sessions = env->sim.sessions();
            QCOMPARE(sessions.size(), 1);
            expected = sessions[0]["profit"].get<double>();
        }
        QVERIFY2(std::abs(recorded.earned - expected) < 1e-6, qPrintable(QString::number(recorded.earned)));
        // Profit refreshes landed as account totals; another account's ledger holds nothing of it.
        if (fault != u"gone")
            QTRY_VERIFY(EarningsLedger(ledgerPath).read().totals.size() >= 2);
        QVERIFY(!QFile::exists(EarningsLedger::pathForAccount(4243)));
    }

    void secondEndDuringTheRequestDoesNothing()
    {
        QVERIFY(env->sim.setFault(QStringLiteral("end"), SimFault::delay(200).times(1)));
        auto state = startedPage();
        state->start();
        QTRY_VERIFY(state->isMining());
        state->end();
        QVERIFY(state->end().isFinished());
        TrayBridge::instance().requestEnd();
        QVERIFY(state->start().isFinished()); // nor does a start while ending
        QTRY_VERIFY(!state->isEnding());
        QCOMPARE(env->requestCount(kPathEnd), 1);
        QCOMPARE(env->requestCount(kPathStart), 1);
        QCOMPARE(env->dialogs.dialogs.size(), 1);
    }

    void failedEndAfterThePageIsGoneLeavesNoTimer_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("disposed") << false;
        QTest::newRow("destroyed") << true;
    }
    void failedEndAfterThePageIsGoneLeavesNoTimer()
    {
        QFETCH(bool, destroy);
        // An end whose request went out waits for its answer by the answer wait, not the stall rule.
        ApiClient::setAnswerWaitForTesting(300ms);
        QVERIFY(env->sim.setFault(QStringLiteral("end"), SimFault::stall().times(1)));
        auto state = startedPage();
        state->start();
        QTRY_VERIFY(state->isMining());
        const QList<QPointer<QTimer>> timers{state->session().elapsedTimer(), state->session().heartbeatTimer(),
                                             state->session().profitTimer()};
        const QFuture<void> attempt = state->end();
        if (destroy)
            state.reset();
        else
            state->dispose();
        QTRY_VERIFY_WITH_TIMEOUT(attempt.isFinished(), 10000);
        ApiClient::setAnswerWaitForTesting(limits::kServiceAnswerWait);
        QTRY_VERIFY(std::all_of(timers.cbegin(), timers.cend(), [](const QPointer<QTimer>& t) { return t.isNull(); }));
        if (state)
            QVERIFY(!state->session().elapsedTimer() && !state->session().heartbeatTimer() &&
                    !state->session().profitTimer());
        // Nothing is applied to a page that is gone: no dialog; the tray went to IDLE with the page.
        QVERIFY(env->dialogs.dialogs.isEmpty());
        QCOMPARE(trayStatusNotifier().value(), kStatusIdle);
    }

    // A 401 on the profit refresh during a session ends the sign-in; once the page goes, the tray shows
    // IDLE, not a Stop that reaches nobody. Nothing is sent to end the session.
    void anExpiredTokenDuringASessionLeavesTheTrayIdle()
    {
        auto state = startedPage();
        state->start();
        QTRY_VERIFY(state->isMining());
        QCOMPARE(trayStatusNotifier().value(), kStatusMining);
        QVERIFY(env->sim.expireTokens());
        QTRY_COMPARE_WITH_TIMEOUT(env->signedOut, 1, 10000);
        state.reset(); // the shell replaces the page
        QCOMPARE(trayStatusNotifier().value(), kStatusIdle);
        QCOMPARE(env->requestCount(kPathEnd), 0);
    }

    void trayHooksDriveTheLivePage()
    {
        auto state = startedPage();
        TrayBridge::instance().requestStart();
        QTRY_VERIFY(state->isMining());
        QCOMPARE(trayStatusNotifier().value(), kStatusMining);
        TrayBridge::instance().requestEnd();
        QTRY_VERIFY(!state->isMining() && !state->isEnding());
        QCOMPARE(trayStatusNotifier().value(), kStatusIdle);
        QCOMPARE(env->dialogs.dialogs.size(), 1);

        // A disposed page no longer answers the tray.
        state->dispose();
        TrayBridge::instance().requestStart();
        QTest::qWait(50);
        QCOMPARE(env->requestCount(kPathStart), 1);
        QVERIFY(!state->isStarting());
    }

    void dialogsGoToThePageWithoutAHost()
    {
        setDialogHost(nullptr);
        QVERIFY(env->sim.setFault(QStringLiteral("start"), faultFrom(R"({"success":false,"msg":"Nope"})")));
        auto state = startedPage();
        QList<DialogSpec> asked;
        connect(state.get(), &DashboardPageState::dialogRequested, state.get(),
                [&](const DialogSpec& dialog) { asked << dialog; });
        state->start();
        QTRY_COMPARE(asked.size(), 1);
        QCOMPARE(asked[0].message, QStringLiteral("Nope"));
        QCOMPARE(asked[0].kind, DialogSpec::Kind::Error);
        QVERIFY(env->dialogs.dialogs.isEmpty());
    }

    // Written ahead: the session shows as running only once its open record (code, start, rate, base
    // total, origin) is on disk; each heartbeat the service answers refreshes its last-alive time, and
    // END's record in the ledger takes its place.
    void aSessionRunsOnlyOnceItsOpenRecordIsOnDisk()
    {
        const qint64 account = 4244;
        signInAs(account);
        const QString openPath = openSessionFile::pathForAccount(account);
        QFile::remove(openPath);
        QFile::remove(EarningsLedger::pathForAccount(account));
        QVERIFY(env->sim.setFault(QStringLiteral("start"), SimFault::delay(300).times(1)));
        LongestBlock stall;
        auto state = startedPage(fastTimings());
        QTRY_VERIFY(state->gpuData());
        // START goes out once its record without a code is on disk: not while the writer is held.
        const std::shared_ptr<QSemaphore> first = holdWriter(account + 5000);
        const auto releaseFirst = qScopeGuard([first] { first->release(100); });
        state->start();
        QVERIFY(!QTest::qWaitFor([this] { return env->requestCount(kPathStart) > 0; }, 500));
        QVERIFY(!QFile::exists(openPath));
        first->release();
        QTRY_COMPARE(env->requestCount(kPathStart), 1);
        const auto intent = openSessionFile::read(openPath);
        QVERIFY(intent);
        QVERIFY(intent->code.isEmpty());

        // Then the writer is held, as a disk that takes long to sync would hold it, until the test lets it go.
        const std::shared_ptr<QSemaphore> gate = holdWriter(account + 1);
        const auto release = qScopeGuard([gate] { gate->release(100); });
        // START answered, and the session still waits for its record.
        QTRY_VERIFY(state->session().rentCode().has_value());
        QVERIFY(state->isStarting());
        QVERIFY(!state->isMining());
        QVERIFY(openSessionFile::read(openPath)->code.isEmpty());
        gate->release();
        QTRY_VERIFY(state->isMining());
        const auto written = openSessionFile::read(openPath);
        QVERIFY(written);
        QCOMPARE(written->code, *state->session().rentCode());
        QCOMPARE(written->start.toSecsSinceEpoch(), state->session().sessionStart()->toSecsSinceEpoch());
        QCOMPARE(written->lastAlive, written->start);
        QVERIFY(std::abs(written->hourlyRate - state->profitPerHour()) < 1e-6);
        QCOMPARE(written->baseTotal, std::optional<double>(state->session().baseTotal()));
        QVERIFY(!written->automatic);

        // A heartbeat answered: the record knows the session was alive then.
        clock.advance(5 * 60 * 1000);
        QTRY_VERIFY(env->requestCount(kPathHeartbeat) >= 1);
        QTRY_VERIFY(openSessionFile::read(openPath) && openSessionFile::read(openPath)->lastAlive > written->start);

        // END with the writer held for 3 seconds, a slow disk's sync: the screen's thread never waits for
        // it, and the open record goes only once END's line is in the ledger.
        const std::shared_ptr<QSemaphore> slowSync = holdWriter(account + 1);
        QTimer::singleShot(3000, this, [slowSync] { slowSync->release(); });
        state->end();
        QTRY_VERIFY(!state->isMining());
        QVERIFY(QFile::exists(openPath));
        QVERIFY(EarningsLedger(EarningsLedger::pathForAccount(account)).read().sessions.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(openPath), 10000);
        qInfo("START and END with the ledger's writer held (END's for 3 s): the screen's thread blocked %lld ms "
              "at most",
              stall.ms());
        QVERIFY2(stall.ms() < 1000, qPrintable(QString::number(stall.ms())));
        QCOMPARE(EarningsLedger(EarningsLedger::pathForAccount(account)).read().sessions.size(), 1);
        signOutOfLedger();
    }

    // A disk that never answers (an fsync stuck on a network home) holds START only for ledgerWait: the
    // request goes, the session runs with its heartbeats, and END is taken; the records land once the
    // disk answers.
    void aWriterThatDoesNotAnswerHoldsTheSessionNoLonger()
    {
        const qint64 account = 4251;
        signInAs(account);
        const QString openPath = openSessionFile::pathForAccount(account);
        const QString ledgerPath = EarningsLedger::pathForAccount(account);
        QFile::remove(openPath);
        QFile::remove(ledgerPath);
        Timings timings = fastTimings();
        timings.ledgerWait = 300ms;
        auto state = startedPage(timings);
        QTRY_VERIFY(state->gpuData());
        const std::shared_ptr<QSemaphore> gate = holdWriter(account + 1);
        const auto release = qScopeGuard([gate] { gate->release(100); });
        state->start();
        QTRY_VERIFY_WITH_TIMEOUT(state->isMining(), 10000);
        QCOMPARE(env->requestCount(kPathStart), 1);
        clock.advance(5 * 60 * 1000);
        QTRY_VERIFY(env->requestCount(kPathHeartbeat) >= 1);
        state->end();
        QTRY_VERIFY_WITH_TIMEOUT(!state->isMining(), 10000);
        QCOMPARE(env->requestCount(kPathEnd), 1);
        QVERIFY(!QFile::exists(openPath));
        gate->release();
        QVERIFY(LedgerWriter::instance().drain(5s));
        QVERIFY(!QFile::exists(openPath));
        QCOMPARE(EarningsLedger(ledgerPath).read().sessions.size(), 1);
        QCOMPARE(EarningsLedger(ledgerPath).read().sessions[0].ending, SessionEnding::Owner);
        state.reset();
        signOutOfLedger();
    }

    // A START that failed: one known to have opened nothing takes its record written ahead with it; one
    // whose answer was lost may have opened a session the service pays, so its record is closed as
    // interrupted at R$0.00, for the next total to settle.
    void aFailedStartKeepsWhatTheServiceMayHaveOpened_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("kept");
        QTest::newRow("refused") << R"({"success":false,"msg":"Nope"})" << false;
        QTest::newRow("answer lost") << "drop" << true;
    }
    void aFailedStartKeepsWhatTheServiceMayHaveOpened()
    {
        QFETCH(QString, fault);
        QFETCH(bool, kept);
        const qint64 account = 4253;
        signInAs(account);
        const QString openPath = openSessionFile::pathForAccount(account);
        const QString ledgerPath = EarningsLedger::pathForAccount(account);
        QFile::remove(openPath);
        QFile::remove(ledgerPath);
        QVERIFY(env->sim.setFault(QStringLiteral("start"), faultFrom(fault).times(1)));
        auto state = startedPage(quietTimings());
        QTRY_VERIFY(state->gpuData());
        const QFuture<void> attempt = state->start();
        QTRY_VERIFY_WITH_TIMEOUT(attempt.isFinished(), 10000);
        QVERIFY(!state->isMining());
        QVERIFY(LedgerWriter::instance().drain(5s));
        QVERIFY(!QFile::exists(openPath));
        const LedgerContents contents = EarningsLedger(ledgerPath).read();
        QCOMPARE(contents.sessions.size(), kept ? 1 : 0);
        if (kept) {
            QCOMPARE(contents.sessions[0].ending, SessionEnding::Interrupted);
            QVERIFY(contents.sessions[0].estimated);
            QCOMPARE(contents.sessions[0].earned, 0.0);
        }
        state.reset();
        RentalSession::clearStartHoldForTesting();
        signOutOfLedger();
    }

    // A page that went with its START in flight, and the owner starts again on a new page: the old START
    // giving up leaves the new session's record alone.
    void aStalePagesStartLeavesTheLiveSessionsRecord()
    {
        const qint64 account = 4255;
        signInAs(account);
        const QString openPath = openSessionFile::pathForAccount(account);
        QFile::remove(openPath);
        QFile::remove(EarningsLedger::pathForAccount(account));
        ApiClient::setAnswerWaitForTesting(1500ms);
        const auto restore = qScopeGuard([] { ApiClient::setAnswerWaitForTesting(limits::kServiceAnswerWait); });
        QVERIFY(env->sim.setFault(QStringLiteral("start"), SimFault::stall().times(1)));
        auto stale = startedPage(quietTimings());
        QTRY_VERIFY(stale->gpuData());
        stale->start();
        QTRY_COMPARE(env->requestCount(kPathStart), 1);
        stale.reset();
        clock.advance(10'000);
        auto live = startedPage(quietTimings());
        QTRY_VERIFY(live->gpuData());
        live->start();
        QTRY_VERIFY_WITH_TIMEOUT(live->isMining(), 10000);
        const QString code = *live->session().rentCode();
        // The stale START gives up after its answer wait: its outcome unknown, it holds START back.
        QTRY_VERIFY_WITH_TIMEOUT(RentalSession::isStartHeldBack(), 10000);
        QVERIFY(LedgerWriter::instance().drain(5s));
        const auto record = openSessionFile::read(openPath);
        QVERIFY(record);
        QCOMPARE(record->code, code);
        live.reset();
        RentalSession::clearStartHoldForTesting();
        signOutOfLedger();
    }

    // The record of a session left open: until its last answered heartbeat, and at most one heartbeat
    // period after it, never past the moment it is closed.
    void anInterruptedSessionIsEstimatedToItsLastSignOfLife_data()
    {
        QTest::addColumn<qint64>("sinceAlive"); // seconds from the last-alive time to now
        QTest::addColumn<qint64>("ran");        // what the record says the session ran, from a start an hour
                                                // before its last-alive time
        QTest::newRow("long gone") << qint64(86400) << qint64(3600 + 180);
        QTest::newRow("a minute ago") << qint64(60) << qint64(3600 + 60);
        // The end is a whole second past the last sign of life at least (the ledger keeps seconds).
        QTest::newRow("a clock set back") << qint64(-600) << qint64(3601);
    }
    void anInterruptedSessionIsEstimatedToItsLastSignOfLife()
    {
        QFETCH(qint64, sinceAlive);
        QFETCH(qint64, ran);
        OpenSession open;
        open.code = QStringLiteral("R-9");
        open.lastAlive = QDateTime::fromSecsSinceEpoch(clock.now.toSecsSinceEpoch(), Qt::UTC);
        open.start = open.lastAlive.addSecs(-3600);
        open.hourlyRate = 3.6;
        open.baseTotal = 12.0;
        const EarningsSession record = earnings::interruptedRecord(open, 180s, open.lastAlive.addSecs(sinceAlive));
        QCOMPARE(record.start, open.start);
        QCOMPARE(record.start.secsTo(record.end), ran);
        QCOMPARE(record.ending, SessionEnding::Interrupted);
        QVERIFY(record.estimated);
        QCOMPARE(record.earned, 3.6 * double(ran) / 3600.0);
        QCOMPARE(record.baseTotal, std::optional<double>(12.0));
    }

    // A session a crash left open is closed at the next start, where the dashboard first uses the ledger:
    // the API hands over what it found, and the history settles it from the next account total.
    void theNextStartClosesASessionLeftOpen()
    {
        const qint64 account = 4245;
        signInAs(account);
        const QString ledgerPath = EarningsLedger::pathForAccount(account);
        QFile::remove(ledgerPath);
        const double total = env->sim.accounts().at(0)["totalProfit"].get<double>();
        OpenSession open;
        open.code = QStringLiteral("R-left");
        open.start = clock.now.addSecs(-7200);
        open.lastAlive = clock.now.addSecs(-3600);
        open.hourlyRate = 2.4;
        open.baseTotal = total - 1.25; // what the service paid for it shows in the next total
        open.automatic = true;
        QVERIFY(openSessionFile::write(openSessionFile::pathForAccount(account), open));
        QCOMPARE(earnings::sessionLeftOpen(account).result()->code, open.code);

        auto state = startedPage(quietTimings());
        QTRY_VERIFY(!QFile::exists(openSessionFile::pathForAccount(account)));
        QTRY_VERIFY(!EarningsLedger(ledgerPath).read().totals.isEmpty());
        const LedgerContents contents = EarningsLedger(ledgerPath).read();
        QCOMPARE(contents.sessions.size(), 1);
        const EarningsSession& closed = contents.sessions[0];
        QCOMPARE(closed.ending, SessionEnding::Interrupted);
        QVERIFY(closed.estimated);
        // Times are kept to the second; quietTimings' heartbeat period is a minute.
        QCOMPARE(closed.start.toSecsSinceEpoch(), open.start.toSecsSinceEpoch());
        QCOMPARE(closed.end.toSecsSinceEpoch(), open.lastAlive.addSecs(60).toSecsSinceEpoch());
        QVERIFY(std::abs(closed.earned - 2.4 * (3600.0 + 60.0) / 3600.0) < 1e-6);
        // Settled from the account's next total, like any estimate.
        const QList<EarningsSession> settled = settledSessions(contents);
        QVERIFY(!settled[0].estimated);
        QVERIFY(std::abs(settled[0].earned - 1.25) < 1e-6);
        QVERIFY(!earnings::sessionLeftOpen(account).result());
        state.reset();
        signOutOfLedger();
    }

    // A real client killed (SIGKILL) mid-session, or while its END is in flight, and then started again:
    // every session the service opened is in the history, and one the service paid is settled to what it
    // paid.
    void aCrashLosesNoSession_data()
    {
        QTest::addColumn<QString>("moment");
        QTest::newRow("while START is in flight") << "starting";
        QTest::newRow("as it shows MINING") << "start";
        QTest::newRow("between START and END") << "running";
        QTest::newRow("while END is in flight") << "end";
    }
    void aCrashLosesNoSession()
    {
        QFETCH(QString, moment);
        const qint64 account = 4246;
        if (moment == u"end")
            QVERIFY(env->sim.setFault(QStringLiteral("end"), SimFault::delay(1500).times(1)));
        if (moment == u"starting")
            QVERIFY(env->sim.setFault(QStringLiteral("start"), SimFault::delay(1000).times(1)));
        const auto token = env->sim.signIn();
        QVERIFY(token);
        QTemporaryDir childPrefs;
        // A client of its own: on Windows its per-user folder is named after its executable.
        const auto client = [&](const QString& mode) {
            auto process = std::make_unique<QProcess>();
            process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process->start(QStringLiteral(QUORIX_SESSION_CHILD),
                           {env->sim.baseUrl(), *token, childPrefs.filePath(QStringLiteral("prefs.json")),
                            QString::number(account), mode});
            return process;
        };
        const std::unique_ptr<QProcess> child = client(moment == u"end" ? QStringLiteral("end") : QStringLiteral("run"));
        QVERIFY(child->waitForStarted());
        const auto killed = qScopeGuard([&child] {
            child->kill();
            child->waitForFinished();
        });
        QByteArray said;
        const auto hasSaid = [&](const char* word) {
            said += child->readAllStandardOutput();
            return said.contains(word);
        };
        QTRY_VERIFY(hasSaid("\n"));
        // Windows writes the line break as CR LF.
        const QString ledgerPath =
            QString::fromUtf8(said.left(said.indexOf('\n')).mid(int(qstrlen("ledger "))).trimmed());
        const QString openPath = openSessionFile::pathBeside(ledgerPath);
        // The sim records a request as it arrives, before the delay it then plays.
        if (moment == u"starting")
            QTRY_VERIFY_WITH_TIMEOUT(env->requestCount(kPathStart) == 1, 10000);
        else
            QTRY_VERIFY_WITH_TIMEOUT(hasSaid("mining"), 10000);
        if (moment == u"running") {
            QTRY_VERIFY(!env->sim.sessions().isEmpty() && env->sim.sessions()[0]["heartbeats"].size() >= 2);
        } else if (moment == u"end") {
            QTRY_VERIFY(hasSaid("ending"));
            QTRY_COMPARE(env->requestCount(kPathEnd), 1);
        }
        child->kill();
        QVERIFY(child->waitForFinished());
        QCOMPARE(child->exitStatus(), QProcess::CrashExit);
        const qint64 killedAt = QDateTime::currentSecsSinceEpoch();
        // The service goes on: a START it was answering opens a session the client never heard of, an
        // END closes and pays the session.
        if (moment == u"starting")
            QTRY_VERIFY_WITH_TIMEOUT(env->sim.sessions().size() == 1, 5000);
        if (moment == u"end")
            QTRY_VERIFY_WITH_TIMEOUT(!env->sim.sessions()[0]["open"].get<bool>(), 5000);
        QVERIFY(QFile::exists(openPath));

        // The restart: a new client opens the dashboard, which closes the session left open. A real one takes
        // longer than the whole second the ledger's times are kept to; so does this one.
        QTRY_VERIFY(QDateTime::currentSecsSinceEpoch() >= killedAt + 2);
        const std::unique_ptr<QProcess> next = client(QStringLiteral("recover"));
        QVERIFY(next->waitForFinished(30000));
        QCOMPARE(next->exitStatus(), QProcess::NormalExit);
        QCOMPARE(next->exitCode(), 0);
        QVERIFY(next->readAllStandardOutput().contains("recovered"));
        QVERIFY(!QFile::exists(openPath));
        const LedgerContents contents = EarningsLedger(ledgerPath).read();
        const QList<Json> opened = env->sim.sessions();
        QCOMPARE(opened.size(), 1);
        QCOMPARE(contents.sessions.size(), 1);
        QCOMPARE(contents.sessions[0].ending, SessionEnding::Interrupted);
        QVERIFY(!contents.totals.isEmpty());
        const QList<EarningsSession> settled = settledSessions(contents);
        // Settled from the next total; a START cut short may not have known the total it started from.
        if (moment != u"starting")
            QVERIFY(!settled[0].estimated);
        // What the service paid (nothing for a session it still holds open).
        const double paid = opened[0]["open"].get<bool>() ? 0.0 : opened[0]["profit"].get<double>();
        QVERIFY2(std::abs(settled[0].earned - paid) < 1e-6,
                 qPrintable(QString::number(settled[0].earned) + QStringLiteral(" earned, paid ") +
                            QString::number(paid) + u'\n' + QString::fromUtf8(readAll(ledgerPath))));
        signOutOfLedger();
    }
};

QTEST_GUILESS_MAIN(TestRentalSession)
#include "TestRentalSession.moc"
