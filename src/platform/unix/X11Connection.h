#pragma once

#include <QByteArray>
#include <QHash>

#include <cstdint>
#include <memory>
#include <mutex>

struct xcb_connection_t;

namespace quorix::platform {

// The program's own connection to the X server that DISPLAY names, for the idle time and the active
// window. Qt's connection belongs to its platform plug-in (absent under "offscreen"), so this one is
// opened on first use, shared, and opened again once DISPLAY changed or the server went away.
class X11Connection final
{
public:
    // The connection for the current DISPLAY; null without DISPLAY or when the server does not answer
    // (then tried again after a few seconds at the earliest, as connecting may take a while).
    static std::shared_ptr<X11Connection> current();

    X11Connection(xcb_connection_t* connection, int screen);
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    xcb_connection_t* handle() const { return _connection; }
    // The root window of the default screen; 0 when the server named no such screen.
    uint32_t root() const { return _root; }
    bool isBroken() const;
    // The atom of `name`, or 0 (XCB_ATOM_NONE) when no client has created it yet.
    uint32_t atom(const QByteArray& name);
    // Whether the server has the MIT-SCREEN-SAVER extension.
    bool hasScreenSaver() const { return _hasScreenSaver; }

private:
    xcb_connection_t* _connection;
    uint32_t _root = 0;
    bool _hasScreenSaver = false;
    std::mutex _atomsLock;
    QHash<QByteArray, uint32_t> _atoms;
};

} // namespace quorix::platform
