#pragma once

#include "ui/widgets/Icons.h"

#include <QAbstractButton>
#include <QColor>

#include <optional>

namespace quorix {

// A flat text button, optionally led by an icon: links ("Register an account") and "Logout".
class TextButton final : public QAbstractButton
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
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QColor m_color;
    std::optional<Icon> m_icon;
    bool m_focusRing = false;
};

} // namespace quorix
