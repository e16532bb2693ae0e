/*
 * Builds the environment that the dashboard tests run in. The constructor puts a preferences store
 * in a temporary folder and a sign-in over it. Before a test, reset() swaps the log capture,
 * restores process-wide values, points the client and the preferences instance at this environment
 * and signs in to the fake service. The log is null until reset() has run. Page states from
 * newState() share the one sign-in, and requestCount() reads what the service recorded.
 */
#include "DashboardFixture.h"

#include "common/Log.h"
#include "service/ApiClient.h"
#include "support/ProcessGlobals.h"

#include <QTest>

using namespace std::chrono_literals;

namespace quorix::test {

Timings fastTimings()
{
    Timings timings;
    timings.elapsedTick = 20ms;
    timings.heartbeat = 60ms;
    timings.profitRefresh = 150ms;
    timings.bannerTick = 20ms;
    // The carousel test expects this 7 in each animation request and another test expects a 20 ms
    // tick, so change both together with these values.
    timings.bannerAnimation = 7ms;
    timings.serviceWait = 100ms;
    timings.unknownStartHold = 500ms;
    return timings;
}

LogCapture::LogCapture()
{
    // The sink holds a raw this, so the object must stay where it is until its destructor clears
    // the sink.
    setLogSinkForTesting([this](const QString& line) { lines << line; });
}

LogCapture::~LogCapture()
{
    setLogSinkForTesting({});
}

QStringList LogCapture::startingWith(const QString& prefix) const
{
    QStringList matching;
    for (const QString& line : lines) {
        if (line.startsWith(prefix))
            matching << line;
    }
    return matching;
}

GpuData testGpu()
{
    return GpuData(QStringLiteral("NVIDIA GeForce RTX \"4090\""), QStringLiteral("NVIDIA"), QStringLiteral("551.86"),
                   QStringLiteral("24564 MiB"), QStringLiteral("AA-BB-CC-DD-EE-FF"));
}

DashboardPageState::GpuProbe readyProbe()
{
    return [] { return QtFuture::makeReadyFuture(testGpu()); };
}

DashboardPageState::GpuProbe failingProbe()
{
    return [] {
        return QtFuture::makeExceptionalFuture<GpuData>(std::make_exception_ptr(std::runtime_error("probe crashed")));
    };
}

DashboardEnv::DashboardEnv()
{
    prefs = std::make_unique<PreferencesStore>(prefsDir.filePath(QStringLiteral("prefs.json")));
    signIn = std::make_unique<SignIn>(*prefs);
    QObject::connect(signIn.get(), &SignIn::signedOut, signIn.get(), [this] { ++signedOut; });
}

DashboardEnv::~DashboardEnv()
{
    log.reset();
    resetProcessGlobals();
}

bool DashboardEnv::reset()
{
    // The old capture clears the sink when it goes, so it must go before the new one installs its own.
    log.reset();
    resetProcessGlobals();
    log = std::make_unique<LogCapture>();
    dialogs.dialogs.clear();
    setDialogHost(&dialogs);
    signedOut = 0;
    PreferencesStore::setInstanceForTesting(prefs.get());
    ApiClient::setBaseUrlForTesting(sim.baseUrl());
    if (!sim.isRunning() || !sim.reset())
        return false;
    const auto token = sim.signIn();
    // Set even when the sign-in gave no token, so the client then holds none and reset() returns
    // false.
    ApiClient::setAuthToken(token);
    return token.has_value();
}

std::unique_ptr<DashboardPageState>
DashboardEnv::newState(const Timings& timings, const WallClock& clock, DashboardPageState::GpuProbe probe)
{
    return std::make_unique<DashboardPageState>(*signIn, timings, clock, std::move(probe));
}

int DashboardEnv::requestCount(const QString& path)
{
    // A path ending in "/" names a family (heartbeat/CODE); any other path is matched exactly.
    int count = 0;
    for (const Json& record : sim.requests(path)) {
        // For kPathUser a record of the longer profit path under it is not counted, since the two
        // paths differ.
        if (path.endsWith(u'/') || toQString(record.value("path", std::string())) == path)
            ++count;
    }
    return count;
}

} // namespace quorix::test
