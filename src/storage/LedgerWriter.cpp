/*
 * Runs the reads and writes of earnings ledgers and open-session files as tasks on one worker
 * thread and hands callers futures. A request captures its arguments by value and goes through
 * post(), which queues it to that thread's event loop, so the ledger cache needs no lock. A mutex
 * guards the pointer to the current instance, and an atomic counts unfinished tasks. Closing a
 * session appends to the ledger before the open record is removed. Sessions are matched by their
 * start second, so closeFound can recognise one that an interrupted close had already appended.
 */
#include "storage/LedgerWriter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QPromise>
#include <QSemaphore>
#include <QThread>

#include <algorithm>

namespace quorix {
namespace {

// Guards the pointer in current(). shutdown() holds it only while taking that pointer out, so
// another thread can start a new writer through instance() while the old one still drains.
QMutex& instanceLock()
{
    static QMutex lock;
    return lock;
}

LedgerWriter*& current()
{
    static LedgerWriter* writer = nullptr;
    return writer;
}

void shutdownAtExit()
{
    LedgerWriter::shutdown();
}

} // namespace

LedgerWriter::LedgerWriter()
    : _thread(new QThread)
{
    _thread->setObjectName(QStringLiteral("ledger writer"));
    moveToThread(_thread);
    _thread->start();
}

// shutdown() sets _thread to null before it deletes the writer, so on that path nothing is deleted
// here and the thread is deleted once, by shutdown().
LedgerWriter::~LedgerWriter()
{
    delete _thread;
}

LedgerWriter& LedgerWriter::instance()
{
    const QMutexLocker locker(&instanceLock());
    LedgerWriter*& writer = current();
    if (!writer) {
        writer = new LedgerWriter;
        // Run as the application object goes, after the pages (and their last records) went.
        static const bool registered = [] {
            qAddPostRoutine(&shutdownAtExit);
            return true;
        }();
        Q_UNUSED(registered);
    }
    return *writer;
}

bool LedgerWriter::shutdown(std::chrono::milliseconds bound)
{
    LedgerWriter* writer = nullptr;
    {
        const QMutexLocker locker(&instanceLock());
        writer = std::exchange(current(), nullptr);
    }
    if (!writer)
        return true;
    // One deadline spans both waits: if draining takes 2000 of 3000 ms, the thread has about 1000
    // ms left to end.
    const QDeadlineTimer deadline(bound);
    if (!writer->drain(bound)) {
        // Stuck on a disk that does not answer: the thread cannot be stopped from outside, so it and what
        // it holds are left to the process's end, and the loss is told.
        qWarning("Earnings ledger: %d writes not done after %lld ms, left unwritten at exit", writer->pending(),
                 static_cast<long long>(bound.count()));
        return false;
    }
    QThread* thread = writer->_thread;
    // The writer goes on its own thread, as it lives there; then the thread ends.
    QMetaObject::invokeMethod(
        writer,
        [writer, thread] {
            writer->_ledgers.clear();
            // Only the thread an object lives on may move it away, so this runs here and not in
            // the caller. With no thread of its own, the writer may then be deleted from the
            // caller's.
            writer->moveToThread(nullptr);
            thread->quit();
        },
        Qt::QueuedConnection);
    // On a timeout neither object is deleted: the thread may still run, and destroying a running
    // QThread aborts the program.
    if (!thread->wait(deadline)) {
        qWarning("Earnings ledger: the writer did not stop in time");
        return false;
    }
    writer->_thread = nullptr;
    delete writer;
    delete thread;
    return true;
}

// QPromise can only be moved, so a shared pointer holds it and the queued lambda stays copyable.
// If the lambda is destroyed without having run, the promise goes with it and the future ends as
// cancelled.
template <typename T> QFuture<T> LedgerWriter::post(std::function<T(LedgerWriter&)> task)
{
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    ++_pending;
    QMetaObject::invokeMethod(
        this,
        [this, promise, task = std::move(task)] {
            if constexpr (std::is_void_v<T>) {
                task(*this);
            } else {
                promise->addResult(task(*this));
            }
            promise->finish();
            // Lowered after finish(), so a caller woken by the future may for a moment still count
            // this request in pending().
            --_pending;
        },
        Qt::QueuedConnection);
    return future;
}

// Call on the writer's thread only, as the map is not locked. The reference stays good until
// shutdown() clears the map, since adding entries to a std::map moves none of the others.
EarningsLedger& LedgerWriter::ledger(const QString& path)
{
    std::unique_ptr<EarningsLedger>& entry = _ledgers[path];
    if (!entry)
        entry = std::make_unique<EarningsLedger>(path);
    return *entry;
}

QFuture<LedgerContents> LedgerWriter::read(const QString& ledgerPath)
{
    return post<LedgerContents>([ledgerPath](LedgerWriter& self) { return self.ledger(ledgerPath).read(); });
}

QFuture<bool>
LedgerWriter::appendSession(const QString& ledgerPath, const EarningsSession& session, const QDateTime& now)
{
    return post<bool>(
        [ledgerPath, session, now](LedgerWriter& self) { return self.ledger(ledgerPath).appendSession(session, now); });
}

QFuture<bool> LedgerWriter::appendTotal(const QString& ledgerPath, const AccountTotal& total, const QDateTime& now)
{
    return post<bool>(
        [ledgerPath, total, now](LedgerWriter& self) { return self.ledger(ledgerPath).appendTotal(total, now); });
}

QFuture<bool> LedgerWriter::recordOpen(const QString& ledgerPath,
                                       const OpenSession& session,
                                       std::optional<QDateTime> replaces,
                                       CloseOpen close)
{
    return post<bool>([ledgerPath, session, replaces, close = std::move(close)](LedgerWriter& self) {
        const QString openPath = openSessionFile::pathBeside(ledgerPath);
        bool failed = false;
        const std::optional<OpenSession> there = openSessionFile::read(openPath, &failed);
        const auto ours = [&there](const std::optional<QDateTime>& start) {
            return start && there->start.toSecsSinceEpoch() == start->toSecsSinceEpoch();
        };
        // With session.start 12:00:05 and replaces 12:00:00, a record from 12:00:00 is ours and is
        // simply overwritten, while one from 09:00:00 is another's. A failed read counts as
        // another's too, as nobody knows whose record stands there; `there` is then empty and must
        // not be dereferenced.
        const bool another = failed || (there && !ours(session.start) && !ours(replaces));
        // Another session's record is its only trace: into the ledger first, or kept aside, never replaced.
        if (another && (failed || !close || !self.closeFound(ledgerPath, openPath, *there, close, session.start)) &&
            openSessionFile::keepAside(openPath).isEmpty())
            return false;
        return openSessionFile::write(openPath, session);
    });
}

QFuture<bool> LedgerWriter::removeOpen(const QString& ledgerPath, const QDateTime& start)
{
    return post<bool>([ledgerPath, start](LedgerWriter&) {
        return openSessionFile::removeIf(openSessionFile::pathBeside(ledgerPath), {start});
    });
}

QFuture<bool> LedgerWriter::closeSession(const QString& ledgerPath,
                                         const EarningsSession& record,
                                         const QDateTime& now,
                                         std::optional<QDateTime> writtenAhead)
{
    return post<bool>([ledgerPath, record, now, writtenAhead](LedgerWriter& self) {
        // The append must come first: a crash after it leaves an open record that closeFound
        // matches to the ledger, while the reverse order could lose the session altogether.
        if (!self.ledger(ledgerPath).appendSession(record, now))
            return false;
        // The result is ignored because the session is already in the ledger. Without
        // `writtenAhead` an invalid time is passed, which removeIf never matches.
        openSessionFile::removeIf(openSessionFile::pathBeside(ledgerPath),
                                  {record.start, writtenAhead.value_or(QDateTime())});
        return true;
    });
}

QFuture<std::optional<OpenSession>> LedgerWriter::findOpen(const QString& ledgerPath)
{
    return post<std::optional<OpenSession>>(
        [ledgerPath](LedgerWriter&) { return openSessionFile::read(openSessionFile::pathBeside(ledgerPath)); });
}

bool LedgerWriter::closeFound(const QString& ledgerPath,
                              const QString& openPath,
                              const OpenSession& found,
                              const CloseOpen& close,
                              const QDateTime& now)
{
    EarningsLedger& ledger = this->ledger(ledgerPath);
    const LedgerContents contents = ledger.read();
    // The session's record may have reached the ledger just before the open record could go.
    const qint64 started = found.start.toSecsSinceEpoch();
    // Compared in whole seconds because the open file stores no milliseconds: a start at
    // 12:00:00.750 comes back from it as 12:00:00.
    const bool recorded = std::any_of(contents.sessions.begin(), contents.sessions.end(),
                                      [&](const EarningsSession& s) { return s.start.toSecsSinceEpoch() == started; });
    // An account total written while it ran is a sign of life as good as a heartbeat: the program was
    // there to write it. (It also keeps the totals the stopped program read, before the service may
    // have paid the session, from settling it.)
    OpenSession lastSeen = found;
    // With a start at 10:00, a last heartbeat at 10:20 and totals at 09:50, 10:25 and 10:40,
    // lastAlive ends at 10:40. The change is made on a copy, so `found` stays as it was read.
    for (const AccountTotal& total : contents.totals) {
        if (total.at >= lastSeen.start && total.at > lastSeen.lastAlive)
            lastSeen.lastAlive = total.at;
    }
    if (!recorded && !ledger.appendSession(close(lastSeen), now))
        return false;
    return openSessionFile::remove(openPath);
}

QFuture<std::optional<OpenSession>>
LedgerWriter::closeOpen(const QString& ledgerPath, CloseOpen close, const QDateTime& now, std::optional<QDateTime> only)
{
    return post<std::optional<OpenSession>>([ledgerPath, close = std::move(close), now, only](LedgerWriter& self) {
        const QString openPath = openSessionFile::pathBeside(ledgerPath);
        std::optional<OpenSession> first;
        const QStringList paths = only ? QStringList{openPath} : QStringList{openPath} + openSessionFile::keptPaths(openPath);
        for (const QString& path : paths) {
            const std::optional<OpenSession> found = openSessionFile::read(path);
            if (!found || (only && found->start.toSecsSinceEpoch() != only->toSecsSinceEpoch()))
                continue;
            // A failed close leaves its file for a later call and does not stop the loop. The
            // returned record therefore says what was found, not that it reached the ledger.
            self.closeFound(ledgerPath, path, *found, close, now);
            if (!first)
                first = found;
        }
        return first;
    });
}

bool LedgerWriter::drain(std::chrono::milliseconds bound)
{
    // Waiting here on the writer's own thread would block the very loop that has to release the
    // semaphore. A task that asks is itself still counted, so it gets false.
    if (QThread::currentThread() == _thread)
        return _pending.load() == 0;
    // The queue runs in order, so the release comes after the requests made earlier. The semaphore
    // is shared because the lambda may still run after this call has timed out and returned.
    auto done = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(
        this, [done] { done->release(); }, Qt::QueuedConnection);
    return done->tryAcquire(1, static_cast<int>(bound.count()));
}

QFuture<EarningsLedger::Counters> LedgerWriter::counters(const QString& ledgerPath)
{
    return post<EarningsLedger::Counters>(
        [ledgerPath](LedgerWriter& self) { return self.ledger(ledgerPath).counters(); });
}

} // namespace quorix
