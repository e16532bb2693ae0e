/*
 * Opens one XCB connection for the whole program to share and looks up atoms through it. current()
 * decides under a lock whether the connection at hand is still good, has to be replaced or may not
 * be tried again yet. Callers share ownership, so a connection replaced here stays open until the
 * last of them lets go of it. Found atoms are cached per connection, because their numbers mean
 * nothing to another server.
 */
#include "platform/unix/X11Connection.h"

#include <QDeadlineTimer>

#include <cstdlib>

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

namespace quorix::platform {

// Takes over the connection, which the destructor closes. It must have passed the error check
// first, as in current(): a failed connection has no setup data to read the screens from.
X11Connection::X11Connection(xcb_connection_t* connection, int screen)
    : _connection(connection)
{
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; screens.rem > 0; ++i, xcb_screen_next(&screens)) {
        if (i == screen) {
            _root = screens.data->root;
            break;
        }
    }
    // This reply belongs to XCB's own cache and must not be freed, unlike the atom reply below.
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_screensaver_id);
    _hasScreenSaver = extension && extension->present;
}

X11Connection::~X11Connection()
{
    xcb_disconnect(_connection);
}

bool X11Connection::isBroken() const
{
    return xcb_connection_has_error(_connection) != 0;
}

uint32_t X11Connection::atom(const QByteArray& name)
{
    {
        std::lock_guard guard(_atomsLock);
        if (const auto known = _atoms.constFind(name); known != _atoms.cend())
            return *known;
    }
    // only_if_exists: an atom nobody created yet cannot be on any window, and asking must not create it.
    xcb_generic_error_t* error = nullptr;
    // Waits for the server without holding the lock. Two threads may therefore ask for the same
    // name at once; both get the same number, and the second insert changes nothing.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        _connection, xcb_intern_atom(_connection, 1, uint16_t(name.size()), name.constData()), &error);
    std::free(error);
    if (!reply)
        return XCB_ATOM_NONE;
    const uint32_t found = reply->atom;
    std::free(reply);
    // A missing atom is asked again next time: a window manager started later creates it.
    if (found != XCB_ATOM_NONE) {
        std::lock_guard guard(_atomsLock);
        _atoms.insert(name, found);
    }
    return found;
}

std::shared_ptr<X11Connection> X11Connection::current()
{
    static std::mutex lock;
    static std::shared_ptr<X11Connection> open;
    static QByteArray openDisplay;
    static QByteArray failedDisplay;
    static QDeadlineTimer retryAfterFailure;

    const QByteArray display = qgetenv("DISPLAY");
    // Held while connecting too, so that a second caller waits for the outcome instead of opening
    // another connection.
    std::lock_guard guard(lock);
    if (display.isEmpty()) {
        open.reset();
        return nullptr;
    }
    if (open && openDisplay == display && !open->isBroken()) {
        // Nothing is asked to send events; whatever arrives anyway is dropped, so none pile up.
        while (xcb_generic_event_t* event = xcb_poll_for_event(open->handle()))
            std::free(event);
        return open;
    }
    open.reset();
    // Only the display that failed is held back; a changed DISPLAY is tried at once.
    if (failedDisplay == display && !retryAfterFailure.hasExpired())
        return nullptr;

    int screen = 0;
    xcb_connection_t* connection = xcb_connect(display.constData(), &screen);
    if (xcb_connection_has_error(connection)) {
        // xcb_connect() returns an object even on failure, and that has to be released as well.
        xcb_disconnect(connection);
        failedDisplay = display;
        retryAfterFailure.setRemainingTime(5000);
        return nullptr;
    }
    failedDisplay.clear();
    open = std::make_shared<X11Connection>(connection, screen);
    openDisplay = display;
    return open;
}

} // namespace quorix::platform
