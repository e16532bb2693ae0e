#include "ui/DashboardPage.h"

#include "common/Money.h"
#include "state/BannerPageController.h"
#include "state/DashboardPageState.h"
#include "ui/Palette.h"
#include "ui/UserCardOverlay.h"
#include "ui/WebLinks.h"
#include "ui/dialog/MessageDialog.h"
#include "ui/widgets/ActionButton.h"
#include "ui/widgets/BannerCarousel.h"
#include "ui/widgets/Card.h"
#include "ui/widgets/IconButton.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/InfoRow.h"
#include "ui/widgets/Spinner.h"
#include "ui/widgets/StatusBadge.h"
#include "ui/widgets/TextButton.h"
#include "ui/widgets/TextView.h"
#include "ui/widgets/TitleStrip.h"
#include "ui/widgets/UserChip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <memory>

namespace quorix {
namespace {

constexpr int kSide = 20; // the column's margin to the window's edges
constexpr int kGap = 16;  // between regions
const QString kNotAvailable = QStringLiteral("N/A");

QList<BannerCarousel::Page> pagesOf(const QList<Banner>& banners)
{
    QList<BannerCarousel::Page> pages;
    pages.reserve(banners.size());
    for (const Banner& banner : banners)
        pages.append({banner.image, banner.router});
    return pages;
}

QFont scaled(QFont font, qreal factor, QFont::Weight weight = QFont::Normal)
{
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setWeight(weight);
    return font;
}

} // namespace

DashboardPage::DashboardPage(SignIn& signIn, QWidget* parent)
    : DashboardPage(new DashboardPageState(signIn), parent)
{
}

DashboardPage::DashboardPage(DashboardPageState* state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
{
    setObjectName(QStringLiteral("dashboardPage"));
    m_state->setParent(this);
    build();
    connect(m_state, &DashboardPageState::changed, this, &DashboardPage::render);
    connect(m_state, &DashboardPageState::dialogRequested, this,
            [this](const DialogSpec& spec) { showMessageDialog(this, spec); });
    render();
    m_state->open();
}

DashboardPage::~DashboardPage()
{
    // dispose: the state's timers stop before any widget goes.
    m_state->dispose();
}

void DashboardPage::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_titleStrip = new TitleStrip(44, TitleStrip::Brand::LogoAndTitle, this);
    column->addWidget(m_titleStrip);

    m_body = new QVBoxLayout;
    m_body->setContentsMargins(kSide, 8, kSide, kGap);
    m_body->setSpacing(0);
    column->addLayout(m_body, 1);

    m_topRow = new QHBoxLayout;
    m_topRow->setContentsMargins(0, 0, 0, 0);
    m_badge = new StatusBadge(this);
    m_badge->setObjectName(QStringLiteral("statusBadge"));
    m_topRow->addStretch(1);
    m_topRow->addWidget(m_badge);
    m_body->addLayout(m_topRow);
    m_body->addSpacing(kGap);

    m_body->addWidget(_buildProfitCard());
    m_body->addSpacing(kGap);
    // The carousel's place: built on the first non-empty banner list, with its gap after it.
    m_body->addWidget(_buildGpuCard());
    m_body->addSpacing(12);
    m_macRow = _buildInfoRow(QStringLiteral("MAC Address"), QString());
    m_macRow->setObjectName(QStringLiteral("macRow"));
    m_macRow->setContentsMargins(kSide, 0, kSide, 0);
    m_macRow->hide();
    m_body->addWidget(m_macRow);
    m_body->addStretch(1);
    m_body->addWidget(buildActions());
}

QWidget* DashboardPage::_buildProfitCard()
{
    auto* card = new Card(this);
    card->setObjectName(QStringLiteral("profitCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(20, 20, 20, 18);
    column->setSpacing(6);

    auto* heading = new TextView(QStringLiteral("PROFIT TOTAL"), card);
    QFont headingFont = scaled(font(), 0.8, QFont::DemiBold);
    headingFont.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    heading->setFont(headingFont);
    heading->setColor(textColor(TextRole::Secondary));
    heading->setWidthMode(TextView::Width::Elastic);
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);

    // Elastic and centred: a new figure every second repaints this one widget, nothing is relaid out.
    m_total = new TextView(formatMoney(0), card);
    m_total->setObjectName(QStringLiteral("profitTotal"));
    m_total->setFont(scaled(font(), 2.6, QFont::Bold));
    m_total->setColor(textColor(TextRole::Primary));
    m_total->setWidthMode(TextView::Width::Elastic);
    m_total->setAlignment(Qt::AlignCenter);
    m_total->setAccessibleName(tr("Profit total"));
    column->addWidget(m_total);
    column->addSpacing(2);

    auto* pill = new Card(card);
    pill->setRadius(13);
    pill->setTint(QColor::fromRgba(palette::accent), 0.10f, 0.35f);
    auto* pillRow = new QHBoxLayout(pill);
    pillRow->setContentsMargins(14, 5, 14, 5);
    m_rate = new TextView(QStringLiteral("Profit/hour: ") + formatMoney(0), pill);
    m_rate->setObjectName(QStringLiteral("profitRate"));
    m_rate->setFont(scaled(font(), 0.9, QFont::DemiBold));
    m_rate->setColor(QColor::fromRgba(palette::accent));
    pillRow->addWidget(m_rate);
    column->addWidget(pill, 0, Qt::AlignHCenter);
    column->addSpacing(4);

    auto* note = new QWidget(card);
    auto* noteRow = new QHBoxLayout(note);
    noteRow->setContentsMargins(0, 0, 0, 0);
    noteRow->setSpacing(6);
    noteRow->addWidget(new IconView(Icon::Info, textColor(TextRole::Secondary), 14, note));
    auto* noteText = new TextView(tr("Earnings are settled once every hour"), note);
    noteText->setFont(scaled(font(), 0.85));
    noteText->setColor(textColor(TextRole::Secondary));
    noteRow->addWidget(noteText);
    column->addWidget(note, 0, Qt::AlignHCenter);
    return card;
}

QWidget* DashboardPage::_buildBanner()
{
    m_bannerSection = new QWidget(this);
    auto* section = new QVBoxLayout(m_bannerSection);
    section->setContentsMargins(0, 0, 0, kGap);
    m_carousel = new BannerCarousel(m_bannerSection);
    m_carousel->setObjectName(QStringLiteral("bannerCarousel"));
    section->addWidget(m_carousel);
    // The window's panel shows at the banners' rounded corners; the carousel paints it itself.
    m_carousel->setBackdrop([this](QPainter& painter) {
        painter.translate(-m_carousel->mapTo(this, QPoint(0, 0)));
        paintWindowPanel(painter, rect());
    });
    // Built after the rest: put it back in the screen's order for Tab.
    QWidget* before = m_chip ? static_cast<QWidget*>(m_chip) : m_titleStrip->closeButton();
    setTabOrder(before, m_carousel);

    connect(m_state->bannerController(), &BannerPageController::animateRequested, m_carousel,
            [this](int page, int durationMs, QEasingCurve::Type curve) {
                m_carousel->animateToPage(page, durationMs, curve);
            });
    connect(m_carousel, &BannerCarousel::pageSettled, m_state, &DashboardPageState::setBannerIndex);
    connect(m_carousel, &BannerCarousel::tapped, this, &DashboardPage::openBanner);
    return m_bannerSection;
}

QWidget* DashboardPage::_buildGpuCard()
{
    auto* card = new Card(this);
    card->setObjectName(QStringLiteral("gpuCard"));
    auto* frame = new QVBoxLayout(card);
    frame->setContentsMargins(20, 16, 20, 16);
    m_gpuStack = new QStackedLayout;
    frame->addLayout(m_gpuStack);

    // Both faces share one height, so the card does not jump when the probe completes.
    auto* loading = new QWidget(card);
    auto* loadingLayout = new QVBoxLayout(loading);
    auto* spinner = new Spinner(QColor::fromRgba(palette::accent), 28, loading);
    spinner->setObjectName(QStringLiteral("gpuSpinner"));
    spinner->setAccessibleName(tr("Reading the graphics adapter"));
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_gpuStack->addWidget(loading);

    auto* details = new QWidget(card);
    auto* column = new QVBoxLayout(details);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new IconView(Icon::Chip, QColor::fromRgba(palette::accent), 18, details));
    auto* title = new TextView(QStringLiteral("GPU INFO"), details);
    QFont titleFont = scaled(font(), 0.85, QFont::Bold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    title->setFont(titleFont);
    title->setColor(textColor(TextRole::Primary));
    header->addWidget(title);
    header->addStretch(1);
    column->addLayout(header);
    column->addSpacing(2);
    for (const QString& label :
         {QStringLiteral("GPU"), QStringLiteral("Vendor"), QStringLiteral("Memory"), QStringLiteral("Driver")}) {
        InfoRow* row = _buildInfoRow(label, kNotAvailable);
        row->setParent(details);
        row->setObjectName(QStringLiteral("gpuRow:") + label);
        column->addWidget(row);
        m_gpuRows.append(row);
    }
    m_gpuStack->addWidget(details);
    return card;
}

InfoRow* DashboardPage::_buildInfoRow(const QString& label, const QString& value)
{
    return new InfoRow(label, value, this);
}

QWidget* DashboardPage::_buildUserProfileChip()
{
    m_chip = new UserChip(this);
    m_chip->setObjectName(QStringLiteral("userChip"));
    m_topRow->insertWidget(0, m_chip);
    setTabOrder(m_titleStrip->closeButton(), m_chip);
    // The chip hands itself over: the card is anchored at the chip, not at the page.
    connect(m_chip, &UserChip::clicked, this, [this] { _showUserCard(m_chip); });
    return m_chip;
}

void DashboardPage::_showUserCard(QWidget* chip)
{
    if (!m_state->userInfo())
        return;
    QWidget* host = window();
    // Only the dismiss callback holds the card: the page keeps no reference to it.
    auto entry = std::make_shared<QPointer<UserCardOverlay>>();
    auto* card = new UserCardOverlay(
        chip->mapTo(host, QPoint(0, 0)), chip->size(), *m_state->userInfo(),
        [entry] {
            if (UserCardOverlay* shown = entry->data()) {
                shown->hide();
                shown->deleteLater();
            }
        },
        host, m_state->timings().cardDismiss);
    *entry = card;
    // A card must not outlive its page (a route change while it is open).
    connect(this, &QObject::destroyed, card, &QObject::deleteLater);
}

QWidget* DashboardPage::buildActions()
{
    auto* actions = new QWidget(this);
    auto* column = new QVBoxLayout(actions);
    column->setContentsMargins(0, kGap, 0, 0);
    column->setSpacing(12);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_start = new ActionButton(QStringLiteral("START"), ActionButton::Look::Filled, actions);
    m_start->setObjectName(QStringLiteral("startButton"));
    m_end = new ActionButton(QStringLiteral("END"), ActionButton::Look::Outlined, actions);
    m_end->setObjectName(QStringLiteral("endButton"));
    m_end->setSpinnerColor(QColor::fromRgba(palette::errorRed));
    for (ActionButton* button : {m_start, m_end}) {
        button->setFixedHeight(52);
        buttons->addWidget(button, 1);
    }
    column->addLayout(buttons);

    m_logout = new TextButton(QStringLiteral("Logout"), textColor(TextRole::Secondary), Icon::Logout, actions);
    m_logout->setObjectName(QStringLiteral("logoutButton"));
    column->addWidget(m_logout, 0, Qt::AlignHCenter);

    // The screen starts these and does not wait: it learns their effects from the state's updates.
    connect(m_start, &ActionButton::clicked, m_state, [this] { m_state->start(); });
    connect(m_end, &ActionButton::clicked, m_state, [this] { m_state->end(); });
    connect(m_logout, &TextButton::clicked, m_state, &DashboardPageState::logout);
    return actions;
}

void DashboardPage::render()
{
    renderUser();
    m_badge->setMining(m_state->isMining());
    m_total->setText(formatMoney(m_state->totalProfit()));
    m_rate->setText(QStringLiteral("Profit/hour: ") + formatMoney(m_state->profitPerHour()));
    renderBanners();
    renderGpu();
    renderActions();
}

void DashboardPage::renderUser()
{
    const std::optional<UserRecord>& user = m_state->userInfo();
    if (user == m_shownUser)
        return;
    m_shownUser = user;
    if (!user) {
        if (m_chip)
            m_chip->hide();
        return;
    }
    if (!m_chip)
        _buildUserProfileChip();
    m_chip->setUser(user->username, user->avatar, formatMoney(user->balance));
    m_chip->show();
}

void DashboardPage::renderBanners()
{
    const QList<Banner>& banners = m_state->banners();
    if (!banners.isEmpty() && !m_bannerSection)
        m_body->insertWidget(m_body->indexOf(m_gpuStack->parentWidget()), _buildBanner());
    if (m_bannerSection) {
        if (banners != m_shownBanners) {
            m_shownBanners = banners;
            m_carousel->setPages(pagesOf(banners));
        }
        m_bannerSection->setVisible(!banners.isEmpty());
        m_carousel->setActiveDot(m_state->bannerIndex());
    }
}

void DashboardPage::renderGpu()
{
    m_gpuStack->setCurrentIndex(m_state->isLoadingGpu() ? 0 : 1);
    const std::optional<GpuData>& gpu = m_state->gpuData();
    if (gpu == m_shownGpu)
        return;
    m_shownGpu = gpu;
    m_gpuRows[0]->setValue(gpu ? gpu->name() : kNotAvailable);
    m_gpuRows[1]->setValue(gpu ? gpu->vendor() : kNotAvailable);
    m_gpuRows[2]->setValue(gpu ? gpu->memory() : kNotAvailable);
    m_gpuRows[3]->setValue(gpu ? gpu->driver() : kNotAvailable);
    m_macRow->setValue(gpu ? gpu->mac() : QString());
    m_macRow->setVisible(gpu.has_value());
}

void DashboardPage::renderActions()
{
    const bool mining = m_state->isMining();
    m_start->setEnabled(!mining && !m_state->isStarting());
    m_start->setBusy(m_state->isStarting());
    m_end->setEnabled(mining && !m_state->isEnding());
    m_end->setBusy(m_state->isEnding());
    QColor outline = QColor::fromRgba(palette::errorRed);
    if (!mining)
        outline = QColor::fromRgba(palette::textDim);
    m_end->setColor(outline);
}

void DashboardPage::openBanner(int page)
{
    const QList<Banner>& banners = m_state->banners();
    if (page < 0 || page >= banners.size())
        return;
    openWebLink(banners[page].router);
}

void DashboardPage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintWindowPanel(painter, rect());
}

} // namespace quorix
