#include "state/EarningsRecorder.h"

#include "state/RentalSession.h"
#include "storage/StoredSignIn.h"

namespace quorix::earnings {
namespace {

// The ledger folds what is older than a year counted from the record being written, on the clock that
// timed it.
EarningsLedger ledgerAt(qint64 account, const QDateTime& now)
{
    return EarningsLedger(EarningsLedger::pathForAccount(account), [now] { return now; });
}

} // namespace

std::optional<qint64> signedInAccount()
{
    const PreferencesStore& store = PreferencesStore::instance();
    if (!readIsLoggedIn(store))
        return std::nullopt;
    return store.getInt(prefkeys::userId);
}

void recordSessionEnd(std::optional<qint64> account,
                      const RentalSession& session,
                      const QDateTime& end,
                      SessionEnding ending,
                      std::optional<double> profit)
{
    if (!account || !session.sessionStart())
        return;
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
    ledgerAt(*account, record.end).appendSession(record);
}

LedgerContents signedInLedger()
{
    if (const std::optional<qint64> account = signedInAccount())
        return EarningsLedger(EarningsLedger::pathForAccount(*account)).read();
    return {};
}

void recordAccountTotal(const QDateTime& at, double total)
{
    if (const std::optional<qint64> account = signedInAccount())
        ledgerAt(*account, at).appendTotal({at.toUTC(), total});
}

} // namespace quorix::earnings
