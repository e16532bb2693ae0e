#pragma once

#include "ui/widgets/PaintedButton.h"

#include "ui/widgets/Icons.h"

namespace quorix {

// A small pale icon-only button (title strip, password eye), named for assistive technology by what
// it does.
class IconButton final : public PaintedButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IconButton)
public:
    IconButton(Icon icon, const QString& accessibleName, QSize size, int iconSize, QWidget* parent = nullptr);

    Icon glyph() const { return _icon; }
    void setGlyph(Icon icon);
    // The close button turns red under the pointer, as window close buttons do.
    void setHoverColor(const QColor& color);

    QSize sizeHint() const override { return size(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Icon _icon;
    int _iconSize;
    QColor _hoverColor;
};

} // namespace quorix
