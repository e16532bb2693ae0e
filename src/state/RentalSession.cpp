#include "state/RentalSession.h"

#include "common/Log.h"
#include "hardware/GpuData.h"
#include "service/ApiClient.h"
#include "state/Continuation.h"
#include "state/Dialogs.h"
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
    , m_timings(timings)
    , m_clock(std::move(clock))
{
}

RentalSession::~RentalSession()
{
    dispose();
}

QFuture<void> RentalSession::start(const GpuData& gpu)
{
    if (m_isMining || m_isStarting)
        return QtFuture::makeReadyFuture();
    m_isStarting = true;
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
            self.m_isStarting = false;
            emit self.changed();
        });
}

void RentalSession::opened(const StartedSession& session)
{
    m_rentCode = session.code;
    m_baseTotal = session.baseTotal;
    m_isMining = true;
    m_profitPerHour = session.hourlyRate;
    m_sessionStart = m_clock();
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
    m_heartbeatTimer = startPeriodicTimer(this, m_timings.heartbeat, &RentalSession::heartbeatTick);
    m_profitTimer = startPeriodicTimer(this, m_timings.profitRefresh, &RentalSession::profitRefreshWanted);
    m_elapsedTimer = startPeriodicTimer(this, m_timings.elapsedTick, &RentalSession::runningProfitTick);
}

void RentalSession::runningProfitTick()
{
    if (!m_mounted || !m_sessionStart)
        return;
    // Whole seconds, truncated toward zero; recomputed from the wall clock, so a late tick loses nothing.
    const qint64 elapsed = m_sessionStart->msecsTo(m_clock()) / 1000;
    const double total = m_baseTotal + m_profitPerHour * (static_cast<double>(elapsed) / 3600.0);
    emit totalEstimated(total);
    emit changed();
    trayProfitNotifier().setValue(total);
}

void RentalSession::heartbeatTick()
{
    if (!m_rentCode)
        return;
    // The answer is not examined: a refused heartbeat changes nothing, and there is no retry.
    Continuation(ApiClient::heartbeat(*m_rentCode), this)
        .onFailure([](const ApiError& error, RentalSession*) {
            logLine(QStringLiteral("[HEARTBEAT] error: ") + error.message());
        })
        .run();
}

QFuture<void> RentalSession::end()
{
    if (!m_isMining || m_isEnding || !m_rentCode)
        return QtFuture::makeReadyFuture();
    m_isEnding = true;
    emit changed();

    const QString tag = QStringLiteral("[END]");
    return Continuation(ApiClient::endSession(*m_rentCode), this)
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
            self->dropLocally();
            emit self->dialogRequested(failureDialog(error, kFailedToEnd));
        })
        .finally([](RentalSession& self) {
            self.m_isEnding = false;
            emit self.changed();
        });
}

void RentalSession::closed(double sessionProfit)
{
    dropLocally();
    // The total shows the service's figure again; the estimate's base and rate stay for the screen.
    emit profitRefreshWanted();
    emit dialogRequested(sessionEndedDialog(sessionProfit));
}

void RentalSession::dropLocally()
{
    m_isMining = false;
    emit changed();
    m_rentCode.reset();
    trayStatusNotifier().setValue(kStatusIdle);
}

void RentalSession::stopRunningProfit()
{
    cancelTimer(m_elapsedTimer);
}

void RentalSession::dispose()
{
    if (!m_mounted)
        return;
    m_mounted = false;
    cancelTimers();
}

void RentalSession::cancelTimers()
{
    cancelTimer(m_elapsedTimer);
    cancelTimer(m_heartbeatTimer);
    cancelTimer(m_profitTimer);
}

} // namespace quorix
