#include "ui/widgets/Notice.h"

#include "ui/Palette.h"
#include "ui/widgets/Accessibility.h"
#include "ui/widgets/Icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>

namespace quorix {
namespace {
constexpr int kMargin = 16;
}

Notice::Notice(QWidget* parent)
    : QWidget(parent)
    , m_icon(new IconView(Icon::ErrorMark, QColor::fromRgba(palette::errorRed), 20, this))
    , m_text(new QLabel(this))
    , m_timer(new QTimer(this))
{
    installAccessibility();
    setObjectName(QStringLiteral("notice"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(8);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    row->addWidget(m_text, 1);

    m_timer->setSingleShot(true);
    m_timer->setInterval(std::chrono::seconds(4));
    connect(m_timer, &QTimer::timeout, this, &QWidget::hide);
    parent->installEventFilter(this);
    hide();
}

void Notice::setDuration(std::chrono::milliseconds duration)
{
    m_timer->setInterval(duration);
}

void Notice::showPlain(const QString& text)
{
    m_hasIcon = false;
    m_icon->hide();
    QPalette p = m_text->palette();
    p.setColor(QPalette::WindowText, QColor::fromRgba(palette::textPrimary));
    m_text->setPalette(p);
    present(text);
}

void Notice::showFailure(Icon icon, const QString& text)
{
    m_hasIcon = true;
    m_icon->setIcon(icon);
    m_icon->show();
    QPalette p = m_text->palette();
    p.setColor(QPalette::WindowText, QColor::fromRgba(palette::errorRed));
    m_text->setPalette(p);
    present(text);
}

QString Notice::text() const
{
    return m_text->text();
}

std::optional<Icon> Notice::icon() const
{
    if (!m_hasIcon)
        return std::nullopt;
    return m_icon->icon();
}

void Notice::present(const QString& text)
{
    m_text->setText(text);
    setAccessibleName(text);
    place();
    show();
    raise();
    m_timer->start();
    announceAlert(this);
}

void Notice::place()
{
    QWidget* host = parentWidget();
    const int width = host->width() - 2 * kMargin;
    const int height = qMax(48, layout()->heightForWidth(width));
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
    painter.setPen(QPen(QColor(255, 255, 255, 18), 1));
    painter.setBrush(QColor::fromRgba(palette::noticeBackground));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

} // namespace quorix
