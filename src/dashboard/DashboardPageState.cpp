#include "dashboard/DashboardPageState.h"

#include "common/Log.h"
#include "common/TrayBridge.h"
#include "dashboard/BannerPageController.h"
#include "dashboard/Continuation.h"
#include "service/ApiClient.h"
#include "storage/PreferencesStore.h"
#include "storage/StoredSignIn.h"

#include <QTimer>

namespace quorix {
namespace {

// What the tray hooks hold: a guarded call into one state. Being a named type lets dispose() see
// whether the hooks still point at this state or a newer page has already taken them over.
struct TrayHookTarget
{
    QPointer<DashboardPageState> state;
    bool ending = false;

    void operator()() const
    {
        if (!stillMounted(state))
            return;
        if (ending)
            state->_end();
        else
            state->_start();
    }
};

bool hookPointsAt(TrayHook& hook, const DashboardPageState* state)
{
    const auto* target = hook.target<TrayHookTarget>();
    return target && target->state.data() == state;
}

} // namespace

DashboardPageState::DashboardPageState(Timings timings, WallClock clock, GpuProbe probe, QObject* parent)
    : QObject(parent)
    , _bannerController(new BannerPageController(this))
    , m_timings(timings)
    , m_clock(std::move(clock))
    , m_probe(std::move(probe))
{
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

void DashboardPageState::start()
{
    _loadGpuInfo();
    _loadProfit();
    _loadBanners();
    _loadUserInfo();
    installTrayHooks();
}

void DashboardPageState::installTrayHooks()
{
    onTrayStart() = TrayHookTarget{this, false};
    onTrayEnd() = TrayHookTarget{this, true};
}

void DashboardPageState::clearTrayHooks()
{
    // A newer page may have set the hooks before this one is disposed; leave those alone.
    if (hookPointsAt(onTrayStart(), this))
        onTrayStart() = nullptr;
    if (hookPointsAt(onTrayEnd(), this))
        onTrayEnd() = nullptr;
}

void DashboardPageState::dispose()
{
    if (!m_mounted)
        return;
    m_mounted = false;
    cancelTimer(_elapsedTimer);
    cancelTimer(_heartbeatTimer);
    cancelTimer(_profitTimer);
    cancelTimer(_bannerTimer);
    _bannerController->dispose();
    clearTrayHooks();
}

QTimer* DashboardPageState::makePeriodicTimer(std::chrono::milliseconds period, void (DashboardPageState::*tick)())
{
    auto* timer = new QTimer(this);
    timer->setInterval(period);
    connect(timer, &QTimer::timeout, this, tick);
    timer->start();
    return timer;
}

void DashboardPageState::cancelTimer(QTimer*& timer)
{
    if (!timer)
        return;
    timer->stop();
    // Deferred: a cancel may run inside a tick of that very timer.
    timer->deleteLater();
    timer = nullptr;
}

QFuture<void> DashboardPageState::_loadGpuInfo()
{
    update([&] { _isLoadingGpu = true; });
    QPointer self(this);
    const auto probeOver = [self] {
        if (stillMounted(self))
            self->update([&] { self->_isLoadingGpu = false; });
    };
    return m_probe()
        .then(continuationContext(),
              [self](const GpuData& data) {
                  if (stillMounted(self))
                      self->update([&] {
                          self->_gpuData = data;
                          self->_isLoadingGpu = false;
                      });
              })
        // A probe that never delivers counts as a failed one, so the card does not spin for ever. (Cancellation
        // is handled before failures: Qt 6.4's onFailed passes a cancelled future on as a finished one.)
        .onCanceled(continuationContext(), probeOver)
        .onFailed(continuationContext(), probeOver);
}

QFuture<void> DashboardPageState::_loadProfit()
{
    QPointer self(this);
    return ApiClient::getUserProfit()
        .then(continuationContext(),
              [self](double profit) {
                  if (!stillMounted(self))
                      return;
                  self->update([&] { self->_totalProfit = profit; });
                  trayProfitNotifier().setValue(profit);
              })
        .onFailed(continuationContext(), [](const std::exception& error) {
            logLine(QStringLiteral("[PROFIT] error: ") + errorDescription(error));
        });
}

QFuture<void> DashboardPageState::_loadBanners()
{
    QPointer self(this);
    return ApiClient::getBanners()
        .then(continuationContext(),
              [self](const QList<Json>& banners) {
                  if (!stillMounted(self) || banners.isEmpty())
                      return;
                  self->update([&] { self->_banners = banners; });
                  cancelTimer(self->_bannerTimer);
                  self->_bannerTimer =
                      self->makePeriodicTimer(self->m_timings.bannerTick, &DashboardPageState::carouselTick);
              })
        .onFailed(continuationContext(), [](const std::exception& error) {
            logLine(QStringLiteral("[BANNER] error: ") + errorDescription(error));
        });
}

QFuture<void> DashboardPageState::_loadUserInfo()
{
    QPointer self(this);
    return ApiClient::getUserInfo()
        .then(continuationContext(),
              [self](const std::optional<Json>& record) {
                  if (stillMounted(self) && record)
                      self->update([&] { self->_userInfo = record; });
              })
        .onFailed(continuationContext(), [](const std::exception& error) {
            logLine(QStringLiteral("[USER_INFO] error: ") + errorDescription(error));
        });
}

void DashboardPageState::carouselTick()
{
    const auto count = _banners.size();
    if (!m_mounted || count < 2)
        return;
    // The view reports the page it lands on (setBannerIndex); the tick only asks for the move.
    const int next = static_cast<int>((_bannerIndex + 1) % count);
    _bannerController->animateToPage(next, m_timings.bannerAnimation, QEasingCurve::InOutCubic);
}

void DashboardPageState::setBannerIndex(int index)
{
    update([&] { _bannerIndex = index; });
}

QFuture<void> DashboardPageState::_logout()
{
    // Only the flag and the user name go: the user id, the token and authToken stay until the next
    // sign-in replaces them. The store writes through before each call returns.
    PreferencesStore& store = PreferencesStore::instance();
    store.setBool(prefkeys::isLoggedIn, false);
    store.remove(prefkeys::username);
    cancelTimer(_elapsedTimer);
    trayStatusNotifier().setValue(kStatusIdle);
    if (m_mounted) {
        if (Navigator* navigator = navigatorKey())
            navigator->replaceRoute(kRouteLogin);
    }
    return QtFuture::makeReadyFuture();
}

} // namespace quorix
