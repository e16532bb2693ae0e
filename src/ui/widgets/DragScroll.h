#pragma once

#include <QObject>
#include <QPoint>

class QScrollArea;

namespace quorix {

// Lets a mouse drag (as well as a finger) scroll a scroll area, like the rest of the application.
// Only presses that no control takes start a drag, so text selection and buttons work as usual.
class DragScroll final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DragScroll)
public:
    explicit DragScroll(QScrollArea* area);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QScrollArea* _area;
    bool _dragging = false;
    QPoint _last;
};

} // namespace quorix
