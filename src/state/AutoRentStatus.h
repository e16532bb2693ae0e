#pragma once

#include <QDateTime>
#include <QString>

namespace quorix {

// What automatic renting is doing, as the tray's tooltip and the dashboard's status line tell it.
// Published by AutoRenter through TrayBridge; both screens derive their words from it.
struct AutoRentStatus
{
    enum class Kind {
        Off,            // the setting is off: the dashboard shows no line, the tooltip says nothing of it
        Unavailable,    // this desktop tells neither idle time nor lock
        WaitingForAway, // the owner is at the machine; renting starts after awayMinutes away
        FullScreen,     // a full-screen program is in front
        ProgramRunning, // a listed program runs (program)
        OnBattery,
        Paused,         // paused by the owner until pausedUntil
        OwnerEnded,     // the owner ended an automatic session: waits until the owner was back and away again
        HeldBack,       // after an automatic END, a failed START or the hourly cap: no START before nextTry
        NotReady,       // not signed in, or no GPU record yet
        Renting,        // a session the policy started runs
    };

    Kind kind = Kind::Off;
    int awayMinutes = 10;
    QDateTime pausedUntil;
    QDateTime nextTry;
    QString program;

    friend bool operator==(const AutoRentStatus&, const AutoRentStatus&) = default;
};

// The dashboard's line under the status: "Renting while you're away", "Waiting: you're using this PC",
// "Waiting: on battery", "Paused until 15:40", …; empty when automatic renting is off.
QString autoRentLine(const AutoRentStatus& status);

} // namespace quorix
