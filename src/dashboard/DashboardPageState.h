#pragma once

#include "common/Json.h"
#include "common/Navigator.h"
#include "common/Timings.h"
#include "hardware/GpuData.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>

#include <functional>
#include <optional>

class QTimer;

namespace quorix {

class BannerPageController;

// The dashboard's state holder: everything the dashboard knows, its loads, the banner carousel tick,
// sign-out and the rental session controller. No widgets: the page draws it on every changed().
// "Mounted" means: this object exists and dispose() has not run. Every continuation checks that
// through a guarded pointer, so results that arrive after disposal or destruction are dropped.
class DashboardPageState final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DashboardPageState)
public:
    using GpuProbe = std::function<QFuture<GpuData>()>;

    explicit DashboardPageState(Timings timings = {},
                                WallClock clock = systemClock(),
                                GpuProbe probe = &GpuData::fetch,
                                QObject* parent = nullptr);
    ~DashboardPageState() override;

    // Page start: the four loads at once, then the tray hooks.
    void start();
    // Page end: timers cancelled in order, the page controller disposed, the tray hooks cleared.
    // Idempotent; the destructor runs it.
    void dispose();
    bool isMounted() const { return m_mounted; }

    // Loading (not waited for by their callers; the returned future completes when the load is over).
    QFuture<void> _loadGpuInfo();
    QFuture<void> _loadProfit();
    QFuture<void> _loadBanners();
    QFuture<void> _loadUserInfo();
    void carouselTick();
    QFuture<void> _logout();

    // Rental session controller.
    QFuture<void> _start();
    QFuture<void> _end();
    void _showErrorDialog(const QString& message);

    // The banner view's page-changed report: one state update of _bannerIndex.
    void setBannerIndex(int index);

    // Read access for the screen.
    const std::optional<GpuData>& gpuData() const { return _gpuData; }
    bool isMining() const { return _isMining; }
    bool isLoadingGpu() const { return _isLoadingGpu; }
    bool isStarting() const { return _isStarting; }
    bool isEnding() const { return _isEnding; }
    double totalProfit() const { return _totalProfit; }
    double profitPerHour() const { return _profitPerHour; }
    const std::optional<QString>& rentCode() const { return _rentCode; }
    const std::optional<QDateTime>& sessionStart() const { return _sessionStart; }
    const QList<Json>& banners() const { return _banners; }
    int bannerIndex() const { return _bannerIndex; }
    BannerPageController* bannerController() const { return _bannerController; }
    const std::optional<Json>& userInfo() const { return _userInfo; }
    const Timings& timings() const { return m_timings; }
    // The start answer's total, captured once per session; every running-profit tick counts from it.
    double sessionBaseTotal() const { return m_sessionBaseTotal; }

    // Timers, for tests and the soak harness: null when none exists.
    QTimer* elapsedTimer() const { return _elapsedTimer; }
    QTimer* heartbeatTimer() const { return _heartbeatTimer; }
    QTimer* profitTimer() const { return _profitTimer; }
    QTimer* bannerTimer() const { return _bannerTimer; }

signals:
    // One state update happened; the screen re-reads what it shows.
    void changed();
    // A dialog for the page's own context, when no navigator is mounted.
    void dialogRequested(const quorix::DialogSpec& dialog);

private:
    void update(const std::function<void()>& change);
    void showDialog(const DialogSpec& dialog);
    QTimer* makePeriodicTimer(std::chrono::milliseconds period, void (DashboardPageState::*tick)());
    static void cancelTimer(QTimer*& timer);
    void cancelSessionTimers();
    void installTrayHooks();
    void clearTrayHooks();

    // The controller's steps between two waits (SessionController.cpp).
    void applyStartAnswer(const Json& answer);
    void applyEndAnswer(const Json& answer);
    void dropSessionLocally();
    void startSessionTimers();
    void runningProfitTick();
    void heartbeatTick();
    void profitTick();

    // Fields in the order the dashboard defines them.
    std::optional<GpuData> _gpuData;
    bool _isMining = false;
    bool _isLoadingGpu = true;
    bool _isStarting = false;
    bool _isEnding = false;
    double _totalProfit = 0.0;
    double _profitPerHour = 0.0;
    QTimer* _elapsedTimer = nullptr;
    QTimer* _heartbeatTimer = nullptr;
    QTimer* _profitTimer = nullptr;
    std::optional<QString> _rentCode;
    std::optional<QDateTime> _sessionStart;
    QList<Json> _banners;
    int _bannerIndex = 0;
    BannerPageController* _bannerController = nullptr;
    QTimer* _bannerTimer = nullptr;
    std::optional<Json> _userInfo;

    double m_sessionBaseTotal = 0.0;
    bool m_mounted = true;
    Timings m_timings;
    WallClock m_clock;
    GpuProbe m_probe;
};

} // namespace quorix
