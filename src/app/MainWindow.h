#pragma once

#include "ui/dialog/MessageDialog.h"

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>

class QScreen;

namespace quorix {

// The program's one window: frameless (the screens draw their own title strip), transparent so the
// pages' rounded background shows, 420 × 900 logical pixels, neither resizable nor maximizable, with a
// task-bar button. On a screen whose available area is smaller it takes that area's height (and width)
// instead, and follows the screen it is on when that screen changes, so every control stays reachable.
// With a tray, closing only hides it; without one (a desktop with no notification area), closing ends
// the program, as the tray's Exit does: asking first while a rental session runs.
class MainWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)
public:
    static constexpr QSize windowSize{420, 900};

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Start-up shape: back to the normal state, fixed size, centred in the screen's available area.
    void applyStartupShape(QScreen* screen);
    // The window's size in an available area of this size: 420 × 900, or less where the area is smaller.
    static QSize sizeFor(const QSize& available);
    void showAndActivate();

    // The window takes ownership of the root widget, which fills it.
    void setRoot(QWidget* root);
    QWidget* root() const { return _root; }

    // Tray "Show", a left click on the icon, another copy's hand-over: restore if minimised, show
    // (also when hidden in the tray), raise, activate and focus.
    void bringToFront();
    // Tray "Exit", and closing without a tray: while a rental session runs, the window comes to the
    // front and asks first; once the owner confirms (at once when nothing runs) beforeExit runs and the
    // program ends (exitProgram). Nothing is sent to the service: the session lapses there.
    void requestExit(const std::function<void()>& beforeExit = {});
    // Closes the window for good and ends the program.
    void exitProgram();

    // Whether a notification area takes the window when it is closed. Asked at each close, as a tray
    // host may start after the program; QSystemTrayIcon::isSystemTrayAvailable by default.
    using TrayPresence = std::function<bool()>;
    void setTrayPresence(TrayPresence presence);
    bool hasTray() const;
    // The open exit question, if any.
    MessageDialog* exitQuestion() const { return _exitQuestion; }

    // The screen under the mouse pointer, the primary one if none.
    static QScreen* screenUnderPointer();
    // Centred in the available area; a screen too small for the window keeps its top edge (and so the
    // title strip that moves the window) on the screen.
    static QRect centredGeometry(const QSize& size, const QRect& available);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Size for the screen the window is on; with KeepInside also its place, inside that screen's
    // available area.
    enum class Placement { AsItIs, KeepInside };
    void fitToScreen(Placement placement);
    // A rental session runs (the tray's status reads MINING): ending the program asks first.
    static bool sessionRuns();
    void followScreen(QScreen* screen);

    QWidget* _root = nullptr;
    bool _exiting = false;
    TrayPresence _trayPresence;
    QPointer<MessageDialog> _exitQuestion;
    QMetaObject::Connection _screenConnection;
};

} // namespace quorix
