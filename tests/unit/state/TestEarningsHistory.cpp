/*
 * Checks how a ledger of rental sessions becomes earnings figures: per day, week and month in a
 * chosen time zone, as a run of consecutive days, and after estimates are settled by account
 * totals. The tests fill a LedgerContents, pass it to EarningsHistory or settledSessions, and
 * compare money and rented seconds. Session times are written in UTC while periods begin and end
 * at local midnight, so an expected share depends on where that midnight falls within the session.
 */
#include "state/EarningsHistory.h"

#include <QTest>
#include <QTimeZone>

#include <cmath>

using namespace quorix;

// The data tables below hold these types as columns, which QtTest can store and fetch only if the
// meta-type system knows them.
Q_DECLARE_METATYPE(quorix::EarningsSession)
Q_DECLARE_METATYPE(quorix::AccountTotal)

namespace {

// The texts end in Z, so they are read as UTC whatever zone the machine running the tests is in.
QDateTime utc(const QString& text)
{
    return QDateTime::fromString(text, Qt::ISODate).toUTC();
}

// Builds a session with a fixed rate of 1.0 that its owner ended. `earned` is given separately and
// not worked out from the rate, so a row can pair any sum with any length. `baseTotal` is the
// account's total at the start, left out when it is not known.
EarningsSession session(const QString& start,
                        const QString& end,
                        double earned,
                        bool estimated = false,
                        std::optional<double> baseTotal = std::nullopt)
{
    return {utc(start), utc(end), 1.0, earned, baseTotal, SessionEnding::Owner, estimated};
}

} // namespace

class TestEarningsHistory : public QObject
{
    Q_OBJECT

private slots:
    // One session, one period: what the period earned and how long it was rented, in the zone's days.
    void periods_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<double>("earned");
        QTest::addColumn<QString>("period"); // "day", "week" or "month" of `day`
        QTest::addColumn<QDate>("day");
        QTest::addColumn<double>("expectedEarned");
        QTest::addColumn<qint64>("expectedSeconds");

        QTest::newRow("within a day") << QByteArray("UTC") << "2026-12-15T09:00:00Z"
                                      << "2026-12-15T11:00:00Z" << 2.0 << "day" << QDate(2026, 12, 15) << 2.0
                                      << qint64(7200);
        // Four hours earn 4.0 and midnight cuts them in half, so this day gets two hours and 2.0.
        // The next row asks for the other half of the same session.
        QTest::newRow("midnight, the day before")
            << QByteArray("UTC") << "2026-12-14T22:00:00Z"
            << "2026-12-15T02:00:00Z" << 4.0 << "day" << QDate(2026, 12, 14) << 2.0 << qint64(7200);
        QTest::newRow("midnight, the day after")
            << QByteArray("UTC") << "2026-12-14T22:00:00Z"
            << "2026-12-15T02:00:00Z" << 4.0 << "day" << QDate(2026, 12, 15) << 2.0 << qint64(7200);
        // 23:30 to 01:30 in Berlin (UTC+1): a quarter before midnight there, though all of it is one UTC day.
        QTest::newRow("local midnight, not UTC's")
            << QByteArray("Europe/Berlin") << "2026-12-14T22:30:00Z"
            << "2026-12-15T00:30:00Z" << 2.0 << "day" << QDate(2026, 12, 14) << 0.5 << qint64(1800);
        // São Paulo is three hours behind UTC here, so the session runs from 23:00 on the 14th to
        // 01:00 on the 15th: one of its two hours belongs to the 14th.
        QTest::newRow("west of UTC") << QByteArray("America/Sao_Paulo") << "2026-12-15T02:00:00Z"
                                     << "2026-12-15T04:00:00Z" << 2.0 << "day" << QDate(2026, 12, 14) << 1.0
                                     << qint64(3600);
        // Local midnight to local midnight across the spring change: a day of 23 hours holds all of it.
        QTest::newRow("a 23-hour day") << QByteArray("Europe/Berlin") << "2026-03-28T23:00:00Z"
                                       << "2026-03-29T22:00:00Z" << 23.0 << "day" << QDate(2026, 3, 29) << 23.0
                                       << qint64(23 * 3600);
        // Adding 24 hours to the start of the 29th would run an hour into the 30th. The 30th must
        // show nothing for a session that ends as it begins.
        QTest::newRow("a 23-hour day, nothing spills")
            << QByteArray("Europe/Berlin") << "2026-03-28T23:00:00Z"
            << "2026-03-29T22:00:00Z" << 23.0 << "day" << QDate(2026, 3, 30) << 0.0 << qint64(0);
        // The autumn change makes this local day 25 hours long, from 22:00 UTC to 23:00 UTC a day
        // later, and all of it must count on the one date.
        QTest::newRow("a 25-hour day") << QByteArray("Europe/Berlin") << "2026-10-24T22:00:00Z"
                                       << "2026-10-25T23:00:00Z" << 25.0 << "day" << QDate(2026, 10, 25) << 25.0
                                       << qint64(25 * 3600);
        // The clock in Berlin goes from 02:00 to 03:00 with the hour after 02:00 repeated.
        // Subtracting local times would give one hour, but 7200 seconds have passed.
        QTest::newRow("the hour that comes twice")
            << QByteArray("Europe/Berlin") << "2026-10-25T00:00:00Z"
            << "2026-10-25T02:00:00Z" << 2.0 << "day" << QDate(2026, 10, 25) << 2.0 << qint64(7200);
        // Thursday 17 December 2026: the week began on Monday the 14th, local time.
        QTest::newRow("week from Monday")
            << QByteArray("Europe/Berlin") << "2026-12-13T22:00:00Z"
            << "2026-12-14T00:00:00Z" << 2.0 << "week" << QDate(2026, 12, 17) << 1.0 << qint64(3600);
        // Asked on a Monday, the week begins that same day and not seven days before.
        QTest::newRow("week on a Monday")
            << QByteArray("UTC") << "2026-12-14T10:00:00Z"
            << "2026-12-14T11:00:00Z" << 1.0 << "week" << QDate(2026, 12, 14) << 1.0 << qint64(3600);
        // A week reaches only to the day it is asked for, not to its Sunday: Friday's session is
        // left out on Thursday.
        QTest::newRow("week ends at today")
            << QByteArray("UTC") << "2026-12-18T10:00:00Z"
            << "2026-12-18T11:00:00Z" << 1.0 << "week" << QDate(2026, 12, 17) << 0.0 << qint64(0);
        // One session is split between two months. Asked on 1 February, the month holds just the
        // hour after midnight; the row below finds the other hour in January.
        QTest::newRow("month end into the first")
            << QByteArray("UTC") << "2026-01-31T23:00:00Z"
            << "2026-02-01T01:00:00Z" << 2.0 << "month" << QDate(2026, 2, 1) << 1.0 << qint64(3600);
        QTest::newRow("month, its last day")
            << QByteArray("UTC") << "2026-01-31T23:00:00Z"
            << "2026-02-01T01:00:00Z" << 2.0 << "month" << QDate(2026, 1, 31) << 1.0 << qint64(3600);
        // One hour of the 28th, the whole 29th and one hour of 1 March make 26 hours. February
        // keeps the first 25, which holds only if the 29th is counted in it.
        QTest::newRow("leap day") << QByteArray("UTC") << "2028-02-28T23:00:00Z"
                                  << "2028-03-01T01:00:00Z" << 26.0 << "month" << QDate(2028, 2, 29) << 25.0
                                  << qint64(25 * 3600);
        // Summer time by the month's end: April begins at 22:00 UTC, and the last half hour is April's.
        QTest::newRow("month ends at local midnight")
            << QByteArray("Europe/Berlin") << "2026-03-01T00:00:00Z"
            << "2026-03-31T22:30:00Z" << 742.5 << "month" << QDate(2026, 3, 31) << 742.0 << qint64(742 * 3600);
        // Sharing out money by time would divide by zero here. The sum must still show in full on
        // the day it was earned, with no rented time.
        QTest::newRow("a session of no length")
            << QByteArray("UTC") << "2026-12-15T09:00:00Z"
            << "2026-12-15T09:00:00Z" << 0.25 << "day" << QDate(2026, 12, 15) << 0.25 << qint64(0);
    }

    void periods()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(double, earned);
        QFETCH(QString, period);
        QFETCH(QDate, day);
        QFETCH(double, expectedEarned);
        QFETCH(qint64, expectedSeconds);
        const QTimeZone timeZone(zone);
        // A zone name the system's time zone data does not know gives an invalid zone; the row
        // then stops here instead of failing later with puzzling figures.
        QVERIFY(timeZone.isValid());
        LedgerContents contents;
        contents.sessions.append(session(start, end, earned));
        const EarningsHistory history(contents, timeZone);
        // Both ends of between() are included, so passing the same date twice asks for one whole
        // day.
        const PeriodEarnings figures = period == QLatin1String("week")    ? history.week(day)
                                       : period == QLatin1String("month") ? history.month(day)
                                                                          : history.between(day, day);
        QCOMPARE(figures.seconds, expectedSeconds);
        // Seconds are whole and compared exactly, while a share of the money comes from
        // floating-point arithmetic and is allowed a tiny error.
        QVERIFY2(std::abs(figures.earned - expectedEarned) < 1e-9, qPrintable(QString::number(figures.earned, 'f', 9)));
    }

    void lastDaysEndWithTodayAndAddUp()
    {
        LedgerContents contents;
        // Day i earns 1 + i, so a figure shows which day it came from: 26 November earns 1 and 15
        // December, the last, earns 20.
        for (int i = 0; i < 20; ++i) {
            const QDateTime start = utc(QStringLiteral("2026-11-26T10:00:00Z")).addDays(i);
            contents.sessions.append(
                {start, start.addSecs(3600), 1.0, 1.0 + i, std::nullopt, SessionEnding::Owner, false});
        }
        contents.days.append({QDate(2026, 12, 3), 0.5, 600, 1}); // folded records count on their day too
        const EarningsHistory history(contents, QTimeZone("UTC"));
        const QList<DayEarnings> days = history.lastDays(QDate(2026, 12, 15), 14);
        // Fourteen days that include today begin on 2 December, so the sessions from 26 November
        // to 1 December fall outside.
        QCOMPARE(days.size(), 14);
        QCOMPARE(days.first().day, QDate(2026, 12, 2));
        QCOMPARE(days.last().day, QDate(2026, 12, 15));
        QCOMPARE(days.last().figures.earned, 20.0);
        // 3 December is day 7 of the ledger and earns 8.0, to which the folded record adds 0.5 and
        // its 600 seconds.
        QCOMPARE(days[1].figures.earned, 8.0 + 0.5);
        QCOMPARE(days[1].figures.seconds, 3600 + 600);
        // The ledger was filled oldest first, so the history must have turned the order round.
        QCOMPARE(history.sessions().first().earned, 20.0); // newest first
    }

    // An estimate is settled by the first account total read after it ended, from its start total.
    void estimatesAreSettled_data()
    {
        QTest::addColumn<EarningsSession>("estimate");
        QTest::addColumn<QList<AccountTotal>>("totals");
        QTest::addColumn<double>("earned");
        QTest::addColumn<bool>("estimated");
        const EarningsSession estimate =
            session(QStringLiteral("2026-12-15T09:00:00Z"), QStringLiteral("2026-12-15T10:00:00Z"), 1.0, true, 100.0);
        // The total of 99 was read before the session ended and does not count. The first one
        // after the end gives 101.5 - 100 = 1.5, and the later 150 is not used.
        QTest::newRow("settled") << estimate
                                 << QList<AccountTotal>{{utc("2026-12-15T08:59:00Z"), 99},
                                                        {utc("2026-12-15T10:05:00Z"), 101.5},
                                                        {utc("2026-12-15T11:00:00Z"), 150}}
                                 << 1.5 << false;
        // A total read at the very moment the session ends already counts: 100.75 - 100 = 0.75.
        QTest::newRow("the total at its end")
            << estimate << QList<AccountTotal>{{utc("2026-12-15T10:00:00Z"), 100.75}} << 0.75 << false;
        // A total read halfway through would settle the session at 0.5 and lose its second half,
        // so the estimate stays.
        QTest::newRow("no total since") << estimate << QList<AccountTotal>{{utc("2026-12-15T09:30:00Z"), 100.5}} << 1.0
                                        << true;
        // The difference would be -10, which no session can earn; the estimate is kept and still
        // marked as one.
        QTest::newRow("a total that went down")
            << estimate << QList<AccountTotal>{{utc("2026-12-15T10:05:00Z"), 90}} << 1.0 << true;
        // The test adds a session that starts at 12:00. A total read at 12:30 may hold some of its
        // earnings, so the rise of 3 cannot be put down to the estimate alone.
        QTest::newRow("after the next session began")
            << estimate << QList<AccountTotal>{{utc("2026-12-15T12:30:00Z"), 103}} << 1.0 << true;
        // With no total from the start there is nothing to subtract from, so 101.5 says nothing
        // about this session.
        QTest::newRow("no start total") << session(QStringLiteral("2026-12-15T09:00:00Z"),
                                                   QStringLiteral("2026-12-15T10:00:00Z"), 1.0, true)
                                        << QList<AccountTotal>{{utc("2026-12-15T10:05:00Z"), 101.5}} << 1.0 << true;
        // The totals would give 1.5, but a figure that is not an estimate is never replaced.
        QTest::newRow("reported stays") << session(QStringLiteral("2026-12-15T09:00:00Z"),
                                                   QStringLiteral("2026-12-15T10:00:00Z"), 1.0, false, 100.0)
                                        << QList<AccountTotal>{{utc("2026-12-15T10:05:00Z"), 101.5}} << 1.0 << false;
    }

    void estimatesAreSettled()
    {
        QFETCH(EarningsSession, estimate);
        QFETCH(QList<AccountTotal>, totals);
        QFETCH(double, earned);
        QFETCH(bool, estimated);
        LedgerContents contents;
        // The second session runs from 12:00 to 13:00. It sets the limit up to which a total may
        // settle the first one, and adds a known 1.0 to the day's sum.
        contents.sessions = {
            estimate, session(QStringLiteral("2026-12-15T12:00:00Z"), QStringLiteral("2026-12-15T13:00:00Z"), 1.0)};
        contents.totals = totals;
        const QList<EarningsSession> settled = settledSessions(contents);
        QCOMPARE(settled.first().earned, earned);
        QCOMPARE(settled.first().estimated, estimated);
        // The day shows the settled figure, and says whether part of it is an estimate.
        const PeriodEarnings day =
            EarningsHistory(contents, QTimeZone("UTC")).between(QDate(2026, 12, 15), QDate(2026, 12, 15));
        // EarningsHistory is given the unsettled ledger, so this passes only if it settles
        // estimates itself before adding up.
        QCOMPARE(day.earned, earned + 1.0);
        QCOMPARE(day.estimated, estimated);
    }
};

QTEST_GUILESS_MAIN(TestEarningsHistory)
#include "TestEarningsHistory.moc"
