#pragma once

#include "common/DialogHost.h"
#include "state/TrayBridge.h"

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

namespace quorix {

class AutoRenter;
class MainWindow;

// The notification-area icon and its context menu, which mirrors trayStatusNotifier and
// trayProfitNotifier and sends the Start and Stop requests through the TrayBridge. The menu is built
// once; every change updates its rows in place (texts only, so every tray host shows the same rows),
// and a menu the user holds open stays usable. The icon's badge and the tooltip follow the bridge's
// look (TrayBridge::iconState, tooltip), and change only when what they show changes.
// Everything runs on the GUI thread.
class SystemTray final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SystemTray)
public:
    explicit SystemTray(MainWindow* window, QObject* parent = nullptr);
    ~SystemTray() override;

    // Set-up (the last step of start-up): the icon and the tooltip of the bridge's look, the menu with
    // its first fixed texts, an update on every change of the status and then of the profit, the look's
    // changes, the notifications the bridge asks for, and the clicks.
    void initSystemTray();
    // Brings the rows up to the notifiers' current values: Start or Stop, the status and the profit.
    void updateTrayMenu();
    // A dialog opened: when the window is hidden in the tray or minimised, nobody sees it, so the icon
    // also shows a notification with its title and message (the dialog itself waits as it is).
    // The error dialog of a session that ended with an error is told by the session's own notification
    // (sessionEnded), not a second time.
    void notifyIfUnseen(const DialogSpec& dialog);
    // Shows a notification balloon now.
    void notify(const QString& title, const QString& message, QSystemTrayIcon::MessageIcon kind);
    // The icon and the tooltip brought to the bridge's look; the icon is set only when its state changed.
    void applyLook();
    // The badge state the icon shows now.
    TrayIconState shownIconState() const { return _shownIconState; }

    QSystemTrayIcon* icon() const { return _icon; }
    QMenu* menu() const { return _menu; }

    // The icon file: the source tree's icon when it exists, else the one installed beside the executable,
    // else the copy compiled into the program.
    static QString chooseIconPath(const QString& sourceIconPath, const QString& executablePath);
    // <folder of the executable>/data/<asset folder>/app_icon.ico, with "/" as the only separator.
    static QString installedIconPath(const QString& executablePath);
    static inline const QString compiledInIconPath = QStringLiteral(":/app_icon.ico");
    // The icon in an .ico file with only its frames up to 64 pixels: a tray, a title bar and a task-bar
    // button never draw larger, and the 256-pixel frame alone would hold a quarter of a megabyte.
    // A file without such frames is taken whole.
    static constexpr int kLargestIconFrame = 64;
    static QIcon iconFromFile(const QString& path);

signals:
    // A notification went up: its title and message.
    void notified(const QString& title, const QString& message);

private:
    void buildMenu();
    // The rows of automatic renting, above Exit, when the program has it.
    void addAutoRentRows();
    void updateAutoRentRows();
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    void exitProgram();
    bool isWindowSeen() const;
    void sessionEnded(bool withError);

    QPointer<MainWindow> _window;
    QSystemTrayIcon* _icon = nullptr;
    QPointer<QMenu> _menu;
    QAction* _startStop = nullptr;
    QAction* _status = nullptr;
    QAction* _profit = nullptr;
    QIcon _baseIcon;
    TrayIconState _shownIconState = TrayIconState::Idle;
    // A session's end was just notified: the error dialog that follows in the same turn is not.
    bool _sessionEndNotified = false;
    QPointer<AutoRenter> _renter; // the one the menu was built with
    QAction* _autoRent = nullptr;
    QAction* _pause = nullptr;
};

} // namespace quorix
