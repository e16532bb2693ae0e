// The dashboard screen against the fake service: the state drawn region by region, the session's
// looks, the carousel, the user card, and what a tick of a running session touches.
#include "../../unit/ui/UrlRecorder.h"
#include "../state/DashboardFixture.h"
#include "ui/style/Palette.h"

#include "common/Limits.h"
#include "common/Money.h"
#include "service/ApiClient.h"
#include "state/AutoRenter.h"
#include "state/DashboardPageState.h"
#include "state/TrayBridge.h"
#include "storage/LedgerWriter.h"
#include "support/LongestBlock.h"
#include "support/LoopbackServer.h"
#include "ui/DashboardPage.h"
#include "ui/HistoryPanel.h"
#include "ui/SettingsPanel.h"
#include "ui/style/Palette.h"
#include "ui/UserCardOverlay.h"
#include "ui/dialog/MessageDialog.h"
#include "ui/widgets/ActionButton.h"
#include "ui/widgets/BannerCarousel.h"
#include "ui/widgets/EarningsChart.h"
#include "ui/widgets/IconButton.h"
#include "ui/widgets/InfoRow.h"
#include "ui/widgets/Spinner.h"
#include "ui/widgets/StatusBadge.h"
#include "ui/widgets/TextButton.h"
#include "ui/widgets/TextView.h"
#include "ui/widgets/UserChip.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QPromise>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace quorix;
using namespace quorix::test;
using namespace std::chrono_literals;

namespace {

SimFault answerWith(const QByteArray& body)
{
    return SimFault::status(200, body, "application/json");
}

QByteArray bannerAnswer(const Json& list)
{
    return QByteArray::fromStdString(Json{{"success", true}, {"data", list}}.dump());
}

// Periods for screen tests: the carousel and the profit refresh stay out of the way unless asked for.
Timings screenTimings()
{
    Timings timings = fastTimings();
    timings.bannerTick = 1h;
    timings.profitRefresh = 1h;
    return timings;
}

// Counts the layout passes a window is asked for.
struct LayoutCounter : QObject
{
    int requests = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            ++requests;
        return false;
    }
};

// A click where the window system would deliver it: the topmost widget under the point.
void clickAt(QWidget* window, QPoint at)
{
    QWidget* target = window->childAt(at);
    if (!target)
        target = window;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(window, at));
}

} // namespace

class TestDashboardPage final : public QObject
{
    Q_OBJECT

    std::unique_ptr<DashboardEnv> env;
    std::unique_ptr<DashboardPage> page;

    DashboardPageState* state() const { return page->state(); }
    template <typename T> T* find(const char* name) const { return page->findChild<T*>(QString::fromLatin1(name)); }
    StatusBadge* badge() const { return find<StatusBadge>("statusBadge"); }
    ActionButton* startButton() const { return find<ActionButton>("startButton"); }
    ActionButton* endButton() const { return find<ActionButton>("endButton"); }
    QString total() const { return find<TextView>("profitTotal")->text(); }
    QString gpuRow(const char* label) const
    {
        return page->findChild<InfoRow*>(QStringLiteral("gpuRow:") + QLatin1String(label))->valueView()->text();
    }
    bool visible(QWidget* widget) const { return widget && widget->isVisibleTo(page.get()); }
    bool chipShown() const { return visible(find<UserChip>("userChip")); }
    BannerCarousel* carousel() const { return find<BannerCarousel>("bannerCarousel"); }

    void open(DashboardPageState::GpuProbe probe = readyProbe(),
              Timings timings = screenTimings(),
              WallClock clock = systemClock())
    {
        page = std::make_unique<DashboardPage>(env->newState(timings, std::move(clock), std::move(probe)).release());
        page->resize(420, 900);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    }
    void waitForLoads()
    {
        QTRY_VERIFY_WITH_TIMEOUT(env->log->startingWith(QStringLiteral("[USER_INFO] status: ")).size() == 1 &&
                                     env->log->startingWith(QStringLiteral("[BANNER] status: ")).size() == 1 &&
                                     env->log->startingWith(QStringLiteral("[PROFIT] status: ")).size() >= 1,
                                 10000);
        QCoreApplication::processEvents();
    }
    // The page on `clock`, its loads done and a session running at R$1.00 a second from R$10.00, the
    // carousel turning. The caller holds the page's scope guard: a running session reads the clock as
    // the page goes.
    void openWithRunningSession(FakeClock& clock)
    {
        QVERIFY(env->sim.setFault(
            QStringLiteral("start"),
            answerWith(R"({"success":true,"data":{"code":"c-1","profit":3600,"totalProfit":10}})")));
        open(readyProbe(), screenTimings(), clock.clock());
        waitForLoads();
        QTRY_VERIFY(state()->gpuData().has_value());
        QTRY_VERIFY(state()->bannerTimer() && state()->bannerTimer()->isActive());
        QTest::mouseClick(startButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(state()->isMining(), 10000);
    }
    // Badge word, START enabled and busy, END enabled and busy, END's colour.
    void checkLook(const QString& word, bool startOn, bool startBusy, bool endOn, bool endBusy, QRgb endColor)
    {
        QCOMPARE(badge()->word(), word);
        QCOMPARE(badge()->accessibleName(), QStringLiteral("Status: ") + word);
        QCOMPARE(startButton()->isEnabled(), startOn);
        QCOMPARE(startButton()->isBusy(), startBusy);
        QCOMPARE(endButton()->isEnabled(), endOn);
        QCOMPARE(endButton()->isBusy(), endBusy);
        QCOMPARE(endButton()->color().rgba(), endColor);
    }

private slots:
    void initTestCase()
    {
        env = std::make_unique<DashboardEnv>();
        QVERIFY2(env->sim.isRunning(), qPrintable(env->sim.errorString()));
    }
    void init()
    {
        QVERIFY(env->reset());
        env->log.reset();
        env->log = std::make_unique<LogCapture>();
    }
    void cleanup()
    {
        page.reset();
        env->sim.clearFaults();
    }
    void cleanupTestCase() { env.reset(); }

    void entryStateThenRegionsFillIn();
    void sessionLooks();
    void failedProbeShowsNotAvailable();
    void longGpuNameIsElidedLabelStaysWhole();
    void noChipWithoutUserRecord();
    void noBannersNoSectionNoGap();
    void oneBannerHasNoDots();
    void dragPagesTheCarouselAndMovesTheDot();
    void bannerTimerMovesTheCarousel();
    void bannerTaps_data();
    void bannerTaps();
    void moneyIsFormatted();
    void userCardOpensAndClickOutsideOnlyClosesIt();
    void historyShowsTheSignedInAccountsLedgerAndClosesOnEscape();
    void autoRentLineAndSettings();
    void automaticEndsAskForNoClick();
    void dialogInThePageWithoutAHost();
    void logoutLeavesForLogin();
    void logoutAsksWhileASessionRuns();
    void aLongWaitIsShown();
    void tabOrderAndNamesFollowTheScreen();
    void tickTouchesOnlyTheTotal();
    void outOfSightNothingIsDrawnUntilItShows_data();
    void outOfSightNothingIsDrawnUntilItShows();
    void extremeNumbersKeepTheLayout();
    void hugeTextsKeepEveryEventShort();
};

void TestDashboardPage::entryStateThenRegionsFillIn()
{
    for (const char* endpoint : {"user", "profit", "banner"})
        QVERIFY(env->sim.setFault(QString::fromLatin1(endpoint), SimFault::delay(300).times(1)));
    auto probe = std::make_shared<QPromise<GpuData>>();
    probe->start();
    open([probe] { return probe->future(); });

    // Before any load is over.
    QVERIFY(!chipShown());
    QCOMPARE(badge()->word(), QStringLiteral("IDLE"));
    QCOMPARE(total(), QStringLiteral("R$0.00"));
    QCOMPARE(find<TextView>("profitRate")->text(), QStringLiteral("Profit/hour: R$0.00"));
    QVERIFY(!visible(carousel()));
    QVERIFY(find<Spinner>("gpuSpinner")->isSpinning());
    QVERIFY(!visible(find<InfoRow>("gpuRow:GPU")));
    QVERIFY(!visible(find<InfoRow>("macRow")));
    QVERIFY(startButton()->isEnabled());
    QVERIFY(!endButton()->isEnabled());
    // Pressing START while the probe runs does nothing.
    QTest::mouseClick(startButton(), Qt::LeftButton);
    QVERIFY(!state()->isStarting());

    // The probe first: the GPU card and the MAC row fill in, nothing else.
    probe->addResult(testGpu());
    probe->finish();
    QTRY_VERIFY(visible(find<InfoRow>("gpuRow:GPU")));
    QVERIFY(!find<Spinner>("gpuSpinner")->isSpinning());
    QCOMPARE(gpuRow("GPU"), testGpu().name());
    QCOMPARE(gpuRow("Vendor"), testGpu().vendor());
    QCOMPARE(gpuRow("Memory"), testGpu().memory());
    QCOMPARE(gpuRow("Driver"), testGpu().driver());
    QVERIFY(visible(find<InfoRow>("macRow")));
    QCOMPARE(find<InfoRow>("macRow")->valueView()->text(), testGpu().mac());
    QVERIFY(!chipShown());

    // Then the service's three answers.
    waitForLoads();
    QVERIFY(chipShown());
    QCOMPARE(find<UserChip>("userChip")->name(), QStringLiteral("demo"));
    QVERIFY(find<UserChip>("userChip")->balance().startsWith(QStringLiteral("R$")));
    QVERIFY(visible(carousel()));
    QCOMPARE(carousel()->count(), 3);
    QVERIFY(carousel()->hasDots());
    QCOMPARE(total(), formatMoney(env->sim.accounts().first().value("totalProfit", -1.0)));
}

void TestDashboardPage::sessionLooks()
{
    const QRgb red = palette::errorRed;
    const QRgb faint = palette::textDim;
    open();
    waitForLoads();
    QTRY_VERIFY(state()->gpuData().has_value());
    checkLook(QStringLiteral("IDLE"), true, false, false, false, faint);
    QCOMPARE(badge()->wordColor().rgba(), palette::textSecondary);

    QVERIFY(env->sim.setFault(QStringLiteral("start"), SimFault::delay(300).times(1)));
    QTest::mouseClick(startButton(), Qt::LeftButton);
    checkLook(QStringLiteral("IDLE"), false, true, false, false, faint); // Starting
    QVERIFY(startButton()->isSpinning());

    QTRY_VERIFY_WITH_TIMEOUT(state()->isMining(), 10000);
    checkLook(QStringLiteral("MINING"), false, false, true, false, red); // Mining
    QCOMPARE(badge()->wordColor().rgba(), palette::miningGreen);

    QVERIFY(env->sim.setFault(QStringLiteral("end"), SimFault::delay(300).times(1)));
    QTest::mouseClick(endButton(), Qt::LeftButton);
    checkLook(QStringLiteral("MINING"), false, false, false, true, red); // Ending
    QCOMPARE(endButton()->spinnerColor().rgba(), red);
    QVERIFY(endButton()->isSpinning());
    QTest::mouseClick(endButton(), Qt::LeftButton); // disabled: nothing

    QTRY_VERIFY_WITH_TIMEOUT(!state()->isMining() && !state()->isEnding(), 10000);
    checkLook(QStringLiteral("IDLE"), true, false, false, false, faint); // Idle again
    QCOMPARE(env->requestCount(kPathEnd), 1);
    QCOMPARE(env->dialogs.dialogs.size(), 1);
    QCOMPARE(env->dialogs.dialogs.first().title, QStringLiteral("Session Ended"));
}

void TestDashboardPage::failedProbeShowsNotAvailable()
{
    open(failingProbe());
    QTRY_VERIFY(!state()->isLoadingGpu());
    for (const char* label : {"GPU", "Vendor", "Memory", "Driver"})
        QCOMPARE(gpuRow(label), QStringLiteral("N/A"));
    QVERIFY(visible(find<InfoRow>("gpuRow:GPU")));
    QVERIFY(!visible(find<InfoRow>("macRow")));
}

void TestDashboardPage::longGpuNameIsElidedLabelStaysWhole()
{
    const GpuData longName(QStringLiteral("NVIDIA GeForce RTX 4090 Founders Edition Overclocked Liquid Cooled Ultra "
                                          "Deluxe Prototype Sample Rev. B"),
                           QStringLiteral("NVIDIA"), QStringLiteral("551.86"), QStringLiteral("24564 MiB"),
                           QStringLiteral("AA-BB-CC-DD-EE-FF"));
    open([longName] { return QtFuture::makeReadyFuture(longName); });
    QTRY_VERIFY(visible(find<InfoRow>("gpuRow:GPU")));
    QCoreApplication::processEvents();
    auto* row = find<InfoRow>("gpuRow:GPU");
    QCOMPARE(row->valueView()->text(), longName.name());
    QVERIFY(row->valueView()->isElided());
    QVERIFY(row->valueView()->displayedText().endsWith(QStringLiteral("…")));
    QCOMPARE(row->labelView()->displayedText(), QStringLiteral("GPU"));
    // One line, inside the card.
    QCOMPARE(row->valueView()->height(), row->valueView()->fontMetrics().height());
    QVERIFY(row->mapTo(page.get(), QPoint(row->width(), 0)).x() <= find<QWidget>("gpuCard")->geometry().right());
}

void TestDashboardPage::noChipWithoutUserRecord()
{
    QVERIFY(env->sim.setFault(QStringLiteral("user"), answerWith(R"({"success":false,"msg":"no"})")));
    open();
    waitForLoads();
    QVERIFY(!chipShown());
    // The badge keeps its place at the right end of the row, level with the cards' right edge.
    const int badgeRight = badge()->mapTo(page.get(), QPoint(badge()->width(), 0)).x();
    QCOMPARE(badgeRight, find<QWidget>("profitCard")->geometry().right() + 1);
}

void TestDashboardPage::noBannersNoSectionNoGap()
{
    QVERIFY(env->sim.setFault(QStringLiteral("banner"), answerWith(bannerAnswer(Json::array()))));
    open();
    waitForLoads();
    QVERIFY(!carousel());
    const QRect profit = find<QWidget>("profitCard")->geometry();
    const QRect gpu = find<QWidget>("gpuCard")->geometry();
    QCOMPARE(gpu.top() - profit.bottom() - 1, 16);
}

void TestDashboardPage::oneBannerHasNoDots()
{
    const Json list = Json::array({Json{{"image", env->sim.origin().toStdString() + "/static/banner-1.png"},
                                        {"router", "https://promo.example/1"}}});
    QVERIFY(env->sim.setFault(QStringLiteral("banner"), answerWith(bannerAnswer(list))));
    open();
    waitForLoads();
    QVERIFY(visible(carousel()));
    QCOMPARE(carousel()->count(), 1);
    QVERIFY(!carousel()->hasDots());
    QCOMPARE(carousel()->height(), 160);
    QTRY_COMPARE(carousel()->imageStatus(0), ImageSlot::Status::Ready);
}

void TestDashboardPage::dragPagesTheCarouselAndMovesTheDot()
{
    open();
    waitForLoads();
    BannerCarousel* view = carousel();
    QVERIFY(visible(view));
    QCOMPARE(state()->bannerIndex(), 0);
    for (int expected : {1, 2}) {
        const int y = view->height() / 2;
        QTest::mousePress(view, Qt::LeftButton, {}, QPoint(view->width() - 20, y));
        for (int x = view->width() - 40; x >= 20; x -= 40)
            QTest::mouseMove(view, QPoint(x, y));
        QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(20, y));
        QTRY_COMPARE(state()->bannerIndex(), expected);
    }
    // Three banners at index 2: the third dot is the wide one.
    QCOMPARE(view->activeDot(), 2);
    QCOMPARE(view->dotRect(2).width(), 16.0);
    QCOMPARE(view->dotRect(0).width(), 6.0);
}

void TestDashboardPage::bannerTimerMovesTheCarousel()
{
    Timings timings = screenTimings();
    timings.bannerTick = 60ms;
    open(readyProbe(), timings);
    waitForLoads();
    QTRY_COMPARE(carousel()->currentPage(), 1);
    QTRY_COMPARE(state()->bannerIndex(), 1);
    QTRY_COMPARE(state()->bannerIndex(), 2);
    QTRY_COMPARE(state()->bannerIndex(), 0);
}

void TestDashboardPage::bannerTaps_data()
{
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("router");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<bool>("placeholder");
    QTest::newRow("picture and link") << "/static/banner-2.png"
                                      << "https://promo.example/2" << true << false;
    QTest::newRow("no picture, still taps") << ""
                                            << "https://promo.example/3" << true << true;
    QTest::newRow("picture not found") << "/static/missing.png"
                                       << "http://promo.example/4" << true << true;
    QTest::newRow("no link") << "/static/banner-2.png"
                             << "" << false << false;
    QTest::newRow("file link") << "/static/banner-2.png"
                               << "file:///etc/passwd" << false << false;
    QTest::newRow("script link") << ""
                                 << "javascript:alert(1)" << false << true;
    QTest::newRow("not a link") << ""
                                << "::::" << false << true;
}

void TestDashboardPage::bannerTaps()
{
    QFETCH(QString, image);
    QFETCH(QString, router);
    QFETCH(bool, opens);
    QFETCH(bool, placeholder);
    Json banner = Json::object();
    if (!image.isEmpty())
        banner["image"] = QString(env->sim.origin() + image).toStdString();
    if (!router.isEmpty())
        banner["router"] = router.toStdString();
    QVERIFY(env->sim.setFault(QStringLiteral("banner"), answerWith(bannerAnswer(Json::array({banner})))));
    open();
    waitForLoads();
    QVERIFY(visible(carousel()));
    const auto settled = placeholder ? ImageSlot::Status::Failed : ImageSlot::Status::Ready;
    if (image.isEmpty())
        QCOMPARE(carousel()->imageStatus(0), ImageSlot::Status::Empty);
    else
        QTRY_COMPARE(carousel()->imageStatus(0), settled);

    UrlRecorder recorder;
    QTest::mouseClick(carousel(), Qt::LeftButton, {}, carousel()->rect().center());
    QCOMPARE(recorder.opened.size(), opens ? 1 : 0);
    if (opens)
        QCOMPARE(recorder.opened.first(), QUrl(router));
    // A tap never shows anything.
    QVERIFY(!page->findChild<MessageDialog*>());
}

void TestDashboardPage::moneyIsFormatted()
{
    QVERIFY(env->sim.setFault(QStringLiteral("profit"), answerWith(R"({"success":true,"data":1234.5})")));
    open();
    QTRY_COMPARE_WITH_TIMEOUT(total(), QStringLiteral("R$1234.50"), 10000);
    QTRY_VERIFY(state()->gpuData().has_value());
    QVERIFY(env->sim.setFault(QStringLiteral("start"),
                              answerWith(R"({"success":true,"data":{"code":"c-1","profit":2,"totalProfit":10}})")));
    QTest::mouseClick(startButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(state()->isMining(), 10000);
    QCOMPARE(find<TextView>("profitRate")->text(), QStringLiteral("Profit/hour: R$2.00"));
}

void TestDashboardPage::userCardOpensAndClickOutsideOnlyClosesIt()
{
    open();
    waitForLoads();
    QTRY_VERIFY(state()->gpuData().has_value());
    auto* chip = find<UserChip>("userChip");
    QVERIFY(visible(chip));
    QCOMPARE(chip->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(chip, Qt::LeftButton);
    auto* overlay = page->findChild<UserCardOverlay*>();
    QVERIFY(overlay);
    QCOMPARE(overlay->geometry(), page->rect());
    QCOMPARE(overlay->chipRegion()->geometry(), QRect(chip->mapTo(page.get(), QPoint(0, 0)), chip->size()));
    const Json account = env->sim.accounts().first();
    QCOMPARE(overlay->findChild<QLabel*>(QStringLiteral("cardBalance"))->text(),
             formatMoney(account.value("balance", -1.0)));

    // A click on START underneath only closes the card.
    clickAt(page.get(), startButton()->mapTo(page.get(), startButton()->rect().center()));
    QVERIFY(!overlay->isVisible());
    QVERIFY(!state()->isStarting() && !state()->isMining());
    QTRY_VERIFY(!page->findChild<UserCardOverlay*>());
    QTest::qWait(100);
    QCOMPARE(env->requestCount(kPathStart), 0);
}

void TestDashboardPage::historyShowsTheSignedInAccountsLedgerAndClosesOnEscape()
{
    FakeClock clock;
    // The page reads the clock as it goes (a running session writes its end), so it goes first.
    const auto pageGoesFirst = qScopeGuard([this] { page.reset(); });
    const auto at = [&](qint64 minutes) { return clock.now.addSecs(minutes * 60); };
    for (const qint64 account : {77, 78})
        QFile::remove(EarningsLedger::pathForAccount(account));
    QVERIFY(EarningsLedger(EarningsLedger::pathForAccount(77))
                .appendSession({at(-60), at(-30), 6.5, 3.25, 10.0, SessionEnding::Owner, false}));
    QVERIFY(EarningsLedger(EarningsLedger::pathForAccount(78))
                .appendSession({at(-50), at(-40), 6.5, 9.75, 10.0, SessionEnding::Owner, false}));
    env->prefs->setBool(QStringLiteral("is_logged_in"), true);
    env->prefs->setInt(QStringLiteral("user_id"), 77);
    open(readyProbe(), screenTimings(), clock.clock());
    waitForLoads();

    auto* button = find<TextButton>("historyButton");
    QCOMPARE(button->accessibleName(), QStringLiteral("History"));
    QVERIFY(visible(button));
    QTest::mouseClick(button, Qt::LeftButton);
    auto* panel = page->findChild<HistoryPanel*>();
    QVERIFY(panel);
    QCOMPARE(panel->geometry(), page->rect());
    // A second press (the keyboard can still reach the button under the panel) opens no second panel.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(page->findChildren<HistoryPanel*>().size(), 1);
    // The ledger is read off the screen's thread: the card shows its wait until the contents come.
    QTRY_VERIFY(!panel->isLoading());
    QVERIFY(!panel->findChild<QWidget*>(QStringLiteral("historyLoading")));
    const QList<QWidget*> rows = panel->findChildren<QWidget*>(QStringLiteral("sessionRow"));
    QCOMPARE(rows.size(), 1);
    QVERIFY(rows[0]->accessibleName().contains(QStringLiteral("30 min, R$3.25, Ended by you")));
    QCOMPARE(panel->chart()->days().last().value, 3.25);
    // The refresh the page made on opening landed in this account's ledger.
    QTRY_VERIFY(!EarningsLedger(EarningsLedger::pathForAccount(77)).read().totals.isEmpty());
    QVERIFY(EarningsLedger(EarningsLedger::pathForAccount(78)).read().totals.isEmpty());

    QTest::keyClick(panel, Qt::Key_Escape);
    QVERIFY(!panel->isVisible());
    QTRY_VERIFY(!page->findChild<HistoryPanel*>());
    env->prefs->setBool(QStringLiteral("is_logged_in"), false);
}

// With automatic renting in the program: "Settings" in the title strip opens its panel, and the line
// under the status follows what automatic renting does; off, the line takes no room.
void TestDashboardPage::autoRentLineAndSettings()
{
    open();
    waitForLoads();
    QVERIFY(!find<TextButton>("settingsButton")); // no AutoRenter, no button
    page.reset();

    AutoRenter::Sources sources;
    sources.available = [] { return true; };
    sources.read = [](const MachineQuestion&, const AutoRenter::Sources::Answer& answer) {
        MachineReading reading;
        reading.idle = 0ms;
        answer(reading);
    };
    AutoRenter renter(*env->prefs, sources);
    AutoRenter::setCurrent(&renter);
    env->log->lines.clear(); // the second page's loads are counted from none
    open();
    waitForLoads();
    auto* line = find<TextView>("autoRentLine");
    QVERIFY(line && !visible(line));
    QTRY_VERIFY(chipShown()); // the top row at its full height
    auto* card = find<QWidget>("profitCard");
    const int cardTop = card->y(); // within the scrolled column

    // The page's GPU record lets it START; the owner is at the machine.
    TrayBridge::instance().publishSignedIn(true);
    QVERIFY(renter.setEnabled(true));
    QTRY_COMPARE(line->text(), QStringLiteral("Waiting: you're using this PC"));
    QVERIFY(visible(line));
    QCOMPARE(QAccessible::queryAccessibleInterface(line)->text(QAccessible::Name), line->text());
    AutoRentStatus paused;
    paused.kind = AutoRentStatus::Kind::Paused;
    paused.pausedUntil = QDateTime(QDate(2026, 3, 2), QTime(15, 40));
    TrayBridge::instance().publishAutoRent(paused);
    QCOMPARE(line->text(), QStringLiteral("Paused until 15:40"));
    QTRY_VERIFY(card->y() > cardTop);
    QVERIFY(renter.setEnabled(false));
    QVERIFY(!visible(line));
    QTRY_COMPARE(card->y(), cardTop);

    auto* settings = find<TextButton>("settingsButton");
    QVERIFY(settings && visible(settings));
    QCOMPARE(settings->accessibleName(), QStringLiteral("Settings"));
    QTest::mouseClick(settings, Qt::LeftButton);
    auto* panel = page->findChild<SettingsPanel*>();
    QVERIFY(panel);
    QCOMPARE(panel->geometry(), page->rect());
    QTest::keyClick(panel, Qt::Key_Escape);
    QTRY_VERIFY(!page->findChild<SettingsPanel*>());

    page.reset();
    AutoRenter::setCurrent(nullptr);
    TrayBridge::instance().resetForTesting();
}

// Nobody is there when automatic renting ends a session: no dialog waits for a click; the line under the
// status says what the session earned, and the history has it as ended automatically. Three in a row
// leave nothing to click and three rows; an END the owner presses still shows its dialog.
void TestDashboardPage::automaticEndsAskForNoClick()
{
    setDialogHost(nullptr); // dialogs open over the page, where they can be counted
    FakeClock clock;
    const auto pageGoesFirst = qScopeGuard([this] { page.reset(); });
    QFile::remove(EarningsLedger::pathForAccount(77));
    env->prefs->setBool(QStringLiteral("is_logged_in"), true);
    env->prefs->setInt(QStringLiteral("user_id"), 77);
    QVERIFY(env->sim.setFault(QStringLiteral("end"), answerWith(R"({"success":true,"data":7.8})")));
    open(readyProbe(), screenTimings(), clock.clock());
    waitForLoads();
    QTRY_VERIFY(state()->gpuData().has_value());
    auto* line = find<TextView>("autoRentLine");
    for (int i = 0; i < 3; ++i) {
        state()->start(SessionOrigin::Automatic);
        QTRY_VERIFY_WITH_TIMEOUT(state()->isMining() && !state()->isStarting(), 10000);
        QVERIFY(!visible(line));
        clock.advance((2 * 3600 + 10 * 60) * 1000);
        state()->end(SessionOrigin::Automatic);
        QTRY_VERIFY_WITH_TIMEOUT(!state()->isMining(), 10000);
        QTRY_COMPARE(line->text(), QStringLiteral("Rented 2 h 10 min while you were away · R$7.80"));
        QVERIFY(visible(line));
        QVERIFY(!page->findChild<MessageDialog*>());
    }
    QTRY_COMPARE(LedgerWriter::instance().read(EarningsLedger::pathForAccount(77)).result().sessions.size(), 3);
    for (const EarningsSession& session : LedgerWriter::instance().read(EarningsLedger::pathForAccount(77)).result().sessions)
        QCOMPARE(session.ending, SessionEnding::Automatic);

    // The owner's own END of the next session: the dialog as always, and the line is gone with the START.
    state()->start(SessionOrigin::Owner);
    QTRY_VERIFY_WITH_TIMEOUT(state()->isMining() && !state()->isStarting(), 10000);
    QVERIFY(!visible(line));
    state()->end(SessionOrigin::Owner);
    QTRY_VERIFY_WITH_TIMEOUT(page->findChild<MessageDialog*>(), 10000);
    QCOMPARE(page->findChild<MessageDialog*>()->titleText(), QStringLiteral("Session Ended"));
    env->prefs->setBool(QStringLiteral("is_logged_in"), false);
}

void TestDashboardPage::dialogInThePageWithoutAHost()
{
    setDialogHost(nullptr);
    QVERIFY(env->sim.setFault(QStringLiteral("start"), answerWith(R"({"success":false,"msg":"No GPU slots left"})")));
    open();
    QTRY_VERIFY(state()->gpuData().has_value());
    QTest::mouseClick(startButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(page->findChild<MessageDialog*>(), 10000);
    auto* dialog = page->findChild<MessageDialog*>();
    QCOMPARE(dialog->titleText(), QStringLiteral("Error"));
    QCOMPARE(dialog->messageText(), QStringLiteral("No GPU slots left"));
    QVERIFY(startButton()->isEnabled());
}

void TestDashboardPage::logoutLeavesForLogin()
{
    open();
    QTest::mouseClick(find<TextButton>("logoutButton"), Qt::LeftButton);
    QCOMPARE(env->signedOut, 1);
}

// While a session runs, Logout asks first; Cancel (or Esc) keeps the session and the sign-in, "Log out"
// signs out and leaves the session to lapse on the service.
void TestDashboardPage::logoutAsksWhileASessionRuns()
{
    open();
    QTRY_VERIFY(state()->gpuData().has_value());
    QTest::mouseClick(startButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(state()->isMining(), 10000);
    auto* logout = find<TextButton>("logoutButton");

    QTest::mouseClick(logout, Qt::LeftButton);
    QTest::mouseClick(logout, Qt::LeftButton); // a second press opens no second question
    QCOMPARE(page->findChildren<MessageDialog*>().size(), 1);
    QPointer<MessageDialog> question = page->findChild<MessageDialog*>();
    QCOMPARE(question->messageText(), QStringLiteral("A rental session is running. Log out anyway?"));
    QCOMPARE(question->buttonText(), QStringLiteral("Log out"));
    QVERIFY(question->cancelButton());
    QCOMPARE(question->cancelButton()->text(), QStringLiteral("Cancel"));
    QVERIFY(question->cancelButton()->hasFocus()); // a stray Enter declines
    QTest::keyClick(question->cancelButton(), Qt::Key_Enter);
    QTRY_VERIFY(!question);
    QCOMPARE(env->signedOut, 0);

    QTest::mouseClick(logout, Qt::LeftButton);
    question = page->findChild<MessageDialog*>();
    QVERIFY(question);
    QTest::keyClick(question, Qt::Key_Escape);
    QTRY_VERIFY(!question);
    QCOMPARE(env->signedOut, 0);
    QVERIFY(state()->isMining());

    QTest::mouseClick(logout, Qt::LeftButton);
    question = page->findChild<MessageDialog*>();
    QVERIFY(question);
    QTest::mouseClick(question->button(), Qt::LeftButton);
    QCOMPARE(env->signedOut, 1);
    QCOMPARE(env->requestCount(kPathEnd), 0);
}

// A START the service is slow to answer: after the wait period the screen says it still waits, with the
// button busy and disabled, so one press opens at most one session.
void TestDashboardPage::aLongWaitIsShown()
{
    open();
    QTRY_VERIFY(state()->gpuData().has_value());
    auto* note = find<TextView>("waitNote");
    QVERIFY(note);
    QVERIFY(!visible(note));
    QVERIFY(env->sim.setFault(QStringLiteral("start"), SimFault::delay(1500).times(1)));
    QTest::mouseClick(startButton(), Qt::LeftButton);
    QTRY_VERIFY(visible(note));
    QCOMPARE(note->text(), QStringLiteral("Waiting for the service…"));
    QVERIFY(!startButton()->isEnabled() && startButton()->isBusy());
    QTest::mouseClick(startButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(state()->isMining(), 10000);
    QVERIFY(!visible(note));
    QCOMPARE(env->requestCount(kPathStart), 1);
}

// Tab walks the controls top to bottom; values read with their captions.
void TestDashboardPage::tabOrderAndNamesFollowTheScreen()
{
    open();
    waitForLoads();
    QWidget* first = page->findChildren<IconButton*>().first();
    QStringList names;
    QWidget* current = first;
    do {
        if ((current->focusPolicy() & Qt::TabFocus) && current->isVisibleTo(page.get()) && current->isEnabled())
            names << current->accessibleName();
        current = current->nextInFocusChain();
    } while (current != first);
    const QString chip = find<UserChip>("userChip")->accessibleName();
    QVERIFY(chip.startsWith(QStringLiteral("Account demo, balance R$")));
    QCOMPARE(names, (QStringList{QStringLiteral("Minimise"), QStringLiteral("Close"), chip, QStringLiteral("History"),
                                 QStringLiteral("Banners"), QStringLiteral("START"), QStringLiteral("Logout")}));

    const auto spoken = [](QWidget* widget) {
        return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
    };
    QCOMPARE(spoken(find<TextView>("profitTotal")), QStringLiteral("Profit total: ") + total());
    QCOMPARE(spoken(badge()), QStringLiteral("Status: IDLE"));
    QCOMPARE(spoken(find<InfoRow>("gpuRow:Vendor")->valueView()), QStringLiteral("Vendor: NVIDIA"));
}

// A running session changes the total every second: that repaints one label and asks for no layout.
void TestDashboardPage::tickTouchesOnlyTheTotal()
{
    FakeClock clock;
    // The page reads the clock as it goes (a running session writes its end), so it goes first.
    const auto pageGoesFirst = qScopeGuard([this] { page.reset(); });
    openWithRunningSession(clock);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY(env->log->startingWith(QStringLiteral("[PROFIT] status: ")).size() >= 2);
    // The start itself changed the rate and the badge: their layout pass climbs one level per posted
    // request, and must be over before the ticks are counted.
    for (int level = 0; level < 16; ++level)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);

    LayoutCounter counter;
    page->installEventFilter(&counter);
    // At 3600 an hour every second adds R$1.00.
    for (const char* expected : {"R$11.00", "R$12.00", "R$13.00"}) {
        clock.advance(1000);
        QTRY_COMPARE(total(), QString::fromLatin1(expected));
    }
    QCoreApplication::processEvents();
    QCOMPARE(counter.requests, 0);
}

// Hidden to the tray or minimised, the page neither follows the session's ticks nor turns the carousel;
// shown again, it draws what the state holds by then.
void TestDashboardPage::outOfSightNothingIsDrawnUntilItShows_data()
{
    QTest::addColumn<bool>("minimise");
    QTest::newRow("hidden") << false;
    QTest::newRow("minimised") << true;
}

void TestDashboardPage::outOfSightNothingIsDrawnUntilItShows()
{
    QFETCH(bool, minimise);
    FakeClock clock;
    // The page reads the clock as it goes (a running session writes its end), so it goes first.
    const auto pageGoesFirst = qScopeGuard([this] { page.reset(); });
    openWithRunningSession(clock);
    if (QTest::currentTestFailed())
        return;
    clock.advance(1000);
    QTRY_COMPARE(total(), QStringLiteral("R$11.00"));

    if (minimise)
        page->showMinimized();
    else
        page->hide();
    QTRY_VERIFY(!state()->isOnScreen());
    QVERIFY(!state()->bannerTimer()->isActive());
    clock.advance(2000);
    QTRY_COMPARE(formatMoney(state()->totalProfit()), QStringLiteral("R$13.00"));
    QCOMPARE(total(), QStringLiteral("R$11.00"));

    page->showNormal();
    QTRY_VERIFY(state()->isOnScreen());
    QCOMPARE(total(), QStringLiteral("R$13.00"));
    QVERIFY(state()->bannerTimer()->isActive());
}

QTEST_MAIN(TestDashboardPage)
#include "TestDashboardPage.moc"

// A rate, a total and a balance of 1e308 are shown compactly in their places; nothing else moves.
void TestDashboardPage::extremeNumbersKeepTheLayout()
{
    QList<QList<QRect>> layouts;
    for (const QByteArray& number : {QByteArrayLiteral("2"), QByteArrayLiteral("1e308")}) {
        QVERIFY(env->sim.setFault(
            QStringLiteral("user"),
            answerWith(R"({"success":true,"data":{"username":"demo","info":{"balance":)" + number + "}}}")));
        QVERIFY(env->sim.setFault(QStringLiteral("profit"), answerWith(R"({"success":true,"data":)" + number + "}")));
        QVERIFY(
            env->sim.setFault(QStringLiteral("start"), answerWith(R"({"success":true,"data":{"code":"c-1","profit":)" +
                                                                  number + R"(,"totalProfit":)" + number + "}}")));
        open();
        waitForLoads();
        QTRY_VERIFY(state()->gpuData().has_value());
        QTest::mouseClick(startButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(state()->isMining(), 10000);
        QCoreApplication::processEvents();

        auto* chip = find<UserChip>("userChip");
        auto* rate = find<TextView>("profitRate");
        auto* card = find<QWidget>("profitCard");
        const auto inPage = [this](const QWidget* widget) {
            return QRect(widget->mapTo(page.get(), QPoint(0, 0)), widget->size());
        };
        if (number == "1e308") {
            QCOMPARE(chip->balance(), QStringLiteral("R$1.00e308"));
            QCOMPARE(rate->text(), QStringLiteral("Profit/hour: R$1.00e308"));
        }
        // The chip ends before the badge, the rate pill lies inside its card.
        QVERIFY(inPage(chip).right() < inPage(badge()).left());
        QVERIFY(inPage(card).contains(inPage(rate->parentWidget())));
        QList<QRect> fixed;
        for (QWidget* widget : {static_cast<QWidget*>(badge()), find<QWidget>("gpuCard"), find<QWidget>("macRow"),
                                static_cast<QWidget*>(startButton()), card})
            fixed << inPage(widget);
        for (const char* label : {"GPU", "Vendor", "Memory", "Driver"})
            fixed << inPage(page->findChild<InfoRow*>(QStringLiteral("gpuRow:") + QLatin1String(label)));
        layouts << fixed;
        page.reset();
        env->sim.clearFaults();
    }
    QCOMPARE(layouts[1], layouts[0]);
}

// A user record whose name, and a refusal whose message, are far past their bounds (the fake service
// takes a fault of up to 1 MiB, so the name is 900,000 characters; the refusal of 3 million comes from
// a loopback server): bounded where they are read, so no event of the screen's thread comes near a
// noticeable pause. The bound is 50 ms in a release build; this debug build without optimisation is
// given ten times as much.
void TestDashboardPage::hugeTextsKeepEveryEventShort()
{
    setDialogHost(nullptr);
    QVERIFY(env->sim.setFault(QStringLiteral("user"),
                              answerWith("{\"success\":true,\"data\":{\"username\":\"" + QByteArray(900'000, 'w') +
                                         R"(","code":"INV","info":{"balance":1}}})")));
    open();
    QTRY_VERIFY(state()->gpuData().has_value());

    LongestBlock stall;
    waitForLoads();
    QTRY_VERIFY(visible(find<UserChip>("userChip")));
    LoopbackServer refusing;
    refusing.enqueue(CannedAnswer::http(200, "{\"success\":false,\"msg\":\"" + QByteArray(3'000'000, 'm') + "\"}"));
    ApiClient::setBaseUrlForTesting(refusing.url(QStringLiteral("/malls")));
    QTest::mouseClick(startButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(page->findChild<MessageDialog*>(), 10000);
    ApiClient::setBaseUrlForTesting(env->sim.baseUrl());
    QTest::qWait(50);
    auto* dialog = page->findChild<MessageDialog*>();
    // The message is cut to a few lines of its card, and the card stays inside the page.
    QVERIFY(dialog->messageText().size() < 1000);
    QVERIFY(dialog->messageText().endsWith(QChar(0x2026)));
    QVERIFY(page->rect().contains(dialog->card()->geometry()));
    dialog->dismiss();

    auto* chip = find<UserChip>("userChip");
    QCOMPARE(chip->name().size(), limits::kNameChars);
    QTest::mouseClick(chip, Qt::LeftButton);
    QTRY_VERIFY(page->findChild<UserCardOverlay*>());
    QTest::qWait(50);
    auto* overlay = page->findChild<UserCardOverlay*>();
    auto* name = overlay->findChild<TextView*>(QStringLiteral("cardName"));
    QVERIFY(name->isElided());
    QVERIFY(page->rect().contains(overlay->card()->geometry()));
    qInfo("longest stall of the screen's thread: %lld ms", stall.ms());
    QVERIFY2(stall.ms() < 500, qPrintable(QString::number(stall.ms())));
}
