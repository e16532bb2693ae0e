#include "state/EarningsRecorder.h"

#include "state/RentalSession.h"
#include "storage/LedgerWriter.h"
#include "storage/StoredSignIn.h"

#include <algorithm>

namespace quorix::earnings {

std::optional<qint64> signedInAccount()
{
    const PreferencesStore& store = PreferencesStore::instance();
    if (!readIsLoggedIn(store))
        return std::nullopt;
    return store.getInt(prefkeys::userId);
}

QFuture<bool> recordSessionOpen(std::optional<qint64> account,
                                const OpenSession& session,
                                std::optional<QDateTime> replaces,
                                std::chrono::milliseconds heartbeat)
{
    if (!account)
        return QtFuture::makeReadyFuture(false);
    // Another session's record was left open (its close failed): it ended, at the latest, as this one began.
    const QDateTime now = session.start;
    return LedgerWriter::instance().recordOpen(
        EarningsLedger::pathForAccount(*account), session, replaces,
        [heartbeat, now](const OpenSession& open) { return interruptedRecord(open, heartbeat, now); });
}

void discardSessionOpen(std::optional<qint64> account, const QDateTime& start)
{
    if (account)
        LedgerWriter::instance().removeOpen(EarningsLedger::pathForAccount(*account), start);
}

QFuture<bool> closeUnansweredStart(std::optional<qint64> account,
                                   const OpenSession& ahead,
                                   std::chrono::milliseconds heartbeat,
                                   const QDateTime& now)
{
    if (!account)
        return QtFuture::makeReadyFuture(false);
    // Closed only while its record is still there: the next page's start may have closed it already.
    return LedgerWriter::instance()
        .closeOpen(
            EarningsLedger::pathForAccount(*account),
            [heartbeat, now](const OpenSession& open) {
                OpenSession unpaid = open;
                unpaid.hourlyRate = 0.0;
                return interruptedRecord(unpaid, heartbeat, now);
            },
            now, ahead.start)
        .then([](const std::optional<OpenSession>& found) { return found.has_value(); });
}

void recordSessionAlive(std::optional<qint64> account, OpenSession session, const QDateTime& at)
{
    if (!account)
        return;
    session.lastAlive = std::max(session.start, at.toUTC());
    LedgerWriter::instance().recordOpen(EarningsLedger::pathForAccount(*account), session);
}

QFuture<bool> recordSessionEnd(std::optional<qint64> account,
                               const RentalSession& session,
                               const QDateTime& end,
                               SessionEnding ending,
                               std::optional<double> profit)
{
    if (!account || !session.sessionStart())
        return QtFuture::makeReadyFuture(false);
    EarningsSession record;
    record.start = session.sessionStart()->toUTC();
    record.end = std::max(record.start, end.toUTC());
    record.hourlyRate = session.profitPerHour();
    record.baseTotal = session.baseTotal();
    record.ending = ending;
    record.estimated = !profit;
    // Whole seconds, as the running total on screen counts them.
    const qint64 running = record.start.secsTo(record.end);
    record.earned = profit.value_or(record.hourlyRate * static_cast<double>(running) / 3600.0);
    // The ledger folds what is older than a year counted from the record being written.
    return LedgerWriter::instance().closeSession(EarningsLedger::pathForAccount(*account), record, record.end,
                                                 session.writtenAheadAt());
}

QFuture<LedgerContents> signedInLedger()
{
    if (const std::optional<qint64> account = signedInAccount())
        return LedgerWriter::instance().read(EarningsLedger::pathForAccount(*account));
    return QtFuture::makeReadyFuture(LedgerContents());
}

void recordAccountTotal(const QDateTime& at, double total)
{
    if (const std::optional<qint64> account = signedInAccount())
        LedgerWriter::instance().appendTotal(EarningsLedger::pathForAccount(*account), {at.toUTC(), total}, at);
}

QFuture<std::optional<OpenSession>> sessionLeftOpen(qint64 account)
{
    return LedgerWriter::instance().findOpen(EarningsLedger::pathForAccount(account));
}

QFuture<std::optional<OpenSession>>
closeInterruptedSession(qint64 account, std::chrono::milliseconds heartbeat, const QDateTime& now)
{
    return LedgerWriter::instance().closeOpen(
        EarningsLedger::pathForAccount(account),
        [heartbeat, now](const OpenSession& open) { return interruptedRecord(open, heartbeat, now); }, now);
}

EarningsSession interruptedRecord(const OpenSession& open, std::chrono::milliseconds heartbeat, const QDateTime& now)
{
    EarningsSession record;
    record.start = open.start.toUTC();
    const QDateTime lastAlive = std::max(record.start, open.lastAlive.toUTC());
    record.end = std::max(lastAlive, std::min(lastAlive.addMSecs(heartbeat.count()), now.toUTC()));
    // The ledger keeps whole seconds: the end falls in a later second than the last sign of life, so that
    // no account total the stopped program wrote can settle it.
    record.end = std::max(record.end, QDateTime::fromSecsSinceEpoch(lastAlive.toSecsSinceEpoch() + 1, Qt::UTC));
    // A session the ledger could not hold (a clock that jumped) ends where the ledger's bound does.
    record.end = std::min(record.end, record.start.addDays(EarningsLedger::kMaxSessionDays));
    record.hourlyRate = open.hourlyRate;
    record.baseTotal = open.baseTotal;
    record.ending = SessionEnding::Interrupted;
    record.estimated = true;
    record.earned = record.hourlyRate * static_cast<double>(record.start.secsTo(record.end)) / 3600.0;
    return record;
}

} // namespace quorix::earnings
