#include "ui/widgets/TextView.h"

#include "ui/widgets/Accessibility.h"

#include <QEvent>
#include <QPainter>

namespace quorix {

TextView::TextView(const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_color(palette().color(QPalette::WindowText))
{
    installAccessibility();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TextView::setText(const QString& text)
{
    if (text == m_text)
        return;
    const bool widthChanged = m_mode == Width::FollowsText && fontMetrics().horizontalAdvance(text) != textWidth();
    m_text = text;
    if (widthChanged)
        updateGeometry();
    update();
    announceTextChange(this);
}

void TextView::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void TextView::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void TextView::setWidthMode(Width mode)
{
    m_mode = mode;
    setSizePolicy(mode == Width::Elastic ? QSizePolicy::Ignored : QSizePolicy::Preferred, QSizePolicy::Fixed);
    updateGeometry();
}

int TextView::textWidth() const
{
    return fontMetrics().horizontalAdvance(m_text);
}

QString TextView::displayedText() const
{
    return fontMetrics().elidedText(m_text, Qt::ElideRight, width());
}

QSize TextView::sizeHint() const
{
    // One pixel of slack keeps antialiased edges of the last glyph inside the widget.
    return {textWidth() + 1, fontMetrics().height()};
}

QSize TextView::minimumSizeHint() const
{
    if (m_mode == Width::Elastic)
        return {fontMetrics().horizontalAdvance(QStringLiteral("…")), fontMetrics().height()};
    return sizeHint();
}

void TextView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(m_color);
    painter.drawText(rect(), static_cast<int>(m_alignment), displayedText());
}

void TextView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

} // namespace quorix
