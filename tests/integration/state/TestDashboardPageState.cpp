// The dashboard state's loads, carousel, disposal, tray hooks and sign-out against the fake service.
#include "DashboardFixture.h"

#include "service/ApiClient.h"
#include "service/NetworkWatch.h"
#include "state/BannerPageController.h"
#include "state/RentalSession.h"
#include "state/TrayBridge.h"
#include "storage/StoredSignIn.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace quorix;
using namespace quorix::test;

namespace {

// Status 200 gets the answer past any HTTP check, so what the test sees comes from how the body is
// read.
SimFault answerWith(const QByteArray& body)
{
    return SimFault::status(200, body, "application/json");
}

// Builds a successful banner answer with count entries, their images numbered from b0.png;
// bannerList(3) ends at b2.png. A count of 0 gives an empty list.
QByteArray bannerList(int count)
{
    Json list = Json::array();
    for (int i = 0; i < count; ++i)
        list.push_back(Json{{"image", "http://127.0.0.1:9/b" + std::to_string(i) + ".png"}, {"router", ""}});
    return QByteArray::fromStdString(Json{{"success", true}, {"data", list}}.dump());
}

} // namespace

// Qt Test runs the private slots in order and calls init() before each test function, and again
// before each row of its data table. One environment serves them all and is reset each time, while
// each test builds its own page state. A slot ending in _data fills the table for the slot of the
// same name, and QFETCH must repeat its column names and types exactly.
class TestDashboardPageState : public QObject
{
    Q_OBJECT

    std::unique_ptr<DashboardEnv> env;

    // Answers the client has logged for a tag; a dropped connection logs none.
    int answered(const QString& tag) const { return env->log->startingWith(tag + QStringLiteral(" status: ")).size(); }
    // Counts of at least one keep this true after a reload. Do not wait on it while an endpoint
    // drops its connections, because a dropped request logs no status and the wait would time out.
    bool allThreeAnswered() const
    {
        return answered(QStringLiteral("[PROFIT]")) >= 1 && answered(QStringLiteral("[BANNER]")) >= 1 &&
               answered(QStringLiteral("[USER_INFO]")) >= 1;
    }
    // The total the service holds for its first account. A missing account or field gives -1.0,
    // which cannot be mistaken for the 0.0 a state starts with.
    double accountTotal()
    {
        const auto accounts = env->sim.accounts();
        return accounts.isEmpty() ? -1.0 : accounts.first().value("totalProfit", -1.0);
    }

private slots:
    void initTestCase()
    {
        // Built here and not in a member initializer so that the application object already
        // exists. A service that did not start ends the run at once with its own error text.
        env = std::make_unique<DashboardEnv>();
        QVERIFY2(env->sim.isRunning(), qPrintable(env->sim.errorString()));
    }
    // The arrow calls DashboardEnv::reset(), which keeps the environment and renews its contents.
    void init() { QVERIFY(env->reset()); }
    // The dot calls the smart pointer's reset(), which destroys the environment while the
    // application object is still alive.
    void cleanupTestCase() { env.reset(); }

    void openLaunchesTheFourLoads()
    {
        // The test holds the promise, so the GPU load stays pending until the test finishes it. It
        // is declared before the state because the probe captures it by reference.
        QPromise<GpuData> probe;
        auto owned = env->newState(fastTimings(), systemClock(), [&] { return probe.future(); });
        DashboardPageState& state = *owned;
        QSignalSpy changed(&state, &DashboardPageState::changed);
        state.open();

        // Nothing has answered yet: the state still reads as created.
        QCOMPARE(changed.count(), 1); // _isLoadingGpu set, in its own update
        QVERIFY(state.isLoadingGpu());
        QVERIFY(!state.gpuData());
        QCOMPARE(state.totalProfit(), 0.0);
        QCOMPARE(state.profitPerHour(), 0.0);
        QVERIFY(state.banners().isEmpty());
        QCOMPARE(state.bannerIndex(), 0);
        QVERIFY(!state.userInfo());
        // The three requests left in the order profit, banners, user (each logs its URL as it goes out).
        QStringList order;
        // The first word of a URL line is its tag, so a line starting with "[PROFIT] url: " adds
        // "[PROFIT]" to the order.
        for (const QString& line : env->log->lines) {
            if (line.contains(QStringLiteral(" url: ")))
                order << line.section(u' ', 0, 0);
        }
        QCOMPARE(order, (QStringList{"[PROFIT]", "[BANNER]", "[USER_INFO]"}));

        // A promise must be started before it can take a result, and its future is complete only
        // after finish().
        probe.start();
        probe.addResult(testGpu());
        probe.finish();
        QTRY_VERIFY(state.userInfo() && state.banners().size() == 3 && state.gpuData());
        // The profit has no empty state to wait on as the other three have, so its logged answer
        // is the signal that the total can be compared.
        QTRY_VERIFY(answered(QStringLiteral("[PROFIT]")) == 1);
        QCOMPARE(*state.gpuData(), testGpu());
        QVERIFY(!state.isLoadingGpu());
        QCOMPARE(state.userInfo()->username, QStringLiteral("demo"));
        QCOMPARE(state.totalProfit(), accountTotal());
        // The load writes the same total to the page and to the tray's notifier.
        QCOMPARE(trayProfitNotifier().value(), accountTotal());
        QVERIFY(state.bannerTimer() && state.bannerTimer()->isActive());
        QCOMPARE(state.bannerTimer()->interval(), 20);
        // Keeps the tagged lines that also contain " error: "; a clean run leaves none.
        QVERIFY(env->log->startingWith(QStringLiteral("[")).filter(QStringLiteral(" error: ")).isEmpty());
    }

    void loadsCompleteInAnyOrder_data()
    {
        // The delays in milliseconds set the order of the answers. In the first row profit comes
        // at 0, banners at 150 and user at 300, with the GPU finished before any wait. With
        // gpuLast the probe is finished only after all three have answered.
        QTest::addColumn<int>("profitDelay");
        QTest::addColumn<int>("bannerDelay");
        QTest::addColumn<int>("userDelay");
        QTest::addColumn<bool>("gpuLast");
        QTest::newRow("gpu, profit, banners, user") << 0 << 150 << 300 << false;
        QTest::newRow("user, banners, profit, gpu") << 300 << 150 << 0 << true;
        QTest::newRow("banners, user, profit, gpu") << 300 << 0 << 150 << true;
    }
    void loadsCompleteInAnyOrder()
    {
        QFETCH(int, profitDelay);
        QFETCH(int, bannerDelay);
        QFETCH(int, userDelay);
        QFETCH(bool, gpuLast);
        for (const auto& [endpoint, delay] :
             {std::pair{"profit", profitDelay}, std::pair{"banner", bannerDelay}, std::pair{"user", userDelay}}) {
            // A delay of 0 sets no fault, so that endpoint answers normally. times(1) limits the
            // delay to a single answer.
            if (delay > 0)
                QVERIFY(env->sim.setFault(QString::fromLatin1(endpoint), SimFault::delay(delay).times(1)));
        }
        QPromise<GpuData> probe;
        auto owned = env->newState(fastTimings(), systemClock(), [&] { return probe.future(); });
        DashboardPageState& state = *owned;
        state.open();
        const auto finishProbe = [&] {
            probe.start();
            probe.addResult(testGpu());
            probe.finish();
        };
        if (!gpuLast)
            finishProbe();
        // The longest delay is 300 ms; the wide limit leaves room for a slow machine.
        QTRY_VERIFY_WITH_TIMEOUT(allThreeAnswered(), 10000);
        if (gpuLast) {
            // Three finished loads must not end the GPU's loading flag, which belongs to the probe
            // alone.
            QVERIFY(state.isLoadingGpu());
            finishProbe();
        }
        QTRY_VERIFY(!state.isLoadingGpu());
        QCOMPARE(*state.gpuData(), testGpu());
        QCOMPARE(state.totalProfit(), accountTotal());
        QCOMPARE(state.banners().size(), 3);
        QVERIFY(state.bannerTimer());
        QVERIFY(state.userInfo());
    }

    void loadFailureIsLoggedAndChangesNothing_data()
    {
        // The fault column holds "drop", "html" or, for any other text, a JSON body to be answered
        // with status 200.
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("profit dropped") << "profit"
                                        << "drop"
                                        << "[PROFIT] error: ";
        QTest::newRow("profit html") << "profit"
                                     << "html"
                                     << "[PROFIT] error: ";
        // Here the answer says success but the data has the wrong type. That counts as a failed
        // load, unlike a refusal with success false, which falls back to 0.0.
        QTest::newRow("profit data a text") << "profit"
                                            << R"({"success":true,"data":"12"})"
                                            << "[PROFIT] error: ";
        QTest::newRow("user dropped") << "user"
                                      << "drop"
                                      << "[USER_INFO] error: ";
        QTest::newRow("user data a list") << "user"
                                          << R"({"success":true,"data":[1]})"
                                          << "[USER_INFO] error: ";
        QTest::newRow("banners html") << "banner"
                                      << "html"
                                      << "[BANNER] error: ";
        QTest::newRow("banners dropped") << "banner"
                                         << "drop"
                                         << "[BANNER] error: ";
    }
    void loadFailureIsLoggedAndChangesNothing()
    {
        QFETCH(QString, endpoint);
        QFETCH(QString, fault);
        QFETCH(QString, prefix);
        const SimFault simFault = fault == QLatin1String("drop")   ? SimFault::drop()
                                  : fault == QLatin1String("html") ? SimFault::html()
                                                                   : answerWith(fault.toUtf8());
        QVERIFY(env->sim.setFault(endpoint, simFault));
        // A marker that differs from both the starting 0.0 and the refusal's 0.0, so a failed load
        // that wrote to the tray would show.
        trayProfitNotifier().setValue(7.0);

        auto owned = env->newState(fastTimings(), systemClock(), readyProbe());
        DashboardPageState& state = *owned;
        state.open();
        QTRY_COMPARE(env->log->startingWith(prefix).size(), 1);
        // The other two loads finish normally.
        QTRY_VERIFY(state.userInfo() || endpoint == QLatin1String("user"));
        // The second half of each condition is true at once for the endpoint under fault, so only
        // the other loads are waited for.
        QTRY_VERIFY(!state.banners().isEmpty() || endpoint == QLatin1String("banner"));
        QTRY_VERIFY(answered(QStringLiteral("[PROFIT]")) == 1 || endpoint == QLatin1String("profit"));

        const QString line = env->log->startingWith(prefix).constFirst();
        QVERIFY2(line.size() > prefix.size(), qPrintable(line)); // a description follows the tag
        // Checked again after the other loads are in, to catch a second error line written in the
        // meantime.
        QCOMPARE(env->log->startingWith(prefix).size(), 1);
        // The failed section must still read as created: profit 0.0 with the tray's marker kept,
        // no user record, or no banners and no carousel timer.
        if (endpoint == QLatin1String("profit")) {
            QCOMPARE(state.totalProfit(), 0.0);
            QCOMPARE(trayProfitNotifier().value(), 7.0);
        } else if (endpoint == QLatin1String("user")) {
            QVERIFY(!state.userInfo());
        } else {
            QVERIFY(state.banners().isEmpty());
            QVERIFY(!state.bannerTimer());
        }
    }

    // Started while the service cannot be reached (the network not up yet): the loads are tried again,
    // quietly, after a back-off or as soon as the network is back, and the page fills without a restart.
    void loadsComeBackWithTheService_data()
    {
        QTest::addColumn<bool>("networkReturns"); // else only the back-off brings them back
        QTest::newRow("after the back-off") << false;
        QTest::newRow("when the network comes back") << true;
    }
    void loadsComeBackWithTheService()
    {
        QFETCH(bool, networkReturns);
        // Without times() the drop stays in force for every request until clearFaults(), so the
        // retries fail as well.
        for (const char* endpoint : {"profit", "user", "banner"})
            QVERIFY(env->sim.setFault(QString::fromLatin1(endpoint), SimFault::drop()));
        Timings timings = fastTimings();
        // Without the network's return the tries come every few milliseconds; with it, only it helps.
        timings.loadRetryFirst = networkReturns ? std::chrono::hours(1) : std::chrono::milliseconds(10);
        timings.loadRetryLongest = networkReturns ? std::chrono::hours(1) : std::chrono::milliseconds(40);
        TrayBridge& tray = TrayBridge::instance();
        tray.publishSignedIn(true);
        auto owned = env->newState(timings, systemClock(), readyProbe());
        DashboardPageState& state = *owned;
        state.open();

        const QStringList tags{"[PROFIT]", "[USER_INFO]", "[BANNER]"};
        // Asks for exactly one error line per tag, so it turns false again if a retry logs
        // another.
        const auto eachLogged = [&] {
            return std::all_of(tags.cbegin(), tags.cend(), [&](const QString& tag) {
                return env->log->startingWith(tag + QStringLiteral(" error: ")).size() == 1;
            });
        };
        QTRY_VERIFY(eachLogged());
        // The tray tells it at a glance while the tries go on.
        QCOMPARE(tray.iconState(), TrayIconState::NeedsAttention);
        QCOMPARE(tray.tooltip(), QStringLiteral("Quorix — Idle · the service is unreachable"));
        // A failed load is what makes the program listen for the network's return at all.
        QVERIFY(NetworkWatch::instance().isWatching());
        // Three requests per endpoint mean the first try and at least two retries, which the 10 to
        // 40 ms back-off brings quickly.
        if (!networkReturns) {
            // Tried again and again; still one error line each, and no dialog.
            QTRY_VERIFY(env->requestCount(kPathProfit) >= 3 && env->requestCount(kPathUser) >= 3 &&
                        env->requestCount(kPathBanner) >= 3);
            QVERIFY(eachLogged());
        }
        // The faults must go before the network is announced. In that row a retry that was dropped
        // again would leave the next one an hour away.
        QVERIFY(env->sim.clearFaults());
        if (networkReturns)
            NetworkWatch::instance().announceOnlineForTesting();

        QTRY_VERIFY(state.userInfo().has_value());
        // The loads recover separately and in no fixed order, so each result gets its own wait.
        QTRY_COMPARE(state.banners().size(), 3);
        QTRY_COMPARE(state.totalProfit(), accountTotal());
        QVERIFY(state.bannerTimer());
        QVERIFY(env->dialogs.dialogs.isEmpty());
        QCOMPARE(env->signedOut, 0);
        // The attention icon and the tooltip's extra text must go once the loads have succeeded.
        QCOMPARE(tray.iconState(), TrayIconState::Idle);
        QCOMPARE(tray.tooltip(), QStringLiteral("Quorix — Idle"));
    }

    // While the sign-in's token waits for the keyring, the profit and the user record are not asked
    // for (they would only meet a 401); they are as soon as it opens.
    void loadsThatNeedTheTokenWaitForIt()
    {
        // Keeps the token that reset() signed in with. Written to the store below, it is what
        // restore() has to find, and the end of the test compares against it.
        const std::optional<QString> token = ApiClient::authToken();
        QVERIFY(env->prefs->setBool(prefkeys::isLoggedIn, true));
        QVERIFY(writeStoredToken(*env->prefs, *token));
        Timings timings = fastTimings();
        timings.keyringRetry = std::chrono::milliseconds(10);
        timings.keyringPatience = std::chrono::hours(1);
        // A sign-in of its own, since this one needs its own timings and token opener. It is
        // declared before the state that uses it and so outlives it.
        SignIn signIn(*env->prefs, {}, timings);
        bool keyringOpen = false;
        // Stands in for the keyring. While closed it returns no token and sets keyPending, which
        // tells the sign-in to wait; once keyringOpen is true it reads the token really stored.
        signIn.setTokenOpenerForTesting([&](const PreferencesStore& store, bool* keyPending) {
            *keyPending = !keyringOpen;
            return keyringOpen ? readStoredToken(store) : std::nullopt;
        });
        QVERIFY(signIn.restore());
        QVERIFY(signIn.isWaitingForToken());

        DashboardPageState state(signIn, timings, systemClock(), readyProbe());
        state.open();
        // Banners need no token. Their arrival shows that open() has launched its loads, so the
        // zero counts below mean the other two were held back.
        QTRY_COMPARE(state.banners().size(), 3);
        QCOMPARE(env->requestCount(kPathProfit), 0);
        QCOMPARE(env->requestCount(kPathUser), 0);

        // Nothing calls the state after this; the sign-in's next retry, 10 ms apart, has to find
        // the token and set the held loads going.
        keyringOpen = true;
        QTRY_VERIFY(state.userInfo().has_value());
        QTRY_COMPARE(state.totalProfit(), accountTotal());
        QCOMPARE(ApiClient::authToken(), token);
        QVERIFY(!signIn.isWaitingForToken());
    }

    // Signed in without a token held (not waiting for the keyring): nothing that needs one goes out,
    // neither the loads nor a START.
    void nothingNeedingTheTokenGoesOutWithoutOne_data()
    {
        // A missing token and an empty one are different optional values, and both must count as
        // having none.
        QTest::addColumn<std::optional<QString>>("token");
        QTest::newRow("none") << std::optional<QString>();
        QTest::newRow("empty") << std::optional<QString>(QString());
    }
    void nothingNeedingTheTokenGoesOutWithoutOne()
    {
        QFETCH(std::optional<QString>, token);
        ApiClient::setAuthToken(token);
        DashboardPageState state(*env->signIn, fastTimings(), systemClock(), readyProbe());
        state.open();
        // The banners and the GPU load without a token. Waiting for them gives a wrongly sent
        // request time to reach the service before the counts are read.
        QTRY_COMPARE(state.banners().size(), 3);
        QTRY_VERIFY(state.gpuData().has_value());
        // The refused start returns a future that is already finished, so a caller waiting on it
        // is not left hanging.
        QVERIFY(state.start().isFinished());
        QVERIFY(!state.isStarting());
        QCOMPARE(env->requestCount(kPathProfit), 0);
        QCOMPARE(env->requestCount(kPathUser), 0);
        QCOMPARE(env->requestCount(kPathStart), 0);
        QVERIFY(!state.isMining());
    }

    void gpuProbeFailureEndsTheLoadingQuietly_data()
    {
        // The two rows reach the future differently: the first stores an exception in it, the
        // second leaves it cancelled with neither a result nor an exception.
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("probe throws") << false;
        QTest::newRow("probe never delivers") << true;
    }
    void gpuProbeFailureEndsTheLoadingQuietly()
    {
        QFETCH(bool, cancelled);
        DashboardPageState::GpuProbe probe = failingProbe();
        if (cancelled) {
            probe = [] {
                QPromise<GpuData> abandoned;
                abandoned.start();
                return abandoned.future(); // the promise dies unfinished: the future is cancelled
            };
        }
        auto owned = env->newState(fastTimings(), systemClock(), probe);
        DashboardPageState& state = *owned;
        QSignalSpy changed(&state, &DashboardPageState::changed);
        // Called directly instead of through open(), so no request logs its URL and the log can be
        // expected empty.
        state.loadGpuInfo();
        QTRY_VERIFY(!state.isLoadingGpu());
        // One signal for the loading flag going up and one for it coming down; the failure adds
        // none of its own.
        QCOMPARE(changed.count(), 2);
        QVERIFY(!state.gpuData());
        QVERIFY(env->log->lines.isEmpty());
    }

    void refusalsGiveTheirFallback()
    {
        // Loads a value other than 0.0 first, because the refusal's fallback equals the starting
        // value and could not be told from a load that did nothing.
        QVERIFY(env->sim.setFault(QStringLiteral("profit"), answerWith(R"({"success":true,"data":12.5})").times(1)));
        auto owned = env->newState(fastTimings(), systemClock(), readyProbe());
        DashboardPageState& state = *owned;
        state.open();
        QTRY_VERIFY(state.userInfo() && allThreeAnswered());
        QCOMPARE(state.totalProfit(), 12.5);
        QCOMPARE(trayProfitNotifier().value(), 12.5);

        // A refused profit is 0.0, on the page and in the tray.
        QVERIFY(env->sim.setFault(QStringLiteral("profit"), answerWith(R"({"success":false,"msg":"no"})").times(1)));
        // Asks for the profit alone, and the one-time refusal set just above answers it.
        state.loadProfit();
        QTRY_COMPARE(state.totalProfit(), 0.0);
        QCOMPARE(trayProfitNotifier().value(), 0.0);
    }

    void refusedUserAndBannersLeaveTheirSectionsEmpty_data()
    {
        // Each body arrives with status 200 and must leave its section empty without an error
        // line. An object in place of the banner list is taken as no banners, while a list in
        // place of the user record counts as an error in the failure test.
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("user refused") << "user" << QByteArray(R"({"success":false,"msg":"no"})");
        QTest::newRow("user data null") << "user" << QByteArray(R"({"success":true,"data":null})");
        QTest::newRow("banners refused") << "banner" << QByteArray(R"({"success":false})");
        QTest::newRow("banners empty") << "banner" << QByteArray(R"({"success":true,"data":[]})");
        QTest::newRow("banners an object") << "banner" << QByteArray(R"({"success":true,"data":{}})");
    }
    void refusedUserAndBannersLeaveTheirSectionsEmpty()
    {
        QFETCH(QString, endpoint);
        QFETCH(QByteArray, body);
        QVERIFY(env->sim.setFault(endpoint, answerWith(body)));
        auto owned = env->newState(fastTimings(), systemClock(), readyProbe());
        DashboardPageState& state = *owned;
        state.open();
        QTRY_VERIFY(allThreeAnswered());
        QVERIFY(!state.userInfo() || endpoint != QLatin1String("user"));
        if (endpoint == QLatin1String("banner")) {
            QVERIFY(state.banners().isEmpty());
            QVERIFY(!state.bannerTimer());
        }
        // A refusal is an answer, not a failure, so no tagged error line may appear.
        QVERIFY(env->log->startingWith(QStringLiteral("[")).filter(QStringLiteral(" error: ")).isEmpty());
    }

    void pageGoneBeforeLoadsCompleteDropsTheirResults_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("disposed") << false;
        QTest::newRow("destroyed") << true;
    }
    void pageGoneBeforeLoadsCompleteDropsTheirResults()
    {
        QFETCH(bool, destroy);
        // The 150 ms delay makes the answers arrive after the page has been disposed or deleted.
        for (const char* endpoint : {"profit", "banner", "user"})
            QVERIFY(env->sim.setFault(QString::fromLatin1(endpoint), SimFault::delay(150).times(1)));
        trayProfitNotifier().setValue(7.0);
        QPromise<GpuData> probe;
        // Released from its smart pointer because one row deletes the state midway. The test must
        // then delete it itself in the other row too.
        auto* state = env->newState(fastTimings(), systemClock(), [&] { return probe.future(); }).release();
        QPointer<DashboardPageState> guard(state);
        state->open();
        // Attached after open(), so the signal for the GPU's loading flag is not counted and the
        // expected total is 0.
        QSignalSpy changed(state, &DashboardPageState::changed);
        if (destroy)
            delete state;
        else
            state->dispose();

        probe.start();
        probe.addResult(testGpu());
        probe.finish();
        // The client logs its answers even though the page is gone, which shows that they did
        // arrive and were dropped.
        QTRY_VERIFY_WITH_TIMEOUT(allThreeAnswered(), 10000);
        // Runs deliveries still queued behind the last answer, so a late write would happen before
        // the checks.
        QCoreApplication::processEvents();

        QCOMPARE(trayProfitNotifier().value(), 7.0);
        QCOMPARE(changed.count(), 0);
        if (!destroy) {
            // The flag stays up because the disposed state ignores the probe's result, including
            // the step that would clear it.
            QVERIFY(guard->isLoadingGpu());
            QVERIFY(!guard->gpuData() && !guard->userInfo() && guard->banners().isEmpty());
            QVERIFY(!guard->bannerTimer());
            QCOMPARE(guard->totalProfit(), 0.0);
            // Disposing the state disposes its banner controller as well.
            QVERIFY(guard->bannerController()->isDisposed());
            delete state;
        }
    }

    void oneBannerStartsTheTimerButNeverMoves()
    {
        QVERIFY(env->sim.setFault(QStringLiteral("banner"), answerWith(bannerList(1))));
        auto owned = env->newState(fastTimings(), systemClock(), readyProbe());
        DashboardPageState& state = *owned;
        state.open();
        QTRY_VERIFY(state.bannerTimer());
        QCOMPARE(state.banners().size(), 1);
        QSignalSpy ticks(state.bannerTimer(), &QTimer::timeout);
        QSignalSpy moves(state.bannerController(), &BannerPageController::animateRequested);
        // Three ticks prove that the timer runs, so the zero moves below come from there being one
        // page and not from a stopped timer.
        QTRY_VERIFY(ticks.count() >= 3);
        QCOMPARE(moves.count(), 0);
    }

    // Out of sight the carousel's tick is stopped, whether the banners came before or after the screen
    // went out of sight; back in sight it turns again.
    void carouselStandsStillOutOfSight_data()
    {
        QTest::addColumn<bool>("hiddenBeforeBanners");
        QTest::newRow("hidden once the banners are in") << false;
        QTest::newRow("hidden before they come") << true;
    }
    void carouselStandsStillOutOfSight()
    {
        QFETCH(bool, hiddenBeforeBanners);
        QVERIFY(env->sim.setFault(QStringLiteral("banner"), answerWith(bannerList(3))));
        auto owned = env->newState(fastTimings(), systemClock(), readyProbe());
        DashboardPageState& state = *owned;
        // Leaving the screen before the banners load must not stop the timer from being created,
        // since the test waits for it below.
        if (hiddenBeforeBanners)
            state.setOnScreen(false);
        state.open();
        QTRY_VERIFY(state.bannerTimer());
        state.setOnScreen(false);
        QVERIFY(!state.isOnScreen());
        QVERIFY(!state.bannerTimer()->isActive());
        QSignalSpy moves(state.bannerController(), &BannerPageController::animateRequested);
        // Four periods of 20 ms give 80 ms, in which a running carousel would have asked for a
        // move.
        QTest::qWait(fastTimings().bannerTick.count() * 4);
        QCOMPARE(moves.count(), 0);

        // The same timer starts again, and a move must follow without a new load.
        state.setOnScreen(true);
        QVERIFY(state.bannerTimer()->isActive());
        QTRY_VERIFY(moves.count() >= 1);

        state.dispose();
        state.setOnScreen(true); // after dispose: no timer comes back
        QVERIFY(!state.bannerTimer());
    }

    void carouselTickGoesToTheNextPage_data()
    {
        // The next page is the index plus one, wrapped at the count: with three banners index 2
        // gives 3 % 3 = 0 and index 0 gives 1; with two, index 1 gives 2 % 2 = 0.
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("next");
        QTest::newRow("three banners, at the last") << 3 << 2 << 0;
        QTest::newRow("three banners, at the first") << 3 << 0 << 1;
        QTest::newRow("two banners, at the second") << 2 << 1 << 0;
    }
    void carouselTickGoesToTheNextPage()
    {
        QFETCH(int, count);
        QFETCH(int, index);
        QFETCH(int, next);
        QVERIFY(env->sim.setFault(QStringLiteral("banner"), answerWith(bannerList(count))));
        auto owned = env->newState(fastTimings(), systemClock(), readyProbe());
        DashboardPageState& state = *owned;
        state.open();
        QTRY_COMPARE(state.banners().size(), count);
        QSignalSpy changed(&state, &DashboardPageState::changed);
        // Signals once even in the row that sets index 0, the value the state starts with. No
        // events run between the spy and the check, so the signal can only come from this call.
        state.setBannerIndex(index);
        QCOMPARE(changed.count(), 1);
        // Attached after the index is set, so requests made for the earlier index are not
        // recorded.
        QSignalSpy moves(state.bannerController(), &BannerPageController::animateRequested);
        QTRY_VERIFY(moves.count() >= 2);
        // The tick never moves the index itself: until the view reports a page, every tick asks for the same one.
        for (const auto& move : moves) {
            // The request carries the page, the duration in milliseconds (7, from fastTimings())
            // and the easing curve.
            QCOMPARE(move.at(0).toInt(), next);
            QCOMPARE(move.at(1).toInt(), 7);
            QCOMPARE(move.at(2).value<QEasingCurve::Type>(), QEasingCurve::InOutCubic);
        }
        QCOMPARE(state.bannerIndex(), index);

        state.dispose();
        QVERIFY(!state.bannerTimer());
        const auto before = moves.count();
        // Called by hand because the timer is gone; a tick after dispose must ask for nothing.
        state.carouselTick();
        QCOMPARE(moves.count(), before);
    }

    // The tray's Start reaches the page on screen: a newer page answers it, the page it replaced not.
    void theTrayReachesOnlyTheLivePage()
    {
        // Both pages are alive and open for a while, as during a route change, so the newer one
        // takes over the tray before the older one goes.
        auto older = env->newState(fastTimings(), systemClock(), readyProbe());
        older->open();
        auto newer = env->newState(fastTimings(), systemClock(), readyProbe());
        newer->open();
        QTRY_VERIFY(older->gpuData() && newer->gpuData());
        // Destroying the older page must not take away the tray hooks that the newer one has set.
        older.reset(); // the navigator destroys the old page after the new one is built

        TrayBridge::instance().requestStart();
        // Read without running the event loop, so the request must reach the page within the call
        // itself.
        QVERIFY(newer->isStarting());
        QTRY_VERIFY(newer->isMining());
        // Exactly one START shows that no second page answered the tray.
        QCOMPARE(env->requestCount(kPathStart), 1);

        newer->dispose();
        TrayBridge::instance().requestEnd();
        // An absent request cannot be waited for, so this allows 50 ms for one to go out before
        // counting.
        QTest::qWait(50);
        QCOMPARE(env->requestCount(kPathEnd), 0);
    }

    void logout_data()
    {
        QTest::addColumn<bool>("disposed");
        QTest::newRow("mounted") << false;
        QTest::newRow("disposed: its button went with it") << true;
    }
    void logout()
    {
        QFETCH(bool, disposed);
        PreferencesStore& prefs = *env->prefs;
        // Gives each key a value, so the checks can tell what the sign-out removes from what it
        // leaves. The token text is only a marker that is compared later.
        prefs.setBool(prefkeys::isLoggedIn, true);
        prefs.setString(prefkeys::username, QStringLiteral("demo"));
        prefs.setInt(prefkeys::userId, 42);
        prefs.setString(prefkeys::token, QStringLiteral("sealed"));
        const auto token = ApiClient::authToken();

        auto owned = env->newState(fastTimings(), systemClock(), readyProbe());
        DashboardPageState& state = *owned;
        state.open();
        state.start();
        QTRY_VERIFY(state.isMining());
        QCOMPARE(trayStatusNotifier().value(), kStatusMining);
        if (disposed)
            state.dispose();

        state.logout();
        // A second store on the same file sees only what was written there, not what the first one
        // holds in memory.
        PreferencesStore reread(prefs.filePath()); // what reached the disk
        // The expected value is the disposed flag itself. A mounted page signs out and leaves
        // false, while logout() on a disposed page does nothing and true remains; the username
        // follows the same rule.
        QCOMPARE(reread.getBool(prefkeys::isLoggedIn), std::optional<bool>(disposed));
        QCOMPARE(reread.contains(prefkeys::username), disposed);
        // The user id, the stored token and the client's own token stay as they were in both rows.
        QCOMPARE(reread.getInt(prefkeys::userId), std::optional<qint64>(42));
        QCOMPARE(reread.getString(prefkeys::token), std::optional<QString>(QStringLiteral("sealed")));
        QCOMPARE(ApiClient::authToken(), token);
        QCOMPARE(env->signedOut, disposed ? 0 : 1);
        // The elapsed timer is gone either way, stopped by the sign-out in one row and by dispose
        // in the other.
        QVERIFY(!state.session().elapsedTimer());
        if (!disposed) {
            QCOMPARE(trayStatusNotifier().value(), kStatusIdle);
            // Sign-out sends no end request; the other session timers go when the route change disposes the page.
            QVERIFY(state.session().heartbeatTimer());
        }
        QCOMPARE(env->requestCount(kPathEnd), 0);
    }

    // A 401 on the page's profit or user record ends the sign-in, once per answer, and logs no error.
    void expiredTokenEndsTheSignIn()
    {
        auto owned = env->newState(fastTimings(), systemClock(), readyProbe());
        DashboardPageState& state = *owned;
        // Must come before open(), so that the first profit and user requests already meet the
        // 401.
        QVERIFY(env->sim.expireTokens());
        state.open();
        // Two, because the profit and the user record each get their own 401 and each one signals
        // the sign-out.
        QTRY_COMPARE(env->signedOut, 2);
        QCOMPARE(ApiClient::authToken(), std::nullopt);
        QCOMPARE(env->prefs->getBool(prefkeys::isLoggedIn), std::optional<bool>(false));
        // A 401 is still an answer and logs its status line, so this wait can finish.
        QTRY_VERIFY(allThreeAnswered());
        QVERIFY(env->log->startingWith(QStringLiteral("[")).filter(QStringLiteral(" error: ")).isEmpty());
        QVERIFY(!state.userInfo());
    }
};

// The guiless main creates a QCoreApplication, so the tests need no display, and what they use
// must not need a GUI application either. The moc include that follows is required because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestDashboardPageState)
#include "TestDashboardPageState.moc"
