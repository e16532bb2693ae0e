/*
 * Works out earnings figures and a CSV export from one account's ledger contents. Both the history
 * object and the export go through settledSessions first, so they agree on which estimates an
 * account total has replaced. The history sums its days, weeks and months through between, which
 * shares sessions by running time and adds folded days whole. The contents passed in are never
 * changed.
 */
#include "state/EarningsHistory.h"

#include <algorithm>
#include <map>

namespace quorix {
namespace {

QByteArray number(double value)
{
    return EarningsLedger::decimalText(value);
}

QByteArray isoTime(const QDateTime& time)
{
    return time.toString(Qt::ISODate).toLatin1();
}

} // namespace

// Works on sorted copies, as the search needs totals in time order. Example: an estimated session
// with start total 100.00 ends at 14:00, and the first total from then on reads 103.50 at 14:05.
// If the next session starts at 14:10, this one takes 3.50 and stops being an estimate; if that
// start is 14:05 or sooner, the estimate stands.
QList<EarningsSession> settledSessions(const LedgerContents& contents)
{
    QList<EarningsSession> sessions = contents.sessions;
    std::stable_sort(sessions.begin(), sessions.end(),
                     [](const EarningsSession& a, const EarningsSession& b) { return a.start < b.start; });
    QList<AccountTotal> totals = contents.totals;
    std::stable_sort(totals.begin(), totals.end(),
                     [](const AccountTotal& a, const AccountTotal& b) { return a.at < b.at; });
    for (qsizetype i = 0; i < sessions.size(); ++i) {
        EarningsSession& session = sessions[i];
        if (!session.estimated || !session.baseTotal)
            continue;
        const auto after = std::lower_bound(totals.begin(), totals.end(), session.end,
                                            [](const AccountTotal& t, const QDateTime& at) { return t.at < at; });
        if (after == totals.end())
            continue;
        // A total read once the next session had started holds that one's earnings too.
        if (i + 1 < sessions.size() && sessions[i + 1].start <= after->at)
            continue;
        const double earned = after->total - *session.baseTotal;
        // A total below the start total cannot give the earnings, so the estimate is kept; later
        // totals are not tried.
        if (earned < 0)
            continue;
        session.earned = earned;
        session.estimated = false;
    }
    return sessions;
}

EarningsHistory::EarningsHistory(const LedgerContents& contents, QTimeZone zone)
    : _sessions(settledSessions(contents))
    , _days(contents.days)
    , _zone(std::move(zone))
{
    std::reverse(_sessions.begin(), _sessions.end());
}

PeriodEarnings EarningsHistory::between(QDate first, QDate last) const
{
    PeriodEarnings sum;
    // The range is half-open: the start of the day after `last` is excluded, so adjoining days
    // never count the same moment twice.
    const QDateTime from = first.startOfDay(_zone);
    const QDateTime until = last.addDays(1).startOfDay(_zone);
    for (const EarningsSession& session : _sessions) {
        const qint64 running = session.start.secsTo(session.end);
        if (running == 0) {
            // A session of no length belongs to the day it started.
            if (session.start >= from && session.start < until) {
                sum.earned += session.earned;
                sum.estimated |= session.estimated;
            }
            continue;
        }
        const QDateTime a = std::max(session.start, from);
        const QDateTime b = std::min(session.end, until);
        if (a >= b)
            continue;
        const qint64 seconds = a.secsTo(b);
        sum.seconds += seconds;
        // A session from 22:00 to 02:00 that earned 8.00 runs 14400 s; for its first day alone
        // 7200 s fall inside, giving 4.00.
        sum.earned += session.earned * static_cast<double>(seconds) / static_cast<double>(running);
        sum.estimated |= session.estimated;
    }
    // Folded days carry a date but no times, so they count whole and are not converted to `_zone`.
    for (const DayTotal& day : _days) {
        if (day.day >= first && day.day <= last) {
            sum.earned += day.earned;
            sum.seconds += day.seconds;
        }
    }
    return sum;
}

QList<DayEarnings> EarningsHistory::lastDays(QDate today, int count) const
{
    QList<DayEarnings> days;
    for (int i = count - 1; i >= 0; --i) {
        const QDate day = today.addDays(-i);
        days.append({day, between(day, day)});
    }
    return days;
}

PeriodEarnings EarningsHistory::week(QDate today) const
{
    // dayOfWeek runs from 1 (Monday) to 7 (Sunday): on a Wednesday this steps 1 - 3 = -2 days.
    return between(today.addDays(1 - today.dayOfWeek()), today);
}

PeriodEarnings EarningsHistory::month(QDate today) const
{
    return between(QDate(today.year(), today.month(), 1), today);
}

QByteArray earningsCsv(const LedgerContents& contents, const QTimeZone& zone)
{
    QByteArray csv = "kind,start_utc,end_utc,start_local,end_local,seconds,hourly_rate,earned,start_total,"
                     "ended_by,source,account_total\r\n";
    // No field can hold a comma, a quote or a line break (times, numbers and fixed words), so none is quoted.
    for (const DayTotal& day : contents.days) {
        // Each row must fill the header's twelve columns, so runs of commas stand for empty ones.
        csv += "day," + day.day.toString(Qt::ISODate).toLatin1() + ",,,," + QByteArray::number(day.seconds) + ",," +
               number(day.earned) + ",,,folded (" + QByteArray::number(day.sessions) + " sessions),\r\n";
    }
    struct Row
    {
        QDateTime at;
        QByteArray text;
    };
    QList<Row> rows;
    const QList<EarningsSession> settled = settledSessions(contents);
    for (qsizetype i = 0; i < settled.size(); ++i) {
        const EarningsSession& session = settled[i];
        // settledSessions keeps the sessions' order by start; the source of a settled one says so.
        const auto original = std::find_if(contents.sessions.begin(), contents.sessions.end(), [&](const auto& s) {
            return s.start == session.start && s.end == session.end;
        });
        const bool wasEstimated = original != contents.sessions.end() && original->estimated;
        const QByteArray source = session.estimated ? "estimated" : wasEstimated ? "settled" : "reported";
        rows.append(
            {session.start, "session," + isoTime(session.start.toUTC()) + ',' + isoTime(session.end.toUTC()) + ',' +
                                isoTime(session.start.toTimeZone(zone)) + ',' + isoTime(session.end.toTimeZone(zone)) +
                                ',' + QByteArray::number(session.start.secsTo(session.end)) + ',' +
                                number(session.hourlyRate) + ',' + number(session.earned) + ',' +
                                (session.baseTotal ? number(*session.baseTotal) : QByteArray()) + ',' +
                                EarningsLedger::endingName(session.ending).toLatin1() + ',' + source + ",\r\n"});
    }
    for (const AccountTotal& total : contents.totals) {
        rows.append({total.at, "total," + isoTime(total.at.toUTC()) + ",," + isoTime(total.at.toTimeZone(zone)) +
                                   ",,,,,,,," + number(total.total) + "\r\n"});
    }
    // Sessions were appended before totals and the sort is stable, so a session precedes a total
    // read at the moment it started. Day rows are already in `csv` and stay on top.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.at < b.at; });
    for (const Row& row : rows)
        csv += row.text;
    return csv;
}

} // namespace quorix
