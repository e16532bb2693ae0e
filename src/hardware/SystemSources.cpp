#include "hardware/SystemSources.h"

#include <QCoreApplication>
#include <QPromise>
#include <QThread>
#include <QTimer>

#include <memory>

namespace quorix {
namespace {

SystemSources& sources()
{
    static SystemSources current;
    return current;
}

std::chrono::milliseconds& sourceTimeout()
{
    static std::chrono::milliseconds timeout = defaultSourceTimeout;
    return timeout;
}

// Runs `work` on a thread of its own. Completes on the event loop with true once it returned, or with
// false when the time limit came first.
QFuture<bool> runWithTimeLimit(std::function<void()> work)
{
    auto outcome = std::make_shared<QPromise<bool>>();
    outcome->start();
    QFuture<bool> future = outcome->future();
    auto settled = std::make_shared<bool>(false);
    const auto settle = [outcome, settled](bool inTime) {
        if (*settled)
            return;
        *settled = true;
        outcome->addResult(inTime);
        outcome->finish();
    };

    // A QThread rather than a bare system thread: Qt keeps data per thread (QRegularExpression's, for
    // one) that it cleans up safely on every system only for threads of its own.
    QThread* thread = QThread::create([work = std::move(work)] {
        try {
            work();
        } catch (...) {
            // A failed list is an empty one.
        }
    });
    // The waiter hears of whichever comes first, the end of the work or the time limit, and is then gone:
    // what comes second finds nobody to tell.
    auto* waiter = new QTimer(QCoreApplication::instance());
    waiter->setSingleShot(true);
    QObject::connect(thread, &QThread::finished, waiter, [waiter, settle] {
        settle(true);
        waiter->deleteLater();
    });
    QObject::connect(waiter, &QTimer::timeout, waiter, [waiter, settle] {
        settle(false);
        waiter->deleteLater();
    });
    // A thread that ends is deleted from the event loop. One stuck in a driver is never destroyed, so it
    // cannot hold up the program's exit, which ends it.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    waiter->start(sourceTimeout());
    thread->start();
    return future;
}

template <typename Entry>
QFuture<QList<Entry>> fetchList(const std::function<QList<Entry>()>& replaced, QList<Entry> (*system)())
{
    auto list = std::make_shared<QList<Entry>>();
    const std::function<QList<Entry>()> source = replaced ? replaced : system;
    return runWithTimeLimit([list, source] { *list = source(); }).then([list](bool inTime) {
        // Read only once the worker is done with it; after the limit it may still write.
        return inTime ? *list : QList<Entry>{};
    });
}

} // namespace

QFuture<QList<platform::DisplayAdapter>> fetchDisplayAdapters()
{
    return fetchList(sources().displayAdapters, &platform::displayAdapters);
}

QFuture<QList<platform::NetworkAdapter>> fetchNetworkAdapters()
{
    return fetchList(sources().networkAdapters, &platform::networkAdapters);
}

void setSystemSourcesForTesting(SystemSources replacement)
{
    sources() = std::move(replacement);
}

void setSourceTimeoutForTesting(std::chrono::milliseconds timeout)
{
    sourceTimeout() = timeout > std::chrono::milliseconds::zero() ? timeout : defaultSourceTimeout;
}

} // namespace quorix
