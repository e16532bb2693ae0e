#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorix {

// A rental session the service has opened and the ledger has no record of yet: written ahead, before
// the dashboard shows it running, and removed once its record is in the ledger. One left behind was
// open when the program stopped without a word.
struct OpenSession
{
    QString code;        // the service's session code; empty while START's answer has not come
    QDateTime start;     // UTC
    QDateTime lastAlive; // UTC: the last heartbeat the service answered (the start until one did)
    double hourlyRate = 0.0;
    std::optional<double> baseTotal; // the account's total at the start
    bool automatic = false;          // opened by automatic renting rather than by the owner
};

// The file that holds an account's open session, "earnings-<id>.open" beside its ledger
// (docs/history.md): one record, replaced whole in one step (storage/ReplacementFile) and synced, so a
// crash leaves the old record or the new one. Only a regular file is read; anything else there, or a
// record that cannot be read, is set aside as "<file>.corrupt". Not thread-safe: used on the ledger's
// writer thread.
namespace openSessionFile {

QString pathForAccount(qint64 accountId);
// The open session of the ledger at `ledgerPath`: the same name with ".open" in place of ".tsv".
QString pathBeside(const QString& ledgerPath);

bool write(const QString& path, const OpenSession& session);
// The record, or none when there is none (or only a damaged one, which is then set aside). `failed`,
// when given, says whether a record stands there that could not be read this time (it is left alone).
std::optional<OpenSession> read(const QString& path, bool* failed = nullptr);
bool remove(const QString& path);
// Removes the record only when it is of a session that started at one of `starts` (to the second):
// another page's record stays. True when no such record is left.
bool removeIf(const QString& path, const QList<QDateTime>& starts);

// A record that could not be closed into the ledger, kept beside it rather than replaced:
// "<path>-2" … "<path>-20". keepAside moves the record there (the first free name) and says where; none
// when it cannot. keptPaths lists those that exist, for the next start to close.
QString keepAside(const QString& path);
QStringList keptPaths(const QString& path);

QByteArray text(const OpenSession& session);
std::optional<OpenSession> parse(const QByteArray& text);

} // namespace openSessionFile
} // namespace quorix
