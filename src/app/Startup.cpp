#include "app/Startup.h"

#include "app/MainWindow.h"
#include "app/PlatformServices.h"
#include "app/QuorixApp.h"
#include "app/SingleInstance.h"
#include "app/SystemTray.h"
#include "app/Theme.h"
#include "common/BuildSettings.h"
#include "state/SignIn.h"
#include "storage/PreferencesStore.h"
#include "ui/widgets/DragScroll.h"

#include <QApplication>
#include <QLocale>

#include <optional>

namespace quorix {

void configureApplication(QApplication& app)
{
    QApplication::setApplicationDisplayName(QStringLiteral("Quorix"));
    QApplication::setApplicationVersion(QString::fromUtf8(build::version));
    QApplication::setWindowIcon(SystemTray::iconFromFile(SystemTray::compiledInIconPath));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Hiding the window to the tray must not end the program; the tray's Exit does.
    QApplication::setQuitOnLastWindowClosed(false);
    applyTheme(app);
    DragScroll::installOnApplication();
}

int runQuorix(int& argc, char** argv)
{
    QApplication app(argc, argv);
    registerPlatformServices();

    SingleInstance instance;
    if (instance.claim() == SingleInstance::Claim::Second) {
        // Normal operation, not an error: hand over, end with 0, never show a window.
        QObject::connect(&instance, &SingleInstance::handOverFinished, &app, [] { QCoreApplication::exit(0); });
        instance.handOver();
        app.exec();
        return 0;
    }

    configureApplication(app);
    // Declared before the window, so the pages that hold it never outlive it; made once the window shows.
    std::optional<SignIn> signIn;
    MainWindow window;
    window.applyStartupShape(MainWindow::screenUnderPointer());
    window.showAndActivate();
    QObject::connect(&instance, &SingleInstance::activationRequested, &window, &MainWindow::bringToFront);

    signIn.emplace(PreferencesStore::instance());
    const bool isLoggedIn = signIn->restore();
    auto* root = new QuorixApp(*signIn, isLoggedIn);
    window.setRoot(root);

    SystemTray tray(&window);
    tray.initSystemTray();
    QObject::connect(root->navigator(), &RootNavigator::dialogShown, &tray, &SystemTray::notifyIfUnseen);
    return app.exec();
}

} // namespace quorix
