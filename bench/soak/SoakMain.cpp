// quorix-soak: one long rental session against the fake service, with millisecond timings, to show that
// a session costs nothing that grows: memory, descriptors, live objects, timers and HTTP clients are
// sampled before, every tenth of the way, after the end and after the page is gone.
//
//     quorix-soak [--ticks N] [--heartbeats N] [--refresh-ms MS] [--hidden]   (defaults: 100000, 10000, 100)
#include "LiveObjects.h"
#include "ProcessFigures.h"

#include "common/Log.h"
#include "common/Money.h"
#include "service/ApiClient.h"
#include "state/DashboardPageState.h"
#include "state/RentalSession.h"
#include "state/SignIn.h"
#include "state/TrayBridge.h"
#include "storage/PreferencesStore.h"
#include "support/ServiceSim.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

using namespace quorix;
using namespace quorix::soak;
using namespace std::chrono_literals;

namespace {

struct Counters
{
    qint64 ticks = 0;
    qint64 heartbeats = 0;
    qint64 refreshes = 0;
    qint64 renders = 0;
    qint64 logLines = 0;
};

class Report final
{
public:
    explicit Report(const Counters& counters)
        : _counters(counters)
    {
        _clock.start();
        std::printf("%-10s %8s %8s %7s %9s %9s %9s %5s %8s %7s %6s %8s\n", "phase", "seconds", "ticks", "beats",
                    "refreshes", "rss_KiB", "heap_KiB", "fds", "qobjects", "qtimers", "calls", "sockets");
    }

    void sample(const char* phase)
    {
        const LiveObjects::Counts live = LiveObjects::count();
        std::printf("%-10s %8.1f %8lld %7lld %9lld %9lld %9lld %5d %8lld %7lld %6lld %8lld\n", phase,
                    static_cast<double>(_clock.elapsed()) / 1000.0, static_cast<long long>(_counters.ticks),
                    static_cast<long long>(_counters.heartbeats), static_cast<long long>(_counters.refreshes),
                    static_cast<long long>(residentKiB()), static_cast<long long>(heapInUseKiB()), openDescriptors(),
                    static_cast<long long>(live.objects), static_cast<long long>(live.timers),
                    static_cast<long long>(live.httpCalls), static_cast<long long>(live.sockets));
        std::fflush(stdout);
    }

private:
    const Counters& _counters;
    QElapsedTimer _clock;
};

// A harness may wait in a local loop; the product never does. The loop sleeps in the event dispatcher,
// so the session's timers fire on time meanwhile.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5ms);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeout, &loop, [&] { loop.exit(1); });
    poll.start();
    return loop.exec() == 0;
}

int fail(const QString& why)
{
    std::fprintf(stderr, "quorix-soak: %s\n", qPrintable(why));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    LiveObjects::install(); // before the first QObject
    QCoreApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Runs one long rental session against the fake service."));
    parser.addHelpOption();
    const QCommandLineOption ticksOption(QStringLiteral("ticks"), QStringLiteral("Running-profit ticks."),
                                         QStringLiteral("N"), QStringLiteral("100000"));
    const QCommandLineOption beatsOption(QStringLiteral("heartbeats"), QStringLiteral("Heartbeats."),
                                         QStringLiteral("N"), QStringLiteral("10000"));
    const QCommandLineOption refreshOption(QStringLiteral("refresh-ms"), QStringLiteral("Profit refresh period."),
                                           QStringLiteral("ms"), QStringLiteral("100"));
    const QCommandLineOption hiddenOption(
        QStringLiteral("hidden"), QStringLiteral("The window out of sight: the carousel still, nothing drawn."));
    parser.addOptions({ticksOption, beatsOption, refreshOption, hiddenOption});
    parser.process(app);
    const bool hidden = parser.isSet(hiddenOption);
    const qint64 wantedTicks = parser.value(ticksOption).toLongLong();
    const qint64 wantedBeats = parser.value(beatsOption).toLongLong();
    if (wantedTicks < 10 || wantedBeats < 1 || wantedTicks < wantedBeats)
        return fail(QStringLiteral("need at least 10 ticks, 1 heartbeat, and no more heartbeats than ticks"));

    Counters counters;
    // The service calls' own log lines are counted, not printed: standard output is the report.
    setLogSinkForTesting([&counters](const QString&) { ++counters.logLines; });

    test::ServiceSim sim;
    if (!sim.isRunning())
        return fail(sim.errorString());
    ApiClient::setBaseUrlForTesting(sim.baseUrl());
    const auto token = sim.signIn();
    if (!token)
        return fail(QStringLiteral("cannot sign in to the fake service"));
    ApiClient::setAuthToken(token);

    // One tick a millisecond and the heartbeat at the ratio asked for; the refresh and carousel in proportion.
    Timings timings;
    timings.elapsedTick = 1ms;
    timings.heartbeat = std::chrono::milliseconds(wantedTicks / wantedBeats);
    timings.profitRefresh = std::chrono::milliseconds(qMax(1LL, parser.value(refreshOption).toLongLong()));
    timings.bannerTick = 50ms;
    timings.bannerAnimation = 1ms;
    // The clock moves a second per reading, so every tick computes a new total and the tray follows.
    const QDateTime epoch = QDateTime::currentDateTimeUtc();
    qint64 readings = 0;
    const WallClock clock = [&] { return epoch.addSecs(readings++); };
    const auto probe = [] {
        return QtFuture::makeReadyFuture(GpuData(QStringLiteral("NVIDIA GeForce RTX 4090"), QStringLiteral("NVIDIA"),
                                                 QStringLiteral("551.86"), QStringLiteral("24564 MiB"),
                                                 QStringLiteral("AA-BB-CC-DD-EE-FF")));
    };

    Report report(counters);
    QTemporaryDir prefsDir;
    PreferencesStore prefs(prefsDir.filePath(QStringLiteral("prefs.json")));
    SignIn signIn(prefs);
    auto state = std::make_unique<DashboardPageState>(signIn, timings, clock, probe);
    // As the page tells its state when the window is hidden to the tray.
    if (hidden)
        state->setOnScreen(false);
    const RentalSession& session = state->session();

    // Stand-ins for the screen and the tray: each reads what it would show on every change.
    QObject listeners;
    QString shown;
    bool counting = false;
    QObject::connect(&trayProfitNotifier(), &DoubleNotifier::changed, &listeners,
                     [&] { shown = QStringLiteral("Profit: ") + formatMoney(trayProfitNotifier().value()); });
    QObject::connect(state.get(), &DashboardPageState::changed, &listeners, [&] {
        ++counters.renders;
        // A screen out of sight draws nothing (the tray still shows the profit).
        if (!hidden)
            shown = formatMoney(state->totalProfit());
        // The session's timers exist from the start's last update on: count every firing from there.
        if (session.heartbeatTimer() && !counting) {
            counting = true;
            QObject::connect(session.elapsedTimer(), &QTimer::timeout, &listeners, [&] {
                if (++counters.ticks % (wantedTicks / 10) == 0 && counters.ticks <= wantedTicks) {
                    const QByteArray phase = QByteArray::number(counters.ticks * 100 / wantedTicks) + '%';
                    report.sample(phase.constData());
                }
            });
            QObject::connect(session.heartbeatTimer(), &QTimer::timeout, &listeners, [&] { ++counters.heartbeats; });
            QObject::connect(session.profitTimer(), &QTimer::timeout, &listeners, [&] { ++counters.refreshes; });
        }
    });

    state->open();
    if (!waitUntil(
            [&] {
                return state->userInfo() && !state->banners().isEmpty() && counters.logLines >= 9 &&
                       LiveObjects::count().httpCalls == 0;
            },
            10s))
        return fail(QStringLiteral("the page's loads did not complete"));
    report.sample("before");

    state->start();
    if (!waitUntil([&] { return state->isMining(); }, 10s))
        return fail(QStringLiteral("the session did not start"));
    const QString code = session.rentCode().value_or(QString());
    if (!waitUntil([&] { return counters.ticks >= wantedTicks && counters.heartbeats >= wantedBeats; }, 60min))
        return fail(QStringLiteral("the session did not reach its tick and heartbeat counts"));

    state->end();
    if (!waitUntil([&] { return !state->isMining() && !state->isEnding(); }, 30s))
        return fail(QStringLiteral("the session did not end"));
    // Heartbeats and refreshes still in flight finish on their own; give them time, then look.
    waitUntil([] { return LiveObjects::count().httpCalls == 0; }, 10s);
    report.sample("ended");

    state.reset();
    waitUntil([] { return LiveObjects::count().httpCalls == 0; }, 10s);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    report.sample("disposed");

    // The service's own count of the heartbeats it accepted for this session (its request record keeps
    // only the newest entries, its session record keeps them all). Those still in flight when the end
    // was answered are refused as late, so the two counts may differ by those few.
    qint64 accepted = -1;
    for (const Json& session : sim.sessions()) {
        if (toQString(session.value("code", std::string())) == code && session.value("heartbeats", Json()).is_array())
            accepted = static_cast<qint64>(session["heartbeats"].size());
    }
    const LiveObjects::Counts left = LiveObjects::count();
    std::printf("\nticks %lld, heartbeats %lld (service accepted %lld), profit refreshes %lld, state updates %lld, "
                "service log lines %lld, last shown \"%s\"\n",
                static_cast<long long>(counters.ticks), static_cast<long long>(counters.heartbeats),
                static_cast<long long>(accepted), static_cast<long long>(counters.refreshes),
                static_cast<long long>(counters.renders), static_cast<long long>(counters.logLines), qPrintable(shown));
    setLogSinkForTesting({});
    return accepted >= wantedBeats && left.timers == 0 && left.httpCalls == 0 ? 0 : 1;
}
