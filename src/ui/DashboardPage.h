#pragma once

#include "hardware/GpuData.h"
#include "service/Records.h"

#include <QList>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QStackedLayout;
class QVBoxLayout;

namespace quorix {

class ActionButton;
class BannerCarousel;
class DashboardPageState;
class InfoRow;
class SignIn;
class StatusBadge;
class TextButton;
class TextView;
class TitleStrip;
class UserChip;

// The "/dashboard" screen. It owns its DashboardPageState and draws it: the builders create each
// region's widgets once, and render() — run on every changed() of the state — touches only what
// differs from what is on screen, so the once-a-second tick of a session repaints just the total.
// The state is started once, in the constructor, as soon as the widgets exist.
class DashboardPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DashboardPage)
public:
    explicit DashboardPage(SignIn& signIn, QWidget* parent = nullptr);
    // Takes over a state built elsewhere (tests inject timings, clock and probe) and starts it.
    explicit DashboardPage(DashboardPageState* state, QWidget* parent = nullptr);
    ~DashboardPage() override;

    DashboardPageState* state() const { return m_state; }
    void render();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void build();
    QWidget* _buildUserProfileChip();
    void _showUserCard(QWidget* chip);
    QWidget* _buildProfitCard();
    QWidget* _buildBanner();
    QWidget* _buildGpuCard();
    InfoRow* _buildInfoRow(const QString& label, const QString& value);
    QWidget* buildActions();

    void renderUser();
    void renderBanners();
    void renderGpu();
    void renderActions();
    void openBanner(int page);

    DashboardPageState* m_state;

    TitleStrip* m_titleStrip = nullptr;
    QHBoxLayout* m_topRow = nullptr;
    UserChip* m_chip = nullptr;
    StatusBadge* m_badge = nullptr;
    TextView* m_total = nullptr;
    TextView* m_rate = nullptr;
    QVBoxLayout* m_body = nullptr;
    QWidget* m_bannerSection = nullptr;
    BannerCarousel* m_carousel = nullptr;
    QStackedLayout* m_gpuStack = nullptr;
    QList<InfoRow*> m_gpuRows;
    InfoRow* m_macRow = nullptr;
    ActionButton* m_start = nullptr;
    ActionButton* m_end = nullptr;
    TextButton* m_logout = nullptr;

    // What is on screen now, to compare the state against.
    std::optional<UserRecord> m_shownUser;
    QList<Banner> m_shownBanners;
    std::optional<GpuData> m_shownGpu;
};

} // namespace quorix
