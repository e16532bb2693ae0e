#include "platform/Presence.h"

#include "platform/win/PowerStatus.h"
#include "platform/win/SystemWatchWindow.h"

#include <QPointer>

#include <windows.h>

#include <wtsapi32.h>

namespace quorix::platform {
namespace {

// Whether the desktop that takes input is not the user's own: the lock screen (and the secure
// desktop of a consent prompt) runs on Winlogon's, which this process may not even open.
bool inputDesktopIsElsewhere()
{
    HDESK desktop = OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS);
    if (!desktop)
        return true;
    wchar_t name[64] = {};
    DWORD needed = 0;
    const bool named = GetUserObjectInformationW(desktop, UOI_NAME, name, sizeof name - sizeof(wchar_t), &needed);
    CloseDesktop(desktop);
    return named && lstrcmpiW(name, L"Default") != 0;
}

std::optional<std::chrono::milliseconds> lastInputIdleTime()
{
    LASTINPUTINFO last = {};
    last.cbSize = sizeof last;
    if (!GetLastInputInfo(&last))
        return std::nullopt;
    // Both are 32-bit tick counts: the unsigned difference stays right across their wrap at 49.7 days.
    return checkedIdleTime(qint64(DWORD(GetTickCount() - last.dwTime)));
}

// The idle time from the last input the system saw in this session; the lock from the session's
// notifications (the state at the start from which desktop takes input); sleep and wake-up from the
// power broadcasts. The messages come to a hidden window of this thread; every call that asks the
// system runs on the worker.
class WinMachineReader final : public MachineReader
{
public:
    explicit WinMachineReader(QObject* parent)
        : MachineReader(parent)
        , _window([this](UINT message, WPARAM wParam, LPARAM) { return take(message, wParam); })
    {
        if (_window.handle())
            _notified = WTSRegisterSessionNotification(_window.handle(), NOTIFY_FOR_THIS_SESSION);
        runOnWorker(
            [] {
                MachineReading start;
                start.locked = inputDesktopIsElsewhere();
                return start;
            },
            [this](const MachineReading& start) {
                // A lock message that came meanwhile is newer than what the desktop said.
                if (!_lockTold)
                    _locked = start.locked;
                setFoundOut();
            });
    }

    ~WinMachineReader() override
    {
        if (_notified)
            WTSUnRegisterSessionNotification(_window.handle());
    }

    bool isAvailable() const override { return true; }

    QString backendName() const override
    {
        return _notified ? QStringLiteral("Windows") : QStringLiteral("Windows, lock read from the input desktop");
    }

    void read(const MachineQuestion& question, Answer answer) override
    {
        auto* round = new ReadingRound(std::move(answer), kWorkerPatience, this);
        MachineSources there = question.sources;
        if (!isFoundOut()) {
            round->cannotRead(there);
            round->start();
            return;
        }
        if (_notified && (there & MachineSource::Lock)) {
            MachineReading told;
            told.locked = _locked;
            round->answer(MachineSource::Lock, told);
            there &= ~MachineSources(MachineSource::Lock);
        }
        if (there) {
            if (isWorkerBusy()) {
                round->cannotRead(there);
            } else {
                round->expect(there);
                QPointer<ReadingRound> target(round);
                runOnWorker(
                    [there, programs = question.programs] {
                        MachineReading reading;
                        if (there & MachineSource::Idle) {
                            reading.idle = lastInputIdleTime();
                            if (!reading.idle)
                                reading.unreadable |= MachineSource::Idle;
                        }
                        if (there & MachineSource::Lock)
                            reading.locked = inputDesktopIsElsewhere();
                        if (there & MachineSource::FullScreen)
                            reading.fullScreen = isFullScreenProgramInFront();
                        if (there & MachineSource::Power)
                            reading.onBattery = isOnBatteryPower();
                        if (there & MachineSource::Programs)
                            reading.runningPrograms = runningListedPrograms(programs);
                        return reading;
                    },
                    [there, target](const MachineReading& reading) {
                        if (target)
                            target->answer(there, reading);
                    });
            }
        }
        round->start();
    }

private:
    bool take(UINT message, WPARAM wParam)
    {
        if (message == WM_WTSSESSION_CHANGE) {
            if (wParam == WTS_SESSION_LOCK)
                lock(true);
            else if (wParam == WTS_SESSION_UNLOCK)
                lock(false);
            return true;
        }
        if (message != WM_POWERBROADCAST)
            return false;
        // PBT_APMSUSPEND before the machine sleeps; after it wakes PBT_APMRESUMEAUTOMATIC always and
        // PBT_APMRESUMESUSPEND as well when a person woke it: one wake-up.
        switch (wParam) {
        case PBT_APMSUSPEND:
            _awake = false;
            tellSleep(true);
            break;
        case PBT_APMRESUMEAUTOMATIC:
        case PBT_APMRESUMESUSPEND:
            if (!_awake) {
                _awake = true;
                tellSleep(false);
            }
            break;
        default:
            break;
        }
        return true;
    }

    void lock(bool locked)
    {
        _lockTold = true;
        if (locked == _locked)
            return;
        _locked = locked;
        tellLock(locked);
    }

    SystemWatchWindow _window;
    bool _locked = false;
    bool _lockTold = false;
    bool _notified = false;
    // False from PBT_APMSUSPEND to the first resume message. A wake-up whose suspend message went
    // missing (a critical suspend sends none) still counts once: the start is taken as asleep.
    bool _awake = false;
};

} // namespace

std::unique_ptr<MachineReader> makeMachineReader(QObject* parent)
{
    return std::make_unique<WinMachineReader>(parent);
}

} // namespace quorix::platform
