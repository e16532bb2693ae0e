#include "ui/widgets/ScrollColumn.h"

#include "ui/widgets/DragScroll.h"

#include <QEvent>

namespace quorix {

ScrollColumn::ScrollColumn(QWidget* content, QWidget* parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // Dragged or wheeled: no bar, the screens have no room for one and a cut-off card says there is more.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No wider or taller than asked: the layout's stretches take what is left over.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // Not a stop of its own for Tab: tabbing through its controls brings each into view.
    setFocusPolicy(Qt::NoFocus);
    // Transparent by painting nothing: no frame, no fill. Not by a style sheet, which would put every
    // widget of the screen under Qt's style-sheet style, with its rules and caches for each of them.
    viewport()->setAutoFillBackground(false);
    setWidget(content);
    content->setAutoFillBackground(false);
    // The content grows as the screen fills in (banners, the user chip): ask for the new height.
    content->installEventFilter(this);
    DragScroll::enable(this);
}

bool ScrollColumn::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

QSize ScrollColumn::sizeHint() const
{
    // QScrollArea caps its hint at a few dozen lines of text; this one wants all of its content.
    return widget() ? widget()->sizeHint() : QScrollArea::sizeHint();
}

QSize ScrollColumn::minimumSizeHint() const
{
    return {0, 0};
}

} // namespace quorix
