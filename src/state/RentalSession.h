#pragma once

#include "common/DialogHost.h"
#include "common/Timings.h"
#include "state/RentalState.h"
#include "storage/OpenSessionFile.h"

#include <QBasicTimer>
#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>

#include <memory>
#include <optional>

class QTimer;
class TestRentalSession;

namespace quorix {

class ApiError;
class GpuData;
struct StartedSession;

// One rental session of the dashboard: START opens it on the service, a heartbeat goes every
// heartbeat period, the total is estimated every tick from the hourly rate and refreshed from the
// service every refresh period, and END closes it. Owns the session code, the three session timers
// and the busy flags, and tells the tray the status and the estimate; the dashboard's state holds one
// and forwards to it. Everything the tray learns of the session goes out through publish().
// Exiting or signing out leaves the session to the service; how each session ended is written to the
// account's earnings ledger (state/EarningsRecorder).
class RentalSession final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RentalSession)
public:
    explicit RentalSession(Timings timings = {}, WallClock clock = systemClock(), QObject* parent = nullptr);
    ~RentalSession() override;

    // Opens a session for this GPU unless one runs or is opening. Not waited for by the screen; the
    // returned future completes when the attempt is over. While an earlier START's outcome is unknown
    // (see unknownStartHold) nothing is sent: a dialog says why. Every attempt, sent or not, ends with
    // TrayBridge::startFinished for its origin.
    QFuture<void> start(const GpuData& gpu, SessionOrigin origin = SessionOrigin::Owner);
    // Closes the running session unless it is closing already.
    QFuture<void> end(SessionOrigin origin = SessionOrigin::Owner);
    // A sign-out: the running-profit tick stops and the tray shows IDLE (a Stop there would reach a page
    // about to go); the rest goes with the page.
    void stopRunningProfit();
    // The account's total as the service last told it (the dashboard's profit load): the tray shows it.
    void accountTotalLoaded(double total);
    // Whether the total is on screen. Out of sight only the tray shows it, to the cent: the tick then
    // comes at the second the shown cent next changes (at most kQuietTicks ticks apart) instead of every
    // tick, so a hidden window does not wake the program every second for nothing. Back on screen the
    // total is brought up to date at once and counts every tick again.
    void setOnScreen(bool onScreen);
    bool isOnScreen() const { return _onScreen; }
    static constexpr int kQuietTicks = 60;
    // The machine woke from sleep: a running session sends its heartbeat at once and has the profit
    // refreshed, and the heartbeat and refresh periods count from now.
    void machineResumed();
    // The page went: every timer is cancelled, the tray shows IDLE if a session ran, and no answer
    // changes anything any more. Idempotent.
    void dispose();
    bool isMounted() const { return _mounted; }

    RentalState state() const { return _state; }
    // Who started the session that runs or was last attempted.
    SessionOrigin origin() const { return _origin; }
    // Mining: a session is open (Renting, or Ending while END waits for its answer).
    bool isMining() const { return _state == RentalState::Renting || _state == RentalState::Ending; }
    bool isStarting() const { return _state == RentalState::Starting; }
    bool isEnding() const { return _state == RentalState::Ending; }
    // A START or END has waited longer than the service-wait period and is still waiting.
    bool isWaitingForService() const { return _isWaitingForService; }
    bool isHeartbeatInFlight() const { return _heartbeatInFlight; }
    const std::optional<QString>& rentCode() const { return _rentCode; }
    double profitPerHour() const { return _profitPerHour; }
    // The start answer's total, captured once per session; every running-profit tick counts from it.
    double baseTotal() const { return _baseTotal; }
    const std::optional<QDateTime>& sessionStart() const { return _sessionStart; }
    // When the record written ahead of the last START began (none without an account signed in).
    std::optional<QDateTime> writtenAheadAt() const
    {
        return _writtenAhead ? std::optional<QDateTime>(_writtenAhead->start) : std::nullopt;
    }
    // The wall clock the session runs on.
    QDateTime now() const { return _clock(); }

    // Null when the timer does not exist (tests and the soak harness).
    QTimer* elapsedTimer() const { return _elapsedTimer; }
    QTimer* heartbeatTimer() const { return _heartbeatTimer; }
    QTimer* profitTimer() const { return _profitTimer; }

    // A START that failed after its request went out may have opened a session the client knows
    // nothing of; until the hold it set has passed (process-wide, so a page built again by a new
    // sign-in remembers it), no START is sent.
    static bool isStartHeldBack();
    static void clearStartHoldForTesting();

protected:
    void timerEvent(QTimerEvent* event) override;

signals:
    // One state update; totalEstimated() comes first when the update carries a new total for the screen.
    void changed();
    void totalEstimated(double total);
    // The account's total should be read from the service again.
    void profitRefreshWanted();
    void dialogRequested(const quorix::DialogSpec& dialog);
    // A session that automatic renting ended came to its end: how long it ran, and what the service said
    // it earned. Nobody is there to click a dialog away, so none is asked for.
    void endedAutomatically(qint64 seconds, double profit);

private:
    friend class ::TestRentalSession; // drives the failure paths with errors of every kind

    // The START request, once its record is written ahead.
    void sendStart(const GpuData& gpu, const std::shared_ptr<QPromise<void>>& attempt);
    // START answered: the session's open record is written ahead, then it shows as running (renting()).
    void opened(const StartedSession& session, const std::shared_ptr<QPromise<void>>& attempt);
    void renting();
    OpenSession openRecord() const;
    // A START or END that failed, while mounted: the dialog (and for a START whose outcome is unknown,
    // the hold); a failed END also drops the session here.
    void startFailed(const ApiError& error);
    void endFailed(const ApiError& error);
    void closed(double sessionProfit);
    void dropLocally();
    void startTimers();
    std::chrono::milliseconds nextTickAfter(qint64 elapsedSeconds) const;
    void cancelTimers();
    void runningProfitTick();
    void heartbeatTick();
    void startWaiting();
    void stopWaiting();
    void setState(RentalState state);
    // The tray's view of this session: its state and origin (IDLE once the page went or the owner
    // signed out), its profit and rate, and whether its heartbeat fails.
    void publish();

    Timings _timings;
    WallClock _clock;
    bool _mounted = true;
    bool _onScreen = true;
    RentalState _state = RentalState::Idle;
    SessionOrigin _origin = SessionOrigin::Owner;
    SessionOrigin _endOrigin = SessionOrigin::Owner;
    bool _signedOut = false;      // stopRunningProfit: the tray let go of this session
    bool _heartbeatFailing = false; // the last heartbeat got no answer
    std::optional<double> _shownTotal; // the total this session last told the tray
    std::optional<double> _loadedTotal; // the account's total as the service last told it
    bool _isWaitingForService = false;
    bool _heartbeatInFlight = false;
    std::optional<QString> _rentCode;
    double _profitPerHour = 0.0;
    double _baseTotal = 0.0;
    std::optional<QDateTime> _sessionStart;
    std::optional<qint64> _ledgerAccount; // the account signed in when START was asked for
    std::optional<OpenSession> _writtenAhead; // the record written ahead of the last START
    bool _startSent = false;              // the START request went out
    bool _openRecordPending = false;      // START answered; its open record is not on disk yet
    QTimer* _elapsedTimer = nullptr;
    QTimer* _heartbeatTimer = nullptr;
    QTimer* _profitTimer = nullptr;
    // The service-wait period of a START or END (not a QTimer: the session's timers are its children).
    QBasicTimer _waitTimer;
};

} // namespace quorix
