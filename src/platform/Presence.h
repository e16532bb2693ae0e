#pragma once

#include "common/MachineReading.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

class QThread;

namespace quorix {
class Throttle;
}

namespace quorix::platform {

// What the program can see of the owner and the machine, for automatic renting: idle time, lock, full
// screen, battery, the listed programs, sleep (docs/presence.md). Nothing here waits on the thread that
// asks: D-Bus is asked asynchronously, and what blocks (xcb round trips, /proc and /sys, the Win32
// calls, the process snapshot) runs on one worker thread of the reader's own. read() answers once,
// on the asking thread, with one value; a source that does not answer in time is "cannot read"
// (MachineReading::unreadable) for that answer, and is not asked again while its question is out.
//
// Windows: GetLastInputInfo, WTSRegisterSessionNotification's messages, SHQueryUserNotificationState,
// GetSystemPowerStatus, the process snapshot, WM_POWERBROADCAST.
// Linux: the X11 screen-saver extension's idle time, or on Wayland the desktop's idle interface over
// D-Bus (org.gnome.Mutter.IdleMonitor, org.freedesktop.ScreenSaver); the lock from the screen saver's
// GetActive (freedesktop or GNOME) or logind's LockedHint; the EWMH hints of the active window; the
// batteries in /sys and UPower; /proc; logind's PrepareForSleep.
class MachineReader : public QObject
{
    Q_OBJECT
public:
    using Answer = std::function<void(const MachineReading&)>;
    // How long one D-Bus call may take, and the worker's part of a reading.
    static constexpr std::chrono::milliseconds kCallPatience{300};
    static constexpr std::chrono::milliseconds kWorkerPatience{500};
    // Lock and unlock are told at most once per window (the last state at its end); sleep and wake-up
    // too, each in a window of its own, so that the wake-up after a sleep is told at once.
    static constexpr std::chrono::milliseconds kSignalWindow{2000};

    ~MachineReader() override;

    // Which sources answer is found out once, when the reader is made, without waiting; until then
    // isFoundOut() is false, isAvailable() true, and every reading is "cannot read".
    bool isFoundOut() const { return _foundOut; }
    // False once found out that this desktop tells neither idle time nor lock.
    virtual bool isAvailable() const = 0;
    // A short name of what answers ("X11 screen saver, lock from logind", "Windows"), for the log.
    virtual QString backendName() const = 0;

    // Reads what `question` names; `answer` runs later on this thread, once, within about
    // kWorkerPatience (never within this call).
    virtual void read(const MachineQuestion& question, Answer answer) = 0;

signals:
    void foundOut();
    // The session was locked or unlocked (coalesced: at most once per kSignalWindow).
    void lockChanged(bool locked);
    // The machine is about to sleep, or woke up (coalesced alike: one of each per window at most; the
    // first wake-up after a sleep at once, however soon after the sleep it comes).
    void aboutToSleep();
    void resumed();

protected:
    explicit MachineReader(QObject* parent);

    // For the per-OS readers: what the system told, as it comes.
    void tellLock(bool locked);
    void tellSleep(bool asleep);
    void setFoundOut();

    // The worker thread: runs `job` there unless an earlier job is still running (then false, and
    // nothing runs). `done` gets its result back on this thread, even when it comes late.
    bool runOnWorker(std::function<MachineReading()> job, std::function<void(const MachineReading&)> done);
    bool isWorkerBusy() const { return _workerBusy; }
    // `object` (without a parent) lives on the worker thread from now on, beside the jobs: it is
    // deleted once the worker ended, or left behind with a worker that does not end. A job may use it.
    void moveToWorker(QObject* object);
    // Ends the worker, waiting kWorkerPatience at most; a worker stuck in a system call is left to the
    // process's exit, and nothing of it reaches this reader any more. A per-OS reader whose worker's
    // objects talk to it calls this first thing in its destructor; the base's destructor does it too.
    void stopWorker();

private:
    void startWorker();
    void lockWindowEnded();
    void sleepWindowEnded();
    void wakeWindowEnded();

    bool _foundOut = false;
    // What was told, and what was passed on.
    bool _locked = false;
    bool _lockToldOnce = false;
    bool _toldLocked = false;
    bool _asleep = false;
    bool _sleptUntold = false; // slept since the last resumed()
    bool _toldAsleep = false;
    std::unique_ptr<Throttle> _lockSignals;
    std::unique_ptr<Throttle> _sleepSignals;
    std::unique_ptr<Throttle> _wakeSignals;

    QThread* _worker = nullptr;
    QObject* _workerSide = nullptr;
    QList<QObject*> _workerObjects; // moveToWorker's
    bool _workerBusy = false;
    quint64 _jobs = 0;
};

// The reader of this desktop session; never null (one that answers nothing when nothing answers).
std::unique_ptr<MachineReader> makeMachineReader(QObject* parent = nullptr);

// The answer to a question, within its bounds: the round of one read() shared by the per-OS readers.
// Each source that was asked is either answered or, when the round ends first, "cannot read".
class ReadingRound final : public QObject
{
    Q_OBJECT
public:
    // Ends on its own after `patience`; answers (on the next pass of the event loop at the earliest)
    // once nothing it waits for is left.
    ReadingRound(MachineReader::Answer answer, std::chrono::milliseconds patience, QObject* parent);

    // Waits for these sources too.
    void expect(MachineSources sources);
    // What came: the sources named are answered (fields set in `part`); the rest of `part` is ignored.
    void answer(MachineSources sources, const MachineReading& part);
    // These cannot be read this time.
    void cannotRead(MachineSources sources);
    // Nothing more will be expected: answers once all that was expected came.
    void start();
    bool isDone() const { return _done; }

private:
    void finish();

    MachineReading _reading;
    MachineSources _waiting;
    MachineReader::Answer _answer;
    bool _started = false;
    bool _done = false;
};

// The blocking calls behind a reading, run on the reader's worker thread (and by tests directly).
// Never call them on the GUI thread.

// A program shows full screen in front: Windows: SHQueryUserNotificationState reports busy, Direct3D
// full screen or presentation mode. Linux X11: the active window has _NET_WM_STATE_FULLSCREEN.
// False where it cannot be told.
bool isFullScreenProgramInFront();

// Of the programs the owner listed (as typed), the names of the running processes of this user (and
// session) that match one (programMatches): Windows the process snapshot, Linux /proc/<pid>/comm and,
// where the kernel cut that to 15 bytes, the executable's name. Stops once each listed name was found.
QStringList runningListedPrograms(const QStringList& listed);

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
