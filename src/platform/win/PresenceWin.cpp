#include "platform/Presence.h"

#include "platform/win/SystemWatchWindow.h"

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

// The idle time from the last input the system saw in this session; the lock from the session's
// notifications, the state at the start from which desktop takes input.
class WinPresenceSource final : public PresenceSource
{
public:
    explicit WinPresenceSource(QObject* parent)
        : PresenceSource(parent)
        , _window([this](UINT message, WPARAM wParam, LPARAM) { return take(message, wParam); })
        , _locked(inputDesktopIsElsewhere())
    {
        if (_window.handle())
            _notified = WTSRegisterSessionNotification(_window.handle(), NOTIFY_FOR_THIS_SESSION);
    }

    ~WinPresenceSource() override
    {
        if (_notified)
            WTSUnRegisterSessionNotification(_window.handle());
    }

    bool isAvailable() const override { return true; }

    std::optional<std::chrono::milliseconds> idleTime() override
    {
        LASTINPUTINFO last = {};
        last.cbSize = sizeof last;
        if (!GetLastInputInfo(&last))
            return std::nullopt;
        // Both are 32-bit tick counts: the unsigned difference stays right across their wrap at 49.7 days.
        return std::chrono::milliseconds(DWORD(GetTickCount() - last.dwTime));
    }

    bool isLocked() override
    {
        // Without notifications the input desktop is asked every time.
        if (!_notified)
            _locked = inputDesktopIsElsewhere();
        return _locked;
    }

    QString backendName() const override
    {
        return _notified ? QStringLiteral("Windows") : QStringLiteral("Windows, lock read from the input desktop");
    }

private:
    bool take(UINT message, WPARAM wParam)
    {
        if (message != WM_WTSSESSION_CHANGE)
            return false;
        if (wParam == WTS_SESSION_LOCK)
            tell(true);
        else if (wParam == WTS_SESSION_UNLOCK)
            tell(false);
        return true;
    }

    void tell(bool locked)
    {
        if (locked == _locked)
            return;
        _locked = locked;
        emit lockChanged(locked);
    }

    SystemWatchWindow _window;
    bool _locked;
    bool _notified = false;
};

} // namespace

std::unique_ptr<PresenceSource> makePresenceSource(QObject* parent)
{
    return std::make_unique<WinPresenceSource>(parent);
}

} // namespace quorix::platform
