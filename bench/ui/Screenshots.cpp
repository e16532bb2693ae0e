// Renders the real screens at 420 × 900 against the fake service and saves them as PNG files:
//     quorix-screenshots [folder]          (default: docs/screenshots)
// Each picture is the page exactly as the window shows it, with the transparent window corners.
#include "Scene.h"

#include "app/Theme.h"
#include "state/DashboardPageState.h"
#include "state/RentalSession.h"
#include "ui/DashboardPage.h"
#include "ui/LoginPage.h"
#include "ui/UserCardOverlay.h"
#include "ui/widgets/ActionButton.h"
#include "ui/widgets/Avatar.h"
#include "ui/widgets/BannerCarousel.h"
#include "ui/widgets/DragScroll.h"
#include "ui/widgets/UserChip.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPromise>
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
    save(page, "dashboard-user-card");
    delete page.findChild<UserCardOverlay*>();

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
