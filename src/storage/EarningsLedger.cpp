#include "storage/EarningsLedger.h"

#include "common/Limits.h"
#include "platform/FileAppend.h"
#include "platform/UserFolder.h"
#include "storage/BoundedRead.h"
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
    for (const SessionEnding ending :
         {SessionEnding::Owner, SessionEnding::Automatic, SessionEnding::Error, SessionEnding::Exit}) {
        if (text == EarningsLedger::endingName(ending).toLatin1())
            return ending;
    }
    return std::nullopt;
}

// One line into the contents; false when it is not a record of this format.
bool readLine(const QByteArray& line, LedgerContents& into)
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
            return false;
        into.sessions.append({*start, *end, *rate, *earned, base, *ending, estimated});
        return true;
    }
    if (kind == "total" && fields.size() == 3) {
        const auto at = readUtcTime(fields[1]);
        const auto total = readDecimal(fields[2]);
        if (!at || !total)
            return false;
        into.totals.append({*at, *total});
        return true;
    }
    if (kind == "day" && fields.size() == 5) {
        const QDate day = QDate::fromString(QString::fromLatin1(fields[1]), Qt::ISODate);
        const auto earned = readDecimal(fields[2]);
        bool secondsOk = false;
        bool sessionsOk = false;
        const qint64 seconds = fields[3].toLongLong(&secondsOk);
        const int sessions = fields[4].toInt(&sessionsOk);
        if (!day.isValid() || !earned || !secondsOk || seconds < 0 || !sessionsOk || sessions < 0)
            return false;
        into.days.append({day, *earned, seconds, sessions});
        return true;
    }
    return false;
}

LedgerContents parse(const QByteArray& text)
{
    LedgerContents contents;
    if (text.isEmpty())
        return contents;
    QList<QByteArray> lines = text.split('\n');
    // Every record ends with a line break; what follows the last one is a record cut short.
    if (!lines.last().isEmpty())
        contents.tornTail = true;
    lines.removeLast();
    // The file is created whole, header included, by an atomic replace: without it this is no ledger.
    if (lines.isEmpty() || (lines.first() != kHeader && lines.first() != kHeader + '\r')) {
        contents.damaged = true;
        return contents;
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() || readLine(line, contents))
            continue;
        // The last line may be a power loss's garbage behind a complete record; anything earlier is damage.
        if (i == lines.size() - 1 && !contents.tornTail)
            contents.tornTail = true;
        else
            contents.damaged = true;
    }
    return contents;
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

LedgerContents EarningsLedger::read() const
{
    QFile file(_path);
    if (!file.exists())
        return {};
    LedgerContents unreadable;
    unreadable.damaged = true;
    if (file.size() > limits::kLedgerBytes) {
        warn("Earnings ledger too large to read:", _path, QString::number(file.size()) + QStringLiteral(" bytes"));
        return unreadable;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        warn("Could not read the earnings ledger", _path, file.errorString());
        return unreadable;
    }
    return parse(readAtMost(file, limits::kLedgerBytes));
}

bool EarningsLedger::appendSession(const EarningsSession& session)
{
    return append(sessionLine(session));
}

bool EarningsLedger::appendTotal(const AccountTotal& total)
{
    return append(totalLine(total));
}

bool EarningsLedger::append(const QByteArray& line)
{
    const QFileInfo info(_path);
    if (!info.exists() || info.size() == 0)
        return rewrite({}, line, false);
    const LedgerContents contents = read();
    if (contents.damaged) {
        warn("Earnings ledger damaged, set aside as .corrupt:", _path, QStringLiteral("a new one is started"));
        return rewrite(contents, line, true);
    }
    if (contents.tornTail) {
        // The cut record goes, so the new one starts on a line of its own. A crash before the append
        // below leaves the file as it read: the torn line was skipped anyway.
        QFile file(_path);
        const QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        file.close();
        qsizetype keep = text.lastIndexOf('\n') + 1;
        // A complete last line that could not be read is cut too.
        if (keep == text.size())
            keep = text.lastIndexOf('\n', keep - 2) + 1;
        if (keep <= 0 || !file.resize(keep))
            return rewrite(contents, line, true);
    }
    QString error;
    if (!platform::appendDurably(_path, line, error)) {
        warn("Could not write the earnings ledger", _path, error);
        return false;
    }
    foldIfDue(contents);
    return true;
}

bool EarningsLedger::foldIfDue(const LedgerContents& contents)
{
    // `contents` is what the file held before the append: the new record is the newest, never due.
    const QDateTime now = _clock().toUTC();
    const QDateTime dueBefore = now.addDays(-(kKeepDays + kFoldSlackDays));
    const bool large = QFileInfo(_path).size() > limits::kLedgerFoldBytes;
    const bool old = std::any_of(contents.sessions.begin(), contents.sessions.end(),
                                 [&](const EarningsSession& s) { return s.end < dueBefore; }) ||
                     std::any_of(contents.totals.begin(), contents.totals.end(),
                                 [&](const AccountTotal& t) { return t.at < dueBefore; });
    if (!large && !old)
        return true;
    return foldBefore(now.addDays(-kKeepDays));
}

bool EarningsLedger::foldBefore(const QDateTime& cutoff)
{
    const LedgerContents contents = read();
    LedgerContents folded = foldedContents(contents, cutoff);
    // A year that does not fit folds further, down to day totals only.
    const QDateTime now = _clock().toUTC();
    for (const int days : {180, 90, 30, 7, 0}) {
        if (serialise(folded).size() <= limits::kLedgerFoldBytes)
            break;
        folded = foldedContents(folded, std::max(cutoff, now.addDays(-days)));
    }
    return rewrite(folded, {}, contents.damaged);
}

bool EarningsLedger::rewrite(const LedgerContents& contents, const QByteArray& extraLine, bool setAside)
{
    const QByteArray text = serialise(contents) + extraLine;
    ReplacementFile file(_path, kSaveInfix);
    QString error;
    if (!file.open(error) || !file.write(text, error) || !file.close(error)) {
        warn("Could not write the earnings ledger", _path, error);
        return false;
    }
    if (setAside) {
        // A copy, so the damaged file stays in place until its successor replaces it in one step.
        const QString copy = _path + QStringLiteral(".corrupt");
        QFile::remove(copy);
        if (QFile::copy(_path, copy))
            QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    if (!file.commit(error)) {
        warn("Could not write the earnings ledger", _path, error);
        return false;
    }
    // Rewrites cut short by a crash leave their temporary files; they are ours by name.
    ReplacementFile::removeLeftovers(_path, kSaveInfix);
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
