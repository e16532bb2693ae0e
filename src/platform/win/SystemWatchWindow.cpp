/*
 * Registers a window class once, creates one window per object and passes that window's messages
 * to the object's handler. The link is the object's address, kept in the window's user data: set
 * after creation, read for each message, cleared before destruction. While it is null, and for
 * messages the handler declines, Windows' default handling applies.
 */
#include "platform/win/SystemWatchWindow.h"

namespace quorix::platform {

const wchar_t* SystemWatchWindow::className()
{
    return L"QuorixSystemWatch";
}

SystemWatchWindow::SystemWatchWindow(Handler handler)
    : _handler(std::move(handler))
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    // Runs once per process, so a failed registration leaves later objects without a window too.
    static const bool registered = [instance] {
        WNDCLASSEXW windowClass = {};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &SystemWatchWindow::procedure;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = className();
        return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    if (!registered)
        return;
    // A tool window: never in the taskbar or the Alt+Tab list, and never shown anyway.
    _window =
        CreateWindowExW(WS_EX_TOOLWINDOW, className(), L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
    if (_window)
        SetWindowLongPtrW(_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

SystemWatchWindow::~SystemWatchWindow()
{
    if (_window) {
        // DestroyWindow sends messages itself; with the address cleared they no longer reach the
        // handler.
        SetWindowLongPtrW(_window, GWLP_USERDATA, 0);
        DestroyWindow(_window);
    }
}

LRESULT CALLBACK SystemWatchWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<SystemWatchWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && self->_handler && self->_handler(message, wParam, lParam))
        return message == WM_POWERBROADCAST ? TRUE : 0;
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace quorix::platform
