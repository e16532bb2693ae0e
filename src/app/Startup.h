#pragma once

#include "app/MainWindow.h"
#include "app/SystemTray.h"
#include "platform/Presence.h"
#include "state/AutoRenter.h"
#include "state/SignIn.h"

#include <QStringList>

#include <memory>
#include <optional>

class QApplication;

namespace quorix {

class QuorixApp;

// The one switch the program knows: "--background" starts it in the tray, the window hidden (how it
// starts with the user's session). Anything else is ignored, and said once on standard error.
struct StartOptions
{
    bool background = false;
    QStringList ignored;
};
// arguments as QCoreApplication::arguments() gives them: the program first.
StartOptions parseStartOptions(const QStringList& arguments);

// The whole start-up of the program; main() only calls this. Returns the process's exit code.
//  1. the GUI toolkit (QApplication), then the check of the platform services it binds;
//  2. the single instance: a second copy hands "[]" to the first and ends with 0, before any window;
//  3-8. the Shell below.
int runQuorix(int& argc, char** argv);

// Application-wide settings: title, locale en_US, the dark theme, the window icon, mouse-drag scrolling.
// The program runs on with no window shown (hidden to the tray) until the tray's Exit.
void configureApplication(QApplication& app);

// What runs once this copy is the only one:
//  3-4. the window: frameless, 420 × 900 (no larger than the screen's free area), centred on the screen
//       under the pointer, shown and activated (left hidden with --background, unless there is no tray
//       to bring it back from: then it shows all the same, and closing it ends the program);
//  5-6. the stored sign-in flag and, only when it is true, the stored token (SignIn::restore);
//  7. the tray icon, which also tells of dialogs nobody sees and of a sign-in the service ended (made
//     before the routes: on a quiet start it is all there is to see);
//  8. QuorixApp on "/dashboard" or "/login" (a dashboard loads behind a hidden window all the same); on
//     a quiet start in the event loop's first pass, once the icon's request to dock has gone to the
//     desktop, or sooner if root() asks for it.
// Automatic renting (AutoRenter, fed by this desktop's presence, power, process list and sleep) is made
// before the tray and the routes, so both find it.
class Shell final
{
    Q_DISABLE_COPY_MOVE(Shell)
public:
    // trayPresence: whether the desktop has a notification area (QSystemTrayIcon's answer by default).
    explicit Shell(const StartOptions& options, MainWindow::TrayPresence trayPresence = {});
    ~Shell();

    MainWindow& window() { return _window; }
    SystemTray& tray() { return *_tray; }
    // The routes, built now if a quiet start has not built them yet.
    QuorixApp& root();
    bool hasRoot() const { return _root != nullptr; }
    SignIn& signIn() { return *_signIn; }
    AutoRenter& autoRenter() { return *_autoRenter; }

private:
    void startAutoRenting();

    // Declared before the window, so the pages that hold it never outlive it; made once the window has
    // its shape (and is shown, unless the start is a quiet one).
    std::optional<SignIn> _signIn;
    bool _restoredSignIn = false;
    std::unique_ptr<platform::MachineReader> _machine;
    std::optional<AutoRenter> _autoRenter;
    MainWindow _window;
    QuorixApp* _root = nullptr;
    std::optional<SystemTray> _tray;
};

} // namespace quorix
