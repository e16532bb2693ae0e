#pragma once

#include "hardware/GpuData.h"
#include "service/Records.h"
#include "ui/dialog/MessageDialog.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QStackedLayout;
class QVBoxLayout;

namespace quorix {

class ActionButton;
class BannerCarousel;
class HistoryPanel;
class SettingsPanel;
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
// Hidden to the tray or minimised it draws nothing, and the carousel stands still (also before the first
// show); it catches up with the state when it shows again. The state is started once, in the constructor, as
// soon as the widgets exist.
class DashboardPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DashboardPage)
public:
    explicit DashboardPage(SignIn& signIn, QWidget* parent = nullptr);
    // Takes over a state built elsewhere (tests inject timings, clock and probe) and starts it.
    explicit DashboardPage(DashboardPageState* state, QWidget* parent = nullptr);
    ~DashboardPage() override;

    DashboardPageState* state() const { return _state; }
    void render();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build();
    QWidget* _buildUserProfileChip();
    void _showUserCard(QWidget* chip);
    void _showHistory();
    void _showSettings();
    QWidget* _buildProfitCard();
    QWidget* _buildBanner();
    QWidget* _buildGpuCard();
    InfoRow* _buildInfoRow(const QString& label, const QString& value);
    QWidget* buildActions();

    void renderUser();
    void renderBanners();
    void renderGpu();
    void renderActions();
    static QString rentedTime(qint64 seconds);
    void renderAutoRent();
    void openBanner(int page);
    // Logout: at once when no session runs; otherwise only once the owner confirms.
    void askToLogout();

    DashboardPageState* _state;

    TitleStrip* _titleStrip = nullptr;
    QHBoxLayout* _topRow = nullptr;
    UserChip* _chip = nullptr;
    StatusBadge* _badge = nullptr;
    TextView* _total = nullptr;
    TextView* _rate = nullptr;
    QVBoxLayout* _body = nullptr;
    QWidget* _bannerSection = nullptr;
    BannerCarousel* _carousel = nullptr;
    QStackedLayout* _gpuStack = nullptr;
    QList<InfoRow*> _gpuRows;
    InfoRow* _macRow = nullptr;
    ActionButton* _start = nullptr;
    ActionButton* _end = nullptr;
    TextButton* _logout = nullptr;
    TextView* _waitNote = nullptr;
    TextView* _keyringNote = nullptr;
    QPointer<MessageDialog> _logoutQuestion;
    TextButton* _history = nullptr;
    QPointer<HistoryPanel> _historyPanel;
    // Only where automatic renting exists (the program; not most tests).
    TextButton* _settings = nullptr;
    QPointer<SettingsPanel> _settingsPanel;
    TextView* _autoRentLine = nullptr;

    // Shown, and not minimised (a minimised window's widgets stay "visible").
    bool _inSight = false;
    bool _wasShown = false;
    // A state update came while out of sight: drawn on the next show.
    bool _stale = false;
    // What is on screen now, to compare the state against.
    std::optional<UserRecord> _shownUser;
    QList<Banner> _shownBanners;
    std::optional<GpuData> _shownGpu;
};

} // namespace quorix
