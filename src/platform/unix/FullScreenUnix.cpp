#include "platform/Presence.h"

#include "platform/unix/X11Connection.h"

#include <cstdlib>

#include <xcb/xcb.h>

namespace quorix::platform {
namespace {

// At most this many 32-bit values of a property: a window's state holds a handful of atoms.
constexpr uint32_t propertyWords = 64;

// The 32-bit values of `property` on `window` when it has `type`; empty when it has none or the window is gone.
QList<uint32_t> readProperty(X11Connection& x11, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    xcb_connection_t* c = x11.handle();
    xcb_generic_error_t* error = nullptr;
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, propertyWords), &error);
    std::free(error);
    QList<uint32_t> values;
    if (!reply)
        return values;
    if (reply->type == type && reply->format == 32) {
        const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / 4;
        values.reserve(count);
        for (int i = 0; i < count; ++i)
            values.append(data[i]);
    }
    std::free(reply);
    return values;
}

} // namespace

bool isFullScreenProgramInFront()
{
    // Read through the window manager's hints (EWMH): without one nothing is "in front", and on
    // Wayland without XWayland's DISPLAY there is no way to tell.
    const std::shared_ptr<X11Connection> x11 = X11Connection::current();
    if (!x11 || x11->root() == 0)
        return false;
    const xcb_atom_t activeWindow = x11->atom("_NET_ACTIVE_WINDOW");
    const xcb_atom_t state = x11->atom("_NET_WM_STATE");
    const xcb_atom_t fullScreen = x11->atom("_NET_WM_STATE_FULLSCREEN");
    if (activeWindow == XCB_ATOM_NONE || state == XCB_ATOM_NONE || fullScreen == XCB_ATOM_NONE)
        return false;
    const QList<uint32_t> active = readProperty(*x11, x11->root(), activeWindow, XCB_ATOM_WINDOW);
    if (active.isEmpty() || active.constFirst() == XCB_WINDOW_NONE)
        return false;
    // A window that is gone meanwhile answers an error, read as "not full screen".
    return readProperty(*x11, active.constFirst(), state, XCB_ATOM_ATOM).contains(fullScreen);
}

} // namespace quorix::platform
