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

    bool isReady() const { return m_ready; }
    test::ServiceSim& sim() { return *m_sim; }

    // Signs the client in (authToken set) or out.
    bool signIn();
    void signOut();
    // The sign-in's owner the pages are given.
    SignIn& signInOwner() { return *m_signIn; }

    WallClock clock();
    void advanceClock(qint64 ms) { m_now = m_now.addMSecs(ms); }

    static GpuData gpu();
    // Processes events until the condition holds; false after timeoutMs. Tools only: tests use QTRY.
    static bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);

private:
    std::unique_ptr<test::ServiceSim> m_sim;
    QTemporaryDir m_dir;
    std::unique_ptr<PreferencesStore> m_prefs;
    std::unique_ptr<SignIn> m_signIn;
    QDateTime m_now = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    bool m_ready = false;
};

} // namespace quorix::bench
