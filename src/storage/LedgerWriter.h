#pragma once

#include "storage/EarningsLedger.h"
#include "storage/OpenSessionFile.h"

#include <QFuture>
#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QThread;

namespace quorix {

// The one owner of the earnings ledgers and their open-session files: a worker thread of its own that
// reads, appends and rewrites them, so a slow disk, a huge file or a FIFO in a ledger's place never
// holds up the screen. Requests are done one at a time in the order they were made, from any thread;
// each returns a future that a caller continues with a context object (state/Continuation.h) or leaves
// alone (a fire-and-forget append is still done in its turn). Each ledger is read once, on first use,
// and kept (EarningsLedger); appends add to what is kept.
//
// The process-wide instance starts on first use. When the application object goes, what is queued is
// written first, for at most kDrainBound; anything left then is reported on standard error.
class LedgerWriter final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LedgerWriter)
public:
    static constexpr std::chrono::milliseconds kDrainBound{3000};

    static LedgerWriter& instance();
    // Writes what is queued (for at most `bound`) and stops the instance; the next use starts a new one.
    // False, with a message on standard error, when something was left unwritten.
    static bool shutdown(std::chrono::milliseconds bound = kDrainBound);

    // What the ledger holds.
    QFuture<LedgerContents> read(const QString& ledgerPath);
    // One record appended durably; `now` says which records are old enough to fold. False when it could
    // not be written (reported on standard error).
    QFuture<bool> appendSession(const QString& ledgerPath, const EarningsSession& session, const QDateTime& now);
    QFuture<bool> appendTotal(const QString& ledgerPath, const AccountTotal& total, const QDateTime& now);

    using CloseOpen = std::function<EarningsSession(const OpenSession&)>;

    // Write-ahead: the session the service opened, recorded durably beside the ledger (and recorded
    // again, with its last-alive time, at each heartbeat the service answers). A record there of another
    // session (one that started neither at `session.start` nor at `replaces`, the record written ahead of
    // this one's START) is that session's only trace: it is closed first as closeOpen does, with `close`,
    // and when that cannot be done (no `close`, a ledger that fails, a record that cannot be read) it is
    // kept aside (openSessionFile::keepAside), for the next start to close. False, and nothing written,
    // when it can be neither.
    QFuture<bool> recordOpen(const QString& ledgerPath,
                             const OpenSession& session,
                             std::optional<QDateTime> replaces = std::nullopt,
                             CloseOpen close = {});
    // The open record of the session that started at `start` removed (a START that opened nothing);
    // another session's record stays.
    QFuture<bool> removeOpen(const QString& ledgerPath, const QDateTime& start);
    // The session's record appended durably, then its open record removed if it is of this session (one
    // that started at `record.start` or at `writtenAhead`, the record written ahead of its START). False
    // when the record could not be written: the open record then stays, for the next start to close.
    QFuture<bool> closeSession(const QString& ledgerPath,
                               const EarningsSession& record,
                               const QDateTime& now,
                               std::optional<QDateTime> writtenAhead = std::nullopt);
    // The open record a stopped program left beside the ledger, if any; nothing is changed.
    QFuture<std::optional<OpenSession>> findOpen(const QString& ledgerPath);
    // Closes the open record left beside the ledger, if any (and those kept aside): `close` makes its
    // ledger record (on this writer's thread, so it must touch nothing else) from the record with its
    // last-alive time brought up to the last account total the ledger got while the session ran; that is
    // appended unless the ledger already holds a session that started then (a record written just before
    // the crash), and then the open record goes. The result is the open record as it was found (the
    // one beside the ledger first). With `only`, just the record beside the ledger of the session that
    // started then is closed, if it is still there (none kept aside, no other session's).
    QFuture<std::optional<OpenSession>> closeOpen(const QString& ledgerPath,
                                                  CloseOpen close,
                                                  const QDateTime& now,
                                                  std::optional<QDateTime> only = std::nullopt);

    // Waits (at most `bound`) until every request made before this call is done.
    bool drain(std::chrono::milliseconds bound);
    // Requests made and not yet done.
    int pending() const { return _pending.load(); }
    // What the writer did to one ledger so far (EarningsLedger::Counters).
    QFuture<EarningsLedger::Counters> counters(const QString& ledgerPath);

private:
    LedgerWriter();
    ~LedgerWriter() override;

    template <typename T> QFuture<T> post(std::function<T(LedgerWriter&)> task);
    EarningsLedger& ledger(const QString& path);
    // Closes one open record found in `openPath` into its ledger; true when it is there and the file went.
    bool closeFound(const QString& ledgerPath, const QString& openPath, const OpenSession& found,
                    const CloseOpen& close, const QDateTime& now);

    QThread* _thread = nullptr;
    std::map<QString, std::unique_ptr<EarningsLedger>> _ledgers; // the writer thread's alone
    std::atomic<int> _pending{0};
};

} // namespace quorix
