/*
 * Checks the dashboard's state without a window: the texts of its dialogs, the values a new state
 * starts with, its timings, the growth of its retry waits and what disposing does. The fixture
 * keeps one preferences file in a temporary directory and one SignIn over it. Tests that need a
 * DashboardPageState build their own on the stack, so only the store and the sign-in are shared
 * between them.
 */
#include "state/BannerPageController.h"
#include "state/DashboardPageState.h"
#include "state/Dialogs.h"
#include "state/RentalSession.h"
#include "state/SignIn.h"
#include "storage/PreferencesStore.h"

#include <QPromise>
#include <QTemporaryDir>
#include <QTest>

using namespace quorix;

class TestDashboardUnit : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    // Members are built in the order they are declared: the directory gives the store its path and
    // the store is handed to the sign-in, so these three must stay in this order.
    PreferencesStore _store{_dir.filePath("prefs.json")};
    SignIn _signIn{_store};

private slots:
    void errorDialogCarriesTheMessage()
    {
        const DialogSpec dialog = errorDialog(QStringLiteral("Network error: connection refused"));
        QCOMPARE(dialog.kind, DialogSpec::Kind::Error);
        QCOMPARE(dialog.title, QStringLiteral("Error"));
        QCOMPARE(dialog.message, QStringLiteral("Network error: connection refused"));
        QCOMPARE(dialog.buttonText, QStringLiteral("Got it"));
    }

    void sessionEndedDialog_data()
    {
        QTest::addColumn<double>("profit");
        QTest::addColumn<QString>("message");
        QTest::newRow("one and a half") << 1.5 << "Session profit: R$1.50";
        QTest::newRow("nothing earned") << 0.0 << "Session profit: R$0.00";
        // A third decimal rounds up instead of being cut off: 10.049999 shows as 10.05, not 10.04.
        QTest::newRow("rounded to cents") << 10.049999 << "Session profit: R$10.05";
        QTest::newRow("no thousands separator") << 12345.0 << "Session profit: R$12345.00";
    }
    void sessionEndedDialog()
    {
        QFETCH(double, profit);
        QFETCH(QString, message);
        // The qualifier is needed: inside this slot the bare name finds the slot itself, which
        // hides the function of the same name in the namespace.
        const DialogSpec dialog = quorix::sessionEndedDialog(profit);
        QCOMPARE(dialog.kind, DialogSpec::Kind::Info);
        QCOMPARE(dialog.title, QStringLiteral("Session Ended"));
        QCOMPARE(dialog.message, message);
        QCOMPARE(dialog.buttonText, QStringLiteral("OK"));
    }

    void freshStateHoldsTheInitialValues()
    {
        // A probe whose future never finishes keeps isLoadingGpu() true for the whole test. The
        // promise is declared before the state, so it outlives the state that waits on it.
        QPromise<GpuData> neverProbed;
        DashboardPageState state(_signIn, {}, systemClock(), [&] { return neverProbed.future(); });
        QVERIFY(state.isMounted());
        QVERIFY(!state.gpuData());
        QVERIFY(!state.isMining());
        QVERIFY(state.isLoadingGpu());
        QVERIFY(!state.isStarting());
        QVERIFY(!state.isEnding());
        QCOMPARE(state.totalProfit(), 0.0);
        QCOMPARE(state.profitPerHour(), 0.0);
        const RentalSession& session = state.session();
        QVERIFY(!session.elapsedTimer() && !session.heartbeatTimer() && !session.profitTimer() && !state.bannerTimer());
        QVERIFY(!session.rentCode());
        QVERIFY(!session.sessionStart());
        QVERIFY(state.banners().isEmpty());
        QCOMPARE(state.bannerIndex(), 0);
        QVERIFY(state.bannerController());
        QVERIFY(!state.bannerController()->isDisposed());
        QVERIFY(!state.userInfo());
    }

    void productionTimings()
    {
        const DashboardPageState state(_signIn);
        // Turns each period into a plain millisecond count, so that both sides of QCOMPARE have
        // one type and a failure prints numbers.
        const auto ms = [](std::chrono::milliseconds period) { return qint64(period.count()); };
        QCOMPARE(ms(state.timings().elapsedTick), qint64(1000));
        QCOMPARE(ms(state.timings().heartbeat), qint64(180'000));
        QCOMPARE(ms(state.timings().profitRefresh), qint64(1'800'000));
        QCOMPARE(ms(state.timings().bannerTick), qint64(5000));
        QCOMPARE(ms(state.timings().bannerAnimation), qint64(400));
        QCOMPARE(ms(state.timings().serviceWait), qint64(10'000));
        QCOMPARE(ms(state.timings().unknownStartHold), qint64(300'000));
        QCOMPARE(ms(state.timings().loadRetryFirst), qint64(5000));
        QCOMPARE(ms(state.timings().loadRetryLongest), qint64(300'000));
        QCOMPARE(ms(state.timings().pictureRetryFirst), qint64(60'000));
        QCOMPARE(ms(state.timings().keyringPatience), qint64(60'000));
    }

    // The back-off's waits: from the first, doubling, never past the longest.
    void backOffDoublesUpToItsLongest()
    {
        using std::chrono::milliseconds;
        const milliseconds first(5000);
        const milliseconds longest(300'000);
        QList<qint64> waits;
        // Zero means nothing has been waited yet, and the first step from it gives `first`. Each
        // result is fed back in: 5000 doubles up to 160000, the next doubling would be 320000 and
        // is cut to 300000, and two more steps show that it stays there.
        milliseconds wait(0);
        for (int i = 0; i < 9; ++i)
            waits << (wait = nextBackOff(wait, first, longest)).count();
        QCOMPARE(waits, (QList<qint64>{5000, 10'000, 20'000, 40'000, 80'000, 160'000, 300'000, 300'000, 300'000}));
    }

    void disposeIsIdempotentAndDisposesTheController()
    {
        DashboardPageState state(_signIn);
        // The second call must do nothing harmful, and the state and its controller must still
        // answer questions after it.
        state.dispose();
        state.dispose();
        QVERIFY(!state.isMounted());
        QVERIFY(!state.session().isMounted());
        QVERIFY(state.bannerController()->isDisposed());
    }
};

QTEST_GUILESS_MAIN(TestDashboardUnit)
#include "TestDashboardUnit.moc"
