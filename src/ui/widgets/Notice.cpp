/*
 * Shows one message at a time in a rounded box at the bottom of the parent and hides it when a
 * single-shot timer runs out. showPlain and showFailure set up the icon and colour, then both go
 * through present, which bounds and wraps the text, places and raises the box, restarts the timer
 * and announces the message. An event filter on the parent repeats the placement on resize.
 */
#include "ui/widgets/Notice.h"

#include "common/DisplayText.h"
#include "common/Limits.h"
#include "ui/style/Paint.h"
#include "ui/style/Palette.h"
#include "ui/style/TextStyles.h"
#include "ui/widgets/Accessibility.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/TextFit.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>

namespace quorix {
namespace {
constexpr int kMargin = 16;
// A notice is read at a glance: a longer text is cut to this many lines.
constexpr int kMaxLines = 4;
} // namespace

Notice::Notice(QWidget* parent)
    : QWidget(parent)
    , _icon(new IconView(Icon::ErrorMark, QColor::fromRgba(palette::errorRed), 20, this))
    , _text(new QLabel(this))
    , _timer(new QTimer(this))
{
    installAccessibility();
    setObjectName(QStringLiteral("notice"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _text->setWordWrap(true);
    // Markup in a message is shown as written, not interpreted.
    _text->setTextFormat(Qt::PlainText);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(8);
    row->addWidget(_icon, 0, Qt::AlignTop);
    row->addWidget(_text, 1);

    _timer->setSingleShot(true);
    _timer->setInterval(std::chrono::seconds(4));
    connect(_timer, &QTimer::timeout, this, &QWidget::hide);
    // The parent must not be null: it is used here and in every later placement.
    parent->installEventFilter(this);
    hide();
}

void Notice::setDuration(std::chrono::milliseconds duration)
{
    _timer->setInterval(duration);
}

void Notice::showPlain(const QString& text)
{
    // Set before present, which reads the flag to work out the text's width.
    _hasIcon = false;
    _icon->hide();
    setTextColor(_text, textColor(TextRole::Primary));
    present(text);
}

void Notice::showFailure(Icon icon, const QString& text)
{
    _hasIcon = true;
    _icon->setIcon(icon);
    _icon->show();
    setTextColor(_text, QColor::fromRgba(palette::errorRed));
    present(text);
}

QString Notice::text() const
{
    return _text->text();
}

std::optional<Icon> Notice::icon() const
{
    // The flag is asked, not the icon's visibility, which is also false while the whole notice is
    // hidden.
    if (!_hasIcon)
        return std::nullopt;
    return _icon->icon();
}

void Notice::present(const QString& given)
{
    // Whatever it quotes from outside is shown bounded, as text that cannot reorder the rest, and in
    // at most a few lines of the page's width (the row's margins, the icon and its gap taken off).
    const QString text = shownText(given, limits::kMessageChars, TextLines::Many);
    // In a parent 400 px wide, a plain notice has 400 - 32 - 32 = 336 px for its text.
    const int width = parentWidget()->width() - 2 * kMargin - 32 - (_hasIcon ? _icon->width() + 8 : 0);
    _text->setText(textInLines(text, _text->font(), width, kMaxLines));
    // Assistive technology gets the bounded text before it is cut to lines.
    setAccessibleName(text);
    place();
    show();
    raise();
    // Starting a running timer begins its interval again, so a replacing notice gets its full
    // time.
    _timer->start();
    announceAlert(this);
}

void Notice::place()
{
    QWidget* host = parentWidget();
    const int width = host->width() - 2 * kMargin;
    const int height = qMax(48, layout()->heightForWidth(width));
    // A 48 px notice in a parent 600 px high starts at 600 - 16 - 48 = 536.
    setGeometry(kMargin, host->height() - kMargin - height, width, height);
}

bool Notice::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        place();
    return QWidget::eventFilter(watched, event);
}

void Notice::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(withAlpha(palette::wash, 18), 1));
    painter.setBrush(QColor::fromRgba(palette::noticeBackground));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

} // namespace quorix
