#include "state/TrayBridge.h"

#include <QMetaMethod>

namespace quorix {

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

TrayBridge& TrayBridge::instance()
{
    static TrayBridge bridge;
    return bridge;
}

bool TrayBridge::requestStart(SessionOrigin origin)
{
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

void TrayBridge::publishRental(RentalState state, SessionOrigin origin)
{
    if (state == _rentalState && origin == _sessionOrigin)
        return;
    _rentalState = state;
    _sessionOrigin = origin;
    emit rentalChanged(state, origin);
    emit lookChanged();
}

void TrayBridge::publishProfit(double total, double perHour)
{
    _total = total;
    _perHour = perHour;
}

void TrayBridge::publishStartFinished(SessionOrigin origin, bool opened)
{
    emit startFinished(origin, opened);
}

void TrayBridge::publishSessionEnded(SessionOrigin startedBy, SessionOrigin endedBy, bool withError)
{
    emit sessionEnded(startedBy, endedBy, withError);
}

void TrayBridge::publishFailing(Failing what, bool failing)
{
    (what == Failing::Heartbeat ? _heartbeatFailing : _loadsFailing) = failing;
}

void TrayBridge::publishSignedIn(bool signedIn)
{
    _signedIn = signedIn;
}

void TrayBridge::publishAutoRent(const AutoRentStatus& status)
{
    if (status == _autoRent)
        return;
    _autoRent = status;
    emit autoRentChanged(status);
    emit lookChanged();
}

RentalState TrayBridge::rentalState() const { return _rentalState; }
SessionOrigin TrayBridge::sessionOrigin() const { return _sessionOrigin; }
bool TrayBridge::isSignedIn() const { return _signedIn; }
const AutoRentStatus& TrayBridge::autoRent() const { return _autoRent; }

TrayIconState TrayBridge::iconState() const
{
    return _rentalState == RentalState::Renting ? TrayIconState::Renting : TrayIconState::Idle;
}

QString TrayBridge::tooltip() const
{
    return QStringLiteral("Quorix");
}

void TrayBridge::resetForTesting()
{
    _rentalState = RentalState::Idle;
    _sessionOrigin = SessionOrigin::Owner;
    _total = _perHour = 0.0;
    _signedIn = _heartbeatFailing = _loadsFailing = false;
    _autoRent = {};
}

} // namespace quorix
