#pragma once

#include "storage/EarningsLedger.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QTimeZone>

namespace quorix {

// What a day or a period earned, and how long the GPU was rented in it.
struct PeriodEarnings
{
    double earned = 0.0;
    qint64 seconds = 0;
    bool estimated = false; // part of it is an estimate the service has not settled yet

    double hours() const { return static_cast<double>(seconds) / 3600.0; }
};

struct DayEarnings
{
    QDate day;
    PeriodEarnings figures;
};

// The figures the history panel shows, worked out from one account's ledger in the clock's time zone.
// Days are local calendar days (23 or 25 hours long across a daylight-saving change); a session that
// runs across midnight is shared among its days by running time. Weeks start on Monday.
class EarningsHistory final
{
public:
    EarningsHistory(const LedgerContents& contents, QTimeZone zone);

    // The `count` days ending with `today`, oldest first.
    QList<DayEarnings> lastDays(QDate today, int count) const;
    // Monday of today's week to today, and the first of today's month to today.
    PeriodEarnings week(QDate today) const;
    PeriodEarnings month(QDate today) const;
    PeriodEarnings between(QDate first, QDate last) const;

    // Every session, newest first, with estimates settled where a later account total allows.
    const QList<EarningsSession>& sessions() const { return _sessions; }
    const QTimeZone& zone() const { return _zone; }

private:
    QList<EarningsSession> _sessions; // newest first
    QList<DayTotal> _days;
    QTimeZone _zone;
};

// The sessions with their estimates settled: an estimated session whose start total is known takes the
// difference between that and the first account total read at or after its end (and before the next
// session started), when that difference is not negative.
QList<EarningsSession> settledSessions(const LedgerContents& contents);

// Every record of the ledger as CSV (RFC 4180, a header row, CRLF line ends), sessions settled as the
// panel shows them, local times in `zone` beside the UTC ones.
QByteArray earningsCsv(const LedgerContents& contents, const QTimeZone& zone);

} // namespace quorix
