#pragma once

#include "common/Timings.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace quorix {

// How a rental session came to its end.
enum class SessionEnding {
    Owner,       // END pressed (the dashboard or the tray)
    Automatic,   // ended by automatic renting
    Error,       // END failed
    Exit,        // the program exited or the account signed out while it ran
    Interrupted, // the program stopped without a word (a crash, a power loss): closed at the next start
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
// skipped; a damaged file is set aside as "<file>.corrupt" (setAsideName) and its readable records
// carried into a new one; a file that could not be read this time is neither kept nor written (the
// next use reads it again); records older than a year are folded into per-day totals so the file
// stays small.
//
// The file is read and parsed once, on first use, and its contents kept: an append writes its line and
// adds the record to what is kept, without reading the file again. Only a file that changed beside this
// object (another size or time than this object left it with) is read again. Only a regular file is
// read or appended to: a FIFO, a device or a link to one is damage, set aside without being opened for
// more than a look. Not thread-safe: the program uses it on the ledger's writer thread only
// (storage/LedgerWriter); tests use it directly.
class EarningsLedger final
{
public:
    // No session runs longer than this: a longer one is damage, never folded day by day. A year: no
    // session outlives the program, which a machine's updates restart far more often, and folding the
    // longest one writes at most 367 day records (about 15 KB).
    static constexpr qint64 kMaxSessionDays = 366;

    explicit EarningsLedger(QString path, WallClock clock = systemClock());

    // The ledger of an account, beside the preferences in the per-user folder.
    static QString pathForAccount(qint64 accountId);

    const QString& path() const { return _path; }

    // What the file holds, read when this object first needs it (and again if the file changed beside it).
    LedgerContents read();

    // Appends one record durably; `now` (else the clock) says what is old enough to fold. A session
    // longer than kMaxSessionDays, or ending before it starts, is refused.
    bool appendSession(const EarningsSession& session, std::optional<QDateTime> now = std::nullopt);
    bool appendTotal(const AccountTotal& total, std::optional<QDateTime> now = std::nullopt);

    // Folds sessions that ended before `cutoff` into day totals and drops totals read before it,
    // through an atomic replace of the file. Runs by itself when the file grows past its bound.
    bool foldBefore(const QDateTime& cutoff);

    // What this object did to the file: each read is a whole parse, each append one line, each rewrite
    // a whole file through an atomic replace.
    struct Counters
    {
        int parses = 0;
        int appends = 0;
        int rewrites = 0;
    };
    const Counters& counters() const { return _counters; }

    // The text of one record, and the file's first line.
    static QByteArray sessionLine(const EarningsSession& session);
    static QByteArray totalLine(const AccountTotal& total);
    static QByteArray dayLine(const DayTotal& day);
    static QByteArray headerLine();
    static QString endingName(SessionEnding ending);
    // A number as the ledger writes it: six decimals at most, two at least, a point, never localised.
    static QByteArray decimalText(double value);

private:
    // What the file was when this object last read or wrote it.
    struct Stamp
    {
        bool exists = false;
        qint64 size = 0;
        qint64 modified = 0;
        bool operator==(const Stamp&) const = default;
    };
    // ReadFailed: the file could not be read this time (nothing is known of it, nothing is written).
    enum class Found { Missing, Ledger, NotRegular, Unreadable, ReadFailed };

    void load();
    void ensureFresh();
    Stamp stampNow() const;
    // Writes `line` and then has `add` put its record into what is kept.
    bool append(const QByteArray& line, const QDateTime& now, const std::function<void()>& add);
    void noteOldest();
    void noteOldest(const QDateTime& at);
    bool rewrite(const LedgerContents& contents, const QByteArray& extraLine, bool setAside);
    bool foldIfDue(const QDateTime& now);

    QString _path;
    WallClock _clock;
    bool _loaded = false;
    Found _found = Found::Missing;
    LedgerContents _contents;
    qint64 _validBytes = 0; // the file up to its last readable record: a torn tail is cut here
    QDateTime _oldest;      // the oldest session end or total time kept; invalid when none
    Stamp _stamp;
    Counters _counters;
};

// Where a damaged file at `path` is moved aside: "<path>.corrupt", else "<path>.corrupt-2" and on, the
// first name nothing holds; none (empty) when kMaxSetAside are taken. What was set aside is never
// overwritten: it is the owner's to look at and remove.
inline constexpr int kMaxSetAside = 20;
QString setAsideName(const QString& path);

// What a ledger holds after folding everything older than `cutoff`; pure, for the ledger and its tests.
LedgerContents foldedContents(const LedgerContents& contents, const QDateTime& cutoff);

} // namespace quorix
