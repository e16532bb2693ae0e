#include "state/DashboardPageState.h"

#include "common/Log.h"
#include "hardware/ToolError.h"
#include "service/ApiClient.h"
#include "service/NetworkWatch.h"
#include "state/AutoRenter.h"
#include "state/BannerPageController.h"
#include "state/Continuation.h"
#include "state/EarningsRecorder.h"
#include "state/PeriodicTimer.h"
#include "state/RentalSession.h"
#include "state/SignIn.h"
#include "state/TrayBridge.h"

#include <QPointer>
#include <QTimer>

namespace quorix {

DashboardPageState::DashboardPageState(
    SignIn& signIn, Timings timings, WallClock clock, GpuProbe probe, QObject* parent)
    : QObject(parent)
    , _signIn(signIn)
    , _timings(timings)
    , _probe(std::move(probe))
    , _bannerController(new BannerPageController(this))
    , _session(new RentalSession(timings, std::move(clock), this))
{
    // The session's updates are this state's updates; its total is the one the page shows.
    connect(_session, &RentalSession::changed, this, &DashboardPageState::changed);
    connect(_session, &RentalSession::totalEstimated, this, &DashboardPageState::sessionEstimated);
    connect(_session, &RentalSession::profitRefreshWanted, this, [this] { loadProfit(); });
    connect(_session, &RentalSession::dialogRequested, this, &DashboardPageState::showDialog);
    connect(_session, &RentalSession::endedAutomatically, this, [this](qint64 seconds, double profit) {
        update([&] { _lastAwayRental = AwayRental{seconds, profit}; });
    });
}

DashboardPageState::~DashboardPageState()
{
    dispose();
}

void DashboardPageState::update(const std::function<void()>& change)
{
    change();
    emit changed();
}

void DashboardPageState::open()
{
    // A session that a program stopped without a word (a crash, a power loss) left open is closed in the
    // ledger before this page writes anything of its own: the ledger's writer keeps the order.
    if (const std::optional<qint64> account = earnings::signedInAccount())
        earnings::closeInterruptedSession(*account, _timings.heartbeat, _session->now());
    loadGpuInfo();
    // The profit and the user record wait while the token is locked in the keyring (they load nothing
    // then); they go once it opens.
    loadProfit();
    loadBanners();
    loadUserInfo();
    connect(&_signIn, &SignIn::tokenRestored, this, [this] {
        if (!_mounted)
            return;
        emit changed(); // the keyring's notice goes
        loadProfit();
        loadUserInfo();
    });
    connect(&NetworkWatch::instance(), &NetworkWatch::online, this, &DashboardPageState::networkCameBack);
    // The tray's Start and Stop (and automatic renting's) reach this page until it is disposed, and so
    // does the machine's waking up.
    TrayBridge& tray = TrayBridge::instance();
    connect(&tray, &TrayBridge::startRequested, this, [this](SessionOrigin origin) { start(origin); });
    connect(&tray, &TrayBridge::endRequested, this, [this](SessionOrigin origin) { end(origin); });
    connect(&tray, &TrayBridge::machineResumed, this, [this] { _session->machineResumed(); });
    // The line under the status follows what automatic renting does.
    connect(&tray, &TrayBridge::autoRentChanged, this, &DashboardPageState::changed);
}

void DashboardPageState::dispose()
{
    if (!_mounted)
        return;
    _mounted = false;
    _session->dispose();
    cancelTimer(_bannerTimer);
    cancelTimer(_retryTimer);
    _bannerController->dispose();
    TrayBridge& tray = TrayBridge::instance();
    disconnect(&tray, nullptr, this, nullptr);
    // Failed loads are tried again by no one now; a page that comes next tells of its own.
    if (_failingLoads != 0)
        tray.publishFailing(TrayBridge::Failing::Loads, false);
    // Without this page nothing can START: automatic renting waits for the next one's GPU.
    if (AutoRenter* renter = AutoRenter::current())
        renter->setGpuKnown(false);
}

QFuture<void> DashboardPageState::loadGpuInfo()
{
    update([&] { _isLoadingGpu = true; });
    // A probe that never delivers counts as a failed one, so the card does not spin for ever.
    const auto probeOver = [](DashboardPageState* self) {
        if (self)
            self->update([self] { self->_isLoadingGpu = false; });
    };
    return Continuation<GpuData, DashboardPageState, ToolError>(_probe(), this)
        .onValue([](DashboardPageState& self, const GpuData& data) {
            self.update([&] {
                self._gpuData = data;
                self._isLoadingGpu = false;
            });
            // A START can be sent from now on, automatic ones included.
            if (AutoRenter* renter = AutoRenter::current())
                renter->setGpuKnown(true);
        })
        .onCanceled(probeOver)
        .onFailure([probeOver](const ToolError&, DashboardPageState* self) { probeOver(self); })
        .run();
}

QFuture<void> DashboardPageState::loadProfit()
{
    // Sent without the token, it would only meet a 401; tokenRestored() loads it.
    if (holdsNoToken())
        return QtFuture::makeReadyFuture();
    const QPointer<SignIn> signIn(&_signIn);
    return Continuation(ApiClient::getUserProfit(), this)
        .onValue([](DashboardPageState& self, double profit) {
            self.loadSucceeded(kProfitLoad);
            self.setTotal(profit);
        })
        .onFailure([signIn](const ApiError& error, DashboardPageState* self) {
            // A refusal is an answer: the total shows 0.00, as it does before any figure came.
            if (error.kind() == ApiError::Kind::Refused) {
                if (self) {
                    self->loadSucceeded(kProfitLoad);
                    self->setTotal(0.0);
                }
                return;
            }
            loadFailed(self, kProfitLoad, error, QStringLiteral("[PROFIT]"), signIn);
        })
        .run();
}

QFuture<void> DashboardPageState::loadBanners()
{
    const QPointer<SignIn> signIn(&_signIn);
    return Continuation(ApiClient::getBanners(), this)
        .onValue([](DashboardPageState& self, const QList<Banner>& banners) {
            self.loadSucceeded(kBannerLoad);
            // An empty list leaves the banners as they are.
            if (banners.isEmpty())
                return;
            self.update([&] { self._banners = banners; });
            cancelTimer(self._bannerTimer);
            self._bannerTimer = startPeriodicTimer(&self, self._timings.bannerTick, &DashboardPageState::carouselTick);
            if (!self.isOnScreen())
                self._bannerTimer->stop();
        })
        .onFailure([signIn](const ApiError& error, DashboardPageState* self) {
            // A refusal is an answer without banners: those shown stay.
            if (error.kind() == ApiError::Kind::Refused) {
                if (self)
                    self->loadSucceeded(kBannerLoad);
                return;
            }
            loadFailed(self, kBannerLoad, error, QStringLiteral("[BANNER]"), signIn);
        })
        .run();
}

QFuture<void> DashboardPageState::loadUserInfo()
{
    if (holdsNoToken())
        return QtFuture::makeReadyFuture();
    const QPointer<SignIn> signIn(&_signIn);
    return Continuation(ApiClient::getUserInfo(), this)
        .onValue([](DashboardPageState& self, const std::optional<UserRecord>& record) {
            self.loadSucceeded(kUserLoad);
            // No record leaves the one held.
            if (record)
                self.update([&] { self._userInfo = record; });
        })
        .onFailure([signIn](const ApiError& error, DashboardPageState* self) {
            // A refusal is an answer without a record: the one held stays.
            if (error.kind() == ApiError::Kind::Refused) {
                if (self)
                    self->loadSucceeded(kUserLoad);
                return;
            }
            loadFailed(self, kUserLoad, error, QStringLiteral("[USER_INFO]"), signIn);
        })
        .run();
}

void DashboardPageState::loadSucceeded(RetriedLoad load)
{
    const bool wasFailing = _failingLoads != 0;
    _failingLoads &= ~unsigned(load);
    if (_failingLoads == 0 && _failedLoads == 0) {
        // The run is over: a step under way (its round brought forward by the network) has nothing left.
        cancelTimer(_retryTimer);
        _retryWait = std::chrono::milliseconds(0);
    }
    if (wasFailing && _failingLoads == 0)
        TrayBridge::instance().publishFailing(TrayBridge::Failing::Loads, false);
}

void DashboardPageState::loadFailed(DashboardPageState* self,
                                    RetriedLoad load,
                                    const ApiError& error,
                                    const QString& tag,
                                    const QPointer<SignIn>& signIn)
{
    // A 401 ends the sign-in, whether or not the page is still there.
    if (error.kind() == ApiError::Kind::TokenExpired) {
        if (signIn)
            signIn->handleTokenExpired(error.tokenSent());
        return;
    }
    // The first failure of a run is logged; the tries after it stay quiet until one succeeds.
    if (!self || (self->_failingLoads & load) == 0)
        logLine(tag + QStringLiteral(" error: ") + error.message());
    if (self)
        self->retryLater(load);
}

void DashboardPageState::retryLater(RetriedLoad load)
{
    NetworkWatch::instance().watch();
    _failingLoads |= load;
    _failedLoads |= load;
    TrayBridge::instance().publishFailing(TrayBridge::Failing::Loads, true);
    // A step of the back-off under way takes this load too: in its round, or, when the network brought
    // that round forward and this is what failed in it, in the next step's.
    if (_retryTimer)
        return;
    startRetryStep();
}

void DashboardPageState::startRetryStep()
{
    _retryWait = nextBackOff(_retryWait, _timings.loadRetryFirst, _timings.loadRetryLongest);
    _retryRoundRun = false;
    _retryTimer = new QTimer(this);
    _retryTimer->setSingleShot(true);
    connect(_retryTimer, &QTimer::timeout, this, &DashboardPageState::retryStepEnded);
    _retryTimer->start(_retryWait);
}

void DashboardPageState::retryStepEnded()
{
    cancelTimer(_retryTimer);
    if (!_mounted)
        return;
    if (!_retryRoundRun) {
        retryFailedLoads(); // what fails in it starts the next step
        return;
    }
    // The round ran early, when the network came back; what failed in it waits one more step.
    if (_failedLoads != 0)
        startRetryStep();
}

void DashboardPageState::retryFailedLoads()
{
    const unsigned loads = std::exchange(_failedLoads, 0U);
    if (loads & kProfitLoad)
        loadProfit();
    if (loads & kBannerLoad)
        loadBanners();
    if (loads & kUserLoad)
        loadUserInfo();
}

void DashboardPageState::networkCameBack()
{
    // The network's return brings the round of the step under way forward, once per step: a network back
    // after a long outage is tried at once, and one that comes and goes costs one round per step, its
    // steps growing as the back-off does.
    if (!_mounted || _failedLoads == 0 || !_retryTimer || _retryRoundRun)
        return;
    _retryRoundRun = true;
    retryFailedLoads();
}

void DashboardPageState::carouselTick()
{
    const auto count = _banners.size();
    if (!_mounted || count < 2)
        return;
    // The view reports the page it lands on (setBannerIndex); the tick only asks for the move.
    const int next = static_cast<int>((_bannerIndex + 1) % count);
    _bannerController->animateToPage(next, _timings.bannerAnimation, QEasingCurve::InOutCubic);
}

void DashboardPageState::setOnScreen(bool onScreen)
{
    _session->setOnScreen(onScreen);
    if (!_bannerTimer)
        return;
    if (onScreen && _mounted && !_bannerTimer->isActive())
        _bannerTimer->start();
    else if (!onScreen)
        _bannerTimer->stop();
}

bool DashboardPageState::isOnScreen() const
{
    return _session->isOnScreen();
}

void DashboardPageState::setBannerIndex(int index)
{
    update([&] { _bannerIndex = index; });
}

void DashboardPageState::logout()
{
    if (!_mounted)
        return;
    _session->stopRunningProfit(); // the tray shows IDLE from here
    _signIn.signOut();
}

QFuture<void> DashboardPageState::start(SessionOrigin origin)
{
    // A START without the token would open no session (and could not be ended): not until it opens.
    if (!_gpuData || holdsNoToken()) {
        // Nothing to rent out yet: the attempt is over before it began.
        TrayBridge::instance().publishStartFinished(origin, false);
        return QtFuture::makeReadyFuture();
    }
    // What the last automatic session earned stays on the line until another session starts.
    if (_lastAwayRental && !_session->isMining() && !_session->isStarting())
        update([this] { _lastAwayRental.reset(); });
    return _session->start(*_gpuData, origin);
}

QFuture<void> DashboardPageState::end(SessionOrigin origin)
{
    return _session->end(origin);
}

bool DashboardPageState::isWaitingForKeyring() const
{
    return _signIn.isWaitingForToken();
}

bool DashboardPageState::holdsNoToken() const
{
    // Waiting for the keyring, or whatever else left no token at hand: a call would only meet a 401.
    const std::optional<QString>& token = ApiClient::authToken();
    return isWaitingForKeyring() || !token || token->isEmpty();
}

const AutoRentStatus& DashboardPageState::autoRentStatus() const
{
    return TrayBridge::instance().autoRent();
}

bool DashboardPageState::isMining() const
{
    return _session->isMining();
}

bool DashboardPageState::isStarting() const
{
    return _session->isStarting();
}

bool DashboardPageState::isEnding() const
{
    return _session->isEnding();
}

bool DashboardPageState::isWaitingForService() const
{
    return _session->isWaitingForService();
}

double DashboardPageState::profitPerHour() const
{
    return _session->profitPerHour();
}

void DashboardPageState::setTotal(double total)
{
    update([&] { _totalProfit = total; });
    _session->accountTotalLoaded(total);
    earnings::recordAccountTotal(_session->now(), total);
}

void DashboardPageState::sessionEstimated(double total)
{
    // Part of the session's update, which emits changed() itself and tells the tray.
    _totalProfit = total;
}

void DashboardPageState::showDialog(const DialogSpec& dialog)
{
    // Above every route when a host is mounted; otherwise in the page's own context.
    if (DialogHost* host = dialogHost())
        host->showDialog(dialog);
    else
        emit dialogRequested(dialog);
}

} // namespace quorix
