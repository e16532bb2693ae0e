#include "app/SystemTray.h"

#include "app/MainWindow.h"
#include "app/TrayIcon.h"
#include "common/BuildSettings.h"
#include "common/Money.h"
#include "state/AutoRenter.h"
#include "state/TrayBridge.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QMenu>
#include <QTimer>

namespace quorix {

SystemTray::SystemTray(MainWindow* window, QObject* parent)
    : QObject(parent)
    , _window(window)
{
}

SystemTray::~SystemTray()
{
    delete _menu;
}

QString SystemTray::installedIconPath(const QString& executablePath)
{
    QString path = QDir::fromNativeSeparators(executablePath);
    path.truncate(path.lastIndexOf(u'/'));
    // iconDataFolder is "data/<asset folder>/assets", relative to the executable's folder.
    return path + u'/' + QString::fromUtf8(build::iconDataFolder) + QStringLiteral("/app_icon.ico");
}

QString SystemTray::chooseIconPath(const QString& sourceIconPath, const QString& executablePath)
{
    if (!sourceIconPath.isEmpty() && QFileInfo::exists(sourceIconPath))
        return sourceIconPath;
    const QString installed = installedIconPath(executablePath);
    if (QFileInfo::exists(installed))
        return installed;
    // An icon without a picture is invisible, and a window hidden to the tray could never come back.
    return compiledInIconPath;
}

QIcon SystemTray::iconFromFile(const QString& path)
{
    QIcon icon;
    // Read as the .ico it is: left to guess, Qt loads every image-format plugin to ask each.
    QImageReader reader(path, "ico");
    reader.setAutoDetectImageFormat(false);
    for (int frame = 0; frame < reader.imageCount(); ++frame) {
        if (!reader.jumpToImage(frame))
            break;
        // The directory gives each frame's size: a frame too large for an icon is not decoded at all
        // (a PNG-compressed frame would have Qt load every image plugin to recognise it).
        if (const QSize size = reader.size(); size.isValid() && qMax(size.width(), size.height()) > kLargestIconFrame)
            continue;
        const QImage image = reader.read();
        if (!image.isNull() && qMax(image.width(), image.height()) <= kLargestIconFrame)
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon.isNull() ? QIcon(path) : icon;
}

void SystemTray::initSystemTray()
{
    if (_icon)
        return;
    const QString iconPath =
        chooseIconPath(QString::fromUtf8(build::sourceIconPath), QCoreApplication::applicationFilePath());
    _baseIcon = iconFromFile(iconPath);
    TrayBridge& bridge = TrayBridge::instance();
    _shownIconState = bridge.iconState();
    _icon = new QSystemTrayIcon(badgedTrayIcon(_baseIcon, _shownIconState), this);
    _icon->setToolTip(bridge.tooltip());
    buildMenu();
    connect(&trayStatusNotifier(), &StringNotifier::changed, this, &SystemTray::updateTrayMenu);
    connect(&trayProfitNotifier(), &DoubleNotifier::changed, this, &SystemTray::updateTrayMenu);
    connect(&bridge, &TrayBridge::rentalChanged, this, &SystemTray::updateTrayMenu);
    connect(&bridge, &TrayBridge::lookChanged, this, &SystemTray::applyLook);
    connect(&bridge, &TrayBridge::notificationWanted, this, [this](const QString& title, const QString& message) {
        notify(title, message, QSystemTrayIcon::Information);
    });
    connect(&bridge, &TrayBridge::sessionEnded, this,
            [this](SessionOrigin, SessionOrigin, bool withError) { sessionEnded(withError); });
    // Right clicks open the context menu in Qt itself; only the left click is ours.
    connect(_icon, &QSystemTrayIcon::activated, this, &SystemTray::onActivated);
    _icon->show();
}

void SystemTray::updateTrayMenu()
{
    if (!_menu)
        return;
    const QString status = trayStatusNotifier().value();
    _startStop->setText(status == kStatusMining ? tr("Stop") : tr("Start"));
    // A START that still waits for its answer has nothing to offer: a second one would be refused.
    _startStop->setEnabled(TrayBridge::instance().rentalState() != RentalState::Starting);
    _status->setText(tr("Status: %1").arg(status));
    _profit->setText(tr("Profit: %1").arg(formatMoney(trayProfitNotifier().value())));
}

void SystemTray::applyLook()
{
    if (!_icon)
        return;
    const TrayBridge& bridge = TrayBridge::instance();
    if (bridge.iconState() != _shownIconState) {
        _shownIconState = bridge.iconState();
        _icon->setIcon(badgedTrayIcon(_baseIcon, _shownIconState));
    }
    if (_icon->toolTip() != bridge.tooltip())
        _icon->setToolTip(bridge.tooltip());
}

bool SystemTray::isWindowSeen() const
{
    return _window && _window->isVisible() && !_window->isMinimized();
}

void SystemTray::notify(const QString& title, const QString& message, QSystemTrayIcon::MessageIcon kind)
{
    if (!_icon)
        return;
    _icon->showMessage(title, message, kind);
    emit notified(title, message);
}

void SystemTray::sessionEnded(bool withError)
{
    if (!withError || isWindowSeen())
        return;
    notify(tr("Rental session ended"),
           tr("The rental session ended with an error. Open Quorix for details."),
           QSystemTrayIcon::Warning);
    // The session's error dialog comes right after, in the same turn of the event loop.
    _sessionEndNotified = true;
    QTimer::singleShot(0, this, [this] { _sessionEndNotified = false; });
}

void SystemTray::notifyIfUnseen(const DialogSpec& dialog)
{
    if (isWindowSeen())
        return;
    if (_sessionEndNotified && dialog.kind == DialogSpec::Kind::Error) {
        _sessionEndNotified = false;
        return;
    }
    const auto kind = dialog.kind == DialogSpec::Kind::Error ? QSystemTrayIcon::Critical : QSystemTrayIcon::Information;
    notify(dialog.title, dialog.message, kind);
}

// The rows in their order; a row added for a new feature goes in here, above the last separator.
void SystemTray::buildMenu()
{
    // Owned by the window, so the menu never outlives the program's widgets.
    _menu = new QMenu(_window);
    connect(_menu->addAction(tr("Show")), &QAction::triggered, this, [this] {
        if (_window)
            _window->bringToFront();
    });
    _menu->addSeparator();
    // One row that reads "Start" or "Stop" with the status, and does what it reads.
    _startStop = _menu->addAction(tr("Start"));
    connect(_startStop, &QAction::triggered, this, [] {
        TrayBridge& bridge = TrayBridge::instance();
        if (trayStatusNotifier().value() == kStatusMining)
            bridge.requestEnd();
        else
            bridge.requestStart();
    });
    _menu->addSeparator();
    // The first texts are fixed (four decimals here only); every update reads the notifiers.
    _status = _menu->addAction(tr("Status: %1").arg(QStringLiteral("IDLE")));
    _status->setEnabled(false);
    _profit = _menu->addAction(tr("Profit: %1").arg(QStringLiteral("R$0.0000")));
    _profit->setEnabled(false);
    _menu->addSeparator();
    addAutoRentRows();
    connect(_menu->addAction(tr("Exit")), &QAction::triggered, this, &SystemTray::exitProgram);
    _icon->setContextMenu(_menu);
}

void SystemTray::addAutoRentRows()
{
    AutoRenter* renter = AutoRenter::current();
    if (!renter)
        return;
    _renter = renter;
    _autoRent = _menu->addAction(tr("Rent while I'm away"));
    _autoRent->setCheckable(true);
    connect(_autoRent, &QAction::triggered, renter, [renter](bool checked) { renter->setEnabled(checked); });
    // One row that reads "Pause for 1 hour" or "Resume", and does what it reads.
    _pause = _menu->addAction(tr("Pause for 1 hour"));
    connect(_pause, &QAction::triggered, renter, [renter] {
        if (renter->isPaused())
            renter->resume();
        else
            renter->pause();
    });
    _menu->addSeparator();
    connect(renter, &AutoRenter::settingsChanged, this, &SystemTray::updateAutoRentRows);
    connect(renter, &AutoRenter::pauseChanged, this, &SystemTray::updateAutoRentRows);
    // A pause runs out by the clock: the rows are brought up to date whenever the menu opens.
    connect(_menu, &QMenu::aboutToShow, this, &SystemTray::updateAutoRentRows);
    updateAutoRentRows();
}

void SystemTray::updateAutoRentRows()
{
    AutoRenter* renter = _renter;
    if (!renter || !_autoRent)
        return;
    _autoRent->setChecked(renter->settings().enabled);
    _autoRent->setEnabled(renter->isAvailable() || renter->settings().enabled);
    const bool paused = renter->isPaused();
    _pause->setText(paused ? tr("Resume") : tr("Pause for 1 hour"));
    _pause->setEnabled(paused || renter->settings().enabled);
}

void SystemTray::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::Trigger && _window)
        _window->bringToFront();
}

void SystemTray::exitProgram()
{
    // The icon goes first; no request reaches the service, a running session is left to it (the window
    // asks before that happens).
    if (_window) {
        _window->requestExit([this] { _icon->hide(); });
        return;
    }
    _icon->hide();
    QCoreApplication::exit(0);
}

} // namespace quorix
