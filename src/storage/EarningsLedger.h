#pragma once

#include "common/Timings.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace quorix {

// How a rental session came to its end.
enum class SessionEnding {
    Owner,     // END pressed (the dashboard or the tray)
    Automatic, // ended by automatic renting
    Error,     // END failed
    Exit,      // the program exited or the account signed out while it ran
};

// One ended rental session. `earned` is the END answer's profit, or, when `estimated`, the hourly rate
// times the running time.
struct EarningsSession
{
    QDateTime start; // UTC
    QDateTime end;   // UTC
    double hourlyRate = 0.0;
    double earned = 0.0;
    std::optional<double> baseTotal; // the account's total when the session started
    SessionEnding ending = SessionEnding::Owner;
    bool estimated = false;
};

// The account's total as one profit refresh read it.
struct AccountTotal
{
    QDateTime at; // UTC
    double total = 0.0;
};

// The sessions of one UTC day, folded into one record once they are older than the ledger keeps them.
struct DayTotal
{
    QDate day; // UTC
    double earned = 0.0;
    qint64 seconds = 0;
    int sessions = 0;
};

struct LedgerContents
{
    QList<DayTotal> days;
    QList<EarningsSession> sessions;
    QList<AccountTotal> totals;
    bool damaged = false;  // a line other than the last could not be read, or the file is not a ledger
    bool tornTail = false; // the last line was cut short (a crash mid-append) and was skipped
};

// The earnings of one account, kept on this PC and sent nowhere: a plain text file of one record per
// line (docs/history.md), appended and synced before a write counts as done. A torn last line is
// skipped; a damaged file is set aside as "<file>.corrupt" and its readable records carried into a new
// one; records older than a year are folded into per-day totals so the file stays small.
// Used from the user-interface thread only.
class EarningsLedger final
{
public:
    explicit EarningsLedger(QString path, WallClock clock = systemClock());

    // The ledger of an account, beside the preferences in the per-user folder.
    static QString pathForAccount(qint64 accountId);

    const QString& path() const { return _path; }

    LedgerContents read() const;

    bool appendSession(const EarningsSession& session);
    bool appendTotal(const AccountTotal& total);

    // Folds sessions that ended before `cutoff` into day totals and drops totals read before it,
    // through an atomic replace of the file. Runs by itself when the file grows past its bound.
    bool foldBefore(const QDateTime& cutoff);

    // The text of one record, and the file's first line.
    static QByteArray sessionLine(const EarningsSession& session);
    static QByteArray totalLine(const AccountTotal& total);
    static QByteArray dayLine(const DayTotal& day);
    static QByteArray headerLine();
    static QString endingName(SessionEnding ending);
    // A number as the ledger writes it: six decimals at most, two at least, a point, never localised.
    static QByteArray decimalText(double value);

private:
    bool append(const QByteArray& line);
    bool rewrite(const LedgerContents& contents, const QByteArray& extraLine, bool setAside);
    bool foldIfDue(const LedgerContents& contents);

    QString _path;
    WallClock _clock;
};

// What a ledger holds after folding everything older than `cutoff`; pure, for the ledger and its tests.
LedgerContents foldedContents(const LedgerContents& contents, const QDateTime& cutoff);

} // namespace quorix
