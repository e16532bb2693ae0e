/*
 * Keeps the last value each publisher handed in and derives the tray's icon state and tooltip from
 * all of them together. A publish function that affects the look stores its value and calls
 * refreshLook(), which runs look() again and emits lookChanged() only on a difference, so
 * publishers may call in any order. The rental state and the total also go to two notifiers.
 * Requests, notifications and one-off events are only passed on as signals, and nothing of them is
 * stored.
 */
#include "state/TrayBridge.h"

#include "common/Money.h"

#include <QLocale>
#include <QMetaMethod>

namespace quorix {
namespace {

// A time of day as the owner reads it: the locale's short format, or 15:40 where there is no locale.
QString shortTime(const QDateTime& when)
{
    const QTime local = when.toLocalTime().time();
    const QLocale locale;
    if (locale.language() == QLocale::C)
        return local.toString(QStringLiteral("HH:mm"));
    return locale.toString(local, QLocale::ShortFormat);
}

// Starting does not count, as no session is open yet; Ending does, because the session stays open
// until END is answered.
bool runs(RentalState state)
{
    return state == RentalState::Renting || state == RentalState::Ending;
}

} // namespace

StringNotifier& trayStatusNotifier()
{
    static StringNotifier notifier(kStatusIdle);
    return notifier;
}

DoubleNotifier& trayProfitNotifier()
{
    static DoubleNotifier notifier(0.0);
    return notifier;
}

// look() reads the other members here, which works only because _look is declared after all of
// them. With _signedIn still false, the first look is the signed-out one.
TrayBridge::TrayBridge()
    : _look(look())
{
}

TrayBridge& TrayBridge::instance()
{
    static TrayBridge bridge;
    return bridge;
}

bool TrayBridge::requestStart(SessionOrigin origin)
{
    // Read before the emit, since a slot may connect or disconnect while it runs. True means that
    // someone was listening, not that a session was opened.
    const bool heard = isSignalConnected(QMetaMethod::fromSignal(&TrayBridge::startRequested));
    emit startRequested(origin);
    return heard;
}

bool TrayBridge::requestEnd(SessionOrigin origin)
{
    const bool heard = isSignalConnected(QMetaMethod::fromSignal(&TrayBridge::endRequested));
    emit endRequested(origin);
    return heard;
}

void TrayBridge::requestNotification(const QString& title, const QString& message)
{
    emit notificationWanted(title, message);
}

void TrayBridge::publishRental(RentalState state, SessionOrigin origin)
{
    // Written before the early return: a test or an earlier page may have left the notifier elsewhere.
    trayStatusNotifier().setValue(runs(state) ? kStatusMining : kStatusIdle);
    if (state == _rentalState && origin == _sessionOrigin)
        return;
    // Both members are stored before the signal, so a slot that asks rentalState() or
    // sessionOrigin() gets the new values. The look is refreshed only afterwards, so tooltip()
    // still gives the old text inside those slots.
    _rentalState = state;
    _sessionOrigin = origin;
    emit rentalChanged(state, origin);
    refreshLook();
}

void TrayBridge::publishProfit(double total, double perHour)
{
    // Only a new figure is written: a session publishes its whole view at every step, the total with it.
    if (total != _total)
        trayProfitNotifier().setValue(total);
    _total = total;
    // A change of rate alone leaves the notifier untouched but still reaches the tooltip.
    _perHour = perHour;
    refreshLook();
}

void TrayBridge::publishStartFinished(SessionOrigin origin, bool opened)
{
    emit startFinished(origin, opened);
}

void TrayBridge::publishSessionEnded(SessionOrigin startedBy, SessionOrigin endedBy, bool withError)
{
    emit sessionEnded(startedBy, endedBy, withError);
}

// The two flags are kept apart so that loads which recover do not hide a heartbeat that still
// fails, and the other way round.
void TrayBridge::publishFailing(Failing what, bool failing)
{
    (what == Failing::Heartbeat ? _heartbeatFailing : _loadsFailing) = failing;
    refreshLook();
}

void TrayBridge::publishSignedIn(bool signedIn)
{
    _signedIn = signedIn;
    refreshLook();
}

void TrayBridge::publishAutoRent(const AutoRentStatus& status)
{
    if (status == _autoRent)
        return;
    _autoRent = status;
    emit autoRentChanged(status);
    refreshLook();
}

void TrayBridge::publishMachineResumed()
{
    emit machineResumed();
}

RentalState TrayBridge::rentalState() const { return _rentalState; }
SessionOrigin TrayBridge::sessionOrigin() const { return _sessionOrigin; }
bool TrayBridge::isSignedIn() const { return _signedIn; }
const AutoRentStatus& TrayBridge::autoRent() const { return _autoRent; }

// The first case that applies wins: signed out, then trouble, then the session, then a pause, then
// the idle reason. A failed heartbeat while Renting therefore gives "Quorix — Renting · heartbeat
// failed", and the amounts are left out until it recovers.
TrayBridge::Look TrayBridge::look() const
{
    if (!_signedIn)
        return {TrayIconState::NeedsAttention, tr("Quorix — Signed out")};

    const bool running = runs(_rentalState);
    QString head;
    switch (_rentalState) {
    case RentalState::Idle: head = tr("Idle"); break;
    case RentalState::Starting: head = tr("Starting…"); break;
    case RentalState::Renting: head = tr("Renting"); break;
    case RentalState::Ending: head = tr("Ending"); break;
    }
    // A heartbeat matters only while a session runs; the loads whatever the session does.
    QString trouble;
    // With both failing, the heartbeat is the one named. A heartbeat flag left set after the
    // session ended is ignored here.
    if (running && _heartbeatFailing)
        trouble = tr("heartbeat failed");
    else if (_loadsFailing)
        trouble = tr("the service is unreachable");
    if (!trouble.isEmpty())
        return {TrayIconState::NeedsAttention, tr("Quorix — %1 · %2").arg(head, trouble)};

    if (_rentalState == RentalState::Renting)
        return {TrayIconState::Renting,
                tr("Quorix — Renting · %1 · %2/h").arg(formatMoney(_total), formatMoney(_perHour))};
    // Only Ending gets this far, as Renting returned above: the icon stays on Renting, without
    // amounts, until the session is closed.
    if (running)
        return {TrayIconState::Renting, tr("Quorix — %1").arg(head)};
    if (_rentalState == RentalState::Idle && _autoRent.kind == AutoRentStatus::Kind::Paused)
        return {TrayIconState::Idle,
                _autoRent.pausedUntil.isValid() ? tr("Quorix — Paused until %1").arg(shortTime(_autoRent.pausedUntil))
                                                : tr("Quorix — Paused")};
    // Starting gets no reason, so it shows "Quorix — Starting…" with the Idle icon.
    const QString reason = _rentalState == RentalState::Idle ? idleReason() : QString();
    if (reason.isEmpty())
        return {TrayIconState::Idle, tr("Quorix — %1").arg(head)};
    // Both texts go in through one arg() call, so a program name that contains %1 or %2 is shown
    // as it is.
    return {TrayIconState::Idle, tr("Quorix — %1 · %2").arg(head, reason)};
}

// Why automatic renting does not rent now, in a few words; empty when it has nothing to say.
QString TrayBridge::idleReason() const
{
    using Kind = AutoRentStatus::Kind;
    switch (_autoRent.kind) {
    case Kind::Off:
    case Kind::Renting: // no session runs: the policy's word is stale
    // look() words a pause itself before it asks for a reason.
    case Kind::Paused:
        return {};
    case Kind::Unavailable: return tr("automatic renting is unavailable here");
    case Kind::WaitingForAway: return tr("renting after %1 min away").arg(_autoRent.awayMinutes);
    case Kind::FullScreen: return tr("waiting: a full-screen program");
    case Kind::ProgramRunning:
        return _autoRent.program.isEmpty() ? tr("waiting: a listed program runs")
                                           : tr("waiting: %1 runs").arg(_autoRent.program);
    case Kind::OnBattery: return tr("waiting: on battery");
    case Kind::OwnerEnded: return tr("waiting until you are away again");
    case Kind::HeldBack:
        return _autoRent.nextTry.isValid() ? tr("next try at %1").arg(shortTime(_autoRent.nextTry))
                                           : tr("waiting before the next try");
    case Kind::NotReady: return tr("waiting: not ready yet");
    }
    return {};
}

void TrayBridge::refreshLook()
{
    Look now = look();
    if (now == _look)
        return;
    // Stored before the signal, so slots that read iconState() and tooltip() get the new look.
    _look = std::move(now);
    emit lookChanged();
}

// The members are set directly, so neither rentalChanged() nor autoRentChanged() is emitted, and
// the notifiers have to be reset by hand. The look ends as signed out, and lookChanged() follows
// only if it was something else.
void TrayBridge::resetForTesting()
{
    _rentalState = RentalState::Idle;
    _sessionOrigin = SessionOrigin::Owner;
    _total = _perHour = 0.0;
    _signedIn = _heartbeatFailing = _loadsFailing = false;
    _autoRent = {};
    trayStatusNotifier().setValue(kStatusIdle);
    trayProfitNotifier().setValue(0.0);
    refreshLook();
}

} // namespace quorix
