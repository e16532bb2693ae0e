#pragma once

#include "service/Records.h"
#include "ui/widgets/Overlay.h"

#include <QPoint>
#include <QSize>

#include <chrono>
#include <functional>

class QTimer;

namespace quorix {

class Avatar;
class Card;
class HoverRegion;

// The user card: a floating panel under the user chip that shows the account (avatar, name, level,
// balance, ID, invite code, e-mail). It lies over the whole window in three layers: a transparent
// click-catcher that dismisses it, an invisible hover region exactly over the chip, and the card.
// It closes on a click outside or Esc (Overlay), or a moment after the pointer has left both chip and
// card. It paints a shadow under the card instead of the scrim.
class UserCardOverlay final : public Overlay
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UserCardOverlay)
public:
    static constexpr int kCardWidth = 280;

    // anchorOffset and anchorSize: the chip's top-left corner in the host's coordinates and its size.
    // The host is the window's top-level widget; the overlay covers it whole.
    UserCardOverlay(QPoint anchorOffset,
                    QSize anchorSize,
                    UserRecord userInfo,
                    std::function<void()> onDismiss,
                    QWidget* host,
                    std::chrono::milliseconds dismissDelay = std::chrono::milliseconds(300));
    ~UserCardOverlay() override;

    QPoint anchorOffset() const { return _anchorOffset; }
    QSize anchorSize() const { return _anchorSize; }
    const UserRecord& userInfo() const { return _userInfo; }

    static QString levelName(qint64 level);
    // The card's left edge: its right edge on the chip's, then kept 8 from both sides of the window.
    // A window narrower than the card and both margins pins the card 8 from the left edge.
    static int cardLeft(int anchorX, int anchorWidth, int windowWidth);

    QWidget* chipRegion() const;
    bool hoveringCard() const { return _hoveringCard; }
    bool hoveringChip() const { return _hoveringChip; }
    bool isDismissPending() const { return _dismissTimer != nullptr; }

    // Cancels a pending dismissal; run by the destructor.
    void dispose();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void placeCard() override;

private:
    void buildCard();
    QWidget* _cardInfoRow(const QString& label, const QString& value);
    void setHoveringCard(bool hovering);
    void setHoveringChip(bool hovering);
    void cancelDismiss();
    void _scheduleDismiss();

    QPoint _anchorOffset;
    QSize _anchorSize;
    UserRecord _userInfo;
    std::chrono::milliseconds _dismissDelay;

    bool _hoveringCard = false;
    bool _hoveringChip = false;
    QTimer* _dismissTimer = nullptr;

    HoverRegion* _chipRegion;
    Card* _card;
};

} // namespace quorix
