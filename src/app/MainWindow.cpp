#include "app/MainWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace quorix {

MainWindow::MainWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint)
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
    setFixedSize(windowSize);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        setGeometry(centredGeometry(windowSize, screen->availableGeometry()));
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
    // A close request that does not come from the tray's Exit (Alt+F4, the task bar's Close) does what
    // the screens' Close control does: the window goes to the tray and the program runs on.
    event->ignore();
    hide();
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
