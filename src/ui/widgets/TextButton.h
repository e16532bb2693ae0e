#pragma once

#include "ui/widgets/PaintedButton.h"

#include "ui/widgets/Icons.h"

#include <QColor>

#include <optional>

namespace quorix {

// A flat text button, optionally led by an icon: links ("Register an account") and "Logout".
class TextButton final : public PaintedButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TextButton)
public:
    TextButton(const QString& text,
               const QColor& color,
               std::optional<Icon> icon = std::nullopt,
               QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _color;
    std::optional<Icon> _icon;
};

} // namespace quorix
