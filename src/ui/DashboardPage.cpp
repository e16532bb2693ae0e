#include "ui/DashboardPage.h"

#include "common/Money.h"
#include "state/AutoRenter.h"
#include "state/BannerPageController.h"
#include "state/Continuation.h"
#include "state/DashboardPageState.h"
#include "state/Dialogs.h"
#include "state/EarningsRecorder.h"
#include "state/RentalSession.h"
#include "ui/HistoryPanel.h"
#include "ui/SettingsPanel.h"
#include "ui/UserCardOverlay.h"
#include "ui/WebLinks.h"
#include "ui/dialog/MessageDialog.h"
#include "ui/style/Paint.h"
#include "ui/style/Palette.h"
#include "ui/style/TextStyles.h"
#include "ui/widgets/ActionButton.h"
#include "ui/widgets/BannerCarousel.h"
#include "ui/widgets/Card.h"
#include "ui/widgets/IconButton.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/InfoRow.h"
#include "ui/widgets/ScrollColumn.h"
#include "ui/widgets/Spinner.h"
#include "ui/widgets/StatusBadge.h"
#include "ui/widgets/TextButton.h"
#include "ui/widgets/TextView.h"
#include "ui/widgets/TitleStrip.h"
#include "ui/widgets/UserChip.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace quorix {
namespace {

constexpr int kSide = 20; // the column's margin to the window's edges
constexpr int kGap = 16;  // between regions
QString notAvailable()
{
    return QCoreApplication::translate("DashboardPage", "N/A");
}

QList<BannerCarousel::Page> pagesOf(const QList<Banner>& banners)
{
    QList<BannerCarousel::Page> pages;
    pages.reserve(banners.size());
    for (const Banner& banner : banners)
        pages.append({banner.image, banner.router});
    return pages;
}

} // namespace

DashboardPage::DashboardPage(SignIn& signIn, QWidget* parent)
    : DashboardPage(new DashboardPageState(signIn), parent)
{
}

DashboardPage::DashboardPage(DashboardPageState* state, QWidget* parent)
    : QWidget(parent)
    , _state(state)
{
    setObjectName(QStringLiteral("dashboardPage"));
    _state->setParent(this);
    build();
    connect(_state, &DashboardPageState::changed, this, &DashboardPage::render);
    connect(_state, &DashboardPageState::dialogRequested, this,
            [this](const DialogSpec& spec) { showMessageDialog(this, spec); });
    _state->setOnScreen(false);
    render();
    _state->open();
}

DashboardPage::~DashboardPage()
{
    // dispose: the state's timers stop before any widget goes.
    _state->dispose();
}

void DashboardPage::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _titleStrip = new TitleStrip(44, TitleStrip::Brand::LogoAndTitle, this);
    column->addWidget(_titleStrip);
    if (AutoRenter::current()) {
        _settings = new TextButton(tr("Settings"), textColor(TextRole::Secondary), std::nullopt, _titleStrip);
        _settings->setObjectName(QStringLiteral("settingsButton"));
        connect(_settings, &QAbstractButton::clicked, this, &DashboardPage::_showSettings);
        _titleStrip->addButton(_settings);
    }

    // The regions scroll between the title strip and the actions when the window is too short for them;
    // at the full size they sit at the top, the actions at the bottom, as laid out directly.
    auto* regions = new QWidget;
    _body = new QVBoxLayout(regions);
    // Room at the bottom for the last card's shadow when it scrolls.
    _body->setContentsMargins(kSide, 0, kSide, 8);
    _body->setSpacing(0);
    column->addSpacing(8);
    column->addWidget(new ScrollColumn(regions, this));
    column->addStretch(1);

    _topRow = new QHBoxLayout;
    _topRow->setContentsMargins(0, 0, 0, 0);
    _badge = new StatusBadge(regions);
    _badge->setObjectName(QStringLiteral("statusBadge"));
    _topRow->addStretch(1);
    _topRow->addWidget(_badge);
    _body->addLayout(_topRow);
    // What automatic renting is doing, under the status; hidden (taking no room) while it is off.
    _autoRentLine = new TextView(QString(), TextStyle::Note, textColor(TextRole::Secondary), regions);
    _autoRentLine->setObjectName(QStringLiteral("autoRentLine"));
    _autoRentLine->setWidthMode(TextView::Width::Elastic);
    _autoRentLine->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _autoRentLine->hide();
    _body->addWidget(_autoRentLine);
    _body->addSpacing(kGap);

    _body->addWidget(_buildProfitCard());
    _body->addSpacing(kGap);
    // The carousel's place: built on the first non-empty banner list, with its gap after it.
    _body->addWidget(_buildGpuCard());
    _body->addSpacing(12);
    _macRow = _buildInfoRow(tr("MAC Address"), QString());
    _macRow->setObjectName(QStringLiteral("macRow"));
    _macRow->setContentsMargins(kSide, 0, kSide, 0);
    _macRow->hide();
    _body->addWidget(_macRow);

    auto* actions = buildActions();
    actions->setContentsMargins(kSide, 0, kSide, kGap);
    column->addWidget(actions);
}

QWidget* DashboardPage::_buildProfitCard()
{
    auto* card = new Card(this);
    card->setObjectName(QStringLiteral("profitCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(20, 20, 20, 18);
    column->setSpacing(6);

    auto* heading = new TextView(tr("PROFIT TOTAL"), TextStyle::Overline, textColor(TextRole::Secondary), card);
    heading->setWidthMode(TextView::Width::Elastic);
    heading->setAlignment(Qt::AlignCenter);
    // "History" at the right end of the heading's line; the heading stays centred on the card.
    auto* top = new QGridLayout;
    top->addWidget(heading, 0, 0);
    _history = new TextButton(tr("History"), QColor::fromRgba(palette::accent), std::nullopt, card);
    _history->setObjectName(QStringLiteral("historyButton"));
    connect(_history, &QAbstractButton::clicked, this, &DashboardPage::_showHistory);
    top->addWidget(_history, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    column->addLayout(top);

    // Elastic and centred: a new figure every second repaints this one widget, nothing is relaid out.
    _total = new TextView(formatMoney(0), TextStyle::Figure, textColor(TextRole::Primary), card);
    _total->setObjectName(QStringLiteral("profitTotal"));
    _total->setWidthMode(TextView::Width::Elastic);
    _total->setAlignment(Qt::AlignCenter);
    _total->setAccessibleName(tr("Profit total"));
    column->addWidget(_total);
    column->addSpacing(2);

    auto* pill = new Card(card);
    pill->setRadius(13);
    pill->setTint(QColor::fromRgba(palette::accent), 0.10f, 0.35f);
    auto* pillRow = new QHBoxLayout(pill);
    pillRow->setContentsMargins(14, 5, 14, 5);
    _rate = new TextView(tr("Profit/hour: %1").arg(formatMoney(0)), TextStyle::Rate, QColor::fromRgba(palette::accent),
                         pill);
    _rate->setObjectName(QStringLiteral("profitRate"));
    pillRow->addWidget(_rate);
    column->addWidget(pill, 0, Qt::AlignHCenter);
    column->addSpacing(4);

    auto* note = new QWidget(card);
    auto* noteRow = new QHBoxLayout(note);
    noteRow->setContentsMargins(0, 0, 0, 0);
    noteRow->setSpacing(6);
    noteRow->addWidget(new IconView(Icon::Info, textColor(TextRole::Secondary), 14, note));
    noteRow->addWidget(new TextView(tr("Earnings are settled once every hour"), TextStyle::Note,
                                    textColor(TextRole::Secondary), note));
    column->addWidget(note, 0, Qt::AlignHCenter);
    return card;
}

QWidget* DashboardPage::_buildBanner()
{
    _bannerSection = new QWidget(this);
    auto* section = new QVBoxLayout(_bannerSection);
    section->setContentsMargins(0, 0, 0, kGap);
    _carousel = new BannerCarousel(_bannerSection);
    _carousel->setObjectName(QStringLiteral("bannerCarousel"));
    section->addWidget(_carousel);
    // The window's panel shows at the banners' rounded corners; the carousel paints it itself.
    _carousel->setBackdrop([this](QPainter& painter) {
        painter.translate(-_carousel->mapTo(this, QPoint(0, 0)));
        paintWindowPanel(painter, rect());
    });
    // Built after the rest: put it back in the screen's order for Tab, after the profit card's History.
    setTabOrder(_history, _carousel);

    connect(_state->bannerController(), &BannerPageController::animateRequested, _carousel,
            [this](int page, int durationMs, QEasingCurve::Type curve) {
                _carousel->animateToPage(page, durationMs, curve);
            });
    connect(_carousel, &BannerCarousel::pageSettled, _state, &DashboardPageState::setBannerIndex);
    connect(_carousel, &BannerCarousel::tapped, this, &DashboardPage::openBanner);
    return _bannerSection;
}

QWidget* DashboardPage::_buildGpuCard()
{
    auto* card = new Card(this);
    card->setObjectName(QStringLiteral("gpuCard"));
    auto* frame = new QVBoxLayout(card);
    frame->setContentsMargins(20, 16, 20, 16);
    _gpuStack = new QStackedLayout;
    frame->addLayout(_gpuStack);

    // Both faces share one height, so the card does not jump when the probe completes.
    auto* loading = new QWidget(card);
    auto* loadingLayout = new QVBoxLayout(loading);
    auto* spinner = new Spinner(QColor::fromRgba(palette::accent), 28, loading);
    spinner->setObjectName(QStringLiteral("gpuSpinner"));
    spinner->setAccessibleName(tr("Reading the graphics adapter"));
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    _gpuStack->addWidget(loading);

    auto* details = new QWidget(card);
    auto* column = new QVBoxLayout(details);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new IconView(Icon::Chip, QColor::fromRgba(palette::accent), 18, details));
    header->addWidget(new TextView(tr("GPU INFO"), TextStyle::SectionTitle, textColor(TextRole::Primary), details));
    header->addStretch(1);
    column->addLayout(header);
    column->addSpacing(2);
    for (const char* label : {QT_TR_NOOP("GPU"), QT_TR_NOOP("Vendor"), QT_TR_NOOP("Memory"), QT_TR_NOOP("Driver")}) {
        InfoRow* row = _buildInfoRow(tr(label), notAvailable());
        row->setParent(details);
        row->setObjectName(QStringLiteral("gpuRow:") + QLatin1String(label));
        column->addWidget(row);
        _gpuRows.append(row);
    }
    _gpuStack->addWidget(details);
    return card;
}

InfoRow* DashboardPage::_buildInfoRow(const QString& label, const QString& value)
{
    return new InfoRow(label, value, this);
}

QWidget* DashboardPage::_buildUserProfileChip()
{
    _chip = new UserChip(this);
    _chip->setObjectName(QStringLiteral("userChip"));
    _topRow->insertWidget(0, _chip);
    setTabOrder(_titleStrip->closeButton(), _chip);
    // The chip hands itself over: the card is anchored at the chip, not at the page.
    connect(_chip, &UserChip::clicked, this, [this] { _showUserCard(_chip); });
    return _chip;
}

void DashboardPage::_showUserCard(QWidget* chip)
{
    if (!_state->userInfo())
        return;
    QWidget* host = window();
    // Only the dismiss callback holds the card: the page keeps no reference to it.
    auto entry = std::make_shared<QPointer<UserCardOverlay>>();
    auto* card = new UserCardOverlay(
        chip->mapTo(host, QPoint(0, 0)), chip->size(), *_state->userInfo(),
        [entry] {
            if (UserCardOverlay* shown = entry->data()) {
                shown->hide();
                shown->deleteLater();
            }
        },
        host, _state->timings().cardDismiss);
    *entry = card;
    // A card must not outlive its page (a route change while it is open).
    connect(this, &QObject::destroyed, card, &QObject::deleteLater);
}

void DashboardPage::_showHistory()
{
    // One panel at a time: a second press (through the keyboard, under the panel) brings it forward.
    if (_historyPanel && _historyPanel->isVisible()) {
        _historyPanel->raise();
        _historyPanel->setFocus(Qt::PopupFocusReason);
        return;
    }
    QWidget* host = window();
    // Opened and closed like the user card: only the dismiss callback holds it, and it goes with the page.
    auto entry = std::make_shared<QPointer<HistoryPanel>>();
    auto* panel = new HistoryPanel(
        _state->session().now(), QTimeZone::systemTimeZone(),
        [entry] {
            if (HistoryPanel* shown = entry->data()) {
                shown->hide();
                shown->deleteLater();
            }
        },
        host);
    *entry = panel;
    _historyPanel = panel;
    connect(this, &QObject::destroyed, panel, &QObject::deleteLater);
    // The ledger is read on its writer's thread; the panel shows its wait until the contents come.
    Continuation(earnings::signedInLedger(), panel)
        .onValue([](HistoryPanel& shown, const LedgerContents& contents) { shown.showContents(contents); })
        .run();
}

void DashboardPage::_showSettings()
{
    AutoRenter* renter = AutoRenter::current();
    if (!renter)
        return;
    if (_settingsPanel && _settingsPanel->isVisible()) {
        _settingsPanel->raise();
        _settingsPanel->setFocus(Qt::PopupFocusReason);
        return;
    }
    // Opened and closed like the history: only the dismiss callback holds it, and it goes with the page.
    auto entry = std::make_shared<QPointer<SettingsPanel>>();
    auto* panel = new SettingsPanel(
        *renter,
        [entry] {
            if (SettingsPanel* shown = entry->data()) {
                shown->hide();
                shown->deleteLater();
            }
        },
        window());
    *entry = panel;
    _settingsPanel = panel;
    connect(this, &QObject::destroyed, panel, &QObject::deleteLater);
}

QWidget* DashboardPage::buildActions()
{
    auto* actions = new QWidget(this);
    auto* column = new QVBoxLayout(actions);
    column->setContentsMargins(0, kGap, 0, 0);
    column->setSpacing(12);

    // Shown while a START or END has waited long for its answer; the buttons' spinners go on meanwhile.
    _waitNote = new TextView(tr("Waiting for the service…"), TextStyle::Note, textColor(TextRole::Secondary), actions);
    _waitNote->setObjectName(QStringLiteral("waitNote"));
    _waitNote->setAccessibleName(_waitNote->text());
    _waitNote->hide();
    column->addWidget(_waitNote, 0, Qt::AlignHCenter);
    // Shown while the sign-in's token is locked in the keyring: the account's figures and START wait.
    _keyringNote = new TextView(tr("Waiting for the keyring to be unlocked"), TextStyle::Note,
                                textColor(TextRole::Secondary), actions);
    _keyringNote->setObjectName(QStringLiteral("keyringNote"));
    _keyringNote->setAccessibleName(_keyringNote->text());
    _keyringNote->hide();
    column->addWidget(_keyringNote, 0, Qt::AlignHCenter);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    _start = new ActionButton(tr("START"), ActionButton::Look::Filled, actions);
    _start->setObjectName(QStringLiteral("startButton"));
    _end = new ActionButton(tr("END"), ActionButton::Look::Outlined, actions);
    _end->setObjectName(QStringLiteral("endButton"));
    _end->setSpinnerColor(QColor::fromRgba(palette::errorRed));
    for (ActionButton* button : {_start, _end}) {
        button->setFixedHeight(52);
        buttons->addWidget(button, 1);
    }
    column->addLayout(buttons);

    _logout = new TextButton(tr("Logout"), textColor(TextRole::Secondary), Icon::Logout, actions);
    _logout->setObjectName(QStringLiteral("logoutButton"));
    column->addWidget(_logout, 0, Qt::AlignHCenter);

    // The screen starts these and does not wait: it learns their effects from the state's updates.
    connect(_start, &ActionButton::clicked, _state, [this] { _state->start(); });
    connect(_end, &ActionButton::clicked, _state, [this] { _state->end(); });
    connect(_logout, &TextButton::clicked, this, &DashboardPage::askToLogout);
    return actions;
}

void DashboardPage::render()
{
    // A page not shown yet draws all the same: its first show lays out what it holds by then.
    if (_wasShown && !_inSight) {
        _stale = true;
        return;
    }
    _stale = false;
    renderUser();
    _badge->setMining(_state->isMining());
    _total->setText(formatMoney(_state->totalProfit()));
    _rate->setText(tr("Profit/hour: %1").arg(formatMoney(_state->profitPerHour())));
    renderBanners();
    renderGpu();
    renderActions();
    renderAutoRent();
}

// "2 h 10 min", "45 min": a running time to the minute, at least one.
QString DashboardPage::rentedTime(qint64 seconds)
{
    const qint64 minutes = std::max<qint64>(1, (seconds + 30) / 60);
    if (minutes < 60)
        return tr("%1 min").arg(minutes);
    return tr("%1 h %2 min").arg(minutes / 60).arg(minutes % 60);
}

void DashboardPage::renderAutoRent()
{
    // After automatic renting ended a session, the line says what it earned until another one starts.
    const auto& away = _state->lastAwayRental();
    const QString line = away && !_state->isMining() && !_state->isStarting()
                             ? tr("Rented %1 while you were away · %2").arg(rentedTime(away->seconds),
                                                                          formatMoney(away->profit))
                             : autoRentLine(_state->autoRentStatus());
    // Read out as it is shown: the line names itself.
    _autoRentLine->setText(line);
    if (line.isEmpty() == _autoRentLine->isVisibleTo(this))
        _autoRentLine->setVisible(!line.isEmpty());
}

void DashboardPage::renderUser()
{
    const std::optional<UserRecord>& user = _state->userInfo();
    if (user == _shownUser)
        return;
    _shownUser = user;
    if (!user) {
        if (_chip)
            _chip->hide();
        return;
    }
    if (!_chip)
        _buildUserProfileChip();
    _chip->setUser(user->username, user->avatar, formatMoney(user->balance));
    _chip->show();
}

void DashboardPage::renderBanners()
{
    const QList<Banner>& banners = _state->banners();
    if (!banners.isEmpty() && !_bannerSection)
        _body->insertWidget(_body->indexOf(_gpuStack->parentWidget()), _buildBanner());
    if (_bannerSection) {
        if (banners != _shownBanners) {
            _shownBanners = banners;
            _carousel->setPages(pagesOf(banners));
        }
        _bannerSection->setVisible(!banners.isEmpty());
        _carousel->setActiveDot(_state->bannerIndex());
    }
}

void DashboardPage::renderGpu()
{
    _gpuStack->setCurrentIndex(_state->isLoadingGpu() ? 0 : 1);
    const std::optional<GpuData>& gpu = _state->gpuData();
    if (gpu == _shownGpu)
        return;
    _shownGpu = gpu;
    _gpuRows[0]->setValue(gpu ? gpu->name() : notAvailable());
    _gpuRows[1]->setValue(gpu ? gpu->vendor() : notAvailable());
    _gpuRows[2]->setValue(gpu ? gpu->memory() : notAvailable());
    _gpuRows[3]->setValue(gpu ? gpu->driver() : notAvailable());
    _macRow->setValue(gpu ? gpu->mac() : QString());
    _macRow->setVisible(gpu.has_value());
}

void DashboardPage::renderActions()
{
    const bool mining = _state->isMining();
    const bool keyringLocked = _state->isWaitingForKeyring();
    _start->setEnabled(!mining && !_state->isStarting() && !keyringLocked);
    _start->setBusy(_state->isStarting());
    _end->setEnabled(mining && !_state->isEnding());
    _end->setBusy(_state->isEnding());
    QColor outline = QColor::fromRgba(palette::errorRed);
    if (!mining)
        outline = textColor(TextRole::Dim);
    _end->setColor(outline);
    const bool waiting = _state->isWaitingForService();
    if (waiting != _waitNote->isVisibleTo(this))
        _waitNote->setVisible(waiting);
    if (keyringLocked != _keyringNote->isVisibleTo(this))
        _keyringNote->setVisible(keyringLocked);
}

void DashboardPage::askToLogout()
{
    if (!_state->isMining()) {
        _state->logout();
        return;
    }
    if (_logoutQuestion)
        return;
    // Over the page: a route change while it is open takes the question with the page.
    _logoutQuestion = showQuestionDialog(this, logoutQuestion());
    connect(_logoutQuestion, &MessageDialog::accepted, _state, &DashboardPageState::logout);
    connect(_logoutQuestion, &MessageDialog::closed, this, [this] { _logoutQuestion.clear(); });
}

void DashboardPage::openBanner(int page)
{
    const QList<Banner>& banners = _state->banners();
    if (page < 0 || page >= banners.size())
        return;
    openWebLink(banners[page].router);
}

void DashboardPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    _inSight = true;
    _wasShown = true;
    if (_stale)
        render();
    _state->setOnScreen(true);
}

void DashboardPage::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    _inSight = false;
    _state->setOnScreen(false);
}

void DashboardPage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintWindowPanel(painter, rect());
}

} // namespace quorix
