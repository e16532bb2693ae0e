// What the network's return brings the dashboard's loads and the picture store, against the fake
// service: a return after an outage is tried at once, and a network that comes and goes costs one round
// of tries per step of the back-off, not one per return.
#include "DashboardFixture.h"

#include "service/NetworkWatch.h"
#include "state/ImageStore.h"

#include <QFuture>
#include <QLoggingCategory>
#include <QTest>
#include <QTimer>

using namespace quorix;
using namespace quorix::test;
using namespace std::chrono_literals;

class TestNetworkReturn : public QObject
{
    Q_OBJECT

    std::unique_ptr<DashboardEnv> env;

    // The network goes away and comes back `times` times, one every 2 ms, with the event loop running in
    // between (so each return finds what the last one started over).
    void flap(int times)
    {
        int left = times;
        QTimer flapping;
        flapping.setTimerType(Qt::PreciseTimer);
        connect(&flapping, &QTimer::timeout, this, [&] {
            NetworkWatch::instance().announceOnlineForTesting();
            if (--left == 0)
                flapping.stop();
        });
        flapping.start(2);
        QTRY_VERIFY_WITH_TIMEOUT(left == 0, 20000);
    }
    int loadRequests(const QString& path) { return env->requestCount(path); }
    bool eachLoadAsked(int times)
    {
        return loadRequests(kPathProfit) == times && loadRequests(kPathUser) == times &&
               loadRequests(kPathBanner) == times;
    }

private slots:
    void initTestCase()
    {
        // Hundreds of returns: the watch's lines on standard error are not what is tested here.
        QLoggingCategory::setFilterRules(QStringLiteral("quorix.network.info=false"));
        env = std::make_unique<DashboardEnv>();
        QVERIFY2(env->sim.isRunning(), qPrintable(env->sim.errorString()));
    }
    void init()
    {
        QVERIFY(env->reset());
        // Every return reaches the listeners: what is tested here is what they make of it.
        NetworkWatch::instance().setReportGapForTesting(0ms);
    }
    void cleanupTestCase() { env.reset(); }

    // The loads fail (the service drops every connection) and the back-off's step is an hour: only the
    // network's return can bring a round forward, and a hundred returns bring one.
    void flappingNetworkBringsOneRoundPerStep_data()
    {
        QTest::addColumn<int>("firstStepMs");
        QTest::newRow("an hour's step: one round") << 3'600'000;
        QTest::newRow("a short first step: its end lets the next return bring one more") << 150;
    }
    void flappingNetworkBringsOneRoundPerStep()
    {
        QFETCH(int, firstStepMs);
        for (const char* endpoint : {"profit", "user", "banner"})
            QVERIFY(env->sim.setFault(QString::fromLatin1(endpoint), SimFault::drop()));
        Timings timings = fastTimings();
        timings.loadRetryFirst = std::chrono::milliseconds(firstStepMs);
        timings.loadRetryLongest = 1h; // the second step is twice the first
        auto state = env->newState(timings, systemClock(), readyProbe());
        state->open();
        QTRY_VERIFY(env->log->startingWith(QStringLiteral("[BANNER] error: ")).size() == 1 &&
                    env->log->startingWith(QStringLiteral("[PROFIT] error: ")).size() == 1 &&
                    env->log->startingWith(QStringLiteral("[USER_INFO] error: ")).size() == 1);
        QVERIFY(eachLoadAsked(1));

        if (firstStepMs > 60'000) {
            flap(100);
            // The first return ran the step's round; its failures wait for the next step, an hour away.
            QTRY_VERIFY(eachLoadAsked(2));
            flap(50);
            QVERIFY2(eachLoadAsked(2), qPrintable(QStringLiteral("profit %1, user %2, banner %3")
                                                      .arg(loadRequests(kPathProfit))
                                                      .arg(loadRequests(kPathUser))
                                                      .arg(loadRequests(kPathBanner))));
        } else {
            // The network keeps coming and going until the second step has had its round too.
            int flaps = 0;
            QTimer flapping;
            connect(&flapping, &QTimer::timeout, this, [&] {
                ++flaps;
                NetworkWatch::instance().announceOnlineForTesting();
            });
            flapping.start(2);
            QTRY_VERIFY_WITH_TIMEOUT(eachLoadAsked(3), 20000);
            flapping.stop();
            // Three rounds (the first, the first step's and the second step's, each brought forward by a
            // return) over many more returns; a round per return would have made them in two or three.
            QVERIFY2(flaps > 5, qPrintable(QString::number(flaps)));
        }
        // Still quiet: one error line each for the whole run, no dialog.
        QCOMPARE(env->log->startingWith(QStringLiteral("[BANNER] error: ")).size(), 1);
        QVERIFY(env->dialogs.dialogs.isEmpty());
    }

    // The picture store: a failed transfer is fetched again at the network's return, once per step of its
    // back-off however often the network returns.
    void flappingNetworkFetchesAPictureOncePerStep_data() { flappingNetworkBringsOneRoundPerStep_data(); }
    void flappingNetworkFetchesAPictureOncePerStep()
    {
        QFETCH(int, firstStepMs);
        QVERIFY(env->sim.setFault(QStringLiteral("image"), SimFault::drop()));
        ImageStore& store = ImageStore::instance();
        store.setRetryPeriods(std::chrono::milliseconds(firstStepMs), 1h);
        const QString address = env->sim.origin() + QStringLiteral("/static/avatar.png");
        const auto fetches = [&] { return env->sim.requests(QStringLiteral("/static/avatar.png")).size(); };
        // Whoever shows the picture asks for it again when it is due, as the screens' picture slot does.
        QFuture<QByteArray> latest = store.load(address);
        QObject context;
        connect(&store, &ImageStore::retryDue, &context, [&](const QString& url) {
            if (url == address)
                latest = store.load(address);
        });
        QTRY_VERIFY(store.hasFailed(address));
        QCOMPARE(fetches(), 1);

        if (firstStepMs > 60'000) {
            flap(100);
            QTRY_COMPARE(fetches(), 2);
            QTRY_VERIFY(store.hasFailed(address));
            flap(50);
            QCOMPARE(fetches(), 2);
        } else {
            int flaps = 0;
            QTimer flapping;
            connect(&flapping, &QTimer::timeout, this, [&] {
                ++flaps;
                NetworkWatch::instance().announceOnlineForTesting();
            });
            flapping.start(2);
            QTRY_VERIFY_WITH_TIMEOUT(fetches() == 3, 20000);
            flapping.stop();
            QVERIFY2(flaps > 5, qPrintable(QString::number(flaps)));
        }
    }
};

QTEST_GUILESS_MAIN(TestNetworkReturn)
#include "TestNetworkReturn.moc"
