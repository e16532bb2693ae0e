/*
 * Shows the earnings ledger as a card laid over its host: a chart of recent days, week and month
 * totals, a capped list of sessions and a CSV export. All constructors end in the one taking an
 * optional ledger; without contents the card opens with a spinner, and showContents() later swaps
 * in the real thing. Either way takeContents() stores the raw ledger, derives the history from it
 * and builds the widgets once. The raw ledger feeds the export and the derived history feeds the
 * screen, so the two are replaced together. A non-null _loading means that contents have yet to
 * arrive.
 */
#include "ui/HistoryPanel.h"

#include "common/Money.h"
#include "ui/style/Palette.h"
#include "ui/style/TextStyles.h"
#include "ui/widgets/Card.h"
#include "ui/widgets/EarningsChart.h"
#include "ui/widgets/IconButton.h"
#include "ui/widgets/ScrollColumn.h"
#include "ui/widgets/Spinner.h"
#include "ui/widgets/TextButton.h"
#include "ui/widgets/TextView.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorix {
namespace {

// Dates in English like the rest of the screens, whatever the system's language.
const QLocale kDates(QLocale::English, QLocale::UnitedKingdom);

QString dayName(QDate day)
{
    return kDates.toString(day, QStringLiteral("ddd d MMM"));
}

// One decimal, so 5400 s reads "1.5 h" and 100 s reads "0.0 h". QString::number ignores the
// system's locale, which keeps the decimal a point.
QString hoursText(qint64 seconds)
{
    return QCoreApplication::translate("HistoryPanel", "%1 h")
        .arg(QString::number(static_cast<double>(seconds) / 3600.0, 'f', 1));
}

// The "≈" marks a sum that is at least partly estimated. A sum that is not finite goes to
// formatMoney() bare, since there is no figure to approximate.
QString moneyText(double value, bool estimated)
{
    return estimated && std::isfinite(value) ? QStringLiteral("≈ ") + formatMoney(value) : formatMoney(value);
}

TextView* text(const QString& value, TextStyle style, TextRole role, QWidget* parent)
{
    return new TextView(value, style, textColor(role), parent);
}

} // namespace

// Opens on the spinner; the caller hands the ledger over later through showContents().
HistoryPanel::HistoryPanel(QDateTime now, QTimeZone zone, std::function<void()> onDismiss, QWidget* host)
    : HistoryPanel(std::nullopt, std::move(now), std::move(zone), std::move(onDismiss), host)
{
}

// The explicit std::optional picks the constructor below. Passing the bare contents on would match
// this same overload and delegate to itself.
HistoryPanel::HistoryPanel(
    LedgerContents contents, QDateTime now, QTimeZone zone, std::function<void()> onDismiss, QWidget* host)
    : HistoryPanel(std::optional<LedgerContents>(std::move(contents)),
                   std::move(now),
                   std::move(zone),
                   std::move(onDismiss),
                   host)
{
}

// The date is taken in the given zone, not in that of `now`: 23:30 UTC is already tomorrow at
// UTC+2. It stays fixed while the panel lives, so the chart, the totals and the suggested file
// name agree even past midnight. The zone itself is kept in _history, where the other methods read
// it back.
HistoryPanel::HistoryPanel(std::optional<LedgerContents> contents,
                           QDateTime now,
                           QTimeZone zone,
                           std::function<void()> onDismiss,
                           QWidget* host)
    : Overlay(std::move(onDismiss), host)
    , _history({}, zone)
    , _today(now.toTimeZone(zone).date())
    , _card(new Card(this))
{
    setObjectName(QStringLiteral("historyPanel"));
    _card->setObjectName(QStringLiteral("historyCard"));
    _card->setAccessibleName(tr("Earnings history"));
    buildCard();
    // Contents at hand are built before the card shows, so it opens laid out.
    if (contents)
        takeContents(std::move(*contents));
    open(_card);
}

void HistoryPanel::showContents(LedgerContents contents)
{
    // Contents are accepted only while the spinner stands. A second call, or one on a panel built
    // with its contents, changes nothing.
    if (!_loading)
        return;
    takeContents(std::move(contents));
    // The card grows from the wait's height to its content's.
    placeCard();
}

void HistoryPanel::takeContents(LedgerContents contents)
{
    _contents = std::move(contents);
    // The new history is built completely before it replaces the old one, so the zone can still be
    // read from the old one here.
    _history = EarningsHistory(_contents, _history.zone());
    // Deleting the widget also takes it out of the card's layout, so the contents move up under
    // the header. The null pointer then makes showContents() refuse another ledger.
    delete _loading;
    _loading = nullptr;
    buildContents();
}

// Rounds down to whole units: 59 gives "59 s", 3599 gives "59 min", and 3900 is 65 minutes and
// gives "1 h 05 min", the minutes padded to two digits.
QString HistoryPanel::durationText(qint64 seconds)
{
    if (seconds < 60)
        return tr("%1 s").arg(seconds);
    const qint64 minutes = seconds / 60;
    if (minutes < 60)
        return tr("%1 min").arg(minutes);
    return tr("%1 h %2 min").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString HistoryPanel::endingText(SessionEnding ending)
{
    // There is no default case, so a compiler can warn when a new ending lacks its text. The empty
    // string below covers a value outside the enumeration.
    switch (ending) {
    case SessionEnding::Owner:
        return tr("Ended by you");
    case SessionEnding::Automatic:
        return tr("Ended automatically");
    case SessionEnding::Error:
        return tr("END failed");
    case SessionEnding::Exit:
        return tr("Closed or signed out");
    case SessionEnding::Interrupted:
        return tr("Interrupted");
    }
    return {};
}

// Builds what both ways of opening share, the header and the wait. Contents at hand replace the
// wait before the card is opened.
void HistoryPanel::buildCard()
{
    QColor edge = QColor::fromRgba(palette::accent);
    edge.setAlphaF(0.25f);
    _card->setBorder(edge);
    auto* column = new QVBoxLayout(_card);
    column->setContentsMargins(20, 14, 12, 16);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* title = text(tr("EARNINGS HISTORY"), TextStyle::SectionTitle, TextRole::Primary, _card);
    header->addWidget(title, 1);
    auto* close = new IconButton(Icon::Close, tr("Close history"), QSize(32, 32), 16, _card);
    close->setObjectName(QStringLiteral("historyClose"));
    connect(close, &QAbstractButton::clicked, this, &HistoryPanel::dismiss);
    header->addWidget(close);
    column->addLayout(header);
    // Kept so that buildContents() can append below the header once the ledger is there.
    _column = column;

    // Styled like the dashboard's other waits: the accent's spinner over a secondary note.
    _loading = new QWidget(_card);
    _loading->setObjectName(QStringLiteral("historyLoading"));
    _loading->setAccessibleName(tr("Loading the earnings history"));
    auto* wait = new QVBoxLayout(_loading);
    wait->setContentsMargins(0, 24, 0, 24);
    wait->setSpacing(10);
    wait->addWidget(new Spinner(QColor::fromRgba(palette::accent), 28, _loading), 0, Qt::AlignCenter);
    wait->addWidget(text(tr("Loading…"), TextStyle::Note, TextRole::Secondary, _loading), 0, Qt::AlignCenter);
    column->addWidget(_loading, 1);
}

// Runs from takeContents() after the wait is gone and _history is filled; it appends to the card's
// column, so running it twice would double everything.
void HistoryPanel::buildContents()
{
    QVBoxLayout* column = _column;
    auto* content = new QWidget;
    auto* body = new QVBoxLayout(content);
    // With the card's own right margin of 12 these 8 make 20, the same as on the left.
    body->setContentsMargins(0, 0, 8, 0);
    body->setSpacing(12);

    body->addWidget(text(tr("Last %1 days").arg(kDays), TextStyle::Label, TextRole::Secondary, content));
    _chart = new EarningsChart(content);
    QList<ChartDay> days;
    for (const DayEarnings& day : _history.lastDays(_today, kDays)) {
        ChartDay shown;
        shown.label = QString::number(day.day.day());
        shown.name = dayName(day.day);
        shown.description = moneyText(day.figures.earned, day.figures.estimated) + tr(" earned in ") +
                            hoursText(day.figures.seconds) +
                            (day.figures.estimated ? tr(", partly estimated") : QString());
        // A sum past the largest double has no height to draw: no bar, and "—" in its description.
        shown.value = std::isfinite(day.figures.earned) ? day.figures.earned : 0.0;
        shown.estimated = day.figures.estimated;
        shown.today = day.day == _today;
        days.append(shown);
    }
    _chart->setDays(days);
    body->addWidget(_chart);
    body->addWidget(buildTotals());

    body->addWidget(text(tr("RECENT SESSIONS"), TextStyle::SectionTitle, TextRole::Secondary, content));
    body->addWidget(buildSessions());
    body->addWidget(
        text(tr("Kept on this PC only, never sent anywhere."), TextStyle::Note, TextRole::Secondary, content));
    body->addStretch(1);
    // The export button is added to the card's column, outside the scrolled content, so it stays
    // in view however long the list is.
    column->addWidget(new ScrollColumn(content, _card), 1);

    auto* exportButton = new TextButton(tr("Export CSV…"), QColor::fromRgba(palette::accent), std::nullopt, _card);
    exportButton->setObjectName(QStringLiteral("historyExport"));
    connect(exportButton, &QAbstractButton::clicked, this, &HistoryPanel::chooseExportFile);
    column->addWidget(exportButton, 0, Qt::AlignLeft);
}

// The widget starts without a parent; adding it to the layout in buildContents() gives it one, and
// with it an owner. The boxes and the session rows work the same way.
QWidget* HistoryPanel::buildTotals()
{
    auto* totals = new QWidget;
    auto* row = new QHBoxLayout(totals);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(buildPeriod(tr("THIS WEEK"), _history.week(_today), QStringLiteral("weekTotal")));
    row->addWidget(buildPeriod(tr("THIS MONTH"), _history.month(_today), QStringLiteral("monthTotal")));
    return totals;
}

QWidget* HistoryPanel::buildPeriod(const QString& caption, const PeriodEarnings& figures, const QString& name)
{
    auto* box = new Card;
    box->setRadius(12);
    box->setTint(QColor::fromRgba(palette::accent), 0.06f, 0.22f);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(14, 10, 14, 10);
    column->setSpacing(2);
    column->addWidget(text(caption, TextStyle::Caption, TextRole::Secondary, box));
    auto* amount = text(moneyText(figures.earned, figures.estimated), TextStyle::Amount, TextRole::Primary, box);
    amount->setObjectName(name);
    // Turns the capitals of the caption into ordinary words for assistive tools: "THIS WEEK"
    // becomes "This week".
    amount->setAccessibleName(caption.left(1) + caption.mid(1).toLower());
    column->addWidget(amount);
    auto* hours = text(tr("%1 rented").arg(hoursText(figures.seconds)), TextStyle::Note, TextRole::Secondary, box);
    hours->setObjectName(name + QStringLiteral("Hours"));
    column->addWidget(hours);
    return box;
}

QWidget* HistoryPanel::buildSessions()
{
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("sessionRows"));
    list->setAccessibleName(tr("Recent sessions"));
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QList<EarningsSession>& sessions = _history.sessions();
    if (sessions.isEmpty())
        column->addWidget(text(tr("No sessions yet."), TextStyle::Note, TextRole::Secondary, list));
    // At most kSessionRows rows are built, taken in the order _history gives them. With no
    // sessions the loop does not run and the note above stands alone.
    for (qsizetype i = 0; i < std::min<qsizetype>(sessions.size(), kSessionRows); ++i)
        column->addWidget(sessionRow(sessions[i]));
    return list;
}

QWidget* HistoryPanel::sessionRow(const EarningsSession& session)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("sessionRow"));
    auto* grid = new QGridLayout(row);
    grid->setContentsMargins(0, 6, 0, 6);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(1);
    // Date and time are shown in the panel's zone. The end needs no conversion, because secsTo()
    // measures between moments whatever their zones.
    const QDateTime start = session.start.toTimeZone(_history.zone());
    const QString when = dayName(start.date()) + QStringLiteral(", ") + start.time().toString(QStringLiteral("HH:mm"));
    const QString duration = durationText(session.start.secsTo(session.end));
    const QString earned = moneyText(session.earned, session.estimated);
    const QString how = endingText(session.ending) + (session.estimated ? tr(" · estimated") : QString());
    auto* whenView = text(when, TextStyle::Strong, TextRole::Primary, row);
    whenView->setWidthMode(TextView::Width::Elastic);
    grid->addWidget(whenView, 0, 0);
    auto* earnedView = text(earned, TextStyle::Strong, TextRole::Primary, row);
    earnedView->setObjectName(QStringLiteral("sessionEarned"));
    grid->addWidget(earnedView, 0, 1, Qt::AlignRight);
    auto* howView = text(duration + QStringLiteral(" · ") + how, TextStyle::Note, TextRole::Secondary, row);
    howView->setWidthMode(TextView::Width::Elastic);
    grid->addWidget(howView, 1, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    // One name for the whole row, so that it can be read out as a single sentence instead of three
    // separate texts.
    row->setAccessibleName(when + QStringLiteral(", ") + duration + QStringLiteral(", ") + earned +
                           QStringLiteral(", ") + how);
    return row;
}

// Writes the whole ledger, not just the rows on screen. QSaveFile collects the data aside and puts
// it in place only on commit(), so a failure at any step leaves an existing file as it was. The
// chain stops at the first step that fails, and a short write counts as a failure. `error` may be
// null.
bool HistoryPanel::exportCsv(const QString& path, QString* error) const
{
    QSaveFile file(path);
    const QByteArray csv = earningsCsv(_contents, _history.zone());
    if (!file.open(QIODevice::WriteOnly) || file.write(csv) != csv.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

void HistoryPanel::chooseExportFile()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString suggested =
        folder + QStringLiteral("/quorix-earnings-") + _today.toString(Qt::ISODate) + QStringLiteral(".csv");
    // The save dialog runs an event loop of its own, in which the page, and this panel with it, may go
    // (a sign-in the service ended): nothing of the panel is touched after that.
    const QPointer<HistoryPanel> self(this);
    const QString path = QFileDialog::getSaveFileName(this, tr("Export earnings"), suggested, tr("CSV files (*.csv)"));
    // The guard is empty once the panel has been destroyed; an empty path means the dialog was
    // cancelled.
    if (!self || path.isEmpty())
        return;
    QString error;
    if (!exportCsv(path, &error))
        qWarning("Could not export the earnings to %s: %s", qUtf8Printable(path), qUtf8Printable(error));
    // Takes the keyboard focus back from the closed dialog, whether or not the export succeeded.
    setFocus(Qt::PopupFocusReason);
}

void HistoryPanel::placeCard()
{
    // As tall as its content, centred; on a short window the middle scrolls.
    centreCard(kMaxCardWidth);
}

} // namespace quorix
