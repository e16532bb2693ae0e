/*
 * Sets up a fake service and a preferences store in a temporary folder, points process-wide
 * settings at them, and lets callers pump the event loop. Check isReady() before signIn().
 */
#include "Scene.h"

#include "service/ApiClient.h"
#include "support/ProcessGlobals.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace quorix::bench {

Scene::Scene()
    : _sim(std::make_unique<test::ServiceSim>())
{
    _prefs = std::make_unique<PreferencesStore>(_dir.filePath(QStringLiteral("prefs.json")));
    PreferencesStore::setInstanceForTesting(_prefs.get());
    _signIn = std::make_unique<SignIn>(*_prefs);
    _ready = _sim->isRunning() && _dir.isValid();
    if (_ready)
        ApiClient::setBaseUrlForTesting(_sim->baseUrl());
    else
        qWarning("the fake service did not start: %s", qPrintable(_sim->errorString()));
}

Scene::~Scene()
{
    // The body runs before the members are destroyed, so the store installed by the constructor
    // still exists here.
    test::resetProcessGlobals();
}

bool Scene::signIn()
{
    const auto token = _sim->signIn();
    ApiClient::setAuthToken(token);
    return token.has_value();
}

void Scene::signOut()
{
    ApiClient::setAuthToken(std::nullopt);
}

WallClock Scene::clock()
{
    // Captures this, so advanceClock() shows in clocks already handed out; none may be called
    // after the Scene is gone.
    return [this] { return _now; };
}

GpuData Scene::gpu()
{
    return GpuData(QStringLiteral("NVIDIA GeForce RTX 4090"), QStringLiteral("NVIDIA"), QStringLiteral("551.86"),
                   QStringLiteral("24564 MiB"), QStringLiteral("3C-7C-3F-1A-2B-9D"));
}

bool Scene::waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Tested before the deadline, so a condition already true succeeds even with timeout 0.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

} // namespace quorix::bench
