// The history panel with real widgets over a real window: the chart's bars from a 20-day ledger, the
// period totals, the session rows, what assistive technology reads, closing, and the CSV export's bytes.
#include "ui/HistoryPanel.h"
#include "ui/widgets/EarningsChart.h"
#include "ui/widgets/IconButton.h"
#include "ui/widgets/TextView.h"

#include <QAccessible>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace quorix;

namespace {

// Reads an ISO time ending in Z, so the machine's own zone has no effect.
QDateTime utc(const QString& text)
{
    return QDateTime::fromString(text, Qt::ISODate).toUTC();
}

// Twenty days from 26 November 2026, one hour at 10:00 UTC each, earning 2, 4, 6, 8, 10 in turn; a
// four-hour session across the midnight of 12 December; the session of 9 December an estimate.
LedgerContents twentyDays()
{
    LedgerContents contents;
    for (int i = 0; i < 20; ++i) {
        const QDateTime start = utc(QStringLiteral("2026-11-26T10:00:00Z")).addDays(i);
        // The index restarts its run of five every fifth day: day 13, 9 December, has 13 % 5 = 3
        // and earns 8. It is also the one marked as an estimate.
        contents.sessions.append(
            {start, start.addSecs(3600), 2.0, (i % 5) * 2.0 + 2.0, std::nullopt, SessionEnding::Owner, i == 13});
    }
    // Midnight halves this session, so 12 and 13 December each gain two hours and 2.0 on top of
    // their own hour. It is appended last although two later sessions come before it, so the panel
    // cannot rely on the ledger's order.
    contents.sessions.append({utc(QStringLiteral("2026-12-12T22:00:00Z")), utc(QStringLiteral("2026-12-13T02:00:00Z")),
                              1.0, 4.0, std::nullopt, SessionEnding::Exit, false});
    return contents;
}

// A shown window with the panel over it. The panel is created with `window` as its parent and goes
// when the window does; the QPointer turns null if it is deleted sooner.
struct Scene
{
    QWidget window;
    // The panel only reports that it wants to close. This callback counts the requests and leaves
    // it open, so one test can try several ways of closing.
    int dismissals = 0;
    QPointer<HistoryPanel> panel;

    explicit Scene(const LedgerContents& contents, QSize size = {420, 768})
    {
        window.resize(size);
        window.show();
        // The moment and the zone are passed in, which fixes "today" at Tuesday 15 December 2026
        // whenever and wherever the tests run.
        panel = new HistoryPanel(
            contents, utc(QStringLiteral("2026-12-15T18:00:00Z")), QTimeZone("UTC"), [this] { ++dismissals; }, &window);
    }

    QString text(const char* name) const
    {
        auto* view = panel->findChild<TextView*>(QString::fromLatin1(name));
        // A missing view gives a text that no panel shows, so the comparison fails and prints it
        // instead of following a null pointer.
        return view ? view->text() : QStringLiteral("<none>");
    }
};

} // namespace

class TestHistoryPanel : public QObject
{
    Q_OBJECT

private slots:
    void fourteenBarsWithTheDaysFigures()
    {
        Scene scene(twentyDays());
        EarningsChart* chart = scene.panel->chart();
        QCOMPARE(chart->bars().size(), 14);
        // The days from 2 to 15 December. Items 10 and 11 are the 12th and 13th: 4 + 2 = 6 and 6 +
        // 2 = 8, with the halves of the session over midnight.
        const QList<double> expected = {4, 6, 8, 10, 2, 4, 6, 8, 10, 2, 6, 8, 8, 10};
        // Bar 3 stands for 5 December, which earned 10, the highest of the fourteen, so it gives
        // the scale for the rest.
        const qreal full = chart->barRect(3).height();
        // The heights below are checked only as ratios, which a chart squashed to almost nothing
        // would also satisfy.
        QVERIFY(full > 60);
        for (int i = 0; i < 14; ++i) {
            const QRectF bar = chart->barRect(i);
            // A height is in proportion to the money: the first day earned 4, so its bar is four
            // tenths of the full one.
            QVERIFY2(std::abs(bar.height() - full * expected[i] / 10.0) < 0.01, qPrintable(QString::number(i)));
            // All bars stand on one axis, in order, inside the chart.
            QCOMPARE(bar.bottom(), chart->barRect(0).bottom());
            // toAlignedRect() rounds outwards, so even the pixels a bar only partly covers must be
            // inside the chart.
            QVERIFY(chart->rect().contains(bar.toAlignedRect()));
            if (i > 0)
                QVERIFY(bar.left() > chart->barRect(i - 1).right());
            // The pointer's region and the reader's item for the day lie over its bar.
            QVERIFY(chart->bars()[i]->geometry().contains(bar.center().toPoint()));
        }
        QCOMPARE(chart->days().first().label, QStringLiteral("2"));
        QCOMPARE(chart->days().last().label, QStringLiteral("15"));
        QVERIFY(chart->days().last().today);

        QCOMPARE(chart->bars()[13]->accessibleName(), QStringLiteral("Tue 15 Dec"));
        QCOMPARE(chart->bars()[13]->accessibleDescription(), QStringLiteral("R$10.00 earned in 1.0 h"));
        QCOMPARE(chart->bars()[13]->toolTip(), QStringLiteral("Tue 15 Dec: R$10.00 earned in 1.0 h"));
        // 12 December has its own hour with 4.00 and two hours with 2.00 from the session that
        // runs past midnight.
        QCOMPARE(chart->bars()[10]->accessibleDescription(), QStringLiteral("R$6.00 earned in 3.0 h"));
        // One estimated session makes the whole day's figure approximate, and the text says so in
        // words as well as with the sign.
        QCOMPARE(chart->bars()[7]->accessibleDescription(),
                 QStringLiteral("≈ R$8.00 earned in 1.0 h, partly estimated"));
        QVERIFY(chart->days()[7].estimated);

        // Read out as a list of the days: the same figures as the bars.
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(chart);
        QVERIFY(list);
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->childCount(), 14);
        QCOMPARE(list->child(0)->role(), QAccessible::ListItem);
        QCOMPARE(list->child(0)->text(QAccessible::Name), QStringLiteral("Wed 2 Dec"));
        QCOMPARE(list->child(0)->text(QAccessible::Description), QStringLiteral("R$4.00 earned in 1.0 h"));
        QVERIFY(
            chart->accessibleDescription().startsWith(QStringLiteral("Wed 2 Dec: R$4.00 earned in 1.0 h; Thu 3 Dec:")));
    }

    void periodTotalsAndSessionRows()
    {
        Scene scene(twentyDays());
        // The week began on Monday the 14th: 8 + 10 = 18. The session over midnight ended on
        // Sunday and adds nothing.
        QCOMPARE(scene.text("weekTotal"), QStringLiteral("R$18.00"));
        QCOMPARE(scene.text("weekTotalHours"), QStringLiteral("2.0 h rented"));
        // Fifteen December days are three full runs of 2 to 10, which is 90, and the session over
        // midnight adds 4. Its four hours make 19 with the fifteen single ones. The estimate of
        // the 9th puts the sign before the sum; the week has none and shows no sign.
        QCOMPARE(scene.text("monthTotal"), QStringLiteral("≈ R$94.00"));
        QCOMPARE(scene.text("monthTotalHours"), QStringLiteral("19.0 h rented"));
        const QList<QWidget*> rows = scene.panel->findChildren<QWidget*>(QStringLiteral("sessionRow"));
        // The ledger holds 21 sessions, enough to fill the list up to its limit.
        QCOMPARE(rows.size(), HistoryPanel::kSessionRows);
        QCOMPARE(rows.first()->accessibleName(),
                 QStringLiteral("Tue 15 Dec, 10:00, 1 h 00 min, R$10.00, Ended by you"));
        // Rows go by time, newest first: the 15th, 14th and 13th come before this one, although it
        // was appended last. A row shows the session whole, with four hours and 4.00, where the
        // chart splits it at midnight.
        QCOMPARE(rows[3]->accessibleName(),
                 QStringLiteral("Sat 12 Dec, 22:00, 4 h 00 min, R$4.00, Closed or signed out"));
        QCOMPARE(rows[7]->accessibleName(),
                 QStringLiteral("Wed 9 Dec, 10:00, 1 h 00 min, ≈ R$8.00, Ended by you · estimated"));
    }

    void emptyLedger()
    {
        Scene scene({});
        // Days without earnings keep their place on the axis: there is an item for each day even
        // when there is nothing to draw.
        QCOMPARE(scene.panel->chart()->bars().size(), 14);
        // The highest day is zero here. Dividing by it would give a height that is not a number,
        // and isEmpty() does not take such a rectangle for an empty one.
        for (int i = 0; i < 14; ++i)
            QVERIFY(scene.panel->chart()->barRect(i).isEmpty());
        QCOMPARE(scene.text("weekTotal"), QStringLiteral("R$0.00"));
        QVERIFY(scene.panel->findChildren<QWidget*>(QStringLiteral("sessionRow")).isEmpty());
    }

    // Opened before the ledger is read, the card shows its wait (and no figures) until the contents come.
    void waitsForTheContents()
    {
        QWidget window;
        window.resize(420, 768);
        window.show();
        // Without contents as its first argument, the panel starts in its loading state and has no
        // chart.
        auto* panel = new HistoryPanel(
            utc(QStringLiteral("2026-12-15T18:00:00Z")), QTimeZone("UTC"), [] {}, &window);
        QVERIFY(panel->isLoading());
        QVERIFY(!panel->chart());
        auto* wait = panel->findChild<QWidget*>(QStringLiteral("historyLoading"));
        QVERIFY(wait);
        // Keeps the event loop running until the widget shows, so it may appear a little after the
        // panel is made.
        QTRY_VERIFY(wait->isVisible());
        QVERIFY(panel->findChildren<QWidget*>(QStringLiteral("sessionRow")).isEmpty());

        panel->showContents(twentyDays());
        QVERIFY(!panel->isLoading());
        // The wait must be gone as soon as the contents are in: a widget only marked with
        // deleteLater() would still be found here.
        QVERIFY(!panel->findChild<QWidget*>(QStringLiteral("historyLoading")));
        QCOMPARE(panel->chart()->bars().size(), HistoryPanel::kDays);
        QCOMPARE(panel->findChildren<QWidget*>(QStringLiteral("sessionRow")).size(), HistoryPanel::kSessionRows);
        QTRY_VERIFY(panel->chart()->isVisible());
    }

    // A session a crash left open is named as such; sums past the largest double show no figure.
    void interruptedSessionsAndSumsThatOverflow()
    {
        LedgerContents contents;
        const QDateTime start = utc(QStringLiteral("2026-12-15T08:00:00Z"));
        // Each sum fits in a double, but 1e308 + 1e308 is past its limit of about 1.8e308 and
        // becomes infinite. Both sessions are on one day, so the day, the week and the month all
        // overflow.
        contents.sessions.append({start, start.addSecs(1800), 2.0, 1e308, 5.0, SessionEnding::Interrupted, true});
        contents.sessions.append(
            {start.addSecs(3600), start.addSecs(5400), 2.0, 1e308, std::nullopt, SessionEnding::Owner, false});
        Scene scene(contents);
        QCOMPARE(scene.text("weekTotal"), QStringLiteral("—"));
        QCOMPARE(scene.text("monthTotal"), QStringLiteral("—"));
        const QList<QWidget*> rows = scene.panel->findChildren<QWidget*>(QStringLiteral("sessionRow"));
        QCOMPARE(rows.size(), 2);
        // A single session's sum is still finite and is shown, in a short form with an exponent.
        // This one began an hour before the other and so comes second.
        QCOMPARE(rows[1]->accessibleName(),
                 QStringLiteral("Tue 15 Dec, 08:00, 30 min, ≈ R$1.00e308, Interrupted · estimated"));
        // Today's bar has no height to draw rather than a height that is not a number.
        QVERIFY(scene.panel->chart()->barRect(HistoryPanel::kDays - 1).isEmpty());
        QCOMPARE(HistoryPanel::endingText(SessionEnding::Interrupted), QStringLiteral("Interrupted"));
    }

    void closesOnEscapeAndItsButton()
    {
        Scene scene(twentyDays());
        // The panel covers the window entirely, and the card with the content lies within it.
        QCOMPARE(scene.panel->geometry(), scene.window.rect());
        QVERIFY(scene.window.rect().contains(scene.panel->card()->geometry()));
        QTest::keyClick(scene.panel, Qt::Key_Escape);
        QCOMPARE(scene.dismissals, 1);
        auto* close = scene.panel->findChild<IconButton*>(QStringLiteral("historyClose"));
        QVERIFY(close);
        QCOMPARE(close->accessibleName(), QStringLiteral("Close history"));
        QTest::mouseClick(close, Qt::LeftButton);
        QCOMPARE(scene.dismissals, 2);
        // The card follows the window.
        scene.window.resize(400, 640);
        // Nothing waits in between, so the panel and its card must take their new places while the
        // window is being resized.
        QCOMPARE(scene.panel->geometry(), scene.window.rect());
        QVERIFY(scene.window.rect().contains(scene.panel->card()->geometry()));
    }

    void exportWritesEveryRecordAsCsv()
    {
        LedgerContents contents;
        contents.days.append({QDate(2025, 11, 30), 12.5, 5400, 2});
        contents.sessions.append({utc(QStringLiteral("2026-12-14T22:30:00Z")),
                                  utc(QStringLiteral("2026-12-15T00:30:00Z")), 1.25, 2.5, 100.0, SessionEnding::Owner,
                                  false});
        // An estimate of 1.0 that began at a total of 102.5. The total of 103.25 below, read a
        // minute after its end, settles it at 0.75, and the export must write that with "settled"
        // as its source.
        contents.sessions.append({utc(QStringLiteral("2026-12-15T09:00:00Z")),
                                  utc(QStringLiteral("2026-12-15T09:30:00Z")), 2.0, 1.0, 102.5, SessionEnding::Error,
                                  true});
        contents.totals.append({utc(QStringLiteral("2026-12-15T09:31:00Z")), 103.25});
        QWidget window;
        window.resize(420, 768);
        // A fixed offset of one hour gives the local columns their +01:00 with no need for time
        // zone data. The panel is on the stack after its parent window, so it is destroyed first
        // and the window does not delete it again.
        HistoryPanel panel(
            contents, utc(QStringLiteral("2026-12-15T18:00:00Z")), QTimeZone(3600), [] {}, &window);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("earnings.csv"));
        QVERIFY(panel.exportCsv(path));
        QFile file(path);
        // Opened without text mode, so the \r\n line ends are compared as they were written.
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Folded days come first, then the sessions oldest first, then the account totals. Fields
        // that do not apply to a kind stay empty but keep their commas, so every row has the
        // header's twelve columns.
        QCOMPARE(file.readAll(),
                 QByteArray("kind,start_utc,end_utc,start_local,end_local,seconds,hourly_rate,earned,start_total,"
                            "ended_by,source,account_total\r\n"
                            "day,2025-11-30,,,,5400,,12.50,,,folded (2 sessions),\r\n"
                            "session,2026-12-14T22:30:00Z,2026-12-15T00:30:00Z,2026-12-14T23:30:00+01:00,"
                            "2026-12-15T01:30:00+01:00,7200,1.25,2.50,100.00,owner,reported,\r\n"
                            "session,2026-12-15T09:00:00Z,2026-12-15T09:30:00Z,2026-12-15T10:00:00+01:00,"
                            "2026-12-15T10:30:00+01:00,1800,2.00,0.75,102.50,error,settled,\r\n"
                            "total,2026-12-15T09:31:00Z,,2026-12-15T10:31:00+01:00,,,,,,,,103.25\r\n"));
        // A folder that cannot take the file: a failure with a reason, nothing written.
        QString error;
        // The temporary directory has no folder of this name, and opening a file for writing does
        // not create one.
        QVERIFY(!panel.exportCsv(dir.filePath(QStringLiteral("missing/earnings.csv")), &error));
        QVERIFY(!error.isEmpty());
    }
};

// Widgets need a full QApplication, which this macro makes before it runs the slots.
QTEST_MAIN(TestHistoryPanel)
#include "TestHistoryPanel.moc"
