/*
 * Puts the process-wide state that dashboard tests depend on into a known condition: preferences
 * in a temporary folder, the API client aimed at the simulated server, the navigator, the tray
 * hooks and the log sink. The constructor sets what lasts as long as the environment, and reset()
 * renews the rest and signs in. The destructor takes the global pointers away again, since they
 * point at members that are about to go.
 */
#include "DashboardFixture.h"

#include "common/Log.h"
#include "common/TrayBridge.h"
#include "service/ApiClient.h"

#include <QTest>

using namespace std::chrono_literals;

namespace quorix::test {

// Short periods that keep their order: within one 150 ms profit refresh, heartbeats fall due at 60
// and 120 ms.
Timings fastTimings()
{
    Timings timings;
    timings.elapsedTick = 20ms;
    timings.heartbeat = 60ms;
    timings.profitRefresh = 150ms;
    timings.bannerTick = 20ms;
    timings.bannerAnimation = 7ms;
    return timings;
}

LogCapture::LogCapture()
{
    // The sink holds a bare pointer to this object, so the capture must stay at one address until
    // its destructor clears the sink.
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

// The future is finished from the start, and asking it for its result rethrows the runtime_error.
DashboardPageState::GpuProbe failingProbe()
{
    return [] {
        return QtFuture::makeExceptionalFuture<GpuData>(std::make_exception_ptr(std::runtime_error("probe crashed")));
    };
}

DashboardEnv::DashboardEnv()
{
    prefs = std::make_unique<PreferencesStore>(prefsDir.filePath(QStringLiteral("prefs.json")));
    PreferencesStore::setInstanceForTesting(prefs.get());
    ApiClient::setBaseUrlForTesting(sim.baseUrl());
}

DashboardEnv::~DashboardEnv()
{
    log.reset();
    setNavigatorKey(nullptr);
    onTrayStart() = nullptr;
    onTrayEnd() = nullptr;
    ApiClient::setAuthToken(std::nullopt);
    ApiClient::setBaseUrlForTesting({});
    PreferencesStore::setInstanceForTesting(nullptr);
}

bool DashboardEnv::reset()
{
    log.reset(); // the old capture's destructor clears the sink: it must go first
    // The old capture clears the sink when it goes, so it must go before the new one installs its own.
    log.reset();
    log = std::make_unique<LogCapture>();
    navigator.routes.clear();
    navigator.dialogs.clear();
    setNavigatorKey(&navigator);
    onTrayStart() = nullptr;
    onTrayEnd() = nullptr;
    trayStatusNotifier().setValue(kStatusIdle);
    trayProfitNotifier().setValue(0.0);
    // Returns before the token is touched, so a false result from here leaves the client's earlier
    // token in place.
    if (!sim.isRunning() || !sim.reset())
        return false;
    const auto token = sim.signIn();
    ApiClient::setAuthToken(token);
    return token.has_value();
}

int DashboardEnv::requestCount(const QString& path)
{
    // A path ending in "/" names a family (heartbeat/CODE); any other path is matched exactly.
    int count = 0;
    // A record without a path reads as an empty string and so matches no exact path.
    for (const Json& record : sim.requests(path)) {
        if (path.endsWith(u'/') || toQString(record.value("path", std::string())) == path)
            ++count;
    }
    return count;
}

} // namespace quorix::test
