#pragma once

#include "common/Timings.h"
#include "hardware/GpuData.h"
#include "state/SignIn.h"
#include "storage/PreferencesStore.h"
#include "support/ServiceSim.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace quorix::bench {

// What the screenshot tool and the benchmark share: the fake service with a signed-in client, a
// throw-away preferences store, a wall clock they move by hand and the GPU the probe reports.
class Scene final
{
    Q_DISABLE_COPY_MOVE(Scene)
public:
    Scene();
    ~Scene();

    bool isReady() const { return _ready; }
    test::ServiceSim& sim() { return *_sim; }

    // Signs the client in (authToken set) or out.
    bool signIn();
    void signOut();
    // The sign-in's owner the pages are given.
    SignIn& signInOwner() { return *_signIn; }

    WallClock clock();
    void advanceClock(qint64 ms) { _now = _now.addMSecs(ms); }

    static GpuData gpu();
    // Processes events until the condition holds; false after timeoutMs. Tools only: tests use QTRY.
    static bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);

private:
    std::unique_ptr<test::ServiceSim> _sim;
    QTemporaryDir _dir;
    std::unique_ptr<PreferencesStore> _prefs;
    std::unique_ptr<SignIn> _signIn;
    QDateTime _now = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    bool _ready = false;
};

} // namespace quorix::bench
