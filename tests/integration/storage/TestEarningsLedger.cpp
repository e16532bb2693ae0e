#include "common/Limits.h"
#include "platform/FileAppend.h"
#include "platform/UserFolder.h"
#include "storage/EarningsLedger.h"
#include "storage/LedgerWriter.h"
#include "storage/OpenSessionFile.h"
#include "support/FileBytes.h"
#include "support/TempHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cmath>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <sys/stat.h>
#endif

using namespace quorix;
using namespace quorix::test;

namespace {

QDateTime utc(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC();
}

EarningsSession session(const char* start,
                        const char* end,
                        double earned,
                        SessionEnding ending = SessionEnding::Owner,
                        bool estimated = false)
{
    return {utc(start), utc(end), 1.2, earned, 100.0, ending, estimated};
}

bool same(const EarningsSession& a, const EarningsSession& b)
{
    return a.start == b.start && a.end == b.end && a.hourlyRate == b.hourlyRate && a.earned == b.earned &&
           a.baseTotal == b.baseTotal && a.ending == b.ending && a.estimated == b.estimated;
}

// What a reader sees, as text, so two readings compare in one QCOMPARE and print readably.
QByteArray seen(const LedgerContents& contents)
{
    QByteArray text;
    for (const DayTotal& day : contents.days)
        text += EarningsLedger::dayLine(day);
    for (const EarningsSession& s : contents.sessions)
        text += EarningsLedger::sessionLine(s);
    for (const AccountTotal& t : contents.totals)
        text += EarningsLedger::totalLine(t);
    return text;
}

double earnedIn(const LedgerContents& contents)
{
    double sum = 0;
    for (const DayTotal& day : contents.days)
        sum += day.earned;
    for (const EarningsSession& s : contents.sessions)
        sum += s.earned;
    return sum;
}

WallClock fixedClock(const char* now)
{
    const QDateTime at = utc(now);
    return [at] { return at; };
}

template <typename T> T resultOf(QFuture<T> future)
{
    // The writer answers from its own thread; a future that never came would fail the test's timeout.
    future.waitForFinished();
    return future.result();
}

} // namespace

class TestEarningsLedger : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    QString path() const { return _dir.filePath(QStringLiteral("earnings-7.tsv")); }

private slots:
    void init()
    {
        QDir(_dir.path()).removeRecursively();
        QDir().mkpath(_dir.path());
    }

    void appendAndReadBack()
    {
        EarningsLedger ledger(path(), fixedClock("2026-12-15T20:00:00Z"));
        QCOMPARE(seen(ledger.read()), QByteArray());
        const QList<EarningsSession> sessions = {
            session("2026-12-14T22:30:00Z", "2026-12-15T01:00:00Z", 3.0),
            {utc("2026-12-15T08:00:00Z"), utc("2026-12-15T08:00:00Z"), 0.5, 0.0, std::nullopt, SessionEnding::Automatic,
             false},
            session("2026-12-15T09:00:00Z", "2026-12-15T09:30:00Z", 0.6, SessionEnding::Error, true),
            session("2026-12-15T10:00:00Z", "2026-12-15T10:00:07Z", 0.002333, SessionEnding::Exit, true),
        };
        for (const EarningsSession& s : sessions)
            QVERIFY(ledger.appendSession(s));
        QVERIFY(ledger.appendTotal({utc("2026-12-15T10:05:00Z"), 103.123456}));

        const LedgerContents contents = ledger.read();
        QVERIFY(!contents.damaged);
        QVERIFY(!contents.tornTail);
        QCOMPARE(contents.sessions.size(), sessions.size());
        for (qsizetype i = 0; i < sessions.size(); ++i)
            QVERIFY2(same(contents.sessions[i], sessions[i]),
                     EarningsLedger::sessionLine(contents.sessions[i]).constData());
        QCOMPARE(contents.totals.size(), 1);
        QCOMPARE(contents.totals[0].total, 103.123456);

        // The format a person or a spreadsheet reads (docs/history.md).
        const QByteArray bytes = readAll(path());
        QVERIFY(bytes.startsWith(
            "#quorix-earnings\t1\n"
            "session\t2026-12-14T22:30:00Z\t2026-12-15T01:00:00Z\t1.20\t3.00\t100.00\towner\treported\n"
            "session\t2026-12-15T08:00:00Z\t2026-12-15T08:00:00Z\t0.50\t0.00\t\tautomatic\treported\n"));
        QVERIFY(bytes.endsWith("\texit\testimated\ntotal\t2026-12-15T10:05:00Z\t103.123456\n"));
#ifdef Q_OS_UNIX
        // This user only: read and write, nothing for the group or others.
        QCOMPARE(QFile::permissions(path()) & 0x0FFF, QFileDevice::ReadUser | QFileDevice::WriteUser);
#endif
    }

    // A kill at any byte of an append leaves the file reading as before it (the cut record skipped) or
    // after it, and the next append starts on a line of its own.
    void aCrashMidAppendReadsAsBeforeOrAfter()
    {
        EarningsLedger ledger(path(), fixedClock("2026-12-15T20:00:00Z"));
        QVERIFY(ledger.appendSession(session("2026-12-15T09:00:00Z", "2026-12-15T10:00:00Z", 1.2)));
        QVERIFY(ledger.appendTotal({utc("2026-12-15T10:01:00Z"), 101.2}));
        const QByteArray before = readAll(path());
        const QByteArray beforeSeen = seen(ledger.read());
        const QByteArray record =
            EarningsLedger::sessionLine(session("2026-12-15T11:00:00Z", "2026-12-15T12:00:00Z", 1.2));
        QVERIFY(ledger.appendSession(session("2026-12-15T11:00:00Z", "2026-12-15T12:00:00Z", 1.2)));
        const QByteArray afterSeen = seen(ledger.read());
        QVERIFY(afterSeen != beforeSeen);

        for (qsizetype cut = 0; cut <= record.size(); ++cut) {
            QVERIFY(writeAll(path(), before + record.left(cut)));
            const LedgerContents contents = ledger.read();
            QVERIFY2(!contents.damaged, QByteArray::number(cut).constData());
            QCOMPARE(seen(contents), cut == record.size() ? afterSeen : beforeSeen);
        }
        // A power loss may also leave zeros where the record was to go.
        QVERIFY(writeAll(path(), before + QByteArray(40, '\0') + '\n'));
        QCOMPARE(seen(ledger.read()), beforeSeen);

        QVERIFY(writeAll(path(), before + record.left(30)));
        QVERIFY(ledger.appendTotal({utc("2026-12-15T12:30:00Z"), 102.4}));
        QCOMPARE(readAll(path()), before + EarningsLedger::totalLine({utc("2026-12-15T12:30:00Z"), 102.4}));
        QVERIFY(!QFile::exists(path() + QStringLiteral(".corrupt")));
    }

    void aDamagedFileIsSetAsideAndItsRecordsCarriedOver_data()
    {
        const QByteArray good =
            EarningsLedger::headerLine() +
            EarningsLedger::sessionLine(session("2026-12-15T09:00:00Z", "2026-12-15T10:00:00Z", 1.2));
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("carried"); // sessions that could be read
        QTest::newRow("a bad line in the middle")
            << good + "session\tyesterday\n" + EarningsLedger::totalLine({utc("2026-12-15T10:01:00Z"), 1}) << 1;
        QTest::newRow("an unknown kind in the middle")
            << good + "bonus\t1\n" + good.mid(EarningsLedger::headerLine().size()) << 2;
        QTest::newRow("no header") << good.mid(EarningsLedger::headerLine().size()) +
                                          good.mid(EarningsLedger::headerLine().size())
                                   << 0;
        QTest::newRow("a later format") << QByteArray("#quorix-earnings\t2\nsession\tx\n") << 0;
        QTest::newRow("zeros") << QByteArray(4096, '\0') << 0;
        QTest::newRow("end before start")
            << EarningsLedger::headerLine() +
                   "session\t2026-12-15T10:00:00Z\t2026-12-15T09:00:00Z\t1.20\t1.20\t\towner\treported\n" +
                   good.mid(EarningsLedger::headerLine().size())
            << 1;
        QTest::newRow("a time without its zone")
            << EarningsLedger::headerLine() + "total\t2026-12-15T10:00:00\t1.00\n" +
                   good.mid(EarningsLedger::headerLine().size())
            << 1;
        QTest::newRow("a number that is not one")
            << EarningsLedger::headerLine() + "total\t2026-12-15T10:00:00Z\tinf\n" +
                   good.mid(EarningsLedger::headerLine().size())
            << 1;
    }

    void aDamagedFileIsSetAsideAndItsRecordsCarriedOver()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, carried);
        QVERIFY(writeAll(path(), bytes));
        EarningsLedger ledger(path(), fixedClock("2026-12-15T20:00:00Z"));
        const LedgerContents damaged = ledger.read();
        QVERIFY(damaged.damaged);
        QCOMPARE(damaged.sessions.size(), carried);

        QVERIFY(ledger.appendTotal({utc("2026-12-15T12:00:00Z"), 5}));
        QCOMPARE(readAll(path() + QStringLiteral(".corrupt")), bytes);
        const LedgerContents fresh = ledger.read();
        QVERIFY(!fresh.damaged);
        QCOMPARE(fresh.sessions.size(), carried);
        QVERIFY(fresh.totals.size() >= 1);
        QCOMPARE(fresh.totals.last().total, 5.0);
#ifdef Q_OS_UNIX
        QCOMPARE(QFile::permissions(path() + QStringLiteral(".corrupt")) & 0x0FFF,
                 QFileDevice::ReadUser | QFileDevice::WriteUser);
#endif
    }

    void aFileTooLargeToReadIsSetAside()
    {
        QByteArray bytes = EarningsLedger::headerLine();
        const QByteArray line = EarningsLedger::totalLine({utc("2026-12-15T10:00:00Z"), 1});
        while (bytes.size() <= limits::kLedgerBytes)
            bytes += line;
        QVERIFY(writeAll(path(), bytes));
        EarningsLedger ledger(path(), fixedClock("2026-12-15T20:00:00Z"));
        QVERIFY(ledger.read().damaged);
        QVERIFY(ledger.appendTotal({utc("2026-12-15T12:00:00Z"), 5}));
        QCOMPARE(QFileInfo(path() + QStringLiteral(".corrupt")).size(), bytes.size());
        QCOMPARE(ledger.read().totals.size(), 1);
    }

    // A read that fails once (here: no file handle left) is not damage: nothing is written over the
    // history while it cannot be read, and the next use reads it again.
    void aReadThatFailsIsTriedAgainAndWritesNothing()
    {
#ifdef Q_OS_UNIX
        const QByteArray bytes =
            EarningsLedger::headerLine() +
            EarningsLedger::sessionLine(session("2026-12-15T09:00:00Z", "2026-12-15T10:00:00Z", 1.2)) +
            EarningsLedger::totalLine({utc("2026-12-15T10:01:00Z"), 101.2});
        QVERIFY(writeAll(path(), bytes));
        EarningsLedger ledger(path(), fixedClock("2026-12-15T20:00:00Z"));
        rlimit saved = {};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
        rlimit none = saved;
        none.rlim_cur = 0;
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &none), 0);
        const LedgerContents unread = ledger.read();
        const bool appended = ledger.appendTotal({utc("2026-12-15T12:00:00Z"), 5});
        const bool folded = ledger.foldBefore(utc("2026-12-16T00:00:00Z"));
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &saved), 0);
        QVERIFY(!unread.damaged);
        QVERIFY(unread.sessions.isEmpty());
        QVERIFY(!appended);
        QVERIFY(!folded);
        QCOMPARE(readAll(path()), bytes);
        QVERIFY(QDir(_dir.path()).entryList({QStringLiteral("*.corrupt*")}, QDir::Files | QDir::System).isEmpty());

        const LedgerContents again = ledger.read();
        QVERIFY(!again.damaged);
        QCOMPARE(again.sessions.size(), 1);
        QVERIFY(ledger.appendTotal({utc("2026-12-15T12:00:00Z"), 5}));
        QCOMPARE(readAll(path()), bytes + EarningsLedger::totalLine({utc("2026-12-15T12:00:00Z"), 5}));
#else
        QSKIP("the failed read is brought about through a file-handle limit");
#endif
    }

    // Each damaged file is moved aside under a name of its own (never copied, never over an earlier
    // one); with every name taken, the damaged file stays where it is and nothing is written.
    void whatIsSetAsideIsNeverOverwritten()
    {
        const QByteArray first = EarningsLedger::headerLine() + "garbage\n" +
                                 EarningsLedger::totalLine({utc("2026-12-15T10:00:00Z"), 1});
        const QByteArray second = "not a ledger\n";
        QVERIFY(writeAll(path(), first));
#ifdef Q_OS_UNIX
        struct stat before = {};
        QCOMPARE(::stat(QFile::encodeName(path()).constData(), &before), 0);
#endif
        EarningsLedger ledger(path(), fixedClock("2026-12-15T20:00:00Z"));
        QVERIFY(ledger.appendTotal({utc("2026-12-15T12:00:00Z"), 5}));
        const QString aside = path() + QStringLiteral(".corrupt");
        QCOMPARE(readAll(aside), first);
#ifdef Q_OS_UNIX
        struct stat moved = {};
        QCOMPARE(::stat(QFile::encodeName(aside).constData(), &moved), 0);
        QCOMPARE(moved.st_ino, before.st_ino); // the file itself, renamed
#endif
        QVERIFY(writeAll(path(), second));
        QVERIFY(ledger.appendTotal({utc("2026-12-15T13:00:00Z"), 6}));
        QCOMPARE(readAll(aside), first);
        QCOMPARE(readAll(aside + QStringLiteral("-2")), second);
        QCOMPARE(ledger.read().totals.size(), 1);

        for (int n = 3; n <= kMaxSetAside; ++n)
            QVERIFY(writeAll(aside + u'-' + QString::number(n), "taken"));
        QVERIFY(writeAll(path(), second));
        QVERIFY(!ledger.appendTotal({utc("2026-12-15T14:00:00Z"), 7}));
        QCOMPARE(readAll(path()), second);
        QCOMPARE(readAll(aside + QStringLiteral("-2")), second);
        QCOMPARE(readAll(aside), first);
    }

    // Past a year, sessions become day totals (shared among UTC days by running time) and totals go;
    // what was earned stays.
    void aYearOfRecordsIsFolded()
    {
        QByteArray bytes = EarningsLedger::headerLine();
        LedgerContents written;
        const QDateTime first = utc("2025-10-01T22:00:00Z");
        for (int day = 0; day < 440; ++day) {
            // Four hours from 22:00: two before midnight, two after.
            const EarningsSession s{first.addDays(day),
                                    first.addDays(day).addSecs(4 * 3600),
                                    1.0,
                                    4.0,
                                    10.0 + day,
                                    SessionEnding::Owner,
                                    false};
            bytes += EarningsLedger::sessionLine(s) + EarningsLedger::totalLine({s.end.addSecs(60), 14.0 + day});
            written.sessions.append(s);
        }
        QVERIFY(writeAll(path(), bytes));
        EarningsLedger ledger(path(), fixedClock("2026-12-15T20:00:00Z"));
        QVERIFY(ledger.appendTotal({utc("2026-12-15T20:00:00Z"), 500}));

        const LedgerContents folded = ledger.read();
        QVERIFY(!folded.damaged);
        const QDateTime cutoff = utc("2025-12-15T20:00:00Z");
        for (const EarningsSession& s : folded.sessions)
            QVERIFY(s.end >= cutoff);
        for (const AccountTotal& t : folded.totals)
            QVERIFY(t.at >= cutoff);
        QVERIFY(!folded.days.isEmpty());
        QCOMPARE(folded.days.first().day, QDate(2025, 10, 1));
        QCOMPARE(folded.days.first().earned, 2.0);
        QCOMPARE(folded.days.first().seconds, 2 * 3600);
        QCOMPARE(folded.days.first().sessions, 1);
        // A day in the middle holds the second half of one session and the first half of the next.
        QCOMPARE(folded.days[1].day, QDate(2025, 10, 2));
        QCOMPARE(folded.days[1].earned, 4.0);
        QCOMPARE(folded.days[1].seconds, 4 * 3600);
        QCOMPARE(std::round(earnedIn(folded) * 1e6), std::round(earnedIn(written) * 1e6));
        const auto recent = std::count_if(written.sessions.begin(), written.sessions.end(),
                                          [&](const EarningsSession& s) { return s.end >= cutoff; });
        QCOMPARE(folded.sessions.size(), recent);
    }

    // A file past its bound with nothing older than a year folds recent records too, and stays under it.
    void aFileAtItsBoundStaysUnderIt()
    {
        QByteArray bytes = EarningsLedger::headerLine();
        LedgerContents written;
        QDateTime at = utc("2026-06-01T00:00:00Z");
        while (bytes.size() <= limits::kLedgerFoldBytes) {
            const EarningsSession s{at, at.addSecs(600), 6.0, 1.0, std::nullopt, SessionEnding::Owner, false};
            bytes += EarningsLedger::sessionLine(s);
            written.sessions.append(s);
            at = at.addSecs(600);
        }
        QVERIFY(writeAll(path(), bytes));
        EarningsLedger ledger(path(), fixedClock("2026-12-15T20:00:00Z"));
        QVERIFY(ledger.appendSession({at, at.addSecs(600), 6.0, 1.0, std::nullopt, SessionEnding::Owner, false}));
        written.sessions.append({at, at.addSecs(600), 6.0, 1.0, std::nullopt, SessionEnding::Owner, false});
        QVERIFY(QFileInfo(path()).size() <= limits::kLedgerFoldBytes);
        const LedgerContents folded = ledger.read();
        QVERIFY(!folded.damaged);
        QCOMPARE(std::round(earnedIn(folded)), std::round(earnedIn(written)));
        // The newest records stay whole.
        QVERIFY(same(folded.sessions.last(), written.sessions.last()));
    }

    // A fold the size called for goes well under the bound, so the appends that follow do not fold the
    // file again at once: here a few old records would bring it just under the bound.
    void aFoldLeavesRoomForWhatFollows()
    {
        QByteArray bytes = EarningsLedger::headerLine();
        QDateTime at = utc("2026-11-01T00:00:00Z"); // 44 days before the clock's now
        while (bytes.size() < 6 * 1024) {
            bytes += EarningsLedger::sessionLine({at, at.addSecs(60), 6.0, 1.0, std::nullopt, SessionEnding::Owner, false});
            at = at.addSecs(60);
        }
        at = utc("2026-12-10T00:00:00Z");
        while (bytes.size() <= limits::kLedgerFoldBytes) {
            bytes += EarningsLedger::sessionLine({at, at.addSecs(20), 6.0, 1.0, std::nullopt, SessionEnding::Owner, false});
            at = at.addSecs(20);
        }
        QVERIFY(writeAll(path(), bytes));
        EarningsLedger ledger(path(), fixedClock("2026-12-15T20:00:00Z"));
        for (int i = 0; i < 100; ++i) {
            QVERIFY(ledger.appendSession({at, at.addSecs(20), 6.0, 1.0, std::nullopt, SessionEnding::Owner, false}));
            at = at.addSecs(20);
        }
        QCOMPARE(ledger.counters().rewrites, 1);
        QVERIFY(QFileInfo(path()).size() <= limits::kLedgerFoldBytes);
    }

    // A rewrite killed before its replace leaves its temporary file (and perhaps the set-aside copy);
    // the ledger reads as before, and the next rewrite clears the leftover.
    void aCrashMidRewriteReadsAsBefore()
    {
        EarningsLedger ledger(path(), fixedClock("2026-12-15T20:00:00Z"));
        QVERIFY(ledger.appendSession(session("2026-12-15T09:00:00Z", "2026-12-15T10:00:00Z", 1.2)));
        const QByteArray beforeSeen = seen(ledger.read());
        const QString leftover = path() + QStringLiteral(".quorix-save-Ab12Cd");
        QVERIFY(writeAll(leftover, EarningsLedger::headerLine() + "session\t2026"));
        QCOMPARE(seen(ledger.read()), beforeSeen);
        QVERIFY(ledger.foldBefore(utc("2026-12-16T00:00:00Z")));
        QVERIFY(!QFile::exists(leftover));
        const LedgerContents folded = ledger.read();
        QCOMPARE(folded.sessions.size(), 0);
        QCOMPARE(folded.days.size(), 1);
        QCOMPARE(folded.days[0].earned, 1.2);
    }

    // One ledger per account, in the per-user folder: one account's records never show in another's.
    void eachAccountHasItsOwnLedger()
    {
        test::TempHome home;
        QVERIFY(home.isValid());
        const QString one = EarningsLedger::pathForAccount(1);
        const QString two = EarningsLedger::pathForAccount(2);
        QVERIFY(one != two);
        QCOMPARE(QFileInfo(one).absolutePath(), QFileInfo(platform::applicationDataFolder()).absoluteFilePath());
        // Windows takes the per-user folder from the shell, not from the temporary home: start from none.
        const auto removeBoth = qScopeGuard([&] {
            QFile::remove(one);
            QFile::remove(two);
        });
        QFile::remove(one);
        QFile::remove(two);
        QVERIFY(EarningsLedger(one).appendTotal({utc("2026-12-15T10:00:00Z"), 11}));
        QVERIFY(EarningsLedger(two).appendTotal({utc("2026-12-15T10:00:00Z"), 22}));
        QVERIFY(EarningsLedger(one).appendSession(session("2026-12-15T09:00:00Z", "2026-12-15T10:00:00Z", 1.2)));
        QCOMPARE(EarningsLedger(one).read().totals.size(), 1);
        QCOMPARE(EarningsLedger(one).read().totals[0].total, 11.0);
        QCOMPARE(EarningsLedger(two).read().totals[0].total, 22.0);
        QCOMPARE(EarningsLedger(two).read().sessions.size(), 0);
    }

    // What stands in the ledger's place and is no file (a FIFO without a writer, a link to a device) is
    // looked at, never waited on or read, and set aside by the next write, which starts a new ledger.
    void whatIsNoRegularFileIsSetAsideWithoutWaiting_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a FIFO") << "fifo";
        QTest::newRow("a link to /dev/zero") << "zero";
        QTest::newRow("a folder") << "folder";
    }
    void whatIsNoRegularFileIsSetAsideWithoutWaiting()
    {
        QFETCH(QString, kind);
#ifdef Q_OS_UNIX
        if (kind == u"fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path()).constData(), 0600), 0);
        else if (kind == u"zero")
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path()));
#else
        if (kind != u"folder")
            QSKIP("FIFOs and /dev/zero are Unix's");
#endif
        if (kind == u"folder")
            QVERIFY(QDir().mkpath(path()));
        // Appending straight to it neither waits nor writes.
        QString error;
        QVERIFY(!platform::appendDurably(path(), "total\t2026-12-15T12:00:00Z\t5.00\n", error));

        EarningsLedger ledger(path(), fixedClock("2026-12-15T20:00:00Z"));
        QVERIFY(ledger.read().damaged);
        QCOMPARE(ledger.counters().parses, 0);
        if (kind == u"folder") {
            // A folder cannot be replaced by a file: the write fails, and the folder stays.
            QVERIFY(!ledger.appendTotal({utc("2026-12-15T12:00:00Z"), 5}));
            QVERIFY(QFileInfo(path()).isDir());
            return;
        }
#ifdef Q_OS_UNIX
        QVERIFY(ledger.appendTotal({utc("2026-12-15T12:00:00Z"), 5}));
        const QFileInfo placed(path());
        QVERIFY(placed.isFile() && !placed.isSymLink());
        QCOMPARE(readAll(path()),
                 EarningsLedger::headerLine() + EarningsLedger::totalLine({utc("2026-12-15T12:00:00Z"), 5}));
        // The thing itself went aside, unread.
        const QString aside = path() + QStringLiteral(".corrupt");
        struct stat info = {};
        QCOMPARE(::lstat(QFile::encodeName(aside).constData(), &info), 0);
        QVERIFY(kind == u"fifo" ? S_ISFIFO(info.st_mode) : S_ISLNK(info.st_mode));
#endif
    }

    // The writer's thread meets the same FIFO: the read it is asked for comes back, set aside as damage.
    void theWriterIsNotHeldByAFifo()
    {
#ifndef Q_OS_UNIX
        QSKIP("FIFOs are Unix's");
#else
        QCOMPARE(::mkfifo(QFile::encodeName(path()).constData(), 0600), 0);
        LedgerWriter& writer = LedgerWriter::instance();
        QVERIFY(resultOf(writer.read(path())).damaged);
        QVERIFY(resultOf(writer.appendTotal(path(), {utc("2026-12-15T12:00:00Z"), 5}, utc("2026-12-15T12:00:00Z"))));
        const LedgerContents contents = resultOf(writer.read(path()));
        QVERIFY(!contents.damaged);
        QCOMPARE(contents.totals.size(), 1);
#endif
    }

    // An append adds its line to what was read, without reading the file again: a ledger of a million
    // empty lines, and one of 7.9 MiB of totals, are each parsed once however often they are appended to.
    void largeLedgersAreParsedOnce_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("folds"); // past the fold's bound, the first append folds it
        QTest::newRow("a million empty lines") << EarningsLedger::headerLine() + QByteArray(1'000'000, '\n') << false;
        QByteArray totals = EarningsLedger::headerLine();
        const QByteArray line = EarningsLedger::totalLine({utc("2026-12-15T10:00:00Z"), 123456.25});
        while (totals.size() + line.size() <= qint64(7.9 * 1024 * 1024))
            totals += line;
        QTest::newRow("7.9 MiB of totals") << totals << true;
    }
    void largeLedgersAreParsedOnce()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, folds);
        QVERIFY(bytes.size() < limits::kLedgerBytes);
        QVERIFY(writeAll(path(), bytes));
        EarningsLedger ledger(path(), fixedClock("2026-12-15T20:00:00Z"));
        constexpr int kAppends = 200;
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!ledger.read().damaged);
        const qint64 parsed = timer.nsecsElapsed();
        QVERIFY(ledger.appendTotal({utc("2026-12-15T12:00:00Z"), 1}));
        const qint64 first = timer.nsecsElapsed();
        for (int i = 1; i < kAppends; ++i)
            QVERIFY(ledger.appendTotal({utc("2026-12-15T12:00:00Z").addSecs(i), 1.0 + i}));
        const qint64 all = timer.nsecsElapsed();
        qInfo("%s: read and parsed in %.1f ms, first append %.1f ms, then %.2f ms an append", QTest::currentDataTag(),
              parsed / 1e6, (first - parsed) / 1e6, (all - first) / 1e6 / (kAppends - 1));
        QCOMPARE(ledger.counters().parses, 1);
        QCOMPARE(ledger.counters().rewrites, folds ? 1 : 0);
        QCOMPARE(ledger.counters().appends, kAppends);
        // What is kept is what the file holds.
        const LedgerContents kept = ledger.read();
        QCOMPARE(ledger.counters().parses, 1);
        QCOMPARE(seen(kept), seen(EarningsLedger(path()).read()));
        QCOMPARE(kept.totals.last().total, double(kAppends));
        QVERIFY(QFileInfo(path()).size() <= (folds ? limits::kLedgerFoldBytes : bytes.size() + 8 * 1024));
    }

    // A session from the year 1 to 2024 is damage: set aside with the file, never folded day by day (it
    // used to be written out as 740,000 day records), and the readable records carried over.
    void aSessionLongerThanAnySessionRunsIsDamage_data()
    {
        QTest::addColumn<bool>("last"); // the last line too is damage, not a torn record
        QTest::newRow("in the middle") << false;
        QTest::newRow("the last line") << true;
    }
    void aSessionLongerThanAnySessionRunsIsDamage()
    {
        QFETCH(bool, last);
        const EarningsSession good = session("2026-12-15T09:00:00Z", "2026-12-15T10:00:00Z", 1.2);
        const QByteArray huge =
            "session\t0001-01-01T00:00:00Z\t2024-12-15T00:00:00Z\t1.20\t1000.00\t\towner\treported\n";
        const QByteArray bytes = EarningsLedger::headerLine() + (last ? EarningsLedger::sessionLine(good) + huge
                                                                      : huge + EarningsLedger::sessionLine(good));
        QVERIFY(writeAll(path(), bytes));
        EarningsLedger ledger(path(), fixedClock("2026-12-15T20:00:00Z"));
        const LedgerContents read = ledger.read();
        QVERIFY(read.damaged);
        QVERIFY(!read.tornTail);
        QCOMPARE(read.sessions.size(), 1);
        QVERIFY(ledger.appendTotal({utc("2026-12-15T12:00:00Z"), 5}));
        QCOMPARE(readAll(path() + QStringLiteral(".corrupt")), bytes);
        QVERIFY(QFileInfo(path()).size() < 1024);
        const LedgerContents fresh = EarningsLedger(path()).read();
        QVERIFY(!fresh.damaged);
        QVERIFY(fresh.days.isEmpty());
        QCOMPARE(fresh.sessions.size(), 1);
        QVERIFY(same(fresh.sessions[0], good));

        // Nor is such a record appended: it is refused, and the file stays as it was.
        const QByteArray before = readAll(path());
        QVERIFY(!ledger.appendSession({utc("0001-01-01T00:00:00Z"), utc("2024-12-15T00:00:00Z"), 1.2, 1000.0,
                                       std::nullopt, SessionEnding::Owner, false}));
        QVERIFY(!ledger.appendSession(session("2026-12-15T11:00:00Z", "2026-12-15T10:00:00Z", 1.2)));
        QCOMPARE(readAll(path()), before);
        // The longest session the ledger takes is folded into at most a year and a day of records.
        const EarningsSession longest{utc("2025-01-01T00:00:00Z"),
                                      utc("2025-01-01T00:00:00Z").addDays(EarningsLedger::kMaxSessionDays),
                                      1.0,
                                      10.0,
                                      std::nullopt,
                                      SessionEnding::Owner,
                                      false};
        QVERIFY(ledger.appendSession(longest, utc("2026-12-15T20:00:00Z")));
        QVERIFY(ledger.foldBefore(utc("2026-12-16T00:00:00Z")));
        QVERIFY(ledger.read().days.size() <= EarningsLedger::kMaxSessionDays + 2);
    }

    // The open session's record: written whole, read back (a code with a tab or a line break cannot cut
    // it), and anything damaged or no regular file in its place set aside, unread.
    void anOpenSessionIsKeptBesideTheLedger()
    {
        const QString open = openSessionFile::pathBeside(path());
        QCOMPARE(QFileInfo(open).fileName(), QStringLiteral("earnings-7.open"));
        QVERIFY(!openSessionFile::read(open));
        OpenSession written;
        written.code = QStringLiteral("R-42\tx\ny%");
        written.start = utc("2026-12-15T09:00:00Z");
        written.lastAlive = utc("2026-12-15T09:03:00Z");
        written.hourlyRate = 2.4;
        written.baseTotal = 100.5;
        written.automatic = true;
        QVERIFY(openSessionFile::write(open, written));
        const auto read = openSessionFile::read(open);
        QVERIFY(read);
        QCOMPARE(read->code, written.code);
        QCOMPARE(read->start, written.start);
        QCOMPARE(read->lastAlive, written.lastAlive);
        QCOMPARE(read->hourlyRate, 2.4);
        QCOMPARE(read->baseTotal, std::optional<double>(100.5));
        QVERIFY(read->automatic);
#ifdef Q_OS_UNIX
        QCOMPARE(QFile::permissions(open) & 0x0FFF, QFileDevice::ReadUser | QFileDevice::WriteUser);
#endif
        QVERIFY(openSessionFile::remove(open));
        QVERIFY(!QFile::exists(open));

        // Each damaged record is set aside under a name of its own.
        const QList<std::pair<QByteArray, QString>> damagedRecords = {
            {QByteArray("#quorix-open-session\t1\nopen\tx\n"), QStringLiteral(".corrupt")},
            {QByteArray(300, '\0'), QStringLiteral(".corrupt-2")}};
        for (const auto& [damaged, aside] : damagedRecords) {
            QVERIFY(writeAll(open, damaged));
            QVERIFY(!openSessionFile::read(open));
            QVERIFY(!QFile::exists(open));
            QCOMPARE(readAll(open + aside), damaged);
        }
        QCOMPARE(readAll(open + QStringLiteral(".corrupt")), damagedRecords[0].first);
#ifdef Q_OS_UNIX
        QCOMPARE(::mkfifo(QFile::encodeName(open).constData(), 0600), 0);
        QVERIFY(!openSessionFile::read(open));
        QVERIFY(!QFile::exists(open));
#endif
    }

    // The writer does what it is asked in order, on a thread of its own: appends left to it land in the
    // order they were made, and a read asked after them sees them all. A session left open is closed
    // once, whether or not its record reached the ledger before the open record could go.
    void theWriterKeepsTheOrderAndClosesAnOpenSessionOnce()
    {
        LedgerWriter& writer = LedgerWriter::instance();
        const QDateTime now = utc("2026-12-15T20:00:00Z");
        for (int i = 0; i < 50; ++i)
            writer.appendTotal(path(), {now.addSecs(i), double(i)}, now);
        const LedgerContents contents = resultOf(writer.read(path()));
        QCOMPARE(contents.totals.size(), 50);
        for (int i = 0; i < 50; ++i)
            QCOMPARE(contents.totals[i].total, double(i));
        const EarningsLedger::Counters counters = resultOf(writer.counters(path()));
        QCOMPARE(counters.parses, 0); // created by the first append, and never read back
        QCOMPARE(counters.appends, 49);

        OpenSession open;
        open.code = QStringLiteral("R-1");
        open.start = utc("2026-12-15T18:00:00Z");
        open.lastAlive = utc("2026-12-15T18:30:00Z");
        open.hourlyRate = 2.0;
        QVERIFY(resultOf(writer.recordOpen(path(), open)));
        QCOMPARE(resultOf(writer.findOpen(path()))->code, open.code);
        std::atomic<int> closes = 0;
        QThread* closedOn = nullptr;
        const auto close = [&](const OpenSession& found) {
            ++closes;
            closedOn = QThread::currentThread();
            return EarningsSession{
                found.start, found.lastAlive, found.hourlyRate, 1.0, std::nullopt, SessionEnding::Interrupted, true};
        };
        const auto found = resultOf(writer.closeOpen(path(), close, now));
        QVERIFY(found);
        QCOMPARE(found->code, open.code);
        QCOMPARE(closes.load(), 1);
        QVERIFY(closedOn && closedOn != QThread::currentThread());
        QVERIFY(!QFile::exists(openSessionFile::pathBeside(path())));
        QVERIFY(!resultOf(writer.closeOpen(path(), close, now)));
        // An open record that outlived its session's record (a crash between the two) adds nothing.
        QVERIFY(resultOf(writer.recordOpen(path(), open)));
        QVERIFY(resultOf(writer.closeOpen(path(), close, now)));
        QCOMPARE(closes.load(), 1);
        const LedgerContents closed = resultOf(writer.read(path()));
        QCOMPARE(closed.sessions.size(), 1);
        QCOMPARE(closed.sessions[0].ending, SessionEnding::Interrupted);
        QCOMPARE(EarningsLedger::endingName(SessionEnding::Interrupted), QStringLiteral("interrupted"));
        QVERIFY(readAll(path()).contains("\tinterrupted\testimated\n"));
        QVERIFY(writer.drain(std::chrono::seconds(5)));
        QCOMPARE(writer.pending(), 0);
    }

    // A record beside the ledger is the only trace of its session until that is in the ledger: a new
    // session's record closes it first (or keeps it aside when it cannot), and only a session's own
    // record is removed for it.
    void anotherSessionsOpenRecordIsNeverReplacedOrRemoved()
    {
        LedgerWriter& writer = LedgerWriter::instance();
        const QString openPath = openSessionFile::pathBeside(path());
        const auto opened = [](const char* code, const char* start) {
            OpenSession open;
            open.code = QString::fromLatin1(code);
            open.start = open.lastAlive = utc(start);
            open.hourlyRate = 2.0;
            return open;
        };
        QStringList closed;
        const auto close = [&closed](const OpenSession& found) {
            closed.append(found.code);
            return EarningsSession{found.start, found.start.addSecs(60), found.hourlyRate, 0.5, std::nullopt,
                                   SessionEnding::Interrupted, true};
        };
        const auto onDisk = [&] { return resultOf(writer.findOpen(path())).value_or(OpenSession()).code; };

        QVERIFY(resultOf(writer.recordOpen(path(), opened("", "2026-12-15T10:00:00Z"))));
        // START answered: the session's record replaces the one written ahead of it, which it names.
        QVERIFY(resultOf(writer.recordOpen(path(), opened("A", "2026-12-15T10:00:05Z"), utc("2026-12-15T10:00:00Z"),
                                           close)));
        QCOMPARE(onDisk(), QStringLiteral("A"));
        QVERIFY(closed.isEmpty());
        // A stale page's START failing, or another session's end, leaves A's record alone.
        QVERIFY(resultOf(writer.removeOpen(path(), utc("2026-12-15T10:00:00Z"))));
        QVERIFY(resultOf(writer.closeSession(path(), session("2026-12-15T09:00:00Z", "2026-12-15T09:30:00Z", 1),
                                             utc("2026-12-15T09:30:00Z"), utc("2026-12-15T08:59:59Z"))));
        QCOMPARE(onDisk(), QStringLiteral("A"));

        // The next START while A's record is still there (its end never reached the ledger): A is closed.
        QVERIFY(resultOf(writer.recordOpen(path(), opened("", "2026-12-15T12:00:00Z"), std::nullopt, close)));
        QCOMPARE(closed, QStringList{QStringLiteral("A")});
        QCOMPARE(resultOf(writer.read(path())).sessions.size(), 2);
        QCOMPARE(resultOf(writer.read(path())).sessions.last().start, utc("2026-12-15T10:00:05Z"));

        // A ledger that cannot be written: the record is kept aside, and the next start closes it.
        QVERIFY(resultOf(writer.recordOpen(path(), opened("B", "2026-12-15T12:00:01Z"), utc("2026-12-15T12:00:00Z"),
                                           close)));
        const QString ledgerAside = path() + QStringLiteral(".away");
        QVERIFY(QFile::rename(path(), ledgerAside));
        QVERIFY(QDir().mkdir(path()));
        QVERIFY(resultOf(writer.recordOpen(path(), opened("C", "2026-12-15T14:00:00Z"), std::nullopt, close)));
        QCOMPARE(onDisk(), QStringLiteral("C"));
        QCOMPARE(openSessionFile::keptPaths(openPath), QStringList{openPath + QStringLiteral("-2")});
        // And with no way to close it either, it is kept aside all the same.
        QVERIFY(resultOf(writer.recordOpen(path(), opened("D", "2026-12-15T15:00:00Z"))));
        QCOMPARE(openSessionFile::keptPaths(openPath).size(), 2);

        QVERIFY(QDir().rmdir(path()));
        QVERIFY(QFile::rename(ledgerAside, path()));
        closed.clear();
        const auto found = resultOf(writer.closeOpen(path(), close, utc("2026-12-15T16:00:00Z")));
        QVERIFY(found);
        QCOMPARE(found->code, QStringLiteral("D"));
        closed.sort();
        QCOMPARE(closed, (QStringList{QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")}));
        QVERIFY(openSessionFile::keptPaths(openPath).isEmpty());
        QVERIFY(!QFile::exists(openPath));
        QCOMPARE(resultOf(writer.read(path())).sessions.size(), 5);
    }

    // At exit what was queued is written, and the writer stops; the next use starts another.
    void shutdownDrainsTheQueue()
    {
        LedgerWriter& writer = LedgerWriter::instance();
        const QDateTime now = utc("2026-12-15T20:00:00Z");
        for (int i = 0; i < 20; ++i)
            writer.appendTotal(path(), {now.addSecs(i), double(i)}, now);
        QVERIFY(LedgerWriter::shutdown());
        QCOMPARE(EarningsLedger(path()).read().totals.size(), 20);
        QCOMPARE(resultOf(LedgerWriter::instance().read(path())).totals.size(), 20);
    }
};

QTEST_GUILESS_MAIN(TestEarningsLedger)
#include "TestEarningsLedger.moc"
