#pragma once

#include "state/EarningsHistory.h"
#include "ui/widgets/Overlay.h"

#include <QDateTime>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace quorix {

class Card;
class EarningsChart;

// The earnings history: an overlay over the whole window with a card that shows the last 14 days as a
// bar chart, this week's and this month's totals with the hours rented, the last sessions, and
// "Export CSV…". Closes on Esc, its close button or a click beside the card (Overlay). Everything comes
// from the account's own ledger on this PC.
class HistoryPanel final : public Overlay
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HistoryPanel)
public:
    static constexpr int kDays = 14;
    static constexpr int kSessionRows = 8;
    static constexpr int kMaxCardWidth = 460;

    // `now` and `zone` say which day is today and where days begin. The host is the window's top-level
    // widget; the overlay covers it whole. Without contents the card shows that it waits for them
    // (the ledger is read off the screen's thread) until showContents().
    HistoryPanel(QDateTime now, QTimeZone zone, std::function<void()> onDismiss, QWidget* host);
    HistoryPanel(
        LedgerContents contents, QDateTime now, QTimeZone zone, std::function<void()> onDismiss, QWidget* host);

    // The ledger's contents have come: the card shows the figures in place of its wait.
    void showContents(LedgerContents contents);
    bool isLoading() const { return _loading != nullptr; }

    // Null while loading.
    EarningsChart* chart() const { return _chart; }
    const EarningsHistory& history() const { return _history; }

    // Writes every record as CSV to `path` in one step (the old file stays whole if it fails).
    bool exportCsv(const QString& path, QString* error = nullptr) const;

    static QString durationText(qint64 seconds);
    static QString endingText(SessionEnding ending);

protected:
    void placeCard() override;

private:
    HistoryPanel(std::optional<LedgerContents> contents,
                 QDateTime now,
                 QTimeZone zone,
                 std::function<void()> onDismiss,
                 QWidget* host);
    void takeContents(LedgerContents contents);
    void buildCard();
    void buildContents();
    QWidget* buildTotals();
    QWidget* buildPeriod(const QString& caption, const PeriodEarnings& figures, const QString& name);
    QWidget* buildSessions();
    QWidget* sessionRow(const EarningsSession& session);
    void chooseExportFile();

    LedgerContents _contents;
    EarningsHistory _history;
    QDate _today;
    Card* _card;
    QVBoxLayout* _column = nullptr;
    QWidget* _loading = nullptr; // the wait, until the contents come
    EarningsChart* _chart = nullptr;
};

} // namespace quorix
