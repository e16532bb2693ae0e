/*
 * Stores one open rental session as a small text file and moves aside what it cannot use. write()
 * turns the record into text() and replaces the file whole; read() fetches a bounded number of
 * bytes, passes them to parse() and sets a damaged file aside. removeIf() goes through read(), so
 * it can set a file aside as well. A file that merely failed to read stays in place and is
 * reported apart from a missing one, so that callers do not overwrite it unknowingly.
 */
#include "storage/OpenSessionFile.h"

#include "platform/RegularFile.h"
#include "storage/EarningsLedger.h"
#include "storage/ReplacementFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <algorithm>
#include <cmath>

namespace quorix::openSessionFile {
namespace {

const QByteArray kHeader = QByteArrayLiteral("#quorix-open-session\t1");
// write() gives the same infix to the replacement and to the clean-up; if they differed, leftovers
// of interrupted saves would not be found.
const QString kSaveInfix = QStringLiteral(".quorix-save-");
// One record of a few hundred bytes; a larger file is no record of ours.
constexpr qint64 kMaxBytes = 16 * 1024;
// The service's codes are short; one past this is not stored.
constexpr qsizetype kMaxCodeBytes = 1024;

void warn(const char* what, const QString& path, const QString& why)
{
    qWarning("%s %s: %s", what, qUtf8Printable(QDir::toNativeSeparators(path)), qUtf8Printable(why));
}

QByteArray utcTime(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODate).toLatin1();
}

// The Z is required because a time without a zone would be taken as local time and shift the
// session by the local offset.
std::optional<QDateTime> readTime(const QByteArray& text)
{
    if (!text.endsWith('Z'))
        return std::nullopt;
    const QDateTime time = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
    if (!time.isValid())
        return std::nullopt;
    return time.toUTC();
}

std::optional<double> readNumber(const QByteArray& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (text.isEmpty() || !ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

void setAside(const QString& path)
{
    // Under a free name, never over an earlier one; one that cannot be kept goes.
    const QString aside = setAsideName(path);
    if (aside.isEmpty() || !QFile::rename(path, aside))
        QFile::remove(path);
}

QString keptPath(const QString& path, int n)
{
    return path + u'-' + QString::number(n);
}

} // namespace

QString pathForAccount(qint64 accountId)
{
    return pathBeside(EarningsLedger::pathForAccount(accountId));
}

// "earnings-7.tsv" gives "earnings-7.open"; a name without ".tsv" just gets ".open" added.
QString pathBeside(const QString& ledgerPath)
{
    QString path = ledgerPath;
    if (path.endsWith(QLatin1String(".tsv")))
        path.chop(4);
    return path + QStringLiteral(".open");
}

// Writes seven tab-separated fields after the header line, in the order parse() expects. A tab
// inside the code becomes %09, and an account without a base total leaves its field empty.
QByteArray text(const OpenSession& session)
{
    // The code is the service's text: percent-encoded, so no tab or line break of its own can cut the record.
    return kHeader + "\nopen\t" + session.code.toUtf8().toPercentEncoding() + '\t' + utcTime(session.start) + '\t' +
           utcTime(session.lastAlive) + '\t' + EarningsLedger::decimalText(session.hourlyRate) + '\t' +
           (session.baseTotal ? EarningsLedger::decimalText(*session.baseTotal) : QByteArray()) + '\t' +
           (session.automatic ? QByteArrayLiteral("automatic") : QByteArrayLiteral("owner")) + '\n';
}

std::optional<OpenSession> parse(const QByteArray& text)
{
    const QList<QByteArray> lines = text.split('\n');
    // A whole file splits into the header, the record and an empty piece after the last line
    // break. One cut off before that break gives only two pieces and is refused.
    if (lines.size() != 3 || lines[0] != kHeader || !lines[2].isEmpty())
        return std::nullopt;
    const QList<QByteArray> fields = lines[1].split('\t');
    if (fields.size() != 7 || fields[0] != "open")
        return std::nullopt;
    OpenSession session;
    session.code = QString::fromUtf8(QByteArray::fromPercentEncoding(fields[1]));
    const auto start = readTime(fields[2]);
    const auto alive = readTime(fields[3]);
    const auto rate = readNumber(fields[4]);
    const auto base = readNumber(fields[5]);
    // An empty base total means none was known, but text there that is no number makes the whole
    // record invalid.
    if (!start || !alive || *alive < *start || !rate || (!base && !fields[5].isEmpty()) ||
        (fields[6] != "owner" && fields[6] != "automatic"))
        return std::nullopt;
    session.start = *start;
    session.lastAlive = *alive;
    session.hourlyRate = *rate;
    session.baseTotal = base;
    session.automatic = fields[6] == "automatic";
    return session;
}

bool write(const QString& path, const OpenSession& session)
{
    // Measured before percent-encoding, which can triple it: 1024 bytes become at most 3072, well
    // within the 16384 that read() accepts.
    if (session.code.toUtf8().size() > kMaxCodeBytes) {
        warn("Open session not recorded", path, QStringLiteral("the session code is too long"));
        return false;
    }
    ReplacementFile file(path, kSaveInfix);
    QString error;
    if (!file.open(error) || !file.write(text(session), error) || !file.commit(error)) {
        warn("Could not record the open session", path, error);
        return false;
    }
    ReplacementFile::removeLeftovers(path, kSaveInfix);
    return true;
}

std::optional<OpenSession> read(const QString& path, bool* failed)
{
    const platform::RegularFileRead file = platform::readRegularFile(path, kMaxBytes);
    // Set only for a failed read. A damaged record also returns none but leaves this false, since
    // it no longer blocks the path once it is set aside.
    if (failed)
        *failed = file.status == platform::RegularFileRead::Status::Failed;
    switch (file.status) {
    case platform::RegularFileRead::Status::Missing:
        return std::nullopt;
    case platform::RegularFileRead::Status::Read:
        if (auto session = parse(file.bytes))
            return session;
        break;
    case platform::RegularFileRead::Status::Failed:
        // Left where it is: it may read the next time.
        warn("Could not read the open session", path, file.error);
        return std::nullopt;
    case platform::RegularFileRead::Status::TooLarge:
    case platform::RegularFileRead::Status::NotRegular:
        break;
    }
    warn("Open session record damaged, set aside as .corrupt:", path, QStringLiteral("it is not read"));
    setAside(path);
    return std::nullopt;
}

bool remove(const QString& path)
{
    QFile file(path);
    if (!file.exists() || file.remove())
        return true;
    warn("Could not remove the open session record", path, file.errorString());
    return false;
}

bool removeIf(const QString& path, const QList<QDateTime>& starts)
{
    bool failed = false;
    const std::optional<OpenSession> found = read(path, &failed);
    if (failed)
        return false;
    const auto ours = [&found](const QDateTime& start) {
        // An invalid time is skipped, so callers may pass one for a start they do not have.
        return start.isValid() && found->start.toSecsSinceEpoch() == start.toSecsSinceEpoch();
    };
    if (!found || std::none_of(starts.begin(), starts.end(), ours))
        return true;
    return remove(path);
}

QString keepAside(const QString& path)
{
    for (int n = 2; n <= kMaxSetAside; ++n) {
        const QString kept = keptPath(path, n);
        // exists() follows links and is false for a dangling one, so the link itself is checked as
        // well. With -2 and -3 taken, the record goes to -4.
        if (QFileInfo(kept).exists() || QFileInfo(kept).isSymLink())
            continue;
        if (QFile::rename(path, kept))
            return kept;
        break;
    }
    warn("Could not keep the open session record aside", path, QStringLiteral("it stays in place"));
    return {};
}

QStringList keptPaths(const QString& path)
{
    QStringList kept;
    // Tries the whole range rather than stopping at a gap: once -2 has been closed and removed, -3
    // must still be found.
    for (int n = 2; n <= kMaxSetAside; ++n) {
        const QString name = keptPath(path, n);
        if (QFileInfo::exists(name))
            kept.append(name);
    }
    return kept;
}

} // namespace quorix::openSessionFile
