// What one second of a running session costs the dashboard: the running-profit tick of the real
// DashboardPageState driving the real DashboardPage, offscreen, with every region loaded.
//   BM_Tick            the tick as the timer runs it: new estimate, tray value, render()
//   BM_TickAndPaint    the same, then the event loop paints what changed
//   BM_FullRepaint     for scale: repainting the whole page once
//   BM_BannerAdvance   one banner advance as the carousel timer starts it: 400 ms of animation frames
//                      painted by the event loop (process CPU time, so Qt's helper threads count)
// Every tick moves the total by R$10.00, so each one really changes the label.
#include "Scene.h"

#include "app/MainWindow.h"
#include "app/Theme.h"
#include "state/DashboardPageState.h"
#include "state/RentalSession.h"
#include "ui/DashboardPage.h"
#include "ui/widgets/BannerCarousel.h"
#include "ui/widgets/TextView.h"
#include "ui/widgets/UserChip.h"

#include <QApplication>
#include <QTimer>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace quorix;
using bench::Scene;

namespace {

Scene* g_scene = nullptr;
DashboardPage* g_page = nullptr;

void tick()
{
    g_scene->advanceClock(1000);
    QMetaObject::invokeMethod(g_page->state()->session().elapsedTimer(), "timeout");
}

void BM_Tick(benchmark::State& state)
{
    for (auto _ : state)
        tick();
}

void BM_TickAndPaint(benchmark::State& state)
{
    for (auto _ : state) {
        tick();
        QCoreApplication::processEvents();
    }
}

void BM_FullRepaint(benchmark::State& state)
{
    for (auto _ : state)
        g_page->repaint();
}

void BM_BannerAdvance(benchmark::State& state)
{
    auto* carousel = g_page->findChild<BannerCarousel*>();
    for (auto _ : state) {
        carousel->animateToPage((carousel->currentPage() + 1) % carousel->count(), 400, QEasingCurve::InOutCubic);
        while (carousel->isMoving())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

BENCHMARK(BM_Tick)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickAndPaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BannerAdvance)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(15);

bool prepare(Scene& scene, DashboardPage& page)
{
    DashboardPageState* state = page.state();
    QWindow* window = page.window()->windowHandle();
    const bool loaded = Scene::waitUntil([&] {
        auto* carousel = page.findChild<BannerCarousel*>();
        return carousel && carousel->imageStatus(0) == ImageSlot::Status::Ready && page.findChild<UserChip*>() &&
               state->gpuData() && window && window->isExposed();
    });
    if (!loaded)
        return false;
    scene.sim().setFault(
        QStringLiteral("start"),
        test::SimFault::status(200, R"({"success":true,"data":{"code":"bench","profit":36000,"totalProfit":10}})",
                               "application/json"));
    state->start();
    if (!Scene::waitUntil([&] { return state->isMining(); }))
        return false;
    Scene::waitUntil([] { return false; }, 200); // the profit refresh after the start answers
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    applyTheme(app);
    Scene scene;
    if (!scene.isReady() || !scene.signIn())
        return 1;
    Timings timings;
    // The benchmark fires the tick itself; the timers must not.
    timings.elapsedTick = timings.heartbeat = timings.profitRefresh = timings.bannerTick = std::chrono::hours(1);
    // In the program's own window, translucent like the real one, so a repaint costs what it costs there.
    MainWindow window;
    auto* page = new DashboardPage(new DashboardPageState(scene.signInOwner(), timings, scene.clock(),
                                                          [] { return QtFuture::makeReadyFuture(Scene::gpu()); }));
    window.setRoot(page);
    window.show();
    if (!prepare(scene, *page)) {
        std::fprintf(stderr, "the dashboard did not load\n");
        return 1;
    }
    g_scene = &scene;
    g_page = page;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("total after the run: %s\n",
                qPrintable(page->findChild<TextView*>(QStringLiteral("profitTotal"))->text()));
    return 0;
}
