#pragma once

#include <QColor>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace quorix {

// Every icon of the screens is drawn with QPainter from a 24-unit design grid, so it stays crisp at
// any size and device pixel ratio (the Windows Qt build has no SVG module).
enum class Icon {
    Person,
    Padlock,
    Eye,
    EyeOff,
    Minimise,
    Close,
    Chip,
    Info,
    ErrorMark,
    WifiOff,
    Logout,
    Picture,
};

void paintIcon(QPainter& painter, Icon icon, const QRectF& box, const QColor& color);

// A decorative icon as a widget: it takes no mouse input, so presses reach whatever lies beneath.
class IconView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IconView)
public:
    IconView(Icon icon, const QColor& color, int size, QWidget* parent = nullptr);

    Icon icon() const { return _icon; }
    void setIcon(Icon icon);
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Icon _icon;
    QColor _color;
};

} // namespace quorix
