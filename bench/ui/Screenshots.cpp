// Renders the real screens at 420 × 900 against the fake service and saves them as PNG files:
//     quorix-screenshots [folder]          (default: docs/screenshots)
// Each picture is the page exactly as the window shows it, with the transparent window corners.
#include "Scene.h"

#include "app/Theme.h"
#include "state/AutoRenter.h"
#include "state/DashboardPageState.h"
#include "state/EarningsRecorder.h"
#include "state/RentalSession.h"
#include "ui/DashboardPage.h"
#include "ui/HistoryPanel.h"
#include "ui/LoginPage.h"
#include "ui/SettingsPanel.h"
#include "ui/UserCardOverlay.h"
#include "ui/widgets/ActionButton.h"
#include "ui/widgets/Avatar.h"
#include "ui/widgets/BannerCarousel.h"
#include "ui/widgets/DragScroll.h"
#include "ui/widgets/UserChip.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPromise>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <memory>

using namespace quorix;
using bench::Scene;

namespace {

QString g_folder;
int g_failures = 0;

void save(QWidget& page, const char* name)
{
    QCoreApplication::processEvents();
    const QString path = g_folder + u'/' + QString::fromLatin1(name) + QStringLiteral(".png");
    if (!page.grab().save(path)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        ++g_failures;
        return;
    }
    std::printf("%s\n", qPrintable(path));
}

// The same page drawn at 150 %: painted again at that pixel ratio, not the 100 % picture scaled.
void saveScaled(QWidget& page, const char* name)
{
    QCoreApplication::processEvents();
    const qreal ratio = 1.5;
    QImage image(page.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    page.render(&image);
    const QString path = g_folder + u'/' + QString::fromLatin1(name) + QStringLiteral(".png");
    if (!image.save(path)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        ++g_failures;
        return;
    }
    std::printf("%s\n", qPrintable(path));
}

// Twenty days of sessions before `now` in the signed-in account's ledger, the last one estimated.
void seedEarnings(const QDateTime& now)
{
    const std::optional<qint64> account = earnings::signedInAccount();
    if (!account)
        return;
    QFile::remove(EarningsLedger::pathForAccount(*account));
    // On the scene's clock: the system's would fold these far-off days away at once.
    EarningsLedger ledger(EarningsLedger::pathForAccount(*account), [now] { return now; });
    const double hours[] = {3.5, 6, 0, 8, 7.5, 2, 5, 9, 4, 0, 6.5, 8, 3, 7, 5.5, 9.5, 2.5, 6, 8.5, 4};
    for (int day = 19; day >= 0; --day) {
        const double length = hours[19 - day];
        if (length == 0)
            continue;
        const QDateTime start = now.addDays(-day).addSecs(-static_cast<qint64>(length * 3600) - 1800);
        const QDateTime end = start.addSecs(static_cast<qint64>(length * 3600));
        const bool estimated = day == 0;
        ledger.appendSession({start, end, 1.2, 1.2 * length, 50.0 + day,
                              estimated || day % 6 == 3 ? SessionEnding::Exit : SessionEnding::Owner, estimated});
    }
}

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "gave up waiting: %s\n", what);
        ++g_failures;
    }
}

template <typename Page> void present(Page& page)
{
    page.setAttribute(Qt::WA_TranslucentBackground);
    page.resize(420, 900);
    page.show();
    check(Scene::waitUntil([&] { return page.windowHandle() && page.windowHandle()->isExposed(); }), "window");
}

void typeInto(LoginPage& page, const QString& username, const QString& password)
{
    for (auto* edit : page.findChildren<QLineEdit*>())
        edit->setText(edit->accessibleName() == u"Username" ? username : password);
}

void pressLogin(LoginPage& page)
{
    emit page.findChild<ActionButton*>()->clicked();
}

void loginScreens(Scene& scene)
{
    scene.signOut();
    LoginPage page(scene.signInOwner());
    present(page);
    save(page, "login-idle");

    scene.sim().setFault(QStringLiteral("login"), test::SimFault::delay(1500).times(1));
    typeInto(page, QStringLiteral("demo"), QStringLiteral("demo-password"));
    pressLogin(page);
    Scene::waitUntil([] { return false; }, 250); // let the spinner turn a little
    save(page, "login-busy");
    // Over before the page goes, so no request is left in flight at exit.
    check(Scene::waitUntil([&] { return !page.state()->isLoading(); }), "sign-in");
    scene.sim().clearFaults();
    typeInto(page, QString(), QString());

    pressLogin(page);
    save(page, "login-notice-empty");

    typeInto(page, QStringLiteral("demo"), QStringLiteral("not-the-password"));
    pressLogin(page);
    check(Scene::waitUntil([&] { return !page.state()->isLoading(); }), "refusal");
    save(page, "login-notice-refused");

    scene.sim().setFault(QStringLiteral("login"), test::SimFault::drop());
    pressLogin(page);
    check(Scene::waitUntil([&] { return !page.state()->isLoading(); }), "network error");
    save(page, "login-notice-network");
    scene.sim().clearFaults();
}

Timings stillTimings()
{
    // Nothing moves on its own: the pictures show one moment each.
    Timings timings;
    timings.elapsedTick = std::chrono::hours(1);
    timings.bannerTick = std::chrono::hours(1);
    return timings;
}

void dashboardScreens(Scene& scene)
{
    check(scene.signIn(), "sign-in");
    // Automatic renting as the shell makes it, on a desktop that tells idle time, so the dashboard has
    // its Settings button; off, as it starts for everyone.
    AutoRenter::Sources sources;
    sources.available = [] { return true; };
    sources.startAtSignIn = [] { return true; };
    AutoRenter renter(PreferencesStore::instance(), sources, scene.clock());
    AutoRenter::setCurrent(&renter);
    DashboardPage page(new DashboardPageState(scene.signInOwner(), stillTimings(), scene.clock(),
                                              [] { return QtFuture::makeReadyFuture(Scene::gpu()); }));
    DashboardPageState* state = page.state();
    present(page);
    check(Scene::waitUntil([&] {
              auto* carousel = page.findChild<BannerCarousel*>();
              auto* chip = page.findChild<UserChip*>();
              return carousel && chip && carousel->imageStatus(0) == ImageSlot::Status::Ready &&
                     chip->avatar()->slot().status() == ImageSlot::Status::Ready && state->gpuData();
          }),
          "dashboard loads");
    save(page, "dashboard-idle");

    auto* chip = page.findChild<UserChip*>();
    emit chip->clicked();
    // The card's avatar is decoded for its own, larger disc once the card opens.
    check(Scene::waitUntil([&] {
              auto* card = page.findChild<UserCardOverlay*>();
              const QList<Avatar*> avatars = card ? card->findChildren<Avatar*>() : QList<Avatar*>{};
              return !avatars.isEmpty() && avatars.first()->slot().status() == ImageSlot::Status::Ready;
          }),
          "user card's avatar");
    save(page, "dashboard-user-card");
    delete page.findChild<UserCardOverlay*>();

    seedEarnings(scene.clock()());
    emit page.findChild<QAbstractButton*>(QStringLiteral("historyButton"))->clicked();
    // The ledger is read on its writer's thread: the panel waits for it.
    check(Scene::waitUntil([&] {
              auto* panel = page.findChild<HistoryPanel*>();
              return panel && !panel->isLoading();
          }),
          "history's ledger");
    save(page, "history");
    saveScaled(page, "history-150");
    delete page.findChild<HistoryPanel*>();

    emit page.findChild<QAbstractButton*>(QStringLiteral("settingsButton"))->clicked();
    save(page, "settings");
    saveScaled(page, "settings-150");
    delete page.findChild<SettingsPanel*>();

    state->start();
    check(Scene::waitUntil([&] { return state->isMining(); }), "start");
    scene.advanceClock(2 * 3600 * 1000 + 13 * 60 * 1000);
    QMetaObject::invokeMethod(state->session().elapsedTimer(), "timeout");
    save(page, "dashboard-mining");

    scene.sim().setFault(QStringLiteral("end"), test::SimFault::delay(1500).times(1));
    state->end();
    Scene::waitUntil([] { return false; }, 250);
    save(page, "dashboard-ending");
    check(Scene::waitUntil([&] { return !state->isEnding(); }), "end");
    Scene::waitUntil([] { return false; }, 300);
    save(page, "dashboard-session-ended");
    scene.sim().clearFaults();
}

void gpuLoadingScreen(Scene& scene)
{
    check(scene.signIn(), "sign-in");
    auto never = std::make_shared<QPromise<GpuData>>();
    never->start();
    DashboardPage page(new DashboardPageState(scene.signInOwner(), stillTimings(), scene.clock(),
                                              [never] { return never->future(); }));
    present(page);
    // Everything but the probe answers first, so no request is left in flight at exit.
    check(Scene::waitUntil([&] {
              auto* carousel = page.findChild<BannerCarousel*>();
              return carousel && carousel->imageStatus(2) == ImageSlot::Status::Ready &&
                     page.findChild<UserChip*>() != nullptr;
          }),
          "loads");
    Scene::waitUntil([] { return false; }, 300);
    save(page, "dashboard-gpu-loading");
    // The promise is dropped after the page: the probe counts as cancelled, and nobody is left to care.
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The per-user files the scene writes (the ledger, the key file) go to a folder of its own.
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
    QApplication app(argc, argv);
    applyTheme(app);
    DragScroll::installOnApplication();

    g_folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/screenshots");
    if (!QDir().mkpath(g_folder)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(g_folder));
        return 1;
    }
    Scene scene;
    if (!scene.isReady())
        return 1;
    loginScreens(scene);
    dashboardScreens(scene);
    gpuLoadingScreen(scene);
    return g_failures == 0 ? 0 : 1;
}
