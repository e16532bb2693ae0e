#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace quorix::platform {

// What the program can see of the owner and the machine, for automatic renting. Each reading is
// cheap (a few system calls) and made on the GUI thread when the policy asks; none blocks for longer
// than a D-Bus round trip bounded at a few hundred milliseconds.

// Whether the owner is at the machine: the time since the last keyboard or mouse input in this
// desktop session, and whether the session is locked.
// Windows: GetLastInputInfo; lock and unlock through WTSRegisterSessionNotification.
// Linux: the X11 screen-saver extension's idle time; on Wayland the desktop's idle interface over
// D-Bus (org.gnome.Mutter.IdleMonitor, org.freedesktop.ScreenSaver) where one answers; the lock
// through the screen saver's GetActive (freedesktop or GNOME) or logind's LockedHint. Which of them
// answers is found out once, when the source is made (docs/presence.md).
class PresenceSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~PresenceSource() override = default;

    // False when this desktop tells neither idle time nor lock (automatic renting is then unavailable).
    virtual bool isAvailable() const = 0;
    // The time since the last input; nullopt when it cannot be read right now.
    virtual std::optional<std::chrono::milliseconds> idleTime() = 0;
    virtual bool isLocked() = 0;
    // A short name of what answers ("X11 screen saver", "GNOME idle monitor", "Windows"), for the log.
    virtual QString backendName() const = 0;

signals:
    // The session was locked or unlocked (where the system tells; otherwise isLocked() is polled).
    void lockChanged(bool locked);
};

// The source of this desktop session; never null (an unavailable one when nothing answers).
std::unique_ptr<PresenceSource> makePresenceSource(QObject* parent = nullptr);

// A program shows full screen in front: Windows: SHQueryUserNotificationState reports busy, Direct3D
// full screen or presentation mode. Linux X11: the active window has _NET_WM_STATE_FULLSCREEN.
// False where it cannot be told.
bool isFullScreenProgramInFront();

// Whether the machine runs on battery: Windows GetSystemPowerStatus; Linux UPower's OnBattery over
// D-Bus (the system bus). nullopt: no battery, or nothing tells.
std::optional<bool> isOnBatteryPower();

// The executable names of the running processes of this user, in lower case, without a folder and
// (on Windows) with their ".exe": Windows the process snapshot, Linux /proc/<pid>/comm and exe.
QStringList runningProgramNames();

// Sleep and wake-up of the machine. Windows: WM_POWERBROADCAST (PBT_APMSUSPEND, PBT_APMRESUMEAUTOMATIC,
// PBT_APMRESUMESUSPEND) to a hidden window (one resumed() per wake-up); Linux: logind's PrepareForSleep
// signal on the system bus (nothing is told without one).
class SleepWatch : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~SleepWatch() override = default;

signals:
    void aboutToSleep();
    void resumed();
};

std::unique_ptr<SleepWatch> makeSleepWatch(QObject* parent = nullptr);

// The per-user entry that starts the program when the owner signs in. Windows: the "Quorix" value
// under HKCU\Software\Microsoft\Windows\CurrentVersion\Run, which the installer writes (and not
// switched off in Windows' start-up list); Linux: the XDG autostart file
// ~/.config/autostart/quorix.desktop (XDG_CONFIG_HOME honoured), or the system's one in
// /etc/xdg/autostart when the user has none.
bool isStartAtSignInEnabled();
// Writes or removes the entry for this executable, started with --background. False with a
// message when it could not be written.
bool setStartAtSignIn(bool enabled, QString* error = nullptr);

} // namespace quorix::platform
