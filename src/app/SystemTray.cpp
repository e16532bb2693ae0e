#include "app/SystemTray.h"

#include "app/MainWindow.h"
#include "common/BuildSettings.h"
#include "common/Money.h"
#include "common/TrayBridge.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QMenu>

namespace quorix {
namespace {

// Copied before the call: a hook may replace itself while it runs.
void callHook(const TrayHook& hook)
{
    if (TrayHook call = hook)
        call();
}

} // namespace

SystemTray::SystemTray(MainWindow* window, QObject* parent)
    : QObject(parent)
    , m_window(window)
{
}

SystemTray::~SystemTray()
{
    delete m_menu;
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
    QImageReader reader(path);
    for (int frame = 0; frame < reader.imageCount(); ++frame) {
        if (!reader.jumpToImage(frame))
            break;
        const QImage image = reader.read();
        if (!image.isNull() && qMax(image.width(), image.height()) <= kLargestIconFrame)
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon.isNull() ? QIcon(path) : icon;
}

void SystemTray::initSystemTray()
{
    if (m_icon)
        return;
    const QString iconPath =
        chooseIconPath(QString::fromUtf8(build::sourceIconPath), QCoreApplication::applicationFilePath());
    m_icon = new QSystemTrayIcon(iconFromFile(iconPath), this);
    m_icon->setToolTip(QStringLiteral("Quorix"));
    // The first menu's texts are fixed (four decimals here only); every rebuild reads the notifiers.
    setMenu(buildMenu(QStringLiteral("Start"), QStringLiteral("Status: IDLE"), QStringLiteral("Profit: R$0.0000")));
    connect(&trayStatusNotifier(), &StringNotifier::changed, this, &SystemTray::updateTrayMenu);
    connect(&trayProfitNotifier(), &DoubleNotifier::changed, this, &SystemTray::updateTrayMenu);
    // Right clicks open the context menu in Qt itself; only the left click is ours.
    connect(m_icon, &QSystemTrayIcon::activated, this, &SystemTray::onActivated);
    m_icon->show();
}

void SystemTray::updateTrayMenu()
{
    if (!m_icon)
        return;
    const QString status = trayStatusNotifier().value();
    const double profit = trayProfitNotifier().value();
    setMenu(buildMenu(status == kStatusMining ? QStringLiteral("Stop") : QStringLiteral("Start"),
                      QStringLiteral("Status: ") + status, QStringLiteral("Profit: ") + formatMoney(profit)));
}

QMenu* SystemTray::buildMenu(const QString& startStopText, const QString& statusText, const QString& profitText)
{
    // Owned by the window, so a menu never outlives the program's widgets.
    auto* menu = new QMenu(m_window);
    connect(menu->addAction(QStringLiteral("Show")), &QAction::triggered, this, [this] {
        if (m_window)
            m_window->bringToFront();
    });
    menu->addSeparator();
    const bool isStop = startStopText == QStringLiteral("Stop");
    connect(menu->addAction(startStopText), &QAction::triggered, this,
            [isStop] { callHook(isStop ? onTrayEnd() : onTrayStart()); });
    menu->addSeparator();
    menu->addAction(statusText)->setEnabled(false);
    menu->addAction(profitText)->setEnabled(false);
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Exit")), &QAction::triggered, this, &SystemTray::exitProgram);
    return menu;
}

void SystemTray::setMenu(QMenu* menu)
{
    QMenu* old = m_menu;
    m_menu = menu;
    m_icon->setContextMenu(menu);
    if (!old)
        return;
    // The profit changes every second while a session runs: a menu the user has open stays usable
    // until it closes (its action still runs), then goes.
    if (old->isVisible())
        connect(old, &QMenu::aboutToHide, old, &QObject::deleteLater);
    else
        old->deleteLater();
}

void SystemTray::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::Trigger && m_window)
        m_window->bringToFront();
}

void SystemTray::exitProgram()
{
    // The icon goes first; no request reaches the service, a running session is left to it.
    m_icon->hide();
    if (m_window)
        m_window->exitProgram();
    else
        QCoreApplication::exit(0);
}

} // namespace quorix
