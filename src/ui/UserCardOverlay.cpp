/*
 * Shows an account card below a chip and closes it once the pointer has left both for a set delay.
 * A transparent region over the chip and an event filter on the card report the pointer to
 * setHoveringChip() and setHoveringCard(). These share one single-shot timer: entering either
 * place cancels it, leaving either starts it afresh, so the pointer has time to cross the gap
 * between the two. When the timer fires, both flags are looked at once more before dismiss().
 * Moves that reach the overlay itself correct a flag that was left set.
 */
#include "ui/UserCardOverlay.h"

#include "common/Money.h"
#include "ui/style/Paint.h"
#include "ui/style/Palette.h"
#include "ui/style/TextStyles.h"
#include "ui/widgets/Avatar.h"
#include "ui/widgets/Card.h"
#include "ui/widgets/InfoRow.h"
#include "ui/widgets/TextView.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace quorix {

// The invisible region over the chip: it only reports the pointer; a click on it does nothing.
class HoverRegion final : public QWidget
{
public:
    using QWidget::QWidget;
    // Called without a check, and an empty std::function throws when called, so it has to be set
    // before the region gets any events. The overlay's constructor does that right after creating
    // it.
    std::function<void(bool)> onHover;

protected:
    void enterEvent(QEnterEvent*) override { onHover(true); }
    void leaveEvent(QEvent*) override { onHover(false); }
    // Accepting matters: an ignored press would pass on to the parent, the overlay, where a press
    // closes the card. The release and the double click are held back in the same way.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
};

namespace {

QLabel* styledLabel(const QString& text, TextStyle style, TextRole role, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text shows the characters as they are; by default QLabel would guess whether the text
    // is markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(textFont(style));
    setTextColor(label, textColor(role));
    return label;
}

} // namespace

UserCardOverlay::UserCardOverlay(QPoint anchorOffset,
                                 QSize anchorSize,
                                 UserRecord userInfo,
                                 std::function<void()> onDismiss,
                                 QWidget* host,
                                 std::chrono::milliseconds dismissDelay)
    : Overlay(std::move(onDismiss), host)
    , _anchorOffset(anchorOffset)
    , _anchorSize(anchorSize)
    , _userInfo(std::move(userInfo))
    , _dismissDelay(dismissDelay)
    , _chipRegion(new HoverRegion(this))
    , _card(new Card(this))
{
    setObjectName(QStringLiteral("userCardOverlay"));
    // Without tracking, Qt sends moves only while a button is held, and the MouseMove case in
    // event() would miss a pointer that merely passes over.
    setMouseTracking(true);
    _chipRegion->onHover = [this](bool hovering) { setHoveringChip(hovering); };
    // The offset is used as it is in the overlay's own coordinates, so it must be measured from
    // the overlay's top left corner. placeCard() counts on the same origin.
    _chipRegion->setGeometry(QRect(anchorOffset, anchorSize));
    _card->setObjectName(QStringLiteral("userCard"));
    _card->setAccessibleName(tr("Account card"));
    _card->installEventFilter(this);
    buildCard();
    open(_card);

    // A pointer already resting on the chip counts as hovering it: it did not have to move to get there.
    const QPoint pointer = mapFromGlobal(QCursor::pos());
    // Nothing is scheduled when the pointer is elsewhere: the delay first starts when a hover
    // ends, so the card does not close before the user has reached it.
    if (_chipRegion->geometry().contains(pointer))
        setHoveringChip(true);
}

UserCardOverlay::~UserCardOverlay()
{
    dispose();
}

// Can run more than once: cancelDismiss() leaves a null pointer behind, so the destructor's call
// after an earlier one does nothing.
void UserCardOverlay::dispose()
{
    cancelDismiss();
}

// Only levels 1 to 5 have names. Any other number, 0 and negative ones included, is shown as it
// is: 6 gives "Lv.6".
QString UserCardOverlay::levelName(qint64 level)
{
    switch (level) {
    case 1:
        return tr("Starter");
    case 2:
        return tr("Bronze");
    case 3:
        return tr("Silver");
    case 4:
        return tr("Gold");
    case 5:
        return tr("Platinum");
    default:
        return tr("Lv.%1").arg(level);
    }
}

// Lines the card's right edge up with the chip's, then keeps it a margin away from both window
// edges. Taking a card width of 280 and a margin of 8 as an example: a chip at 900, 100 wide, in a
// window of 1000 gives 720, cut to 712; a chip at 50 gives -130, raised to 8.
int UserCardOverlay::cardLeft(int anchorX, int anchorWidth, int windowWidth)
{
    const int left = anchorX + anchorWidth - kCardWidth;
    const int highest = windowWidth - kCardWidth - kMargin;
    // A window too narrow for the card and both margins gets the left margin. This has to come
    // before std::clamp, whose result is undefined when the lower bound is above the upper one.
    if (highest < kMargin)
        return kMargin;
    return std::clamp(left, kMargin, highest);
}

QWidget* UserCardOverlay::chipRegion() const
{
    return _chipRegion;
}

void UserCardOverlay::buildCard()
{
    const UserRecord& user = _userInfo;
    // With the width fixed, the height is all that placeCard() needs from the card's size hint.
    _card->setFixedWidth(kCardWidth);
    _card->setFill(QColor::fromRgba(palette::cardBackground));
    QColor edge = QColor::fromRgba(palette::accent);
    edge.setAlphaF(0.25f);
    _card->setBorder(edge);

    auto* column = new QVBoxLayout(_card);
    column->setContentsMargins(20, 24, 20, 20);
    column->setSpacing(8);

    auto* avatar = new Avatar(64, 32, _card);
    avatar->setObjectName(QStringLiteral("cardAvatar"));
    avatar->setUrl(user.avatar);
    column->addWidget(avatar, 0, Qt::AlignHCenter);
    column->addSpacing(4);

    auto* name = new TextView(user.username, TextStyle::Name, textColor(TextRole::Primary), _card);
    name->setObjectName(QStringLiteral("cardName"));
    name->setWidthMode(TextView::Width::Elastic);
    name->setAlignment(Qt::AlignCenter);
    name->setAccessibleName(tr("Name"));
    column->addWidget(name);

    auto* badge = new Card(_card);
    badge->setRadius(11);
    badge->setTint(QColor::fromRgba(palette::accent), 0.12f, 0.45f);
    auto* badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(12, 3, 12, 3);
    auto* level = new TextView(levelName(user.level), TextStyle::Tag, QColor::fromRgba(palette::accent), badge);
    level->setObjectName(QStringLiteral("cardLevel"));
    level->setAccessibleName(tr("Level"));
    badgeRow->addWidget(level);
    column->addWidget(badge, 0, Qt::AlignHCenter);
    column->addSpacing(8);

    auto* panel = new Card(_card);
    panel->setRadius(12);
    panel->setFill(QColor::fromRgba(palette::windowBackground));
    auto* panelColumn = new QVBoxLayout(panel);
    panelColumn->setContentsMargins(16, 12, 16, 12);
    panelColumn->setSpacing(4);
    panelColumn->addWidget(styledLabel(tr("BALANCE"), TextStyle::Caption, TextRole::Secondary, panel));
    auto* balance = styledLabel(formatMoney(user.balance), TextStyle::Amount, TextRole::Primary, panel);
    balance->setObjectName(QStringLiteral("cardBalance"));
    // Built from the label's own text, so the spoken amount has the same format as the one on
    // screen.
    balance->setAccessibleName(tr("Balance %1").arg(balance->text()));
    panelColumn->addWidget(balance);
    column->addWidget(panel);
    column->addSpacing(8);

    column->addWidget(_cardInfoRow(tr("ID"), user.id));
    column->addWidget(_cardInfoRow(tr("Invite Code"), user.code));
    column->addWidget(_cardInfoRow(tr("Email"), user.mail));
}

QWidget* UserCardOverlay::_cardInfoRow(const QString& label, const QString& value)
{
    auto* row = new InfoRow(label, value, _card);
    // The label is already translated, so the object name changes with the interface language;
    // untranslated, the last row is "cardRow:Email".
    row->setObjectName(QStringLiteral("cardRow:") + label);
    return row;
}

void UserCardOverlay::placeCard()
{
    QWidget* host = parentWidget();
    _card->adjustSize();
    const int left = cardLeft(_anchorOffset.x(), _anchorSize.width(), host->width());
    // The card starts one margin below the chip's lower edge. The pointer crosses this gap on its
    // way to the card, which is why leaving the chip must not close it at once.
    const int top = _anchorOffset.y() + _anchorSize.height() + kMargin;
    _card->setGeometry(left, top, kCardWidth, _card->sizeHint().height());
}

void UserCardOverlay::setHoveringCard(bool hovering)
{
    _hoveringCard = hovering;
    if (hovering)
        cancelDismiss();
    else
        _scheduleDismiss();
}

void UserCardOverlay::setHoveringChip(bool hovering)
{
    // Only a repeated true stops here, such as the Enter that may follow the constructor's own
    // call. A repeated false goes on and starts the delay anew.
    if (hovering == _hoveringChip && hovering)
        return;
    _hoveringChip = hovering;
    if (hovering)
        cancelDismiss();
    else
        _scheduleDismiss();
}

void UserCardOverlay::cancelDismiss()
{
    delete _dismissTimer;
    _dismissTimer = nullptr;
}

// Any earlier timer is dropped first, so at most one runs and the delay counts from the latest
// leave. With a delay of 300 ms, say, a pointer that leaves the chip and reaches the card after
// 120 ms cancels the timer; one that reaches neither sees the card close at 300 ms.
void UserCardOverlay::_scheduleDismiss()
{
    cancelDismiss();
    _dismissTimer = new QTimer(this);
    _dismissTimer->setSingleShot(true);
    connect(_dismissTimer, &QTimer::timeout, this, [this] {
        // The timer is still emitting its signal, so it must not be deleted on the spot. The
        // pointer is cleared before dismiss(), so that a cancelDismiss() reached from there does
        // not delete it either.
        _dismissTimer->deleteLater();
        _dismissTimer = nullptr;
        // The timer may have been started by leaving one place while the pointer was already in
        // the other, so both flags have to be false.
        if (!_hoveringCard && !_hoveringChip)
            dismiss();
    });
    _dismissTimer->start(_dismissDelay);
}

bool UserCardOverlay::event(QEvent* event)
{
    // A press outside the card and the chip goes on to Overlay's click-catcher, which closes the card.
    switch (event->type()) {
    case QEvent::MouseMove:
        // The pointer is over neither the chip nor the card. Qt reports no leave for a region it never
        // saw entered (a pointer resting on the chip when the card opened), so catch that here.
        if (_hoveringChip)
            setHoveringChip(false);
        // The flag check here and above lets only the first move after a hover start the delay.
        // Without it each further move would start it again, and a pointer kept moving would hold
        // the card open.
        if (_hoveringCard)
            setHoveringCard(false);
        event->accept();
        return true;
    // These end at this layer; ignored, they would go on to the parent widget beneath.
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        event->accept();
        return true;
    default:
        return Overlay::event(event);
    }
}

bool UserCardOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _card) {
        switch (event->type()) {
        case QEvent::Enter:
            setHoveringCard(true);
            break;
        // Qt sends no Leave when the pointer moves from the card onto one of its children, so
        // passing over the labels does not start the delay.
        case QEvent::Leave:
            setHoveringCard(false);
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
            // Clicks inside the card do nothing, and must not reach the click-catcher beneath.
            event->accept();
            // True stops the event before the card sees it. A press that a child ignores is passed
            // up to the card and so ends here too.
            return true;
        default:
            break;
        }
    }
    return Overlay::eventFilter(watched, event);
}

void UserCardOverlay::paintEvent(QPaintEvent*)
{
    // A soft shadow lifts the card off the dashboard beneath; the rest of the layer stays clear.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Moving the shadow down by 6 makes it reach 14 + 6 = 20 pixels below the card, 14 - 6 = 8
    // above it and 14 at the sides.
    const QRectF card = QRectF(_card->geometry()).translated(0, 6);
    constexpr int kLayers = 14;
    // Faint layers add up to a soft edge: close to the shadow's core all 14 overlap, while a point
    // 9.5 pixels out lies only in layers 10 to 14. The corner radius grows with i, so the outlines
    // stay parallel round the corners.
    for (int i = kLayers; i > 0; --i) {
        painter.setBrush(withAlpha(palette::shade, 10));
        painter.drawRoundedRect(card.adjusted(-i, -i, i, i), 16 + i, 16 + i);
    }
}

} // namespace quorix
