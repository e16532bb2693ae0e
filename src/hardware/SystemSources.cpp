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

// The threads that read a list. Each is deleted once it has finished, the next time a list is read or
// when the application ends; nothing is left to a deferred delete that an ending application would
// never run. A thread stuck in a driver is never deleted, so it cannot hold up the exit, which ends it.
QList<QThread*>& listThreads()
{
    static QList<QThread*> threads;
    return threads;
}

void deleteFinishedThreads()
{
    listThreads().removeIf([](QThread* thread) {
        if (!thread->isFinished())
            return false;
        thread->wait();
        delete thread;
        return true;
    });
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
    static const bool cleanedAtExit = (qAddPostRoutine(deleteFinishedThreads), true);
    Q_UNUSED(cleanedAtExit);
    deleteFinishedThreads();
    listThreads().append(thread);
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
