#include "hardware/SystemSources.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFutureWatcher>
#include <QPromise>
#include <QThread>
#include <QTimer>

#include <atomic>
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

// How long an ending application gives the reads under way to end (below).
constexpr std::chrono::milliseconds exitGrace{2'000};

// A thread of its own for one list, started on first use and kept for the program's life; requests
// run there one after another. One long-lived thread rather than one per read: under Wine a thread
// that used DXGI may take its time to end, and one still ending while the program exits tears at what
// the exit destroys. A thread stuck in a driver holds up only the reads queued behind it, and each of
// those still ends at its time limit. The thread is never stopped or destroyed: the system ends it with
// the process, so a stuck one cannot hold up the exit.
class ListThread final
{
    Q_DISABLE_COPY_MOVE(ListThread)
public:
    explicit ListThread(const QString& name)
    {
        _thread.setObjectName(name);
        _context.moveToThread(&_thread);
        _thread.start();
        all().append(this);
        static const bool waitsAtExit = (qAddPostRoutine(waitForReadsUnderWay), true);
        Q_UNUSED(waitsAtExit);
    }

    // Runs `work` on the thread, then finishes `done` there.
    void post(std::function<void()> work, std::shared_ptr<QPromise<void>> done)
    {
        ++_pending;
        QMetaObject::invokeMethod(
            &_context,
            [this, work = std::move(work), done] {
                try {
                    work();
                } catch (...) {
                    // A failed list is an empty one.
                }
                done->finish();
                --_pending;
            },
            Qt::QueuedConnection);
    }

private:
    static QList<ListThread*>& all()
    {
        static QList<ListThread*> threads;
        return threads;
    }

    // A read under way when the application ends (a graphics driver setting itself up under DXGI, say)
    // is given a moment to end: the exit destroys what it may still use. One stuck in a driver is not
    // waited for beyond that.
    static void waitForReadsUnderWay()
    {
        const QDeadlineTimer deadline(exitGrace);
        for (const ListThread* thread : all()) {
            while (thread->_pending > 0 && !deadline.hasExpired())
                QThread::msleep(5);
        }
    }

    QThread _thread;
    QObject _context;
    std::atomic<int> _pending = 0;
};

// Runs `work` on `thread`. Completes on the event loop with true once it returned, or with false when
// the time limit came first.
QFuture<bool> runWithTimeLimit(ListThread& thread, std::function<void()> work)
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

    // The watcher hears of whichever comes first, the end of the work or the time limit, and is then
    // gone: what comes second finds nobody to tell.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    auto* watcher = new QFutureWatcher<void>(QCoreApplication::instance());
    auto* limit = new QTimer(watcher);
    limit->setSingleShot(true);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, settle] {
        settle(true);
        watcher->deleteLater();
    });
    QObject::connect(limit, &QTimer::timeout, watcher, [watcher, settle] {
        settle(false);
        watcher->deleteLater();
    });
    watcher->setFuture(done->future());
    limit->start(sourceTimeout());
    thread.post(std::move(work), done);
    return future;
}

template <typename Entry>
QFuture<QList<Entry>>
fetchList(ListThread& thread, const std::function<QList<Entry>()>& replaced, QList<Entry> (*system)())
{
    // An ending application starts no read: a tool run ended by the exit fails the step before this one,
    // and a read begun now would run on while the process tears down.
    if (!QCoreApplication::instance() || QCoreApplication::closingDown())
        return QtFuture::makeReadyFuture(QList<Entry>{});
    auto list = std::make_shared<QList<Entry>>();
    const std::function<QList<Entry>()> source = replaced ? replaced : system;
    return runWithTimeLimit(thread, [list, source] { *list = source(); }).then([list](bool inTime) {
        // Read only once the worker is done with it; after the limit it may still write.
        return inTime ? *list : QList<Entry>{};
    });
}

} // namespace

QFuture<QList<platform::DisplayAdapter>> fetchDisplayAdapters()
{
    static auto* thread = new ListThread(QStringLiteral("display adapters"));
    return fetchList(*thread, sources().displayAdapters, &platform::displayAdapters);
}

QFuture<QList<platform::NetworkAdapter>> fetchNetworkAdapters()
{
    static auto* thread = new ListThread(QStringLiteral("network adapters"));
    return fetchList(*thread, sources().networkAdapters, &platform::networkAdapters);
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
