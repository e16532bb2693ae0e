#include "state/RentalSession.h"

#include "common/Log.h"
#include "hardware/GpuData.h"
#include "service/ApiClient.h"
#include "state/Continuation.h"
#include "state/Dialogs.h"
#include "state/EarningsRecorder.h"
#include "state/PeriodicTimer.h"
#include "state/TrayBridge.h"

#include <QDeadlineTimer>
#include <QPromise>
#include <QTimer>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>

namespace quorix {
namespace {

QString failedToStart()
{
    return RentalSession::tr("Failed to start session");
}

QString failedToEnd()
{
    return RentalSession::tr("Failed to end session");
}

QString startMayHaveOpened()
{
    return RentalSession::tr("The service may have opened a session; it will lapse on its own without heartbeats.");
}

QString endMayNotHaveClosed()
{
    return RentalSession::tr(
        "The service may not have closed the session; it will lapse on its own without heartbeats.");
}

QDeadlineTimer& startHold()
{
    static QDeadlineTimer hold; // expired: nothing held
    return hold;
}

// "1 minute", "5 minutes": a wait rounded up to whole minutes, at least one.
QString minutesText(std::chrono::milliseconds wait)
{
    const qint64 minutes = std::max<qint64>(1, (wait.count() + 59'999) / 60'000);
    return minutes == 1 ? RentalSession::tr("1 minute") : RentalSession::tr("%1 minutes").arg(minutes);
}

QString startAvailableAgain(std::chrono::milliseconds wait)
{
    return RentalSession::tr("START is available again in %1.").arg(minutesText(wait));
}

// A refusal shows the service's message (or the fallback); anything else is a network error, which
// also leaves a "<tag> error: " line like every failed call. A failure after the request went out
// says what the service may have done meanwhile (unknownOutcome).
DialogSpec failureDialog(const ApiError& error, const QString& fallback, const QString& unknownOutcome = {})
{
    if (error.kind() == ApiError::Kind::Refused)
        return errorDialog(error.serviceMessage().value_or(fallback));
    QString message = RentalSession::tr("Network error: ") + error.message();
    if (error.outcomeUnknown() && !unknownOutcome.isEmpty()) {
        if (!message.endsWith(u'.'))
            message += u'.';
        message += u' ' + unknownOutcome;
    }
    return errorDialog(message);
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

bool RentalSession::isStartHeldBack()
{
    return !startHold().hasExpired();
}

void RentalSession::clearStartHoldForTesting()
{
    startHold() = QDeadlineTimer();
}

QFuture<void> RentalSession::start(const GpuData& gpu, SessionOrigin origin)
{
    TrayBridge& tray = TrayBridge::instance();
    if (_state != RentalState::Idle || !_mounted) {
        tray.publishStartFinished(origin, false);
        return QtFuture::makeReadyFuture();
    }
    if (isStartHeldBack()) {
        // A second session must not open beside one the service may have opened unseen.
        const std::chrono::milliseconds left(startHold().remainingTime());
        emit dialogRequested(
            errorDialog(tr("The last START got no answer, so the service may have opened a session; it will "
                           "lapse on its own without heartbeats. ") +
            startAvailableAgain(left)));
        tray.publishStartFinished(origin, false);
        return QtFuture::makeReadyFuture();
    }
    _origin = origin;
    _ledgerAccount = earnings::signedInAccount();
    _writtenAhead.reset();
    _startSent = false;
    setState(RentalState::Starting);
    startWaiting();

    // Over once the session shows as running (its open record written) or the START failed. A promise
    // dropped with a page that went completes the future as cancelled.
    auto attempt = std::make_shared<QPromise<void>>();
    attempt->start();
    if (!_ledgerAccount) {
        sendStart(gpu, attempt);
        return attempt->future();
    }
    // Written ahead of the request as well: a crash while START is in flight leaves a record (without a
    // code: none is known yet) of the session the service may be opening. The request waits for it.
    // A disk that does not answer within ledgerWait holds it no longer: START goes, as after a write that
    // failed, and the write finishes in the background (the writer keeps the order of what follows).
    OpenSession intent;
    intent.start = _clock().toUTC();
    intent.lastAlive = intent.start;
    // The service's figure, not the running estimate a session before this one left on screen.
    intent.baseTotal = _loadedTotal;
    intent.automatic = origin == SessionOrigin::Automatic;
    _writtenAhead = intent;
    auto sent = std::make_shared<bool>(false);
    const auto send = [gpu, attempt, sent](RentalSession& self) {
        if (!std::exchange(*sent, true))
            self.sendStart(gpu, attempt);
    };
    Continuation(earnings::recordSessionOpen(_ledgerAccount, intent, std::nullopt, _timings.heartbeat), this)
        .finally(send);
    QTimer::singleShot(_timings.ledgerWait, this, [this, send] {
        if (_mounted)
            send(*this);
    });
    return attempt->future();
}

void RentalSession::sendStart(const GpuData& gpu, const std::shared_ptr<QPromise<void>>& attempt)
{
    _startSent = true;
    const SessionOrigin origin = _origin;
    const std::optional<qint64> account = _ledgerAccount;
    const QString tag = QStringLiteral("[START]");
    const std::chrono::milliseconds hold = _timings.unknownStartHold;
    const std::chrono::milliseconds heartbeat = _timings.heartbeat;
    const OpenSession ahead = _writtenAhead.value_or(OpenSession());
    const WallClock clock = _clock;
    Continuation(ApiClient::startSession(gpu.name(), gpu.mac()), this)
        .onValue([attempt](RentalSession& self, const StartedSession& session) { self.opened(session, attempt); })
        .onFailure([tag, hold, account, ahead, heartbeat, clock](const ApiError& error, RentalSession* self) {
            logFailure(error, tag);
            // Whether or not the page is still here: a START known to have opened nothing leaves no
            // session, and its record written ahead goes; one whose answer was lost may have opened one
            // the service pays, so that record is closed as interrupted, for the next total to settle.
            if (error.outcomeUnknown())
                earnings::closeUnansweredStart(account, ahead, heartbeat, clock());
            else
                earnings::discardSessionOpen(account, ahead.start);
            if (self)
                self->startFailed(error);
            else if (error.outcomeUnknown())
                startHold() = QDeadlineTimer(hold); // the session may be open all the same
        })
        .onCanceled([account, ahead, heartbeat, clock](RentalSession*) {
            earnings::closeUnansweredStart(account, ahead, heartbeat, clock());
        })
        .finally([origin, attempt](RentalSession& self) {
            // The write-ahead ends the attempt once the open record is on disk.
            if (self._openRecordPending)
                return;
            self.stopWaiting();
            const bool opened = self._state != RentalState::Starting;
            if (!opened)
                self.setState(RentalState::Idle);
            else
                emit self.changed();
            TrayBridge::instance().publishStartFinished(origin, opened);
            attempt->finish();
        });
}

void RentalSession::startFailed(const ApiError& error)
{
    if (error.outcomeUnknown())
        startHold() = QDeadlineTimer(_timings.unknownStartHold);
    const QString unknown = startMayHaveOpened() + u' ' + startAvailableAgain(_timings.unknownStartHold);
    emit dialogRequested(failureDialog(error, failedToStart(), unknown));
}

void RentalSession::startWaiting()
{
    _waitTimer.start(static_cast<int>(_timings.serviceWait.count()), this);
}

// Part of the update that ends the START or END: it emits changed() itself.
void RentalSession::stopWaiting()
{
    _waitTimer.stop();
    _isWaitingForService = false;
}

void RentalSession::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != _waitTimer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    _waitTimer.stop();
    if (!_mounted || !(isStarting() || isEnding()))
        return;
    _isWaitingForService = true;
    emit changed();
}

void RentalSession::opened(const StartedSession& session, const std::shared_ptr<QPromise<void>>& attempt)
{
    _rentCode = session.code;
    _baseTotal = session.baseTotal;
    _profitPerHour = session.hourlyRate;
    _sessionStart = _clock();
    if (!_ledgerAccount) {
        renting();
        return;
    }
    // Written ahead: the session shows as running only once its open record is on disk, so a crash from
    // here on leaves a record for the next start to close. A write that fails (reported by the writer)
    // shows it all the same: the session is open at the service either way.
    // A disk that does not answer within ledgerWait holds it no longer, as a write that failed.
    _openRecordPending = true;
    const SessionOrigin origin = _origin;
    auto shown = std::make_shared<bool>(false);
    const auto show = [origin, attempt, shown](RentalSession& self) {
        if (std::exchange(*shown, true))
            return;
        self._openRecordPending = false;
        self.stopWaiting();
        if (self._state == RentalState::Starting)
            self.renting();
        TrayBridge::instance().publishStartFinished(origin, self._state != RentalState::Idle);
        attempt->finish();
    };
    const std::optional<QDateTime> replaces =
        _writtenAhead ? std::optional<QDateTime>(_writtenAhead->start) : std::nullopt;
    Continuation(earnings::recordSessionOpen(_ledgerAccount, openRecord(), replaces, _timings.heartbeat), this)
        .finally(show);
    QTimer::singleShot(_timings.ledgerWait, this, [this, show] {
        if (_mounted)
            show(*this);
    });
}

OpenSession RentalSession::openRecord() const
{
    OpenSession record;
    record.code = _rentCode.value_or(QString());
    record.start = _sessionStart ? _sessionStart->toUTC() : QDateTime();
    record.lastAlive = record.start;
    record.hourlyRate = _profitPerHour;
    record.baseTotal = _baseTotal;
    record.automatic = _origin == SessionOrigin::Automatic;
    return record;
}

void RentalSession::renting()
{
    _state = RentalState::Renting;
    _heartbeatFailing = false;
    _shownTotal = _baseTotal;
    emit totalEstimated(_baseTotal);
    emit changed();
    publish();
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
    _shownTotal = total;
    if (const auto next = nextTickAfter(elapsed); _elapsedTimer && _elapsedTimer->intervalAsDuration() != next)
        _elapsedTimer->setInterval(next);
    emit totalEstimated(total);
    emit changed();
    publish();
}

std::chrono::milliseconds RentalSession::nextTickAfter(qint64 elapsedSeconds) const
{
    const std::chrono::milliseconds tick = _timings.elapsedTick;
    if (_onScreen)
        return tick;
    // A tick is a second of the session. Shown to the cent, rounded, the total changes as it passes the
    // next half cent; a rate that never gets there (none, or a nonsensical one) waits the longest.
    const double perSecond = _profitPerHour / 3600.0;
    const double cents = (_baseTotal + perSecond * static_cast<double>(elapsedSeconds)) * 100.0;
    if (!(perSecond > 0.0) || !std::isfinite(cents))
        return tick * kQuietTicks;
    const double nextChange = (std::floor(cents + 0.5) + 0.5) / 100.0;
    const double secondsToGo = std::ceil((nextChange - _baseTotal) / perSecond) - static_cast<double>(elapsedSeconds);
    return tick * static_cast<int>(std::clamp(secondsToGo, 1.0, double(kQuietTicks)));
}

void RentalSession::setOnScreen(bool onScreen)
{
    if (_onScreen == onScreen)
        return;
    _onScreen = onScreen;
    // Going out of sight, the next tick sets the quiet pace; coming back, the total is brought up to
    // date now and the tick is every second again.
    if (onScreen && _elapsedTimer)
        runningProfitTick();
}

void RentalSession::heartbeatTick()
{
    if (!_rentCode)
        return;
    // At most one heartbeat in flight: one whose answer still trickles in when the next is due is left
    // to finish (the transport bounds it), and this period sends nothing.
    if (_heartbeatInFlight) {
        logLine(QStringLiteral("[HEARTBEAT] skipped: the previous heartbeat has not been answered yet"));
        return;
    }
    _heartbeatInFlight = true;
    // The answer is not examined: a refused or unaccepted heartbeat changes nothing and leaves no error
    // line, and there is no retry. One that got no answer shows on the tray until the next one gets
    // through.
    Continuation(ApiClient::heartbeat(*_rentCode), this)
        .onValue([](RentalSession& self, bool) {
            self._heartbeatFailing = false;
            self.publish();
            // The open record learns that the session was alive now (on the writer's thread).
            if (self._rentCode)
                earnings::recordSessionAlive(self._ledgerAccount, self.openRecord(), self._clock());
        })
        .onFailure([](const ApiError& error, RentalSession* self) {
            if (error.kind() == ApiError::Kind::Refused)
                return;
            logLine(QStringLiteral("[HEARTBEAT] error: ") + error.message());
            if (self) {
                self->_heartbeatFailing = true;
                self->publish();
            }
        })
        .finally([](RentalSession& self) { self._heartbeatInFlight = false; });
}

QFuture<void> RentalSession::end(SessionOrigin origin)
{
    if (_state != RentalState::Renting || !_rentCode || !_mounted)
        return QtFuture::makeReadyFuture();
    _endOrigin = origin;
    setState(RentalState::Ending);
    startWaiting();

    const QString tag = QStringLiteral("[END]");
    return Continuation(ApiClient::endSession(*_rentCode), this)
        .onValue([](RentalSession& self, const EndedSession& session) {
            self.cancelTimers();
            self.closed(session.profit);
        })
        .onFailure([tag](const ApiError& error, RentalSession* self) {
            logFailure(error, tag);
            // A page that went took its timers with it; a live one drops the session all the same.
            if (self)
                self->endFailed(error);
        })
        .finally([](RentalSession& self) {
            self.stopWaiting();
            // Every answer drops the session; an END that ended without one leaves it running.
            if (self._state == RentalState::Ending)
                self.setState(RentalState::Renting);
            else
                emit self.changed();
        });
}

void RentalSession::endFailed(const ApiError& error)
{
    cancelTimers();
    earnings::recordSessionEnd(_ledgerAccount, *this, _clock(), SessionEnding::Error, std::nullopt);
    dropLocally();
    TrayBridge::instance().publishSessionEnded(_origin, _endOrigin, true);
    emit dialogRequested(failureDialog(error, failedToEnd(), endMayNotHaveClosed()));
}

void RentalSession::closed(double sessionProfit)
{
    const bool automatic = _endOrigin == SessionOrigin::Automatic;
    const QDateTime end = _clock();
    const qint64 ran = _sessionStart ? std::max<qint64>(0, _sessionStart->secsTo(end)) : 0;
    earnings::recordSessionEnd(_ledgerAccount, *this, end,
                               automatic ? SessionEnding::Automatic : SessionEnding::Owner, sessionProfit);
    dropLocally();
    TrayBridge::instance().publishSessionEnded(_origin, _endOrigin, false);
    // The total shows the service's figure again; the estimate's base and rate stay for the screen.
    emit profitRefreshWanted();
    if (automatic)
        emit endedAutomatically(ran, sessionProfit);
    else
        emit dialogRequested(sessionEndedDialog(sessionProfit));
}

void RentalSession::dropLocally()
{
    _state = RentalState::Idle;
    _heartbeatFailing = false;
    emit changed();
    _rentCode.reset();
    publish();
}

void RentalSession::setState(RentalState state)
{
    _state = state;
    emit changed();
    publish();
}

void RentalSession::publish()
{
    TrayBridge& tray = TrayBridge::instance();
    // Once the page went or the owner signed out, a Stop on the tray would reach nobody: it shows IDLE
    // while the session lapses on the service.
    const bool followed = _mounted && !_signedOut;
    tray.publishRental(followed ? _state : RentalState::Idle, _origin);
    // A session that has no figure yet leaves the one an earlier page showed.
    if (_shownTotal)
        tray.publishProfit(*_shownTotal, _profitPerHour);
    tray.publishFailing(TrayBridge::Failing::Heartbeat, followed && isMining() && _heartbeatFailing);
}

void RentalSession::stopRunningProfit()
{
    cancelTimer(_elapsedTimer);
    _signedOut = true;
    publish();
}

void RentalSession::accountTotalLoaded(double total)
{
    _shownTotal = total;
    _loadedTotal = total;
    publish();
}

void RentalSession::machineResumed()
{
    if (!_mounted || _state != RentalState::Renting || !_heartbeatTimer)
        return;
    // Asleep, the timers did not fire (or fire late, all at once): the service has heard nothing for
    // the whole sleep, so it hears now, and the periods count from here.
    heartbeatTick();
    emit profitRefreshWanted();
    _heartbeatTimer->start();
    if (_profitTimer)
        _profitTimer->start();
    runningProfitTick();
}

void RentalSession::dispose()
{
    if (!_mounted)
        return;
    _mounted = false;
    cancelTimers();
    _waitTimer.stop();
    // The session goes on at the service, but no page runs it any more: the tray must not offer a Stop
    // that reaches nobody (publish() shows IDLE from now on).
    if (_state != RentalState::Idle)
        publish();
    // An answer that comes after this changes nothing: whoever asked for the START hears now.
    if (_state == RentalState::Starting)
        TrayBridge::instance().publishStartFinished(_origin, false);
    // A START that never went out opened nothing: its record written ahead goes.
    if (_state == RentalState::Starting && !_startSent && _writtenAhead)
        earnings::discardSessionOpen(_ledgerAccount, _writtenAhead->start);
    // A session whose open record is still being written is open at the service all the same.
    if (isMining() || _openRecordPending)
        earnings::recordSessionEnd(_ledgerAccount, *this, _clock(), SessionEnding::Exit, std::nullopt);
}

void RentalSession::cancelTimers()
{
    cancelTimer(_elapsedTimer);
    cancelTimer(_heartbeatTimer);
    cancelTimer(_profitTimer);
}

} // namespace quorix
