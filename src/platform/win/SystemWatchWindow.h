#pragma once

#include <windows.h>

#include <functional>

namespace quorix::platform {

// A window that is never shown, for the messages Windows sends to windows only: session lock and
// unlock (after WTSRegisterSessionNotification) and sleep and wake-up (WM_POWERBROADCAST). It is a
// hidden top-level window rather than a message-only one because WM_POWERBROADCAST is broadcast, and
// message-only windows receive no broadcasts. Qt's event dispatcher pumps its messages. GUI thread only.
class SystemWatchWindow final
{
public:
    // `handler` sees every message; it returns true for those it took.
    using Handler = std::function<bool(UINT message, WPARAM wParam, LPARAM lParam)>;

    explicit SystemWatchWindow(Handler handler);
    ~SystemWatchWindow();
    SystemWatchWindow(const SystemWatchWindow&) = delete;
    SystemWatchWindow& operator=(const SystemWatchWindow&) = delete;

    // Null when the window could not be created.
    HWND handle() const { return _window; }

    // The window class, for tests that send the window its messages.
    static const wchar_t* className();

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    Handler _handler;
    HWND _window = nullptr;
};

} // namespace quorix::platform
