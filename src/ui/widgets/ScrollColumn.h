#pragma once

#include <QScrollArea>

namespace quorix {

// The scrolling middle of a screen: transparent, drag-scrolled, and asking for its content's whole
// height, so at the window's full size it is no different from the content laid out directly. Only
// when the window is too short for it does it give height up and scroll, so the screen's strip at the
// top and its actions at the bottom always stay in view.
class ScrollColumn final : public QScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScrollColumn)
public:
    // Takes ownership of content.
    ScrollColumn(QWidget* content, QWidget* parent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace quorix
