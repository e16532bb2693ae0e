#include "storage/EarningsLedger.h"

#include "common/Limits.h"
#include "platform/FileAppend.h"
#include "platform/RegularFile.h"
#include "platform/UserFolder.h"
#include "storage/ReplacementFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <map>

namespace quorix {
namespace {

const QByteArray kHeader = QByteArrayLiteral("#quorix-earnings\t1");
const QString kSaveInfix = QStringLiteral(".quorix-save-");
// Folding is due once a record is this much past a year old: the file is rewritten about once a month,
// not at every append.
constexpr qint64 kKeepDays = 365;
constexpr qint64 kFoldSlackDays = 31;

QByteArray decimal(double value)
{
    return EarningsLedger::decimalText(value);
}

QByteArray utcTime(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODate).toLatin1();
}

std::optional<double> readDecimal(const QByteArray& text)
{
    if (text.isEmpty())
        return std::nullopt;
    for (const char c : text) {
        if (!(c >= '0' && c <= '9') && c != '.' && c != '-')
            return std::nullopt;
    }
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<QDateTime> readUtcTime(const QByteArray& text)
{
    if (!text.endsWith('Z'))
        return std::nullopt;
    QDateTime time = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
    if (!time.isValid())
        return std::nullopt;
    return time.toUTC();
}

std::optional<SessionEnding> readEnding(const QByteArray& text)
{
    for (const SessionEnding ending : {SessionEnding::Owner, SessionEnding::Automatic, SessionEnding::Error,
                                       SessionEnding::Exit, SessionEnding::Interrupted}) {
        if (text == EarningsLedger::endingName(ending).toLatin1())
            return ending;
    }
    return std::nullopt;
}

bool spanWithinBound(const QDateTime& start, const QDateTime& end)
{
    return start.secsTo(end) <= EarningsLedger::kMaxSessionDays * 24 * 3600;
}

enum class LineRead {
    Record,    // a record, added to the contents
    Malformed, // not a record of this format (a line cut short, garbage)
    TooLong,   // a well-formed session longer than any session runs: damage wherever it stands
};

// One line into the contents.
LineRead readLine(const QByteArray& line, LedgerContents& into)
{
    const QList<QByteArray> fields = line.split('\t');
    const QByteArray& kind = fields.first();
    if (kind == "session" && fields.size() == 8) {
        const auto start = readUtcTime(fields[1]);
        const auto end = readUtcTime(fields[2]);
        const auto rate = readDecimal(fields[3]);
        const auto earned = readDecimal(fields[4]);
        const auto base = readDecimal(fields[5]);
        const auto ending = readEnding(fields[6]);
        const bool estimated = fields[7] == "estimated";
        if (!start || !end || *end < *start || !rate || !earned || (!base && !fields[5].isEmpty()) || !ending ||
            (!estimated && fields[7] != "reported"))
            return LineRead::Malformed;
        if (!spanWithinBound(*start, *end))
            return LineRead::TooLong;
        into.sessions.append({*start, *end, *rate, *earned, base, *ending, estimated});
        return LineRead::Record;
    }
    if (kind == "total" && fields.size() == 3) {
        const auto at = readUtcTime(fields[1]);
        const auto total = readDecimal(fields[2]);
        if (!at || !total)
            return LineRead::Malformed;
        into.totals.append({*at, *total});
        return LineRead::Record;
    }
    if (kind == "day" && fields.size() == 5) {
        const QDate day = QDate::fromString(QString::fromLatin1(fields[1]), Qt::ISODate);
        const auto earned = readDecimal(fields[2]);
        bool secondsOk = false;
        bool sessionsOk = false;
        const qint64 seconds = fields[3].toLongLong(&secondsOk);
        const int sessions = fields[4].toInt(&sessionsOk);
        if (!day.isValid() || !earned || !secondsOk || seconds < 0 || !sessionsOk || sessions < 0)
            return LineRead::Malformed;
        into.days.append({day, *earned, seconds, sessions});
        return LineRead::Record;
    }
    return LineRead::Malformed;
}

struct Parsed
{
    LedgerContents contents;
    qint64 validBytes = 0; // up to the end of the last line that is not a torn tail
};

Parsed parse(const QByteArray& text)
{
    Parsed parsed;
    LedgerContents& contents = parsed.contents;
    if (text.isEmpty())
        return parsed;
    // The file is created whole, header included, by an atomic replace: without it this is no ledger.
    const qsizetype headerEnd = text.indexOf('\n');
    QByteArray header = text.left(headerEnd);
    if (header.endsWith('\r'))
        header.chop(1);
    if (headerEnd < 0 || header != kHeader) {
        contents.damaged = true;
        contents.tornTail = headerEnd < 0 && !text.isEmpty();
        return parsed;
    }
    parsed.validBytes = headerEnd + 1;
    qsizetype from = headerEnd + 1;
    while (from < text.size()) {
        const qsizetype lineEnd = text.indexOf('\n', from);
        // Every record ends with a line break; what follows the last one is a record cut short.
        if (lineEnd < 0) {
            contents.tornTail = true;
            break;
        }
        QByteArray line = text.mid(from, lineEnd - from);
        const qsizetype start = from;
        from = lineEnd + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        const LineRead read = line.isEmpty() ? LineRead::Record : readLine(line, contents);
        if (read == LineRead::Record) {
            parsed.validBytes = from;
            continue;
        }
        // The last line may be a power loss's garbage behind a complete record; anything earlier, and a
        // session no machine runs, is damage.
        if (read == LineRead::Malformed && from == text.size()) {
            contents.tornTail = true;
            parsed.validBytes = start;
        } else {
            contents.damaged = true;
        }
    }
    return parsed;
}

QByteArray serialise(const LedgerContents& contents)
{
    QByteArray text = EarningsLedger::headerLine();
    for (const DayTotal& day : contents.days)
        text += EarningsLedger::dayLine(day);
    // Sessions by their end and totals by their time, as they were appended.
    struct Timed
    {
        QDateTime at;
        QByteArray line;
    };
    QList<Timed> timed;
    for (const EarningsSession& session : contents.sessions)
        timed.append({session.end, EarningsLedger::sessionLine(session)});
    for (const AccountTotal& total : contents.totals)
        timed.append({total.at, EarningsLedger::totalLine(total)});
    std::stable_sort(timed.begin(), timed.end(), [](const Timed& a, const Timed& b) { return a.at < b.at; });
    for (const Timed& entry : timed)
        text += entry.line;
    return text;
}

void warn(const char* what, const QString& path, const QString& why)
{
    qWarning("%s %s: %s", what, qUtf8Printable(QDir::toNativeSeparators(path)), qUtf8Printable(why));
}

} // namespace

QString setAsideName(const QString& path)
{
    const QString first = path + QStringLiteral(".corrupt");
    for (int n = 1; n <= kMaxSetAside; ++n) {
        const QString name = n == 1 ? first : first + u'-' + QString::number(n);
        const QFileInfo there(name);
        if (!there.exists() && !there.isSymLink())
            return name;
    }
    return {};
}

EarningsLedger::EarningsLedger(QString path, WallClock clock)
    : _path(std::move(path))
    , _clock(std::move(clock))
{
}

QString EarningsLedger::pathForAccount(qint64 accountId)
{
    return platform::applicationDataFolder() + QStringLiteral("/earnings-") + QString::number(accountId) +
           QStringLiteral(".tsv");
}

QByteArray EarningsLedger::headerLine()
{
    return kHeader + '\n';
}

QByteArray EarningsLedger::decimalText(double value)
{
    // Six decimals, trailing zeros dropped down to two: readable, and exact for money and rates.
    QByteArray text = QByteArray::number(value, 'f', 6);
    while (text.endsWith('0') && text.indexOf('.') < text.size() - 3)
        text.chop(1);
    if (text == "-0.00")
        text = "0.00";
    return text;
}

QString EarningsLedger::endingName(SessionEnding ending)
{
    switch (ending) {
    case SessionEnding::Owner:
        return QStringLiteral("owner");
    case SessionEnding::Automatic:
        return QStringLiteral("automatic");
    case SessionEnding::Error:
        return QStringLiteral("error");
    case SessionEnding::Exit:
        return QStringLiteral("exit");
    case SessionEnding::Interrupted:
        return QStringLiteral("interrupted");
    }
    return {};
}

QByteArray EarningsLedger::sessionLine(const EarningsSession& session)
{
    return "session\t" + utcTime(session.start) + '\t' + utcTime(session.end) + '\t' + decimal(session.hourlyRate) +
           '\t' + decimal(session.earned) + '\t' + (session.baseTotal ? decimal(*session.baseTotal) : QByteArray()) +
           '\t' + endingName(session.ending).toLatin1() + '\t' +
           (session.estimated ? QByteArrayLiteral("estimated") : QByteArrayLiteral("reported")) + '\n';
}

QByteArray EarningsLedger::totalLine(const AccountTotal& total)
{
    return "total\t" + utcTime(total.at) + '\t' + decimal(total.total) + '\n';
}

QByteArray EarningsLedger::dayLine(const DayTotal& day)
{
    return "day\t" + day.day.toString(Qt::ISODate).toLatin1() + '\t' + decimal(day.earned) + '\t' +
           QByteArray::number(day.seconds) + '\t' + QByteArray::number(day.sessions) + '\n';
}

EarningsLedger::Stamp EarningsLedger::stampNow() const
{
    const QFileInfo info(_path);
    if (!info.exists())
        return {};
    return {true, info.size(), info.lastModified().toMSecsSinceEpoch()};
}

void EarningsLedger::load()
{
    _contents = {};
    _validBytes = 0;
    _oldest = {};
    const platform::RegularFileRead file = platform::readRegularFile(_path, limits::kLedgerBytes);
    if (file.status == platform::RegularFileRead::Status::Failed) {
        // A read that failed (a file a scanner holds, no handle left, a disk error) says nothing of the
        // file: nothing is kept and nothing written until it reads, and the next use tries again.
        warn("Could not read the earnings ledger", _path, file.error);
        _loaded = false;
        _found = Found::ReadFailed;
        _stamp = {};
        return;
    }
    _loaded = true;
    _stamp = stampNow();
    switch (file.status) {
    case platform::RegularFileRead::Status::Missing:
        _found = Found::Missing;
        _stamp = {};
        return;
    case platform::RegularFileRead::Status::NotRegular:
        // A FIFO, a device or a link to one: looked at, never read, and set aside by the next write.
        warn("Earnings ledger is not a regular file:", _path, QStringLiteral("it is not read"));
        _found = Found::NotRegular;
        _contents.damaged = true;
        return;
    case platform::RegularFileRead::Status::TooLarge:
        warn("Earnings ledger too large to read:", _path, QString::number(file.size) + QStringLiteral(" bytes"));
        _found = Found::Unreadable;
        _contents.damaged = true;
        return;
    case platform::RegularFileRead::Status::Failed: // above
    case platform::RegularFileRead::Status::Read:
        break;
    }
    _found = Found::Ledger;
    ++_counters.parses;
    Parsed parsed = parse(file.bytes);
    _contents = std::move(parsed.contents);
    _validBytes = parsed.validBytes;
    noteOldest();
}

void EarningsLedger::noteOldest()
{
    _oldest = {};
    for (const EarningsSession& session : std::as_const(_contents.sessions))
        noteOldest(session.end);
    for (const AccountTotal& total : std::as_const(_contents.totals))
        noteOldest(total.at);
}

void EarningsLedger::noteOldest(const QDateTime& at)
{
    if (!_oldest.isValid() || at < _oldest)
        _oldest = at;
}

void EarningsLedger::ensureFresh()
{
    // One look at the file's size and time: only a file changed beside this object is read again.
    if (!_loaded || stampNow() != _stamp)
        load();
}

LedgerContents EarningsLedger::read()
{
    ensureFresh();
    return _contents;
}

bool EarningsLedger::appendSession(const EarningsSession& session, std::optional<QDateTime> now)
{
    if (session.end < session.start || !spanWithinBound(session.start, session.end)) {
        // A clock that jumped, say: written, it would be folded into one record per day it claims.
        warn("Earnings record refused for the ledger", _path,
             QStringLiteral("a session from %1 to %2 is longer than any session runs")
                 .arg(QString::fromLatin1(utcTime(session.start)), QString::fromLatin1(utcTime(session.end))));
        return false;
    }
    return append(sessionLine(session), now.value_or(_clock()), [this, &session] {
        _contents.sessions.append(session);
        noteOldest(session.end);
    });
}

bool EarningsLedger::appendTotal(const AccountTotal& total, std::optional<QDateTime> now)
{
    return append(totalLine(total), now.value_or(_clock()), [this, &total] {
        _contents.totals.append(total);
        noteOldest(total.at);
    });
}

bool EarningsLedger::append(const QByteArray& line, const QDateTime& now, const std::function<void()>& add)
{
    ensureFresh();
    if (_found == Found::ReadFailed) {
        // Written now, the line would start a new ledger in place of one that holds the history.
        warn("Earnings record not written", _path, QStringLiteral("the ledger could not be read"));
        return false;
    }
    if (_found == Found::Missing || (_found == Found::Ledger && _stamp.size == 0)) {
        if (!rewrite({}, line, false))
            return false;
        add();
        return true;
    }
    if (_contents.damaged) {
        warn("Earnings ledger damaged, set aside as .corrupt:", _path, QStringLiteral("a new one is started"));
        LedgerContents carried = _contents;
        carried.damaged = false;
        carried.tornTail = false;
        if (!rewrite(carried, line, true))
            return false;
        add();
        foldIfDue(now);
        return true;
    }
    if (_contents.tornTail) {
        // The cut record goes, so the new one starts on a line of its own. A crash before the append
        // below leaves the file as it read: the torn line was skipped anyway.
        QFile file(_path);
        if (_validBytes <= 0 || !file.resize(_validBytes)) {
            LedgerContents carried = _contents;
            carried.tornTail = false;
            if (!rewrite(carried, line, true))
                return false;
            add();
            return true;
        }
        _contents.tornTail = false;
    }
    QString error;
    if (!platform::appendDurably(_path, line, error)) {
        warn("Could not write the earnings ledger", _path, error);
        // What the file holds now is not known for sure: the next use reads it again.
        _loaded = false;
        return false;
    }
    ++_counters.appends;
    add();
    _validBytes += line.size();
    _stamp = stampNow();
    foldIfDue(now);
    return true;
}

bool EarningsLedger::foldIfDue(const QDateTime& now)
{
    // The new record is the newest, never due; the file is rewritten about once a month, not at every append.
    const QDateTime dueBefore = now.toUTC().addDays(-(kKeepDays + kFoldSlackDays));
    const bool large = _stamp.size > limits::kLedgerFoldBytes;
    const bool old = _oldest.isValid() && _oldest < dueBefore;
    if (!large && !old)
        return true;
    return foldBefore(now.toUTC().addDays(-kKeepDays));
}

bool EarningsLedger::foldBefore(const QDateTime& cutoff)
{
    ensureFresh();
    if (_found == Found::ReadFailed)
        return false;
    const LedgerContents contents = _contents;
    LedgerContents folded = foldedContents(contents, cutoff);
    // A year that does not fit folds further, down to day totals only. The text is measured again only
    // when a step folded something.
    const QDateTime now = std::max(_clock().toUTC(), cutoff);
    const auto records = [](const LedgerContents& c) { return c.days.size() + c.sessions.size() + c.totals.size(); };
    // Down to three quarters of the bound, so that the appends that follow do not fold again at once.
    constexpr qint64 target = limits::kLedgerFoldBytes / 4 * 3;
    qint64 size = serialise(folded).size();
    for (const int days : {180, 90, 30, 7, 0}) {
        if (size <= target)
            break;
        const qsizetype before = records(folded);
        folded = foldedContents(folded, std::max(cutoff, now.addDays(-days)));
        if (records(folded) != before)
            size = serialise(folded).size();
    }
    // Day totals that still do not fit are more days than any account has rented: the oldest are damage,
    // kept only in the set-aside copy.
    bool setAside = contents.damaged;
    qint64 bytes = size;
    if (bytes > limits::kLedgerFoldBytes) {
        qsizetype drop = 0;
        while (drop < folded.days.size() && bytes > limits::kLedgerFoldBytes)
            bytes -= dayLine(folded.days[drop++]).size();
        folded.days.remove(0, drop);
        warn("Earnings ledger holds more days than it keeps, set aside as .corrupt:", _path,
             QString::number(drop) + QStringLiteral(" of the oldest days left out"));
        setAside = true;
    }
    return rewrite(folded, {}, setAside);
}

bool EarningsLedger::rewrite(const LedgerContents& contents, const QByteArray& extraLine, bool setAside)
{
    if (_found == Found::NotRegular && QFileInfo(_path).isDir()) {
        // Someone's folder: left alone, as the preferences leave one; writes fail until it goes.
        warn("Could not write the earnings ledger", _path, QStringLiteral("a folder stands in its place"));
        return false;
    }
    if (_found == Found::ReadFailed)
        return false;
    const QByteArray text = serialise(contents) + extraLine;
    ReplacementFile file(_path, kSaveInfix);
    QString error;
    if (!file.open(error) || !file.write(text, error) || !file.close(error)) {
        warn("Could not write the earnings ledger", _path, error);
        return false;
    }
    if (const QFileInfo there(_path); setAside && (there.exists() || there.isSymLink())) {
        // The thing itself (the damaged file, the FIFO, the link) is moved aside under a name no earlier
        // one holds: never read or copied (a copy could block or be gigabytes), never lost. Kept in place
        // when that cannot be done, and nothing is written.
        const QString aside = setAsideName(_path);
        if (aside.isEmpty() || !QFile::rename(_path, aside)) {
            warn("Could not set the damaged earnings ledger aside", _path,
                 aside.isEmpty() ? QStringLiteral("too many set aside already") : QStringLiteral("it stays in place"));
            return false;
        }
        if (_found != Found::NotRegular && !there.isSymLink())
            QFile::setPermissions(aside, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    if (!file.commit(error)) {
        warn("Could not write the earnings ledger", _path, error);
        _loaded = false;
        return false;
    }
    ++_counters.rewrites;
    // Rewrites cut short by a crash leave their temporary files; they are ours by name.
    ReplacementFile::removeLeftovers(_path, kSaveInfix);
    // What was written is what is kept; the record being added is the caller's to add.
    _loaded = true;
    _found = Found::Ledger;
    _contents = contents;
    _contents.damaged = false;
    _contents.tornTail = false;
    _validBytes = text.size();
    noteOldest();
    _stamp = stampNow();
    return true;
}

LedgerContents foldedContents(const LedgerContents& contents, const QDateTime& cutoff)
{
    std::map<QDate, DayTotal> days;
    for (const DayTotal& day : contents.days) {
        DayTotal& into = days[day.day];
        into.day = day.day;
        into.earned += day.earned;
        into.seconds += day.seconds;
        into.sessions += day.sessions;
    }
    LedgerContents kept;
    for (const EarningsSession& session : contents.sessions) {
        if (session.end >= cutoff) {
            kept.sessions.append(session);
            continue;
        }
        // Shared among the UTC days it ran in, by running time.
        const qint64 running = session.start.secsTo(session.end);
        QDateTime from = session.start.toUTC();
        const QDateTime end = session.end.toUTC();
        bool first = true;
        do {
            const QDate day = from.date();
            const QDateTime next = std::min(end, QDateTime(day.addDays(1), QTime(0, 0), Qt::UTC));
            const qint64 seconds = from.secsTo(next);
            DayTotal& into = days[day];
            into.day = day;
            into.seconds += seconds;
            into.earned += running > 0 ? session.earned * static_cast<double>(seconds) / static_cast<double>(running)
                                       : session.earned;
            if (first)
                into.sessions += 1;
            first = false;
            from = next;
        } while (from < end);
    }
    for (const AccountTotal& total : contents.totals) {
        if (total.at >= cutoff)
            kept.totals.append(total);
    }
    for (const auto& [day, total] : days)
        kept.days.append(total);
    return kept;
}

} // namespace quorix
