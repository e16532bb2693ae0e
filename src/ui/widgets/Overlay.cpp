#include "ui/widgets/Overlay.h"

#include "ui/style/Paint.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>

#include <algorithm>

namespace quorix {
namespace {

// The scrim under the panels: the shade at 59 %.
constexpr int kScrimAlpha = 150;

} // namespace

Overlay::Overlay(std::function<void()> onDismiss, QWidget* host)
    : QWidget(host)
    , _onDismiss(std::move(onDismiss))
{
    setFocusPolicy(Qt::StrongFocus);
    // Esc closes from any control in the overlay, a text field and a spin box included.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &Overlay::dismiss);
}

void Overlay::open(QWidget* card)
{
    _card = card;
    parentWidget()->installEventFilter(this);
    place();
    show();
    raise();
    setFocus(Qt::PopupFocusReason);
}

void Overlay::place()
{
    setGeometry(parentWidget()->rect());
    placeCard();
}

void Overlay::centreCard(int maxWidth)
{
    const QSize host = parentWidget()->size();
    const int width = std::min(maxWidth, host.width() - 2 * kMargin);
    const int height = std::min(_card->sizeHint().height(), std::max(0, host.height() - 2 * kMargin));
    _card->setGeometry((host.width() - width) / 2, (host.height() - height) / 2, width, height);
}

void Overlay::setKeepsTabInside(bool keeps)
{
    _keepsTabInside = keeps;
}

void Overlay::dismiss()
{
    // The callback removes this overlay; it may do so at once, so nothing of this runs after it.
    if (_onDismiss)
        _onDismiss();
}

bool Overlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

bool Overlay::focusNextPrevChild(bool next)
{
    if (!_keepsTabInside)
        return QWidget::focusNextPrevChild(next);
    QWidget* current = QApplication::focusWidget();
    QWidget* const start = current && isAncestorOf(current) ? current : this;
    QWidget* candidate = start;
    // The chain runs through the whole window: round it once, from the focused control back to it.
    for (int steps = 0; steps < 4096; ++steps) {
        candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
        if (candidate == start)
            break;
        // A spin box hands its focus to its own text field: both are one stop.
        QWidget* target = candidate;
        while (target->focusProxy())
            target = target->focusProxy();
        if (target == current)
            continue;
        if (isAncestorOf(candidate) && candidate->isVisibleTo(this) && candidate->isEnabled() &&
            (candidate->focusPolicy() & Qt::TabFocus)) {
            candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

void Overlay::keyPressEvent(QKeyEvent* event)
{
    // Esc sent to the overlay itself, where no shortcut ran (a window that is not active yet).
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Overlay::mousePressEvent(QMouseEvent* event)
{
    // A press beside the card closes the overlay and goes no further; presses on the card stay the card's.
    if (!_card || !_card->geometry().contains(event->position().toPoint()))
        dismiss();
}

void Overlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintScrim(painter, rect(), kScrimAlpha);
}

} // namespace quorix
