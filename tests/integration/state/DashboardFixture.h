#pragma once

#include "common/Timings.h"
#include "state/DashboardPageState.h"
#include "state/SignIn.h"
#include "storage/PreferencesStore.h"
#include "support/RecordingDialogHost.h"
#include "support/ServiceSim.h"

#include <QList>
#include <QPromise>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace quorix::test {

// Periods short enough to run whole sessions in a test, far enough apart to tell the timers apart.
Timings fastTimings();

// A wall clock the test moves by hand.
class FakeClock final
{
public:
    QDateTime now = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    WallClock clock()
    {
        return [this] { return now; };
    }
    void advance(qint64 ms) { now = now.addMSecs(ms); }
};

// Captures the program's log lines for the life of the object.
class LogCapture final
{
    Q_DISABLE_COPY_MOVE(LogCapture)
public:
    LogCapture();
    ~LogCapture();
    QStringList lines;
    QStringList startingWith(const QString& prefix) const;
};

// The GPU the tests' probes report.
GpuData testGpu();
DashboardPageState::GpuProbe readyProbe();
DashboardPageState::GpuProbe failingProbe();

// What every dashboard test needs: the fake service with a signed-in client, a dialog host, a log
// capture, a preferences store in a temporary folder with the sign-in's owner over it, and the
// process-wide values back at their start.
class DashboardEnv final
{
    Q_DISABLE_COPY_MOVE(DashboardEnv)
public:
    DashboardEnv();
    ~DashboardEnv();

    // Call at the start of every test function: clean sim, fresh sign-in, tray reset.
    bool reset();
    int requestCount(const QString& path);
    // A page state over this environment's sign-in.
    std::unique_ptr<DashboardPageState>
    newState(const Timings& timings, const WallClock& clock, DashboardPageState::GpuProbe probe);

    ServiceSim sim;
    RecordingDialogHost dialogs;
    std::unique_ptr<LogCapture> log;
    QTemporaryDir prefsDir;
    std::unique_ptr<PreferencesStore> prefs;
    std::unique_ptr<SignIn> signIn;
    // Sign-outs and expiries the shell would follow to the login screen.
    int signedOut = 0;
};

inline const QString kPathProfit = QStringLiteral("/malls/system/biz/user/profit/8088");
inline const QString kPathUser = QStringLiteral("/malls/system/biz/user");
inline const QString kPathBanner = QStringLiteral("/malls/sz-banner");
inline const QString kPathStart = QStringLiteral("/malls/calc/rent/biz/start");
inline const QString kPathHeartbeat = QStringLiteral("/malls/calc/rent/biz/heartbeat/");
inline const QString kPathEnd = QStringLiteral("/malls/calc/rent/biz/end/");

} // namespace quorix::test
