/*
 * Paints one string, cut with an ellipsis to the widget's current width, and derives its size
 * hints from the same font metrics. Changes that can alter the width a layout should reserve go
 * through updateGeometry(), while colour and alignment changes only repaint.
 */
#include "ui/widgets/TextView.h"

#include "ui/widgets/Accessibility.h"

#include <QEvent>
#include <QPainter>

namespace quorix {

TextView::TextView(const QString& text, QWidget* parent)
    : QWidget(parent)
    , _text(text)
    , _color(palette().color(QPalette::WindowText))
{
    installAccessibility();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

TextView::TextView(const QString& text, TextStyle style, const QColor& color, QWidget* parent)
    : TextView(text, parent)
{
    setFont(textFont(style));
    _color = color;
}

void TextView::setText(const QString& text)
{
    if (text == _text)
        return;
    // Measured before _text is replaced, because textWidth() reads _text: after the assignment the
    // two widths would always match.
    const bool widthChanged = _mode == Width::FollowsText && fontMetrics().horizontalAdvance(text) != textWidth();
    _text = text;
    if (widthChanged)
        updateGeometry();
    update();
    announceTextChange(this);
}

void TextView::setColor(const QColor& color)
{
    if (color == _color)
        return;
    _color = color;
    update();
}

void TextView::setAlignment(Qt::Alignment alignment)
{
    _alignment = alignment;
    update();
}

void TextView::setWidthMode(Width mode)
{
    _mode = mode;
    // Ignored makes a layout disregard the hinted width, which is why setText() can skip
    // updateGeometry() in Elastic mode.
    setSizePolicy(mode == Width::Elastic ? QSizePolicy::Ignored : QSizePolicy::Preferred, QSizePolicy::Fixed);
    updateGeometry();
}

int TextView::textWidth() const
{
    return fontMetrics().horizontalAdvance(_text);
}

QString TextView::displayedText() const
{
    return fontMetrics().elidedText(_text, Qt::ElideRight, width());
}

QSize TextView::sizeHint() const
{
    // One pixel of slack keeps antialiased edges of the last glyph inside the widget.
    return {textWidth() + 1, fontMetrics().height()};
}

QSize TextView::minimumSizeHint() const
{
    if (_mode == Width::Elastic)
        return {fontMetrics().horizontalAdvance(QStringLiteral("…")), fontMetrics().height()};
    // The minimum equals the natural width, so a layout that honours it does not squeeze the text
    // into an ellipsis.
    return sizeHint();
}

void TextView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(_color);
    painter.drawText(rect(), static_cast<int>(_alignment), displayedText());
}

void TextView::changeEvent(QEvent* event)
{
    // Both hints are computed from the font, so the layout has to ask for them again.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

} // namespace quorix
