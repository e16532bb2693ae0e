#pragma once

#include "common/Notifier.h"
#include "state/AutoRentStatus.h"
#include "state/RentalState.h"

#include <QObject>

namespace quorix {

// The tray's rows and what they show. The status and profit rows mirror these two notifiers, whose
// values TrayBridge alone writes, derived from the rental state it is told.
inline const QString kStatusIdle = QStringLiteral("IDLE");
inline const QString kStatusMining = QStringLiteral("MINING");

StringNotifier& trayStatusNotifier();
DoubleNotifier& trayProfitNotifier();

// What the tray icon shows at a glance.
enum class TrayIconState { Idle, Renting, NeedsAttention };

// The one home of what the tray shows. Each value has one writer: the rental session publishes its
// state, origin and profit; the dashboard's loads and the session's heartbeat whether they are
// failing; the sign-in whether someone is signed in; AutoRenter what automatic renting does. From
// these TrayBridge derives, in one place (look()), the icon state and the tooltip ("Quorix — Renting ·
// R$15.00 · R$3.60/h", "Quorix — Idle · renting after 10 min away", "Quorix — Paused until 15:40",
// "Quorix — Signed out"), and writes the status and profit notifiers.
// It also carries the Start and Stop requests of the tray's rows and of automatic renting to the
// dashboard on screen, which connects with itself as the context; with no dashboard, a request reaches
// nobody and the request functions say so.
class TrayBridge final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TrayBridge)
public:
    enum class Failing { Heartbeat, Loads };

    // The icon and the tooltip, derived together.
    struct Look
    {
        TrayIconState icon = TrayIconState::Idle;
        QString tooltip;
        friend bool operator==(const Look&, const Look&) = default;
    };

    static TrayBridge& instance();

    // False when no dashboard listens.
    bool requestStart(SessionOrigin origin = SessionOrigin::Owner);
    bool requestEnd(SessionOrigin origin = SessionOrigin::Owner);
    // Asks the tray for a notification balloon (shown whether or not the window is seen).
    void requestNotification(const QString& title, const QString& message);

    // Written by RentalSession. The status notifier reads "MINING" while a session runs or ends
    // (Renting, Ending) and "IDLE" otherwise; the profit notifier holds total.
    void publishRental(RentalState state, SessionOrigin origin);
    void publishProfit(double total, double perHour);
    // A START attempt is over: opened or not (refused, failed, held back).
    void publishStartFinished(SessionOrigin origin, bool opened);
    // A session closed (or was dropped after a failed END): who started it, who ended it, and whether
    // it ended with an error.
    void publishSessionEnded(SessionOrigin startedBy, SessionOrigin endedBy, bool withError);
    // Written by the dashboard's state (loads) and the rental session (heartbeat).
    void publishFailing(Failing what, bool failing);
    // Written by the shell when the sign-in changes.
    void publishSignedIn(bool signedIn);
    // Written by AutoRenter.
    void publishAutoRent(const AutoRentStatus& status);
    // Written by the shell's sleep watch: the machine woke up.
    void publishMachineResumed();

    RentalState rentalState() const;
    SessionOrigin sessionOrigin() const;
    bool isSignedIn() const;
    const AutoRentStatus& autoRent() const;

    TrayIconState iconState() const { return _look.icon; }
    QString tooltip() const { return _look.tooltip; }

    // Clears every published value (tests).
    void resetForTesting();

signals:
    void startRequested(quorix::SessionOrigin origin);
    void endRequested(quorix::SessionOrigin origin);
    void rentalChanged(quorix::RentalState state, quorix::SessionOrigin origin);
    void startFinished(quorix::SessionOrigin origin, bool opened);
    void sessionEnded(quorix::SessionOrigin startedBy, quorix::SessionOrigin endedBy, bool withError);
    void autoRentChanged(const quorix::AutoRentStatus& status);
    void notificationWanted(const QString& title, const QString& message);
    void machineResumed();
    // The icon state or the tooltip changed (never for a publish that leaves both as they were).
    void lookChanged();

private:
    TrayBridge();

    // The icon and the tooltip from the published values: the one place that decides what they say.
    Look look() const;
    QString idleReason() const;
    // Derives the look again; lookChanged() only when it differs from the one shown.
    void refreshLook();

    RentalState _rentalState = RentalState::Idle;
    SessionOrigin _sessionOrigin = SessionOrigin::Owner;
    double _total = 0.0;
    double _perHour = 0.0;
    bool _signedIn = false;
    bool _heartbeatFailing = false;
    bool _loadsFailing = false;
    AutoRentStatus _autoRent;
    Look _look;
};

} // namespace quorix
