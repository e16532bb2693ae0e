/*
 * Lays out a fixed-height row with optional branding on the left and window buttons on the right,
 * and turns left presses on the rest into a system window move. The buttons and the drag act on
 * window(), looked up at the time of the click or press, so the strip keeps no pointer to its
 * top-level window.
 */
#include "ui/widgets/TitleStrip.h"

#include "ui/style/Palette.h"
#include "ui/style/TextStyles.h"
#include "ui/widgets/IconButton.h"
#include "ui/widgets/LogoView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QWindow>

namespace quorix {

TitleStrip::TitleStrip(int height, Brand brand, QWidget* parent)
    : QWidget(parent)
    , _minimise(new IconButton(Icon::Minimise, tr("Minimise"), {32, 28}, 16, this))
    , _close(new IconButton(Icon::Close, tr("Close"), {32, 28}, 16, this))
{
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _close->setHoverColor(QColor::fromRgba(palette::errorRed));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 8, 0);
    row->setSpacing(4);
    if (brand == Brand::LogoAndTitle) {
        row->addWidget(new LogoView(20, LogoView::Shape::Square, this));
        row->addSpacing(6);
        auto* title = new QLabel(QStringLiteral("Quorix"), this);
        title->setFont(textFont(TextStyle::Brand));
        setTextColor(title, textColor(TextRole::Primary));
        // Lets a press on the title reach the strip, so that dragging by the text works too.
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(title);
    }
    row->addStretch(1);
    row->addWidget(_minimise);
    row->addWidget(_close);

    connect(_minimise, &IconButton::clicked, this, [this] { window()->showMinimized(); });
    // As any close request: the window decides (to the tray, or the way out when there is no tray).
    connect(_close, &IconButton::clicked, this, [this] { window()->close(); });
}

void TitleStrip::addButton(QWidget* button)
{
    auto* row = static_cast<QHBoxLayout*>(layout());
    // Inserting at Minimise's index keeps call order: adding A, then B gives A, B, Minimise,
    // Close. The insertion also reparents the button into this window, which setTabOrder() needs,
    // so it comes first.
    row->insertWidget(row->indexOf(_minimise), button);
    setTabOrder(button, _minimise);
}

void TitleStrip::mousePressEvent(QMouseEvent* event)
{
    // The buttons take their own presses, so only the strip itself starts a drag.
    if (event->button() != Qt::LeftButton || window()->isFullScreen()) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    emit windowDragStarted();
    // The handle is null until the top-level window has a native window.
    if (QWindow* handle = window()->windowHandle())
        handle->startSystemMove();
}

} // namespace quorix
