#pragma once

#include "storage/EarningsLedger.h"

#include <QDateTime>

#include <optional>

namespace quorix {

class RentalSession;

// What the dashboard learns about earnings, written into the signed-in account's ledger. A write that
// fails is reported on standard error and changes nothing on screen.
namespace earnings {

// The account whose ledger is written and shown: the stored "user_id"; none while nobody signed in.
std::optional<qint64> signedInAccount();

// A session that came to its end at `end`: `profit` is the END answer's, or none when END failed or never
// came, and the estimate from the rate and the running time is recorded, marked so.
void recordSessionEnd(std::optional<qint64> account,
                      const RentalSession& session,
                      const QDateTime& end,
                      SessionEnding ending,
                      std::optional<double> profit);

// What the signed-in account's ledger holds; nothing while nobody is signed in.
LedgerContents signedInLedger();

// The account's total as a profit refresh read it.
void recordAccountTotal(const QDateTime& at, double total);

} // namespace earnings
} // namespace quorix
