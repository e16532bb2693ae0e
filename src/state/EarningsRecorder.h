#pragma once

#include "storage/EarningsLedger.h"
#include "storage/OpenSessionFile.h"

#include <QDateTime>
#include <QFuture>

#include <chrono>
#include <optional>

namespace quorix {

class RentalSession;

// What the dashboard learns about earnings, written into the signed-in account's ledger by the ledger's
// own writer thread (storage/LedgerWriter), in the order it was learnt: nothing here waits for a disk. A
// write that fails is reported on standard error and changes nothing on screen.
namespace earnings {

// The account whose ledger is written and shown: the stored "user_id"; none while nobody signed in.
std::optional<qint64> signedInAccount();

// Write-ahead: the session the service just opened, recorded durably beside the account's ledger. The
// future says whether it was written (false at once without an account). `replaces` is the start of
// the record written ahead of this session's START; a record there of any other session is closed
// first as interrupted (interruptedRecord with `heartbeat`), or kept aside (LedgerWriter::recordOpen).
QFuture<bool> recordSessionOpen(std::optional<qint64> account,
                                const OpenSession& session,
                                std::optional<QDateTime> replaces,
                                std::chrono::milliseconds heartbeat);
// A START known to have opened nothing (refused, failed before it went out, never sent): the record
// written ahead of it, which started at `start`, goes; another page's record stays.
void discardSessionOpen(std::optional<qint64> account, const QDateTime& start);
// A START whose outcome is unknown (its answer was lost, or it was cancelled): the service may have
// opened the session, so the record written ahead of it (`ahead`) is closed as interrupted, at no
// earnings (nothing known of its rate), for the account's next total to settle, if it is still there.
QFuture<bool> closeUnansweredStart(std::optional<qint64> account,
                                   const OpenSession& ahead,
                                   std::chrono::milliseconds heartbeat,
                                   const QDateTime& now);
// A heartbeat the service answered at `at`: the open record is written again with that last-alive time.
void recordSessionAlive(std::optional<qint64> account, OpenSession session, const QDateTime& at);

// A session that came to its end at `end`: `profit` is the END answer's, or none when END failed or never
// came, and the estimate from the rate and the running time is recorded, marked so. Once the record is
// on disk, the session's open record goes.
QFuture<bool> recordSessionEnd(std::optional<qint64> account,
                               const RentalSession& session,
                               const QDateTime& end,
                               SessionEnding ending,
                               std::optional<double> profit);

// What the signed-in account's ledger holds, once the writer has it; nothing while nobody is signed in.
QFuture<LedgerContents> signedInLedger();

// The account's total as a profit refresh read it.
void recordAccountTotal(const QDateTime& at, double total);

// The open record a program that stopped without a word (a crash, a power loss) left for `account`.
QFuture<std::optional<OpenSession>> sessionLeftOpen(qint64 account);
// Closes that session in the ledger as Interrupted (interruptedRecord) and returns the record it found.
QFuture<std::optional<OpenSession>>
closeInterruptedSession(qint64 account, std::chrono::milliseconds heartbeat, const QDateTime& now);
// The ledger's record of a session left open: it ran, as far as anyone knows, until its last answered
// heartbeat and at most one heartbeat period after it (never past `now`), and earned its rate for that
// long, an estimate settled later from the account's total like any other. Its end lies in a later whole
// second than the last sign of life.
EarningsSession interruptedRecord(const OpenSession& open, std::chrono::milliseconds heartbeat, const QDateTime& now);

} // namespace earnings
} // namespace quorix
