#pragma once

#include "common/DialogHost.h"
#include "common/Timings.h"
#include "hardware/GpuData.h"
#include "service/Records.h"
#include "state/AutoRentStatus.h"
#include "state/RentalState.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QTimer;
class TestDashboardPageState;

namespace quorix {

class ApiError;
class BannerPageController;
class RentalSession;
class SignIn;

// The dashboard's state holder: what the dashboard knows, its four loads, the banner carousel tick,
// sign-out, and the rental session it holds. No widgets: the page draws it on every changed().
// "Mounted" means this object exists and dispose() has not run; answers that arrive after that
// change nothing.
class DashboardPageState final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DashboardPageState)
public:
    // The probe: a record, or a failure (ToolError; anything else counts as one), after which the card
    // stops loading and shows no adapter.
    using GpuProbe = std::function<QFuture<GpuData>()>;

    explicit DashboardPageState(SignIn& signIn,
                                Timings timings = {},
                                WallClock clock = systemClock(),
                                GpuProbe probe = &GpuData::fetch,
                                QObject* parent = nullptr);
    ~DashboardPageState() override;

    // Page start: the four loads at once (the profit and the user record wait while the sign-in's
    // token is still locked in the keyring, as do STARTs), then the tray's Start and Stop are this page's. The
    // service's loads that fail are tried again: after a back-off (timings.loadRetryFirst doubling up
    // to loadRetryLongest) and at once when the network comes back (NetworkWatch); meanwhile the tray
    // says the service is unreachable.
    void open();
    // Page end: the timers cancelled, the page controller disposed, the tray let go. Idempotent; the
    // destructor runs it.
    void dispose();
    bool isMounted() const { return _mounted; }

    // Loads (not waited for by their callers; each future completes when the load is over).
    QFuture<void> loadGpuInfo();
    QFuture<void> loadProfit();
    QFuture<void> loadBanners();
    QFuture<void> loadUserInfo();
    // Sign-out: the running-profit tick stops, the tray shows IDLE, and the sign-in's owner signs out.
    void logout();

    // The session's START and END, as the screen, the tray and automatic renting ask for them.
    QFuture<void> start(SessionOrigin origin = SessionOrigin::Owner);
    QFuture<void> end(SessionOrigin origin = SessionOrigin::Owner);

    // The banner view's page-changed report: one state update of the banner index.
    void setBannerIndex(int index);
    // Whether the screen is in sight (not hidden to the tray, not minimised). The carousel turns only
    // then: out of sight its tick is stopped, not skipped, so it wakes nothing; back in sight it starts
    // a whole period afresh. The session's running total ticks at the tray's pace out of sight
    // (RentalSession::setOnScreen). In sight until told otherwise.
    void setOnScreen(bool onScreen);
    bool isOnScreen() const;

    const std::optional<GpuData>& gpuData() const { return _gpuData; }
    bool isLoadingGpu() const { return _isLoadingGpu; }
    double totalProfit() const { return _totalProfit; }
    const QList<Banner>& banners() const { return _banners; }
    int bannerIndex() const { return _bannerIndex; }
    BannerPageController* bannerController() const { return _bannerController; }
    const std::optional<UserRecord>& userInfo() const { return _userInfo; }
    const Timings& timings() const { return _timings; }
    RentalSession& session() const { return *_session; }
    // The session's figures, as the screen reads them.
    bool isMining() const;
    bool isStarting() const;
    bool isEnding() const;
    // A START or END has waited past the service-wait period: the screen says it still waits.
    bool isWaitingForService() const;
    double profitPerHour() const;
    // The sign-in's token waits for the keyring to be unlocked: the screen says so, and nothing that
    // needs the token is sent meanwhile.
    bool isWaitingForKeyring() const;
    // No non-empty token is held (waiting for the keyring among the reasons): nothing needing it goes out.
    bool holdsNoToken() const;
    // What automatic renting is doing, for the line under the status (Kind::Off: no line).
    const AutoRentStatus& autoRentStatus() const;
    // The last session automatic renting ended on this page: how long it ran and what it earned. The line
    // under the status tells it until a session starts again.
    struct AwayRental
    {
        qint64 seconds = 0;
        double profit = 0.0;
    };
    const std::optional<AwayRental>& lastAwayRental() const { return _lastAwayRental; }

    QTimer* bannerTimer() const { return _bannerTimer; }

signals:
    // One state update happened; the screen re-reads what it shows.
    void changed();
    // A dialog for the page's own context, when no dialog host is mounted.
    void dialogRequested(const quorix::DialogSpec& dialog);

private:
    friend class ::TestDashboardPageState; // drives the carousel tick by hand

    // The service's loads that are tried again when they fail (bits of _failedLoads).
    enum RetriedLoad : unsigned { kProfitLoad = 1U, kBannerLoad = 2U, kUserLoad = 4U };

    void update(const std::function<void()>& change);
    // A retried load's outcome: a success ends its run of failures; a failure other than a 401 is
    // logged once per run and tried again after the back-off, or when the network comes back.
    void loadSucceeded(RetriedLoad load);
    static void loadFailed(DashboardPageState* self,
                           RetriedLoad load,
                           const ApiError& error,
                           const QString& tag,
                           const QPointer<SignIn>& signIn);
    // The back-off goes in steps: each waits its period (doubling from step to step) and ends with one
    // round of the loads that failed, unless the network's return ran that round earlier.
    void retryLater(RetriedLoad load);
    void startRetryStep();
    void retryStepEnded();
    void retryFailedLoads();
    void networkCameBack();
    void showDialog(const DialogSpec& dialog);
    void carouselTick();
    void setTotal(double total);
    void sessionEstimated(double total);

    SignIn& _signIn;
    Timings _timings;
    GpuProbe _probe;
    bool _mounted = true;

    std::optional<GpuData> _gpuData;
    bool _isLoadingGpu = true;
    double _totalProfit = 0.0;
    QList<Banner> _banners;
    int _bannerIndex = 0;
    BannerPageController* _bannerController;
    QTimer* _bannerTimer = nullptr;
    std::optional<UserRecord> _userInfo;
    RentalSession* _session;
    unsigned _failedLoads = 0;  // waiting to be tried again
    unsigned _failingLoads = 0; // failed on their last try: their next failure is not logged
    std::chrono::milliseconds _retryWait{0}; // the period of the step under way, or of the last one
    QTimer* _retryTimer = nullptr;            // the end of the step under way
    bool _retryRoundRun = false;              // the step's round ran early, when the network came back
    std::optional<AwayRental> _lastAwayRental;
};

} // namespace quorix
