#include "common/Limits.h"
#include "platform/UserFolder.h"
#include "storage/EarningsLedger.h"
#include "support/FileBytes.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>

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
};

QTEST_GUILESS_MAIN(TestEarningsLedger)
#include "TestEarningsLedger.moc"
