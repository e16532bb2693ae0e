/*
 * Draws a pill-shaped button holding a child avatar, a name of limited width and a balance.
 * setUser() stores the strings and requests both a new layout and a repaint. sizeHint() and
 * paintEvent() add up the same constants, nameWidth() and balanceFont(), so a change to the
 * spacing in one must be made in the other.
 */
#include "ui/widgets/UserChip.h"

#include "ui/style/Palette.h"
#include "ui/style/TextStyles.h"
#include "ui/widgets/Avatar.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

namespace quorix {
namespace {
constexpr int kHeight = 30;
constexpr int kInset = 4;
// 30 - 2 * 4 = 22, which leaves the same inset above and below the avatar.
constexpr int kAvatar = kHeight - 2 * kInset;
constexpr int kGap = 8;
constexpr int kEnd = 12;
constexpr int kMaxName = 140;
} // namespace

UserChip::UserChip(QWidget* parent)
    : PaintedButton(parent)
    , _avatar(new Avatar(kAvatar, 14, this))
{
    _avatar->move(kInset, kInset);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleDescription(tr("Shows the account card"));
}

void UserChip::setUser(const QString& name, const QString& avatarUrl, const QString& balance)
{
    // Passed on before the equality check, so a new picture arrives even when name and balance are
    // unchanged.
    _avatar->setUrl(avatarUrl);
    if (name == _name && balance == _balance)
        return;
    _name = name;
    _balance = balance;
    setText(name);
    // The two-argument arg() substitutes in one pass, so a "%2" inside a name stays as it is.
    setAccessibleName(tr("Account %1, balance %2").arg(name, balance));
    updateGeometry();
    update();
}

int UserChip::nameWidth() const
{
    // Rounded up from the fractional advance: the integer one can be a hair short, and the name would
    // then lose its last letters to an ellipsis it does not need.
    return qMin(kMaxName, qCeil(QFontMetricsF(font()).horizontalAdvance(_name)) + 1);
}

QFont UserChip::balanceFont() const
{
    return textFont(TextStyle::Strong);
}

QSize UserChip::sizeHint() const
{
    const int balance = QFontMetrics(balanceFont()).horizontalAdvance(_balance);
    const int name = nameWidth();
    // With a 54-wide name and a 40-wide balance: 4 + 22 + 8 + 54 + 8 + 40 + 12 = 148.
    return {kInset + kAvatar + kGap + name + (name > 0 ? kGap : 0) + balance + kEnd, kHeight};
}

void UserChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1-wide outline on whole pixels and keeps it inside the
    // widget.
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = QColor::fromRgba(palette::cardBackground);
    if (underMouse() || isDown())
        fill = fill.lighter(isDown() ? 140 : 125);
    painter.setPen(
        QPen(showsFocusRing() ? QColor::fromRgba(palette::accent) : QColor::fromRgba(palette::cardBorder), 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);

    int x = kInset + kAvatar + kGap;
    const int name = nameWidth();
    if (name > 0) {
        painter.setPen(textColor(TextRole::Primary));
        painter.drawText(QRect(x, 0, name, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(_name, Qt::ElideRight, name));
        // For a 54-wide name x goes from 34 to 96, which in a 148-wide chip leaves 52: the
        // balance's 40 plus kEnd.
        x += name + kGap;
    }
    // Switched only after the name is drawn, since nameWidth() measures with the widget's own
    // font.
    painter.setFont(balanceFont());
    painter.setPen(QColor::fromRgba(palette::accent));
    painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, _balance);
}

} // namespace quorix
