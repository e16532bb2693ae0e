#include "state/RentalSession.h"

#include "common/Log.h"
#include "hardware/GpuData.h"
#include "service/ApiClient.h"
#include "state/Continuation.h"
#include "state/Dialogs.h"
#include "state/EarningsRecorder.h"
#include "state/PeriodicTimer.h"
#include "state/TrayBridge.h"

#include <QTimer>

namespace quorix {
namespace {

const QString kFailedToStart = QStringLiteral("Failed to start session");
const QString kFailedToEnd = QStringLiteral("Failed to end session");

// A refusal shows the service's message (or the fallback); anything else is a network error, which
// also leaves a "<tag> error: " line like every failed call.
DialogSpec failureDialog(const ApiError& error, const QString& fallback)
{
    if (error.kind() == ApiError::Kind::Refused)
        return errorDialog(error.serviceMessage().value_or(fallback));
    return errorDialog(QStringLiteral("Network error: ") + error.message());
}

void logFailure(const ApiError& error, const QString& tag)
{
    if (error.kind() != ApiError::Kind::Refused)
        logLine(tag + QStringLiteral(" error: ") + error.message());
}

} // namespace

RentalSession::RentalSession(Timings timings, WallClock clock, QObject* parent)
    : QObject(parent)
    , _timings(timings)
    , _clock(std::move(clock))
{
}

RentalSession::~RentalSession()
{
    dispose();
}

QFuture<void> RentalSession::start(const GpuData& gpu)
{
    if (_isMining || _isStarting)
        return QtFuture::makeReadyFuture();
    _isStarting = true;
    emit changed();

    const QString tag = QStringLiteral("[START]");
    return Continuation(ApiClient::startSession(gpu.name(), gpu.mac()), this)
        .onValue([](RentalSession& self, const StartedSession& session) { self.opened(session); })
        .onFailure([tag](const ApiError& error, RentalSession* self) {
            logFailure(error, tag);
            if (self)
                emit self->dialogRequested(failureDialog(error, kFailedToStart));
        })
        .finally([](RentalSession& self) {
            self._isStarting = false;
            emit self.changed();
        });
}

void RentalSession::opened(const StartedSession& session)
{
    _rentCode = session.code;
    _baseTotal = session.baseTotal;
    _isMining = true;
    _profitPerHour = session.hourlyRate;
    _sessionStart = _clock();
    _ledgerAccount = earnings::signedInAccount();
    emit totalEstimated(session.baseTotal);
    emit changed();
    trayStatusNotifier().setValue(kStatusMining);
    trayProfitNotifier().setValue(session.baseTotal);
    emit profitRefreshWanted();
    startTimers();
}

void RentalSession::startTimers()
{
    // No session timer exists outside a running session; cancelling first keeps that true whatever
    // happened before.
    cancelTimers();
    _heartbeatTimer = startPeriodicTimer(this, _timings.heartbeat, &RentalSession::heartbeatTick);
    _profitTimer = startPeriodicTimer(this, _timings.profitRefresh, &RentalSession::profitRefreshWanted);
    _elapsedTimer = startPeriodicTimer(this, _timings.elapsedTick, &RentalSession::runningProfitTick);
}

void RentalSession::runningProfitTick()
{
    if (!_mounted || !_sessionStart)
        return;
    // Whole seconds, truncated toward zero; recomputed from the wall clock, so a late tick loses nothing.
    const qint64 elapsed = _sessionStart->msecsTo(_clock()) / 1000;
    const double total = _baseTotal + _profitPerHour * (static_cast<double>(elapsed) / 3600.0);
    emit totalEstimated(total);
    emit changed();
    trayProfitNotifier().setValue(total);
}

void RentalSession::heartbeatTick()
{
    if (!_rentCode)
        return;
    // The answer is not examined: a refused heartbeat changes nothing, and there is no retry.
    Continuation(ApiClient::heartbeat(*_rentCode), this)
        .onFailure([](const ApiError& error, RentalSession*) {
            logLine(QStringLiteral("[HEARTBEAT] error: ") + error.message());
        })
        .run();
}

QFuture<void> RentalSession::end()
{
    if (!_isMining || _isEnding || !_rentCode)
        return QtFuture::makeReadyFuture();
    _isEnding = true;
    emit changed();

    const QString tag = QStringLiteral("[END]");
    return Continuation(ApiClient::endSession(*_rentCode), this)
        .onValue([](RentalSession& self, const EndedSession& session) {
            self.cancelTimers();
            self.closed(session.profit);
        })
        .onFailure([tag](const ApiError& error, RentalSession* self) {
            logFailure(error, tag);
            // A page that went took its timers with it; a live one drops the session all the same.
            if (!self)
                return;
            self->cancelTimers();
            earnings::recordSessionEnd(self->_ledgerAccount, *self, self->_clock(), SessionEnding::Error, std::nullopt);
            self->dropLocally();
            emit self->dialogRequested(failureDialog(error, kFailedToEnd));
        })
        .finally([](RentalSession& self) {
            self._isEnding = false;
            emit self.changed();
        });
}

void RentalSession::closed(double sessionProfit)
{
    earnings::recordSessionEnd(_ledgerAccount, *this, _clock(), SessionEnding::Owner, sessionProfit);
    dropLocally();
    // The total shows the service's figure again; the estimate's base and rate stay for the screen.
    emit profitRefreshWanted();
    emit dialogRequested(sessionEndedDialog(sessionProfit));
}

void RentalSession::dropLocally()
{
    _isMining = false;
    emit changed();
    _rentCode.reset();
    trayStatusNotifier().setValue(kStatusIdle);
}

void RentalSession::stopRunningProfit()
{
    cancelTimer(_elapsedTimer);
}

void RentalSession::dispose()
{
    if (!_mounted)
        return;
    _mounted = false;
    cancelTimers();
    // The session goes on at the service, but no page runs it any more: the tray must not offer a Stop
    // that reaches nobody.
    if (_isMining) {
        trayStatusNotifier().setValue(kStatusIdle);
        earnings::recordSessionEnd(_ledgerAccount, *this, _clock(), SessionEnding::Exit, std::nullopt);
    }
}

void RentalSession::cancelTimers()
{
    cancelTimer(_elapsedTimer);
    cancelTimer(_heartbeatTimer);
    cancelTimer(_profitTimer);
}

} // namespace quorix
