/*
 * Runs the presence reader against a private X server, Xvfb, with a fake window manager setting
 * the window hints. One server is started for the whole run, and its display name is put into
 * DISPLAY before each test, where xdotool, started as a child process, also finds it. Each test
 * first prepares the server or the environment, then makes a reader, waits until it has found out
 * its sources, and only then asks for a reading. The checks cover idle time before and after
 * input, a full-screen window in front, and a DISPLAY that leads to no server.
 */
#include "platform/Presence.h"
#include "support/MachineRead.h"

#include <QProcess>
#include <QTest>

#include <cstdlib>
#include <memory>

#include <xcb/xcb.h>

using namespace quorix;
using namespace quorix::platform;
using namespace std::chrono_literals;

namespace {

// A client of the test's X server that plays the window manager: it makes windows and sets the hints
// a window manager would set on them and on the root window.
class FakeWindowManager final
{
public:
    // xcb_connect returns a connection object even when it fails, so failure is asked from the
    // object, not by a null check. On failure _root stays 0 and the caller must test isConnected()
    // before using the rest; the destructor disconnects in both cases.
    explicit FakeWindowManager(const QByteArray& display)
        : _c(xcb_connect(display.constData(), nullptr))
    {
        if (xcb_connection_has_error(_c))
            return;
        _root = xcb_setup_roots_iterator(xcb_get_setup(_c)).data->root;
    }
    ~FakeWindowManager() { xcb_disconnect(_c); }
    bool isConnected() const { return xcb_connection_has_error(_c) == 0; }

    // The window is created but never mapped: the tests need only its id and its properties. It
    // belongs to this connection, so the server destroys it when the manager disconnects.
    xcb_window_t makeWindow()
    {
        const xcb_window_t window = xcb_generate_id(_c);
        xcb_create_window(_c, XCB_COPY_FROM_PARENT, window, _root, 0, 0, 100, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        return window;
    }
    void destroyWindow(xcb_window_t window) { xcb_destroy_window(_c, window); }

    // Waits for the server's answer. The 0 asks for the atom to be created if no client has named
    // it yet, which matters on a fresh server. The reply is malloc'ed by xcb and freed here;
    // without a reply the result is XCB_ATOM_NONE.
    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(_c, xcb_intern_atom(_c, 0, uint16_t(qstrlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }
    void setActiveWindow(xcb_window_t window)
    {
        xcb_change_property(_c, XCB_PROP_MODE_REPLACE, _root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1,
                            &window);
    }
    void clearActiveWindow() { xcb_delete_property(_c, _root, atom("_NET_ACTIVE_WINDOW")); }
    // Replaces the whole list of states, so a window has just those passed last. The order is
    // kept: {above, full} puts the full-screen atom second.
    void setState(xcb_window_t window, const QList<QByteArray>& states)
    {
        QList<xcb_atom_t> atoms;
        for (const QByteArray& state : states)
            atoms.append(atom(state.constData()));
        xcb_change_property(_c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                            uint32_t(atoms.size()), atoms.constData());
    }
    // Waits until the server has done everything asked so far.
    void sync() { std::free(xcb_get_input_focus_reply(_c, xcb_get_input_focus(_c), nullptr)); }

private:
    xcb_connection_t* _c;
    xcb_window_t _root = 0;
};

} // namespace

class TestPresenceX11 final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void idleTimeGrowsUntilInput();
    void fullScreenProgramInFront_data();
    void fullScreenProgramInFront();
    void withoutAnXServerNothingIsAvailable_data();
    void withoutAnXServerNothingIsAvailable();

private:
    void moveMouse(int x, int y);

    QProcess _xvfb;
    QByteArray _display;
};

// The environment is set before any reader exists, because Qt reads the bus addresses once per
// process. The server writes its number to descriptor 1, its standard output, so a line "99"
// becomes the display ":99".
void TestPresenceX11::initTestCase()
{
    // Neither bus: what is seen here comes from the X server alone, on every machine.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "disabled:");
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("XDG_SESSION_TYPE");
    // The server picks a free display number and writes it to the descriptor named.
    _xvfb.start(QStringLiteral("Xvfb"),
                {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                 QStringLiteral("640x480x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QVERIFY2(_xvfb.waitForStarted(), "Xvfb does not start (package xvfb)");
    // Also ends when the server exits, so a failed start does not use up the 20 seconds; the line
    // is then empty and the server's error output is shown.
    QTRY_VERIFY_WITH_TIMEOUT(_xvfb.canReadLine() || _xvfb.state() != QProcess::Running, 20000);
    const QByteArray number = _xvfb.readLine().trimmed();
    QVERIFY2(!number.isEmpty(), _xvfb.readAllStandardError().constData());
    _display = ':' + number;
}

void TestPresenceX11::cleanupTestCase()
{
    _xvfb.terminate();
    _xvfb.waitForFinished();
}

// Needed before each row, since withoutAnXServerNothingIsAvailable unsets or replaces DISPLAY.
void TestPresenceX11::init()
{
    qputenv("DISPLAY", _display);
}

void TestPresenceX11::moveMouse(int x, int y)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(x), QString::number(y)});
    QVERIFY2(xdotool.waitForFinished(), "xdotool does not run");
    QCOMPARE(xdotool.exitCode(), 0);
}

void TestPresenceX11::idleTimeGrowsUntilInput()
{
    const std::unique_ptr<MachineReader> reader = makeMachineReader();
    QVERIFY(test::waitUntilFoundOut(*reader));
    QVERIFY(reader->isAvailable());
    QVERIFY2(reader->backendName().startsWith(QLatin1String("X11 screen saver")), qPrintable(reader->backendName()));
    const auto read = [&reader] {
        return test::readMachine(*reader, MachineSource::Idle | MachineSource::Lock).reading.value_or(MachineReading());
    };
    QVERIFY(!read().locked);

    // Input just before the first reading, so that the count starts low.
    moveMouse(10, 10);
    const std::optional<std::chrono::milliseconds> first = read().idle;
    QVERIFY(first.has_value());
    // No input: the time only grows, past a second and a half.
    QTRY_VERIFY_WITH_TIMEOUT(read().idle.value_or(0ms) >= *first + 1500ms, 20000);
    const std::optional<std::chrono::milliseconds> beforeInput = read().idle;
    QVERIFY(beforeInput.has_value());

    // A different point from the first, so that the pointer really moves. The check is relative:
    // with a first reading of 20 ms, the one before this input is at least 1520 ms, and the one
    // after it must be smaller.
    moveMouse(200, 150);
    const MachineReading afterInput = read();
    QVERIFY(afterInput.idle.has_value());
    QVERIFY(!afterInput.unreadable);
    QVERIFY2(*afterInput.idle < *beforeInput, qPrintable(QString::number(afterInput.idle->count())));
}

void TestPresenceX11::fullScreenProgramInFront_data()
{
    QTest::addColumn<bool>("active");
    QTest::addColumn<QList<QByteArray>>("states");
    QTest::addColumn<bool>("otherWindowActive");
    QTest::addColumn<bool>("destroyed");
    QTest::addColumn<bool>("expected");

    const QByteArray full = "_NET_WM_STATE_FULLSCREEN";
    const QByteArray above = "_NET_WM_STATE_ABOVE";
    QTest::newRow("active and full screen") << true << QList{full} << false << false << true;
    QTest::newRow("full screen among other states") << true << QList{above, full} << false << false << true;
    QTest::newRow("active, maximised only")
        << true << QList<QByteArray>{"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"} << false << false
        << false;
    QTest::newRow("active, no state") << true << QList<QByteArray>{} << false << false << false;
    QTest::newRow("full screen behind the active window") << false << QList{full} << true << false << false;
    QTest::newRow("full screen, no active window") << false << QList{full} << false << false << false;
    // Destroying a window does not clear the root window's property, so _NET_ACTIVE_WINDOW still
    // names an id that no longer exists. That must read as "not full screen", not as unreadable.
    QTest::newRow("the active window is gone") << true << QList{full} << false << true << false;
}

void TestPresenceX11::fullScreenProgramInFront()
{
    QFETCH(bool, active);
    QFETCH(QList<QByteArray>, states);
    QFETCH(bool, otherWindowActive);
    QFETCH(bool, destroyed);
    QFETCH(bool, expected);

    // Must outlive the readings below: its windows go with its connection.
    FakeWindowManager manager(_display);
    QVERIFY(manager.isConnected());
    const xcb_window_t window = manager.makeWindow();
    const xcb_window_t other = manager.makeWindow();
    // Without states the property is not set at all, which differs from a property holding an
    // empty list.
    if (!states.isEmpty())
        manager.setState(window, states);
    if (active)
        manager.setActiveWindow(window);
    else if (otherWindowActive)
        manager.setActiveWindow(other);
    else
        manager.clearActiveWindow();
    if (destroyed)
        manager.destroyWindow(window);
    // The reader asks over another connection, and X keeps requests in order only within one.
    // Without this round trip the hints could still be in xcb's buffer when the reader looks.
    manager.sync();

    // Read as the program reads it: on the reader's worker.
    const std::unique_ptr<MachineReader> reader = makeMachineReader();
    QVERIFY(test::waitUntilFoundOut(*reader));
    const test::TimedReading read = test::readMachine(*reader, MachineSource::FullScreen);
    QVERIFY(read.reading);
    QVERIFY(!read.reading->unreadable);
    QCOMPARE(read.reading->fullScreen, expected);
    // The same state asked directly on this thread must agree with the worker's answer.
    QCOMPARE(isFullScreenProgramInFront(), expected);
    manager.clearActiveWindow();
    manager.sync();
}

// Three ways to have no server: the variable unset (the empty row), a well-formed name nobody
// listens on, and a text that cannot be parsed as a display.
void TestPresenceX11::withoutAnXServerNothingIsAvailable_data()
{
    QTest::addColumn<QByteArray>("display");
    QTest::newRow("no DISPLAY") << QByteArray();
    QTest::newRow("nobody at DISPLAY") << QByteArray(":4093");
    QTest::newRow("DISPLAY is no display name") << QByteArray("not a display");
}

void TestPresenceX11::withoutAnXServerNothingIsAvailable()
{
    QFETCH(QByteArray, display);
    if (display.isEmpty())
        qunsetenv("DISPLAY");
    else
        qputenv("DISPLAY", display);

    // Made after DISPLAY is changed. Finding out must still come to an end here, with nothing
    // available.
    const std::unique_ptr<MachineReader> reader = makeMachineReader();
    QVERIFY(test::waitUntilFoundOut(*reader));
    QVERIFY(!reader->isAvailable());
    const test::TimedReading read =
        test::readMachine(*reader, MachineSource::Idle | MachineSource::Lock | MachineSource::FullScreen);
    QVERIFY(read.reading);
    QVERIFY(!read.reading->idle.has_value());
    QVERIFY(!read.reading->locked);
    QVERIFY(!read.reading->fullScreen);
    QVERIFY(!isFullScreenProgramInFront());
}

// Without a GUI application the test program needs no display of its own at startup, when Xvfb is
// not running yet; the event loop is there all the same.
QTEST_GUILESS_MAIN(TestPresenceX11)
#include "TestPresenceX11.moc"
