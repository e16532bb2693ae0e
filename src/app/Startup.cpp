#include "app/Startup.h"

#include "app/AppLog.h"
#include "app/MainWindow.h"
#include "app/PlatformServices.h"
#include "app/QuorixApp.h"
#include "app/SingleInstance.h"
#include "app/SystemTray.h"
#include "app/Theme.h"
#include "common/BuildSettings.h"
#include "platform/FreeMemory.h"
#include "platform/Presence.h"
#include "platform/ProgramEnd.h"
#include "platform/SystemProxy.h"
#include "state/Dialogs.h"
#include "state/SignIn.h"
#include "state/TrayBridge.h"
#include "storage/PreferencesStore.h"
#include "ui/PictureDecoder.h"
#include "ui/widgets/DragScroll.h"

#include <QApplication>
#include <QLocale>
#include <QThreadPool>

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
    useSystemProxies();
    // Qt scales and converts large pictures on its shared pool; its threads would then idle half a
    // minute each before ending. Pictures come in bursts, minutes apart.
    QThreadPool::globalInstance()->setExpiryTimeout(1000);
}

StartOptions parseStartOptions(const QStringList& arguments)
{
    StartOptions options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--background"))
            options.background = true;
        else
            options.ignored << arguments[i];
    }
    return options;
}

Shell::Shell(const StartOptions& options, MainWindow::TrayPresence trayPresence)
{
    _window.setTrayPresence(std::move(trayPresence));
    _window.applyStartupShape(MainWindow::screenUnderPointer());
    // A quiet start needs a tray to come back from; without one the window would never show.
    const bool quiet = options.background && _window.hasTray();
    if (!quiet)
        _window.showAndActivate();

    _signIn.emplace(PreferencesStore::instance());
    _restoredSignIn = _signIn->restore();
    // The tray's look tells a signed-out program at a glance.
    TrayBridge& bridge = TrayBridge::instance();
    bridge.publishSignedIn(_restoredSignIn);
    QObject::connect(&*_signIn, &SignIn::signedIn, &bridge, [&bridge] { bridge.publishSignedIn(true); });
    QObject::connect(&*_signIn, &SignIn::signedOut, &bridge, [&bridge] { bridge.publishSignedIn(false); });
    startAutoRenting();
    // The icon before the screens: on a quiet start it is all there is to see, and building the pages
    // (the dashboard's widgets, its first state) would hold it back.
    _tray.emplace(&_window);
    _tray->initSystemTray();
    if (!quiet) {
        root();
        return;
    }
    // The toolkit sends the icon's request to dock (and all else it has queued for the display) as the
    // event loop begins its first pass, before it delivers what was posted; the pages are built in that
    // pass, so that on a quiet start the desktop shows the icon while they are made. Anything that asks
    // for them sooner (root()) builds them then.
    QMetaObject::invokeMethod(
        &_window, [this] { root(); }, Qt::QueuedConnection);
}

QuorixApp& Shell::root()
{
    if (_root)
        return *_root;
    _root = new QuorixApp(*_signIn, _restoredSignIn);
    _window.setRoot(_root);

    QObject::connect(_root->navigator(), &RootNavigator::dialogShown, &*_tray, &SystemTray::notifyIfUnseen);
    // A sign-in the service ended while the window is out of sight (the half-hourly refresh, say) would
    // go unnoticed: the login screen waits unseen. Told once, while the dashboard is still the route
    // (the expiry comes just before the sign-out that leaves it).
    QObject::connect(&*_signIn, &SignIn::signInExpired, &*_tray, [this] {
        if (_root->navigator()->currentRoute() == kRouteDashboard)
            _tray->notifyIfUnseen(signInExpiredNotice());
    });
    return *_root;
}

Shell::~Shell()
{
    if (AutoRenter::current() == &*_autoRenter)
        AutoRenter::setCurrent(nullptr);
}

void Shell::startAutoRenting()
{
    // The reader finds out what this desktop tells without waiting; until it knows, polls read nothing.
    _machine = platform::makeMachineReader();
    platform::MachineReader* machine = _machine.get();
    AutoRenter::Sources sources;
    sources.available = [machine] { return machine->isAvailable(); };
    sources.read = [machine](const MachineQuestion& question, AutoRenter::Sources::Answer answer) {
        machine->read(question, std::move(answer));
    };
    sources.startAtSignIn = &platform::isStartAtSignInEnabled;
    sources.setStartAtSignIn = [](bool enabled, QString* error) { return platform::setStartAtSignIn(enabled, error); };
    _autoRenter.emplace(PreferencesStore::instance(), std::move(sources));
    AutoRenter::setCurrent(&*_autoRenter);
    AutoRenter* renter = &*_autoRenter;
    // A lock or unlock is looked at at once; the timer would see it within seconds anyway. The reader
    // tells them, and wake-ups, at most once per two seconds, whatever storm the desktop sends.
    QObject::connect(machine, &platform::MachineReader::lockChanged, renter, &AutoRenter::machineChanged);
    QObject::connect(machine, &platform::MachineReader::resumed, renter, &AutoRenter::machineResumed);
    // The session counts its time asleep too (its heartbeat was not sent meanwhile).
    QObject::connect(machine, &platform::MachineReader::resumed, &TrayBridge::instance(),
                     [] { TrayBridge::instance().publishMachineResumed(); });
    QObject::connect(machine, &platform::MachineReader::foundOut, renter, [machine, renter] {
        qCInfo(lcApp, "Automatic renting reads presence through: %s", qUtf8Printable(machine->backendName()));
        renter->poll();
    });
}

int runQuorix(int& argc, char** argv)
{
    platform::useOneHeap();
    QApplication app(argc, argv);
    registerPlatformServices();
    const StartOptions options = parseStartOptions(QCoreApplication::arguments());
    if (!options.ignored.isEmpty())
        qCWarning(lcApp, "Ignoring what this program does not know: %s", qUtf8Printable(options.ignored.join(u' ')));

    SingleInstance instance;
    if (instance.claim() == SingleInstance::Claim::Second) {
        // Normal operation, not an error: hand over, end with 0, never show a window. The first copy
        // comes to the front, whatever this one was started with.
        QObject::connect(&instance, &SingleInstance::handOverFinished, &app, [] { QCoreApplication::exit(0); });
        instance.handOver();
        app.exec();
        return 0;
    }

    configureApplication(app);
    // Asked to end (SIGTERM on Linux), the program leaves as through the tray's Exit, tools and all.
    platform::exitOnTerminationRequest();
    Shell shell(options);
    QObject::connect(&instance, &SingleInstance::activationRequested, &shell.window(), &MainWindow::bringToFront);
    // What the start-up and each burst of pictures freed goes back to the system once they are over: the
    // program idles for hours after them.
    QObject::connect(&PictureDecoder::instance(), &PictureDecoder::decoded, &app, &platform::releaseFreeMemorySoon);
    platform::releaseFreeMemorySoon();
    return app.exec();
}

} // namespace quorix
