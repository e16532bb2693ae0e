#include "app/MainWindow.h"

#include "state/Dialogs.h"
#include "state/TrayBridge.h"
#include "ui/dialog/MessageDialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace quorix {

MainWindow::MainWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint)
    , _trayPresence(&QSystemTrayIcon::isSystemTrayAvailable)
{
    // The minimise hint keeps the task-bar button's minimise/restore working on a frameless window;
    // no maximise hint, so the platform offers no maximise.
    setWindowTitle(QStringLiteral("Quorix"));
    // The icon is the application's (set at start-up): one decoded copy serves every window.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setFixedSize(windowSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

MainWindow::~MainWindow() = default;

void MainWindow::applyStartupShape(QScreen* screen)
{
    setWindowState(windowState() & ~(Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized));
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen) {
        setFixedSize(windowSize);
        return;
    }
    const QRect available = screen->availableGeometry();
    const QSize size = sizeFor(available.size());
    setFixedSize(size);
    setGeometry(centredGeometry(size, available));
}

QSize MainWindow::sizeFor(const QSize& available)
{
    return windowSize.boundedTo(available);
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Shown again from the tray, the screen may have changed meanwhile (another size, another scale,
    // gone): the window fits the one it is on now, and follows it from here on.
    if (QWindow* handle = windowHandle()) {
        connect(handle, &QWindow::screenChanged, this, &MainWindow::followScreen, Qt::UniqueConnection);
        followScreen(handle->screen());
        fitToScreen(Placement::KeepInside);
    }
}

void MainWindow::followScreen(QScreen* screen)
{
    disconnect(_screenConnection);
    if (screen) {
        _screenConnection =
            connect(screen, &QScreen::availableGeometryChanged, this, [this] { fitToScreen(Placement::KeepInside); });
    }
    // Dragged onto another screen: the size follows; where the user put it is theirs.
    fitToScreen(Placement::AsItIs);
}

void MainWindow::fitToScreen(Placement placement)
{
    const QScreen* screen = windowHandle() ? windowHandle()->screen() : nullptr;
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QSize size = sizeFor(available.size());
    QRect target(geometry().topLeft(), size);
    if (placement == Placement::KeepInside) {
        // The top edge wins: the title strip is the one way to move the window.
        target.moveRight(qMin(target.right(), available.right()));
        target.moveBottom(qMin(target.bottom(), available.bottom()));
        target.moveLeft(qMax(target.left(), available.left()));
        target.moveTop(qMax(target.top(), available.top()));
    }
    if (size != this->size())
        setFixedSize(size);
    if (target != geometry())
        setGeometry(target);
}

void MainWindow::showAndActivate()
{
    show();
    raise();
    activateWindow();
}

void MainWindow::setRoot(QWidget* root)
{
    if (_root) {
        layout()->removeWidget(_root);
        _root->deleteLater();
    }
    _root = root;
    if (_root)
        layout()->addWidget(_root);
}

void MainWindow::bringToFront()
{
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    if (!focusWidget())
        setFocus(Qt::ActiveWindowFocusReason);
}

void MainWindow::setTrayPresence(TrayPresence presence)
{
    _trayPresence = presence ? std::move(presence) : TrayPresence(&QSystemTrayIcon::isSystemTrayAvailable);
}

bool MainWindow::hasTray() const
{
    return _trayPresence();
}

bool MainWindow::sessionRuns()
{
    return trayStatusNotifier().value() == kStatusMining;
}

void MainWindow::requestExit(const std::function<void()>& beforeExit)
{
    const auto exit = [this, beforeExit] {
        if (beforeExit)
            beforeExit();
        exitProgram();
    };
    if (!sessionRuns()) {
        exit();
        return;
    }
    // A stray click must not cost a running session: the owner sees the question and answers it.
    bringToFront();
    if (_exitQuestion)
        return;
    _exitQuestion = showQuestionDialog(_root ? _root : this, quorix::exitQuestion());
    connect(_exitQuestion, &MessageDialog::accepted, this, exit);
    connect(_exitQuestion, &MessageDialog::closed, this, [this] { _exitQuestion.clear(); });
}

void MainWindow::exitProgram()
{
    _exiting = true;
    close();
    QCoreApplication::exit(0);
}

QScreen* MainWindow::screenUnderPointer()
{
    if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos()))
        return screen;
    return QGuiApplication::primaryScreen();
}

QRect MainWindow::centredGeometry(const QSize& size, const QRect& available)
{
    QRect geometry(QPoint(0, 0), size);
    geometry.moveCenter(available.center());
    if (geometry.top() < available.top())
        geometry.moveTop(available.top());
    if (geometry.left() < available.left())
        geometry.moveLeft(available.left());
    return geometry;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (_exiting) {
        event->accept();
        return;
    }
    // A close request that does not come from the tray's Exit (Alt+F4, the task bar's Close, the screens'
    // Close control): the window goes to the tray and the program runs on. With no tray to go to, the
    // window could never come back, so closing is the way out, as the tray's Exit would be.
    if (hasTray()) {
        event->ignore();
        hide();
        return;
    }
    if (!sessionRuns()) {
        // This close is the program's end (exitProgram's own close would be refused inside this one).
        _exiting = true;
        event->accept();
        QCoreApplication::exit(0);
        return;
    }
    event->ignore();
    requestExit();
}

void MainWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
        // Not maximizable: a maximise or full-screen request from the platform is undone.
        QTimer::singleShot(0, this,
                           [this] { setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen)); });
    }
}

} // namespace quorix
